// Length limits of the account forms. Texts are cut by code points and never split a pair, so a cut
// never leaves half a character behind (and the core never receives one).

/** The number of characters (code points) of `text`. */
export function charCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** `text` cut to at most `max` characters. */
export function cutChars(text: string, max: number): string {
  if (text.length <= max) return text;
  let out = '';
  let n = 0;
  for (const ch of text) {
    if (n++ >= max) break;
    out += ch;
  }
  return out;
}

const encoder = new TextEncoder();

/** `text` cut to at most `max` bytes of UTF-8, whole characters only. */
export function cutBytes(text: string, max: number): string {
  if (encoder.encode(text).length <= max) return text;
  let out = '';
  let bytes = 0;
  for (const ch of text) {
    const size = encoder.encode(ch).length;
    if (bytes + size > max) break;
    bytes += size;
    out += ch;
  }
  return out;
}

/** An input handler that keeps a field's text within a limit (the caret stays at the end of a cut). */
export function limitInput(e: Event, cut: (text: string) => string): string {
  const box = e.target as HTMLInputElement | HTMLTextAreaElement;
  const kept = cut(box.value);
  if (kept !== box.value) box.value = kept;
  return kept;
}
