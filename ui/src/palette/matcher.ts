// The palette's ranked matcher: exact matches at word starts first, then anywhere, then initials.
// Texts are normalised character by character so matched positions stay aligned with the label.

const SEPARATORS = new Set([' ', '\t', '\n', '\r', '\f', '\v', '-', ':', '/', '·', ',', '.', '(', ')', '+', '_']);

/** One character folded: accents dropped, "đ" to "d", lower-cased; the character itself when nothing remains. */
function foldChar(ch: string): string {
  if (ch === 'đ' || ch === 'Đ') return 'd';
  const stripped = ch.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const first = stripped ? String.fromCodePoint(stripped.codePointAt(0)!) : '';
  return first || ch;
}

/** The normalised characters of a text, one per character of the text. */
export function normalise(text: string): string[] {
  return Array.from(text, foldChar);
}

function isSeparator(ch: string): boolean {
  return SEPARATORS.has(ch) || /\s/.test(ch);
}

export interface WordMatch {
  score: number;
  positions: number[];
}

function indexOfSeq(hay: string[], needle: string[], from = 0): number {
  outer: for (let i = from; i + needle.length <= hay.length; i++) {
    for (let j = 0; j < needle.length; j++) if (hay[i + j] !== needle[j]) continue outer;
    return i;
  }
  return -1;
}

function range(a: number, n: number): number[] {
  return Array.from({ length: n }, (_, i) => a + i);
}

/** Scores one normalised query word against one text; null when it does not match. */
export function matchWord(q: string[], text: string): WordMatch | null {
  const n = q.length;
  if (n === 0) return { score: 0, positions: [] };
  const hay = normalise(text);
  const starts = hay.map((_, i) => i === 0 || isSeparator(hay[i - 1]!));
  const first = indexOfSeq(hay, q);
  if (first >= 0) {
    for (let i = first; i >= 0; i = indexOfSeq(hay, q, i + 1)) {
      if (starts[i]) return { score: (i === 0 ? 120 : 100) - 0.2 * i + 2 * n, positions: range(i, n) };
    }
    return { score: 60 - 0.2 * first + 2 * n, positions: range(first, n) };
  }
  if (n < 2) return null;
  let best: WordMatch | null = null;
  for (let s = 0; s < hay.length; s++) {
    if (!starts[s] || hay[s] !== q[0]) continue;
    const positions = [s];
    let atStarts = 1;
    let ok = true;
    for (let k = 1; k < n; k++) {
      const prev = positions[k - 1]!;
      let at = -1;
      for (let i = prev + 1; i < hay.length; i++) {
        if (hay[i] === q[k] && starts[i]) {
          at = i;
          break;
        }
      }
      if (at >= 0) atStarts++;
      else {
        for (let i = prev + 1; i < hay.length; i++) {
          if (hay[i] === q[k]) {
            at = i;
            break;
          }
        }
      }
      if (at < 0) {
        ok = false;
        break;
      }
      positions.push(at);
    }
    if (!ok) continue;
    const span = positions[positions.length - 1]! - positions[0]! + 1;
    const score = 40 + 6 * atStarts - 0.8 * (span - n);
    if (score > 0 && (!best || score > best.score)) best = { score, positions };
  }
  return best;
}

export interface Matchable {
  label: string;
  hint?: string;
  words?: string;
}

export interface ItemMatch {
  score: number;
  /** Positions of the label to mark. */
  positions: number[];
}

/** Splits a query into normalised words. */
export function queryWords(query: string): string[][] {
  return query
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((w) => normalise(w));
}

/** Scores an item against a query; null when any word matches neither the label nor the hint. */
export function matchItem(item: Matchable, query: string): ItemMatch | null {
  const words = queryWords(query);
  const hintText = `${item.hint ?? ''} ${item.words ?? ''}`;
  let score = 0;
  const marked = new Set<number>();
  for (const q of words) {
    const label = matchWord(q, item.label);
    const hint = matchWord(q, hintText);
    if (!label && !hint) return null;
    if (label && (!hint || label.score >= 0.6 * hint.score)) {
      score += label.score;
      for (const p of label.positions) marked.add(p);
    } else {
      score += 0.6 * hint!.score;
    }
  }
  return { score, positions: [...marked].sort((a, b) => a - b) };
}

/** The label's positions that a query marks, for labels listed without a score (the wiki section). */
export function highlightPositions(label: string, query: string): number[] {
  const marked = new Set<number>();
  for (const q of queryWords(query)) for (const p of matchWord(q, label)?.positions ?? []) marked.add(p);
  return [...marked].sort((a, b) => a - b);
}

/** A label cut into marked and unmarked runs. */
export function markRuns(label: string, positions: readonly number[]): Array<{ text: string; mark: boolean }> {
  const chars = Array.from(label);
  const set = new Set(positions);
  const runs: Array<{ text: string; mark: boolean }> = [];
  chars.forEach((ch, i) => {
    const mark = set.has(i);
    const last = runs[runs.length - 1];
    if (last && last.mark === mark) last.text += ch;
    else runs.push({ text: ch, mark });
  });
  return runs;
}
