import { describe, expect, it } from 'vitest';
import { readBadges } from '../../stores/chat';
import { serverFigure, staffCards, staffLevel } from './staff';

describe('the staff page', () => {
  const ids = (level: number, badges: string[] | null) => staffCards('en', level, badges).map((c) => c.id);

  it('shows the crash radar only with the platform badge and the wiki editor from level 3', () => {
    expect(ids(1, null)).toStrictEqual(['partners', 'discord', 'admin', 'reports']);
    expect(ids(3, ['platform'])).toStrictEqual(['partners', 'discord', 'admin', 'reports', 'radar', 'wiki']);
    expect(ids(2, ['staff'])).toStrictEqual(['partners', 'discord', 'admin', 'reports']);
  });

  it('reads the chat profile\'s badges as a list of names or as flags', () => {
    expect(readBadges(['platform', 7])).toStrictEqual(['platform']);
    expect(readBadges({ platform: true, founder: false, staff: 'yes' })).toStrictEqual(['platform']);
    expect(readBadges(null)).toStrictEqual([]);
  });

  it('points the report queue at the region\'s control panel', () => {
    const queue = staffCards('vc', 1, null).find((c) => c.id === 'reports');
    expect(queue && 'href' in queue ? queue.href : null).toBe('https://ucp-vc.korvi.drovanel.net/admin/reports');
  });

  it('reads the level and the server figures', () => {
    expect([staffLevel(null), staffLevel({ adminLevel: 2 }), staffLevel({ isManagement: true })]).toStrictEqual([0, 2, 0]);
    expect(serverFigure({ online: true, players: 42, maxPlayers: 128, queue: 3 })).toStrictEqual({ online: true, players: '42', queue: 3 });
    expect(serverFigure({ online: false, players: 9, maxPlayers: 0, queue: 4 })).toStrictEqual({ online: false, players: '-', queue: 0 });
    expect(serverFigure(undefined)).toStrictEqual({ online: false, players: '-', queue: 0 });
  });
});
