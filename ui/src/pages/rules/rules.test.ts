import { describe, expect, it } from 'vitest';
import { isRulesDoc, penaltyTone, searchRules } from './rules';

const SECTIONS = [
  { id: 's1', rules: [
    { code: 'G1', title: 'Respect', body: ['Be kind'], bullets: ['No slurs'], good: 'Helping out', bad: 'Ramming a cop car' },
    { code: 'G2', title: 'Fail RP', body: 'not a list' },
  ] },
  { id: 's2', rules: [{ code: 'V1', title: 'Voice', bullets: [3, 'Push to talk'] }] },
  { id: 's3', rules: 'broken' },
];

describe('searchRules', () => {
  it.each([
    ['an empty query shows every section', '  ', ['s1:2', 's2:1', 's3:0']],
    ['text only in a bad example finds that rule', 'RAMMING', ['s1:1']],
    ['the code', 'v1', ['s2:1']],
    ['bullets, skipping non-texts', 'push to', ['s2:1']],
    ['a title', 'fail', ['s1:1']],
    ['nothing', 'zzz', []],
  ])('%s', (_name, q, expected) => {
    expect(searchRules(SECTIONS, q).map((s) => `${s.section.id}:${s.rules.length}`)).toStrictEqual(expected);
  });

  it('counts a document only when sections is an array, and maps penalty tones', () => {
    expect([isRulesDoc({ sections: [] }), isRulesDoc({ sections: {} }), isRulesDoc(null)]).toStrictEqual([true, false, false]);
    expect(['warn', 'jail', 'ban', 'perm', 'x'].map(penaltyTone)).toStrictEqual(['warn', 'warn', 'bad', 'done', null]);
  });
});
