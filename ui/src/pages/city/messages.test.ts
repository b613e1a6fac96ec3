import { describe, expect, it } from 'vitest';
import {
  addOneByOne, boxDisabled, dmFromQuery, GROUP_MEMBERS_MAX, groupsUnread, inboxUnread, memberIdsOf, mergeFirstPage, noticeIcon,
} from './messages';

describe('the messages page', () => {
  it('opens a conversation only for a positive whole number, its name cut by characters', () => {
    const long = 'ž'.repeat(30) + '😀'.repeat(30);
    const opened = dmFromQuery({ dm: '123', name: long });
    expect(opened?.id).toBe(123);
    expect(Array.from(opened!.name)).toHaveLength(40);
    expect(opened!.name.endsWith('😀')).toBe(true);
    expect(dmFromQuery({ dm: ['9'] })).toStrictEqual({ id: 9, name: '' });
    for (const dm of ['0', '00', 'abc', '1.5', '-3', '', ' 7', undefined, '1e3']) expect(dmFromQuery({ dm })).toBeNull();
  });

  it('counts the badges loosely', () => {
    expect(inboxUnread({ threads: [{ is_read: 0, unreadReplies: 2 }, { is_read: 1, unreadReplies: 'x' }, { is_read: true }] })).toBe(3);
    expect(inboxUnread('junk')).toBe(0);
    expect(groupsUnread({ groups: [{ unread_count: 2 }, { unread_count: -1 }, { unread_count: '4' }] })).toBe(2);
  });

  it.each([
    [{ kind: 'login_failed_burst' }, 'shield'], [{ kind: 'security_alert' }, 'shield'], [{ kind: 'ticket_update', severity: 'critical' }, 'shield'],
    [{ kind: 'login' }, 'key'], [{ kind: 'new_device' }, 'key'], [{ kind: 'password_changed' }, 'key'], [{ kind: 'twofa_off' }, 'key'],
    [{ kind: 'ticket_update' }, 'lifering'], [{ kind: 'admin_message' }, 'envelope'], [{}, 'bell'],
  ])('draws %j with a %s', (event, icon) => {
    expect(noticeIcon(event)).toBe(icon);
  });

  it('merges a polled first page by id and keeps the older pages loaded', () => {
    const older = [{ id: 1, message: 'old a' }, { id: 2, message: 'old b' }];
    const firstPage = [{ id: 3, message: 'c', is_read: 0 }, { id: 4, message: 'd' }];
    const polled = [{ id: 3, message: 'c', is_read: 1 }, { id: 4, message: 'd' }, { id: 5, message: 'new' }];
    const merged = mergeFirstPage([...older, ...firstPage], polled);
    expect(merged.map((m) => m.id)).toStrictEqual([1, 2, 3, 4, 5]);
    expect(merged[2]!.is_read).toBe(1);
    expect(mergeFirstPage([], polled)).toStrictEqual(polled);
  });

  it('creates a group with at most 24 people and disables the 25th box', () => {
    const chosen = Array.from({ length: 30 }, (_, i) => i + 1);
    expect(memberIdsOf(chosen)).toStrictEqual(chosen.slice(0, GROUP_MEMBERS_MAX));
    const ticked = chosen.slice(0, 24);
    expect(boxDisabled(ticked, 25)).toBe(true);
    expect(boxDisabled(ticked, 24)).toBe(false);
    expect(boxDisabled(ticked.slice(0, 23), 25)).toBe(false);
  });

  it('adds people one after another and stops at the first failure', async () => {
    const tried: number[] = [];
    const result = await addOneByOne([1, 2, 3], async (id) => {
      tried.push(id);
      if (id === 2) throw { kind: 'forbidden', message: 'Not your friend' };
    });
    expect(tried).toStrictEqual([1, 2]);
    expect(result.added).toBe(1);
    expect(result.error).toStrictEqual({ kind: 'forbidden', message: 'Not your friend' });
    expect(await addOneByOne([4, 5], async () => null)).toStrictEqual({ added: 2, error: null });
  });
});
