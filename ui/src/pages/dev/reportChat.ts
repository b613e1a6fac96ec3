// The report chat with KorviAssist AI without its screen: which chat opens first, the one poll timer,
// appending only messages not shown yet, the technical details sent with a message, and the labels of
// steps, outcomes and speakers. `ReportChat` drives the backend's chat through these rules; the page
// only draws its state.
import { reactive } from 'vue';
import { errorText } from '../../bridge';
import { charCount } from '../../account/limits';
import { t } from '../../i18n/i18n';
import { isObject, list, obj, readId, text } from '../city/city';
import type { Rec } from '../city/city';

/** How often a chat is read while the assistant works, and otherwise. */
export const POLL_THINKING_MS = 1_500;
export const POLL_IDLE_MS = 15_000;
/** The longest message, the most pictures per message, and how young a crash must be to be sent. */
export const MESSAGE_MAX = 2_000;
export const PICTURES_MAX = 3;
export const CRASH_FRESH_MS = 86_400_000;

// Reading the backend's answers

export interface ChatMessage {
  seq: number;
  role: string;
  text: string;
  pictures: number;
}

export interface ChatState {
  id: number;
  state: string;
  step: string;
  lastSeq: number | null;
  bugId: number | null;
  bugStatus: string;
  outcome: string;
}

export interface ChatView {
  chat: ChatState;
  messages: ChatMessage[];
  canSend: boolean;
}

const int = (v: unknown): number | null => (typeof v === 'number' && Number.isSafeInteger(v) ? v : null);

export function readMessage(v: unknown): ChatMessage | null {
  if (!isObject(v)) return null;
  const seq = int(v.seq);
  if (seq === null) return null;
  const images = v.images;
  const pictures = Array.isArray(images) ? images.length : typeof images === 'number' && images > 0 ? Math.floor(images) : 0;
  return { seq, role: text(v.role), text: text(v.text), pictures };
}

/** A chat view of an open, read or say answer; null when it names no chat. */
export function readView(answer: unknown): ChatView | null {
  const a = obj(answer);
  const c = obj(a.chat);
  const id = readId(c.id);
  if (id === null) return null;
  return {
    chat: {
      id,
      state: text(c.state),
      step: text(c.step),
      lastSeq: int(c.lastSeq),
      bugId: readId(c.bugId),
      bugStatus: text(c.bugStatus),
      outcome: text(c.outcome),
    },
    messages: (Array.isArray(a.messages) ? a.messages : []).map(readMessage).filter((m): m is ChatMessage => m !== null),
    canSend: a.canSend === true,
  };
}

/** The assistant is working on the chat. */
export const isThinking = (state: unknown): boolean => state === 'thinking' || state === 'checking';
export const isClosed = (state: unknown): boolean => state === 'closed';

/** The chat to read when the page opens: the first thinking one, else the first unread one, else none. */
export function pickChat(chats: readonly Rec[]): number | null {
  const thinking = chats.find((c) => isThinking(c.state) && readId(c.id) !== null);
  if (thinking) return readId(thinking.id);
  const unread = chats.find((c) => c.unread === true && readId(c.id) !== null);
  return unread ? readId(unread.id) : null;
}

/** `shown` with the messages of `incoming` whose sequence numbers it does not hold yet, in order. */
export function appendNew(shown: readonly ChatMessage[], incoming: readonly ChatMessage[]): { messages: ChatMessage[]; added: number } {
  const seen = new Set(shown.map((m) => m.seq));
  const messages = [...shown];
  for (const m of incoming) {
    if (seen.has(m.seq)) continue;
    seen.add(m.seq);
    messages.push(m);
  }
  return { messages, added: messages.length - shown.length };
}

/** The sequence number reads continue after: the last message's, 0 without messages. */
export const lastSeqOf = (messages: readonly ChatMessage[]): number => (messages.length ? messages[messages.length - 1]!.seq : 0);

export const pollDelay = (view: ChatView | null): number => (view && isThinking(view.chat.state) ? POLL_THINKING_MS : POLL_IDLE_MS);

// Labels

const STEP: Readonly<Record<string, string>> = {
  reports: 'Looking through the reports already made',
  code: 'Looking through the code',
  changes: 'Looking at recent changes',
  errors: 'Looking at the error log',
  writing: 'Writing it up',
};
const OUTCOME: Readonly<Record<string, string>> = {
  reported: 'Reported',
  known: 'Already known',
  fixed: 'Already fixed',
  not_a_bug: 'Not a bug',
  unsure: 'With the developers',
  elsewhere: 'Not a bug report',
};
const own = (table: Readonly<Record<string, string>>, v: unknown): string | undefined =>
  typeof v === 'string' && Object.prototype.hasOwnProperty.call(table, v) ? table[v] : undefined;

