import { describe, expect, it } from 'vitest';
import { ARTICLE_SLUG, canAsk, historyOf, linkRoute, ticketQuery, turnOf, withTurn } from './help';
import type { Turn } from './help';

const turn = (n: number): Turn => turnOf(`q${n}`, { id: n, answer: `a${n}` });

describe('the assistant', () => {
  it.each([
    ['no earlier turns', 0, []],
    ['one', 1, ['q1', 'a1']],
    ['the three most recent of five, oldest first', 5, ['q3', 'a3', 'q4', 'a4', 'q5', 'a5']],
  ])('history: %s', (_name, n, expected) => {
    let turns: Turn[] = [];
    for (let i = 1; i <= n; i++) turns = withTurn(turns, turn(i));
    const history = historyOf(turns);
    expect(history.map((h) => h.content)).toStrictEqual(expected);
    expect(history.map((h) => h.role)).toStrictEqual(expected.map((_, i) => (i % 2 ? 'assistant' : 'user')));
  });

  it('cuts history entries to 1,500 characters and keeps the six newest turns', () => {
    const long = turnOf('x'.repeat(2000), { answer: '😀'.repeat(1600) });
    const [user, assistant] = historyOf([long]);
    expect(user!.content.length).toBe(1500);
    expect(Array.from(assistant!.content)).toHaveLength(1500);
    let turns: Turn[] = [];
    for (let i = 1; i <= 7; i++) turns = withTurn(turns, turn(i));
    expect(turns.map((t) => t.question)).toStrictEqual(['q7', 'q6', 'q5', 'q4', 'q3', 'q2']);
  });

  it.each([
    [true, 'a', false], [true, ' ab ', true], [false, 'hello', false], [true, 'hello', false, true],
  ])('canAsk(signed in %s, %j)', (signedIn, q, ok, busy = false) => {
    expect(canAsk(signedIn, q, busy)).toBe(ok);
  });

  it('makes tickets from drafts, with unknown categories as other', () => {
    expect(ticketQuery({ category: 'billing', subject: 's'.repeat(300), description: 'd' }))
      .toStrictEqual({ new: '1', category: 'other', subject: 's'.repeat(255), body: 'd' });
    expect(ticketQuery({ category: 'refund', subject: '', description: 'b'.repeat(9000) }).body).toHaveLength(8000);
    expect(turnOf('q', { draft: 'no', link: { url: 5 }, sources: ['a', 1] })).toMatchObject({ draft: null, link: null, sources: ['a'] });
  });

  it.each([
    ['https://ucp.korvi.drovanel.net/support/new', '/support?new=1'],
    ['https://ucp-vc.korvi.drovanel.net/support', '/support'],
    ['https://ucp.korvirp.drovanel.net/appeals/4', '/appeals'],
    ['https://ucp.korvi.drovanel.net/settings', '/account'],
    ['https://ucp.korvi.drovanel.net/bugs', '/dev/bugs'],
    ['https://korvi.drovanel.net/rules', '/rules'],
    ['https://wiki.korvi.drovanel.net/wiki/cars', '/wiki'],
    ['https://ucp.korvi.drovanel.net/stocks', null],
    ['https://korvi.drovanel.net.evil.example/rules', null],
    ['http://korvi.drovanel.net/rules', null],
    ['javascript:alert(1)', null],
  ])('linkRoute(%s)', (url, route) => {
    expect(linkRoute(url)).toBe(route);
  });

  it('opens articles only for lower-case slugs', () => {
    expect(['how-to-1', 'How-To', 'a/b', ''].map((s) => ARTICLE_SLUG.test(s))).toStrictEqual([true, false, false, false]);
  });
});
