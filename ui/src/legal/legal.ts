// The three documents a player accepts before using the launcher, where their versions come from,
// and the acceptance kept on this computer.
import { reactive } from 'vue';
import { bridge } from '../bridge';
import { readLocal, writeLocal } from '../stores/cache';

export type LegalDocKey = 'tos' | 'privacy' | 'software';
export const LEGAL_DOC_KEYS: readonly LegalDocKey[] = ['tos', 'privacy', 'software'];

export interface LegalDoc {
  version: number;
  url: string;
  title: string;
}

/** The community's older web domain, where published document addresses must live. */
export const LEGAL_DOC_HOST = 'korvirp.drovanel.net';

export const BUILT_IN_DOCS: Readonly<Record<LegalDocKey, Readonly<LegalDoc>>> = Object.freeze({
  tos: Object.freeze({ version: 1, title: 'Terms of Service', url: 'https://account.drovanel.net/terms' }),
  privacy: Object.freeze({ version: 2, title: 'Privacy Policy', url: 'https://account.drovanel.net/privacy' }),
  software: Object.freeze({ version: 1, title: 'Software Policy', url: `https://${LEGAL_DOC_HOST}/software-policy` }),
});

export const ACCEPTED_KEY = 'dvn.legal.accepted';

const PUBLISHED_URL = /^https:\/\/korvirp\.drovanel\.net\/[a-z-]+$/;

/** The current records: the built-in ones until the published versions are loaded. */
export const legalDocs: Record<LegalDocKey, LegalDoc> = reactive({
  tos: { ...BUILT_IN_DOCS.tos },
  privacy: { ...BUILT_IN_DOCS.privacy },
  software: { ...BUILT_IN_DOCS.software },
});

/**
 * One published record checked against the built-in one: each value is taken only when it is within
 * its rules (version an integer from 1 to 9,999; an https address with one path segment of lower-case
 * letters and dashes on the older web domain; a title shorter than 80 characters).
 */
export function mergeLegalDoc(builtIn: Readonly<LegalDoc>, published: unknown): LegalDoc {
  const out: LegalDoc = { ...builtIn };
  if (typeof published !== 'object' || published === null || Array.isArray(published)) return out;
  const p = published as Record<string, unknown>;
  if (typeof p.version === 'number' && Number.isInteger(p.version) && p.version >= 1 && p.version <= 9999) {
    out.version = p.version;
  }
  if (typeof p.url === 'string' && PUBLISHED_URL.test(p.url)) out.url = p.url;
  if (typeof p.title === 'string' && p.title.length < 80) out.title = p.title;
  return out;
}

/** Reads the published versions ("legal_versions") and replaces the current records; a failure keeps them. */
export async function loadLegalDocs(): Promise<Record<LegalDocKey, LegalDoc>> {
  try {
    const feed = await bridge.feed('legal_versions', 'en');
    const f = typeof feed === 'object' && feed !== null ? (feed as Record<string, unknown>) : {};
    for (const key of LEGAL_DOC_KEYS) Object.assign(legalDocs[key], mergeLegalDoc(BUILT_IN_DOCS[key], f[key]));
  } catch {
    // No feed: the records stay as they are.
  }
  return legalDocs;
}

/** True when the stored acceptance covers the current version of every document. */
export function legalAccepted(): boolean {
  const text = readLocal(ACCEPTED_KEY);
  if (text === null) return false;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return false;
  }
  if (typeof stored !== 'object' || stored === null) return false;
  const s = stored as Record<string, unknown>;
  return LEGAL_DOC_KEYS.every((key) => {
    const v = s[key];
    return typeof v === 'number' && Number.isFinite(v) && v >= legalDocs[key].version;
  });
}

/** Stores the current versions with the present time; a storage failure is ignored. */
export function recordLegalAcceptance(now: number = Date.now()): void {
  writeLocal(
    ACCEPTED_KEY,
    JSON.stringify({
      tos: legalDocs.tos.version,
      privacy: legalDocs.privacy.version,
      software: legalDocs.software.version,
      at: now,
    }),
  );
}

let releaseLegal: () => void = () => {};
/** Resolved by the start-up sequence right after its first loadLegalDocs; the route guards wait for it. */
export let legalReady: Promise<void> = new Promise((resolve) => {
  releaseLegal = resolve;
});

export function markLegalReady(): void {
  releaseLegal();
}

/** For tests: back to the built-in records and a fresh, unresolved legalReady. */
export function resetLegalForTests(): void {
  for (const key of LEGAL_DOC_KEYS) Object.assign(legalDocs[key], BUILT_IN_DOCS[key]);
  legalReady = new Promise((resolve) => {
    releaseLegal = resolve;
  });
}