/** What the assistant is doing; "Reading" for a step this launcher does not know. */
export const stepLabel = (step: unknown): string => t(own(STEP, step) ?? 'Reading');
/** How a chat ended; '' for an unknown or missing outcome. */
export const outcomeLabel = (outcome: unknown): string => {
  const key = own(OUTCOME, outcome);
  return key ? t(key) : '';
};
/** Who said a message. */
export const speaker = (role: unknown): string => (role === 'player' ? t('You') : role === 'note' ? t('Developers') : t('KorviAssist AI'));
export const picturesText = (n: number): string => (n === 1 ? t('1 picture') : t('{n} pictures', { n }));

// Technical details

export interface CrashEntry {
  atMs?: unknown;
  signature?: unknown;
}

export interface Details {
  language: string;
  region: string;
  launcherVersion?: string;
  os?: string;
  lastCrash?: string;
}

/**
 * The technical details sent with a message: the browser's language and the chosen region always;
 * the version and "system architecture" when "app_info" answered; the newest crash's signature when
 * it happened less than a day before `now`.
 */
export function buildDetails(input: { language: string; region: string; info?: unknown; crashes?: unknown; now: number }): Details {
  const out: Details = { language: input.language, region: input.region };
  if (isObject(input.info)) {
    const version = text(input.info.version);
    const system = [text(input.info.os), text(input.info.arch)].filter(Boolean).join(' ');
    if (version) out.launcherVersion = version;
    if (system) out.os = system;
  }
  const newest = Array.isArray(input.crashes) ? obj(input.crashes[0]) : {};
  const at = typeof newest.atMs === 'number' ? newest.atMs : null;
  const signature = text(newest.signature);
  if (signature && at !== null && input.now - at >= 0 && input.now - at < CRASH_FRESH_MS) out.lastCrash = signature;
  return out;
}

/** The box's tooltip: what the details hold, joined with ", ". */
export function detailsTooltip(d: Details): string {
  const parts: string[] = [];
  if (d.launcherVersion) parts.push(t('Launcher {v}', { v: d.launcherVersion }));
  if (d.os) parts.push(d.os);
  if (d.language) parts.push(d.language);
  if (d.lastCrash) parts.push(t('your last crash'));
  return parts.join(', ');
}

/** The "say" body; "context" is left out entirely while the details are unticked. */
export function sayBody(chatId: number, textIn: string, imageIds: readonly unknown[], after: number, details: Details | null): Rec {
  const body: Rec = { chatId, text: textIn.trim(), imageIds: [...imageIds], after };
  if (details) body.context = { ...details };
  return body;
}

/** Send is offered while the chat takes messages, the assistant is not working, nothing is being sent, and there is something to send. */
export function canSend(view: ChatView | null, sending: boolean, textIn: string, pictures: number): boolean {
  if (!view || !view.canSend || isThinking(view.chat.state) || sending) return false;
  return textIn.trim() !== '' || pictures > 0;
}

// The one poll timer

