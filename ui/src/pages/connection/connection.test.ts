import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import { ROWS, THINGS_TO_TRY, VERDICTS, rowView, supportReport, verdictOf } from './connection';
import type { NetCheck } from './connection';

const here = dirname(fileURLToPath(import.meta.url));

const result: NetCheck = {
  checks: [
    { id: 'dns_en', target: 'play.korvirp.drovanel.net', outcome: 'ok', ms: 12, detail: '' },
    { id: 'dns_vc', target: 'voice.korvirp.drovanel.net', outcome: 'slow', ms: 1600, detail: '' },
    { id: 'web', target: 'korvirp.drovanel.net', outcome: 'failed', ms: null, detail: 'Could not reach the server' },
    { id: 'game_en', target: 'play.korvirp.drovanel.net:30120', outcome: 'failed', ms: null, detail: 'timed out' },
  ],
  verdict: 'game_blocked',
  atMs: 1_750_000_000_000,
};

describe('rows', () => {
  it('show the outcome, the detail after the target and the time or a dash', () => {
    const views = ROWS.map((r) => rowView(r, result, false));
    expect(views[0]).toMatchObject({ icon: 'ok', line: 'play.korvirp.drovanel.net', ms: '12 ms' });
    expect(views[2]).toMatchObject({ icon: 'failed', line: 'korvirp.drovanel.net, Could not reach the server', ms: '-' });
    expect(views[3]).toMatchObject({ icon: 'idle', line: 'ucp.korvirp.drovanel.net', ms: '-' });
  });
  it('before a result, show the default targets with a spinner while running', () => {
    expect(ROWS.map((r) => rowView(r, null, true).icon)).toStrictEqual(Array(7).fill('spinner'));
    expect(ROWS.map((r) => rowView(r, null, true).ms)).toStrictEqual(Array(7).fill(''));
    expect(ROWS.map((r) => r.id)).toStrictEqual(['dns_en', 'dns_vc', 'web', 'ucp', 'vucp', 'game_en', 'game_vc']);
  });
});

describe('supportReport', () => {
  it('writes one line per row, the verdict and the version', () => {
    expect(supportReport('I cannot connect.', result, '0.21.2')).toBe(
      [
        'I cannot connect.',
        '',
        'dns_en: ok 12 ms',
        'dns_vc: slow 1600 ms',
        'web: failed (Could not reach the server)',
        'ucp: not run',
        'vucp: not run',
        'game_en: failed (timed out)',
        'game_vc: not run',
        '',
        'verdict: game_blocked',
        'launcher 0.21.2',
      ].join('\n'),
    );
    expect(supportReport('x', null, '1').split('\n').slice(-2)).toStrictEqual(['verdict: -', 'launcher 1']);
  });
});

describe('verdicts', () => {
  it('an unknown verdict has no title and tone bad', () => {
    expect(verdictOf('weather')).toStrictEqual({ title: '', advice: '', tone: 'bad' });
    expect(verdictOf('toString')).toStrictEqual({ title: '', advice: '', tone: 'bad' });
    expect(verdictOf('game_vc_down').advice).toBe(VERDICTS.game_en_down!.advice);
  });
});

describe('Bosnian texts of the wiki and connection check pages', () => {
  it('has an entry for every text the pages show', () => {
    const tables = [
      ...ROWS.map((r) => r.title),
      ...Object.values(VERDICTS).flatMap((v) => [v.title, v.advice]),
      ...THINGS_TO_TRY,
    ];
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const files = [
      join(here, 'ConnectionCheckPage.vue'),
      join(here, '..', 'wiki', 'WikiPage.vue'),
      join(here, '..', '..', 'components', 'RichText.vue'),
    ];
    const literals = files.flatMap((f) => [...readFileSync(f, 'utf8').matchAll(literal)].map((m) => m[2]!.replace(/\\(['"\\])/g, '$1')));
    expect([...tables, ...literals].filter((k) => !BS_DICTIONARY.has(k))).toStrictEqual([]);
  });
});
