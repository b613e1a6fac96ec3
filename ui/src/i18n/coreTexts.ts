// Reads the player-facing sentences of the core out of its texts tables (the "texts" namespaces of its
// headers), so a test can hold the Bosnian dictionary and the bridge's translation to them.

/**
 * Texts the core shows in both languages itself (the tray menu, the sample notification), and names
 * that are not sentences.
 */
export const NOT_TRANSLATED_HERE: ReadonlySet<string> = new Set([
  'Korvi',
  'Korvi {}',
  'KorviRP · ',
  'This is what a notification looks like.',
  'Ovako izgleda obavijest.',
  'HTTP client configuration is static and valid',
]);

/** A file that holds a texts table: a namespace named "texts" or ending in "_texts". */
export const TEXTS_NAMESPACE = /\bnamespace\s+(?:[\w:]*::)?(?:\w*_)?texts\s*\{/;

const DECL = /inline\s+constexpr\s+std::string_view\s+\w+\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g;
const PIECE = /"((?:[^"\\]|\\.)*)"/g;

function unescape(text: string): string {
  return text.replace(/\\(.)/g, (_, c: string) => (c === 'n' ? '\n' : c === 't' ? '\t' : c));
}

/**
 * The sentences of one header: string_view constants (adjacent literals joined) that start with a
 * capital letter. Lower-case phrases and fragments ending in a blank are parts of longer messages and
 * are not shown on their own.
 */
export function sentencesOf(header: string): string[] {
  const out: string[] = [];
  for (const m of header.matchAll(DECL)) {
    const text = [...m[1]!.matchAll(PIECE)].map((p) => unescape(p[1]!)).join('');
    if (!/^[A-Z]/.test(text) || /\s$/.test(text) || NOT_TRANSLATED_HERE.has(text)) continue;
    out.push(text);
  }
  return out;
}

/** One constant of a texts table: its name and its text (adjacent literals joined). */
export interface CoreText {
  name: string;
  text: string;
}

const NAMED_DECL = /inline\s+constexpr\s+std::string_view\s+(\w+)\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g;

export function textsOf(header: string): CoreText[] {
  return [...header.matchAll(NAMED_DECL)].map((m) => ({
    name: m[1]!,
    text: [...m[2]!.matchAll(PIECE)].map((p) => unescape(p[1]!)).join(''),
  }));
}

/** What stands between a head and its tail, or after a head alone, in a sample message. */
export const SAMPLE_DETAIL = '7';
/** What stands for a "{name}" the core fills in, in a sample message. */
export const SAMPLE_NAME = 'Sample';

const HEAD = /_(head|before|prefix)$/;
const TAIL_OF: Record<string, string> = { head: 'tail', before: 'after', prefix: 'suffix' };

/**
 * The messages the core can send from one texts table, each with a sample as the core sends it: a head
 * and its tail ("<stem>_head" and "<stem>_tail", "_before" and "_after", "_prefix" and "_suffix") with
 * a detail between them; a text ending in a blank (a head alone) with a detail after it; any other text
 * as it stands, with a name in place of its "{name}". A tail without its head is listed as it stands, so a test sees it untranslated.
 */
export function messagesOf(header: string): Array<{ text: string; sample: string }> {
  const texts = textsOf(header).filter((x) => !NOT_TRANSLATED_HERE.has(x.text));
  const byName = new Map(texts.map((x) => [x.name, x]));
  const tailOf = (name: string) => {
    const m = HEAD.exec(name);
    return m ? byName.get(name.slice(0, m.index) + '_' + TAIL_OF[m[1]!]) : undefined;
  };
  const paired = new Set(texts.map((x) => tailOf(x.name)?.name).filter((n) => n !== undefined));
  return texts.filter((x) => !paired.has(x.name)).map((x) => {
    const tail = tailOf(x.name);
    if (tail) return { text: `${x.text}…${tail.text}`, sample: x.text + SAMPLE_DETAIL + tail.text };
    if (/\s$/.test(x.text)) return { text: `${x.text}…`, sample: x.text + SAMPLE_DETAIL };
    return { text: x.text, sample: x.text.replace(/\{[a-z]+\}/g, SAMPLE_NAME) };
  });
}
