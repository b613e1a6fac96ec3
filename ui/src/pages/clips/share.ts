// Sharing a clip to chat friends and groups: one upload per recipient through the core, a wait while
// the chat service scans it, then a message with the upload as its attachment. The chat operations are
// handed in, so the loop is tested without a chat service.
import { t } from '../../i18n/i18n';
import type { Recipient } from './clips';

export type UploadStatus = 'scanning' | 'ready' | 'rejected';

export interface UploadRecord {
  id: string;
  status: UploadStatus;
  [key: string]: unknown;
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The chat service's file record; nothing without a usable id. Any status but ready and rejected reads as scanning. */
export function readUploadRecord(v: unknown): UploadRecord | null {
  if (!isObject(v)) return null;
  const id = typeof v.id === 'string' && v.id !== '' ? v.id : typeof v.id === 'number' ? String(v.id) : null;
  if (!id) return null;
  const status: UploadStatus = v.status === 'ready' || v.status === 'rejected' ? v.status : 'scanning';
  return { ...v, id, status };
}

/** The player's sentence for a failed chat step, by the failure's kind. */
export function chatErrorText(e: unknown): string {
  const kind = isObject(e) ? e.kind : undefined;
  if (kind === 'offline') return t('Korvi Chat cannot be reached. Check your connection.');
  if (kind === 'session_expired') return t('Sign in again to use Korvi Chat.');
  if (kind === 'rate_limited') return t('You are doing that too often. Try again shortly.');
  if (kind === 'invalid') return t('That request is not available in the launcher.');
  return t('Something went wrong. Try again.');
}

/** What the share loop needs of the core and the chat. */
export interface ShareOps {
  shareUpload(clipId: string): Promise<unknown>;
  uploadStatus(fileId: string): Promise<UploadRecord | null>;
  openDm(userId: string): Promise<string | null>;
  send(channelId: string, content: string, attachmentIds: string[]): Promise<unknown>;
  sleep(ms: number): Promise<void>;
}

class ShareFailure extends Error {}

export const SCAN_CHECKS = 90;
export const SCAN_WAIT_MS = 1000;

/** Uploads the clip once and waits for the chat's scan; the upload's id, or a ShareFailure with its sentence. */
export async function uploadClip(ops: ShareOps, clipId: string): Promise<string> {
  const answer = await ops.shareUpload(clipId);
  let record = readUploadRecord(isObject(answer) ? answer.file : null);
  if (!record) throw new ShareFailure(t('Korvi Chat gave an answer the launcher did not understand.'));
  for (let i = 0; i < SCAN_CHECKS && record.status === 'scanning'; i++) {
    await ops.sleep(SCAN_WAIT_MS);
    record = (await ops.uploadStatus(record.id)) ?? record;
  }
  if (record.status === 'ready') return record.id;
  if (record.status === 'rejected') throw new ShareFailure(t('Korvi Chat could not take this clip.'));
  throw new ShareFailure(t('Korvi Chat is still checking the clip. Try again in a minute.'));
}

export interface ShareResult {
  sentTo: string[];
  lastConversation: string | null;
  error: string | null;
}

/** Sends the clip to each picked recipient in list order; the first failure stops the loop. */
export async function shareClip(ops: ShareOps, clipId: string, picked: Recipient[], note: string,
  progress: (text: string) => void): Promise<ShareResult> {
  const result: ShareResult = { sentTo: [], lastConversation: null, error: null };
  const n = picked.length;
  try {
    for (let i = 0; i < n; i++) {
      const r = picked[i];
      progress(n > 1 ? t('Sending {i} of {n}', { i: i + 1, n }) : t('Uploading the clip'));
      const conversation = r.conversationId ?? (r.userId ? await ops.openDm(r.userId) : null);
      if (!conversation) continue;
      const uploadId = await uploadClip(ops, clipId);
      await ops.send(conversation, note, [uploadId]);
      result.sentTo.push(r.name);
      result.lastConversation = conversation;
    }
  } catch (e) {
    result.error = e instanceof ShareFailure ? e.message : chatErrorText(e);
  }
  return result;
}