export interface Timers {
  set: (fn: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
}

export const browserTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** One timer at a time: setting it clears the one before, so reads never multiply. */
export function singleTimer(timers: Timers = browserTimers) {
  let handle: unknown = null;
  return {
    set(fn: () => void, ms: number) {
      if (handle !== null) timers.clear(handle);
      handle = timers.set(() => {
        handle = null;
        fn();
      }, ms);
    },
    stop() {
      if (handle !== null) timers.clear(handle);
      handle = null;
    },
    get pending() {
      return handle !== null;
    },
  };
}

// The chat

/** What the chat needs of the backend: the chat's actions, and picture uploads. */
export interface ChatBackend {
  call: (action: 'list' | 'open' | 'read' | 'seen' | 'say', body: Rec) => Promise<unknown>;
  upload: (chatId: number, file: File) => Promise<unknown>;
}

export interface ChatHooks {
  /** Empties the composer (text and pictures). */
  clear?: () => void;
  /** Scrolls the thread to its end. */
  scroll?: () => void;
  /** Puts the caret in the text field. */
  focus?: () => void;
}

/**
 * The report chat: the list, the open chat, sending and polling. Every open, read, send and poll sets
 * the one poll timer; an answer for a chat that is no longer open is dropped.
 */
export function createReportChat(backend: ChatBackend, openBody: () => Rec, hooks: ChatHooks = {}, timers: Timers = browserTimers) {
  const timer = singleTimer(timers);
  const state = reactive({
    chats: [] as Rec[],
    listLoaded: false,
    view: null as ChatView | null,
    error: null as string | null,
    sending: false,
    opening: false,
  });
  /** Counts the chats opened; an answer that started under another count is late. */
  let turn = 0;
  let stopped = false;

  const schedule = () => {
    if (!stopped) timer.set(() => void poll(), pollDelay(state.view));
  };

  async function loadList(quiet = false): Promise<boolean> {
    try {
      state.chats = list(obj(await backend.call('list', {})).chats);
      state.listLoaded = true;
      return true;
    } catch (e) {
      if (!quiet) state.error = errorText(e);
      return false;
    }
  }

  function markSeen(view: ChatView) {
    if (view.chat.lastSeq === null) return;
    backend.call('seen', { chatId: view.chat.id, seq: view.chat.lastSeq }).catch(() => {});
  }

  /** Loads the list and opens the chat that needs the player: thinking, else unread, else a new one. */
  async function start() {
    stopped = false;
    state.error = null;
    if (!(await loadList())) return;
    const id = pickChat(state.chats);
    if (id !== null) await read(id);
    else await open();
  }

  async function read(id: number) {
    const mine = ++turn;
    state.opening = true;
    try {
      const view = readView(await backend.call('read', { chatId: id, after: 0 }));
      if (mine !== turn) return;
      if (!view) throw new Error('unreadable');
      state.view = view;
      state.error = null;
      hooks.clear?.();
      markSeen(view);
      hooks.scroll?.();
      schedule();
    } catch (e) {
      if (mine === turn) state.error = errorText(e);
    } finally {
      if (mine === turn) state.opening = false;
    }
  }

  async function open(): Promise<boolean> {
    const mine = ++turn;
    state.opening = true;
    try {
      const view = readView(await backend.call('open', openBody()));
      if (mine !== turn) return false;
      if (!view) throw new Error('unreadable');
      state.view = view;
      state.error = null;
      schedule();
      return true;
    } catch (e) {
      if (mine === turn) state.error = errorText(e);
      return false;
    } finally {
      if (mine === turn) state.opening = false;
    }
  }

  /** "New report": a new chat, an empty composer, the list again, and the caret in the field. */
  async function newReport() {
    if (!(await open())) return;
    hooks.clear?.();
    await loadList(true);
    hooks.scroll?.();
    hooks.focus?.();
  }

  async function poll() {
    const view = state.view;
    if (!view || stopped) return;
    const mine = turn;
    const id = view.chat.id;
    try {
      const got = readView(await backend.call('read', { chatId: id, after: lastSeqOf(view.messages) }));
      if (mine !== turn || stopped || !state.view || state.view.chat.id !== id) return;
      if (got && got.chat.id === id) {
        const { messages, added } = appendNew(state.view.messages, got.messages);
        state.view = { chat: got.chat, messages, canSend: got.canSend };
        if (added > 0) {
          markSeen(state.view);
          hooks.scroll?.();
          void loadList(true);
        }
      }
    } catch {
      // A failed poll stays silent; the next one tries again.
      if (mine !== turn) return;
    }
    schedule();
  }

  /** Uploads the pictures one by one, then says the text; a failure keeps the composer as it was. */
  async function send(textIn: string, files: readonly File[], details: Details | null): Promise<boolean> {
    const view = state.view;
    if (!canSend(view, state.sending, textIn, files.length) || !view) return false;
    const mine = turn;
    const id = view.chat.id;
    state.sending = true;
    state.error = null;
    try {
      const imageIds: unknown[] = [];
      for (const f of files.slice(0, PICTURES_MAX)) {
        const answer = obj(await backend.upload(id, f));
        if (answer.imageId !== undefined && answer.imageId !== null) imageIds.push(answer.imageId);
      }
      const got = readView(await backend.call('say', sayBody(id, textIn, imageIds, lastSeqOf(view.messages), details)));
      if (mine !== turn || !state.view || state.view.chat.id !== id) return true;
      if (got && got.chat.id === id) {
        state.view = { chat: got.chat, messages: appendNew(state.view.messages, got.messages).messages, canSend: got.canSend };
      }
      hooks.clear?.();
      hooks.scroll?.();
      schedule();
      return true;
    } catch (e) {
      if (mine === turn) state.error = errorText(e);
      return false;
    } finally {
      state.sending = false;
    }
  }

  function stop() {
    stopped = true;
    timer.stop();
  }

  return { state, start, read, open, newReport, poll, send, stop, loadList, timer };
}

export type ReportChat = ReturnType<typeof createReportChat>;

/** A message is within its limit. */
export const withinLimit = (s: string): boolean => charCount(s) <= MESSAGE_MAX;
