// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { GAMES } from '../../shell/games';
import type { Game } from '../../shell/games';
import { arcadeSummary, idArcadeSummary } from '../games/gravlox';
import { xpForLevel } from '../../arcade/profile/progression';
import { lastPlayedText, matchesFilter, pcStatus, playedText, readView, sortGames, writeView } from './library';

const store = (text: string | null) => ({ getItem: () => text });
const ids = (games: Game[]) => games.map((g) => g.id);
const game = (id: string) => GAMES.find((g) => g.id === id)!;

describe('the library view', () => {
  it.each([
    [null, { filter: 'all', sort: 'recent' }],
    ['{"filter":"arcade","sort":"name"}', { filter: 'arcade', sort: 'name' }],
    ['{"filter":"racing","sort":"name"}', { filter: 'all', sort: 'name' }],
    ['not json', { filter: 'all', sort: 'recent' }],
    ['[1]', { filter: 'all', sort: 'recent' }],
  ])('reads %s', (text, view) => {
    expect(readView(store(text))).toStrictEqual(view);
  });

  it('writes only the filter and the sort', () => {
    let written = '';
    writeView({ setItem: (_k: string, v: string) => (written = v) }, { filter: 'soon', sort: 'name', extra: 1 } as never);
    expect(written).toBe('{"filter":"soon","sort":"name"}');
  });

  it('filters by kind', () => {
    expect(ids(GAMES.filter((g) => matchesFilter(g, 'roleplay')))).toStrictEqual(['rp', 'vo']);
    expect(ids(GAMES.filter((g) => matchesFilter(g, 'arcade')))).toStrictEqual(['mt', 'gx', 'mc']);
    expect(ids(GAMES.filter((g) => matchesFilter(g, 'soon')))).toStrictEqual(['bm']);
  });

  it('keeps Brightmoor last when nothing was played, and puts the newest play first', () => {
    expect(ids(sortGames(GAMES, 'recent', {}, 'en'))).toStrictEqual(['rp', 'vo', 'mt', 'gx', 'mc', 'bm']);
    expect(ids(sortGames(GAMES, 'recent', { gx: 50, vo: 100, bm: 900 }, 'en'))).toStrictEqual(['vo', 'gx', 'rp', 'mt', 'mc', 'bm']);
    expect(ids(sortGames(GAMES, 'name', {}, 'en'))).toStrictEqual(['bm', 'gx', 'mc', 'rp', 'mt', 'vo']);
  });
});

describe('the On this PC table', () => {
  it.each([
    ['bm', null, false, 'Not released'],
    ['gx', null, true, 'Ready to play'],
    ['rp', { supported: true, installed: true }, true, 'Launcher update needed'],
    ['rp', 'error', false, 'Could not check'],
    ['rp', null, false, 'Checking'],
    ['vo', { supported: false }, false, 'Needs Windows'],
    ['rp', { supported: true, installed: false, protocolRegistered: true }, false, 'FiveM found'],
    ['rp', { supported: true, installed: false, protocolRegistered: false }, false, 'FiveM not found'],
  ])('%s with %j (must update %s): %s', (id, probe, must, text) => {
    expect(pcStatus(game(id), probe as never, must).text).toBe(text);
  });

  it('writes play time and the last play', () => {
    expect([null, 0, 59, 60, 135].map(playedText)).toStrictEqual(['-', '0 min', '59 min', '1 h', '2 h']);
    const now = Date.UTC(2026, 11, 1);
    expect(lastPlayedText(game('rp'), false, null, now)).toBe('Sign in');
    expect(lastPlayedText(game('rp'), true, null, now)).toBe('Not played yet');
    expect(lastPlayedText(game('gx'), false, now - 7_200_000, now)).toBe('2 h ago');
    expect(lastPlayedText(game('bm'), true, null, now)).toBe('-');
  });

  it('reads the arcade profile as the arcade normalises it', () => {
    expect(arcadeSummary(null)).toStrictEqual({ bestRound: 0, seconds: 0, lastAt: null });
    expect(arcadeSummary({ stats: { seconds: '3600.7' }, bests: { 'crash:classic': { round: 12 }, 'crash:easy': { round: 99 }, 'dock:hardcore': { round: '7' } } }))
      .toStrictEqual({ bestRound: 12, seconds: 3600, lastAt: null });
    expect(arcadeSummary({ stats: { seconds: -5 }, bests: [], updatedAt: 1_900_000_000_000 })).toStrictEqual({ bestRound: 0, seconds: 0, lastAt: 1_900_000_000_000 });
  });

  it('gives the Korvi ID the rank, level, best round and time of the stored profile', () => {
    expect(idArcadeSummary(null)).toMatchObject({ played: false, rank: 'Recruit', level: 1, bestRound: 0, seconds: 0 });
    const stored = { xp: xpForLevel(10), stats: { games: 3, seconds: 5400 }, bests: { 'crash:classic': { round: 14 } } };
    expect(idArcadeSummary(stored)).toStrictEqual({ played: true, rank: 'Scavenger', colour: '#d0c48a', level: 10, bestRound: 14, seconds: 5400 });
  });
});
