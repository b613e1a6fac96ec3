// The rules document: what counts as one, the search over every rule's words and the penalty tones.
import { isObj, objects, str } from '../community';
import type { Obj, Tone } from '../community';

export interface RulesDoc {
  updated: string;
  sections: Obj[];
}

/** A document counts only when "sections" is an array. */
export function isRulesDoc(v: unknown): v is Obj & { sections: unknown[] } {
  return isObj(v) && Array.isArray(v.sections);
}

const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** The lower-cased words the search looks in: code, title, paragraphs, bullets, good and bad examples. */
export function ruleText(rule: Obj): string {
  return [str(rule.code), str(rule.title), ...texts(rule.body), ...texts(rule.bullets), str(rule.good), str(rule.bad)]
    .join(' ')
    .toLowerCase();
}

export interface SectionView {
  section: Obj;
  rules: Obj[];
}

/** The sections with the rules that match the query; sections left empty are dropped. */
export function searchRules(sections: readonly Obj[], query: string): SectionView[] {
  const q = query.trim().toLowerCase();
  const out: SectionView[] = [];
  for (const section of sections) {
    const rules = objects(section.rules).filter((r) => !q || ruleText(r).includes(q));
    if (rules.length || !q) out.push({ section, rules });
  }
  return out;
}

/** The pill tone of a penalty or escalation tone. */
export function penaltyTone(tone: unknown): Tone | null {
  if (tone === 'warn' || tone === 'jail') return 'warn';
  if (tone === 'ban') return 'bad';
  if (tone === 'perm') return 'done';
  return null;
}
