// Reads the player-facing sentences of the core out of its "<area>_texts.hpp" headers, so a test can
// hold the Bosnian dictionary to them.

/**
 * Texts the core shows in both languages itself (the tray menu, the sample notification), and names
 * that are not sentences.
 */
export const NOT_TRANSLATED_HERE: ReadonlySet<string> = new Set([
  'Korvi',
  'This is what a notification looks like.',
  'Ovako izgleda obavijest.',
  'HTTP client configuration is static and valid',
]);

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
