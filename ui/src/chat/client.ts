// The chat module's route request: the one way a page asks the chat service something. Only routes of
// the interface's table are named (the core's own routes are not in it), only the query keys a route
// lists are sent, as texts, and the core's chat request command does the rest. A failure is a chat
// error with a code and a message the page can show.
import { bridge } from '../bridge';
import { errorText, isCommandError } from '../bridge/commandError';
import type { ErrorKind } from '../bridge/commandError';
import { CHAT_ROUTE_QUERY, isChatRouteName } from '../generated/chat_routes';

export interface ChatRequest {
  params?: readonly string[];
  query?: Record<string, string | number | boolean | null | undefined>;
  body?: unknown;
}

/** A failed chat request: the core's chat error, or the refusal of a route the interface does not hold. */
export interface ChatRequestError {
  kind: ErrorKind;
  /** The service's or the launcher's code ("forbidden", "unknown_route", ...); the kind when none came. */
  code: string;
  message: string;
  status?: number;
  retryAfterMs?: number;
}

/** The sentence the core answers for a route the launcher does not offer. */
export const UNKNOWN_ROUTE_TEXT = 'That request is not available in the launcher';

function asChatError(e: unknown): ChatRequestError {
  if (isCommandError(e)) {
    return {
      kind: e.kind,
      code: typeof e.code === 'string' && e.code ? e.code : e.kind,
      message: e.message,
      ...(typeof e.status === 'number' ? { status: e.status } : {}),
      ...(typeof e.retryAfterMs === 'number' ? { retryAfterMs: e.retryAfterMs } : {}),
    };
  }
  return { kind: 'server', code: 'server', message: errorText(e) };
}

/** Whether a failure is the service's refusal for lack of rights. */
export function isForbidden(e: unknown): boolean {
  const err = e as Partial<ChatRequestError> | null;
  return !!err && (err.code === 'forbidden' || err.kind === 'forbidden' || err.status === 403);
}

/** Sends a request on chat route `routeId`; answers the service's JSON or throws a ChatRequestError. */
export async function routeRequest<T = unknown>(routeId: string, request: ChatRequest = {}): Promise<T> {
  if (!isChatRouteName(routeId)) {
    throw { kind: 'invalid', code: 'unknown_route', message: UNKNOWN_ROUTE_TEXT } satisfies ChatRequestError;
  }
  const allowed = CHAT_ROUTE_QUERY[routeId] ?? [];
  let query: Record<string, string> | null = null;
  for (const key of allowed) {
    const value = request.query?.[key];
    if (value === undefined || value === null) continue;
    query ??= {};
    query[key] = String(value);
  }
  try {
    return (await bridge.korvichat.request(routeId, [...(request.params ?? [])], query, request.body)) as T;
  } catch (e) {
    throw asChatError(e);
  }
}

/** The module as pages name it. */
export const client = { request: routeRequest };
