import { describe, expect, it } from 'vitest';
import { portalOf, resolveLink, SERVER_NAMES, SUBSCRIPTION_PRICE } from './links';

describe('link resolver', () => {
  it.each([
    ['en', 'https://korvi.drovanel.net/news/1', 'https://korvi.drovanel.net/news/1'],
    ['en', 'https://korvirp.drovanel.net/rules', 'https://korvirp.drovanel.net/rules'],
    ['vc', 'https://ucp-vc.korvi.drovanel.net/x?y=1#z', 'https://ucp-vc.korvi.drovanel.net/x?y=1#z'],
    ['en', 'https://ucp.korvirp.drovanel.net/', 'https://ucp.korvirp.drovanel.net/'],
    ['en', 'https://KORVI.drovanel.net/a', 'https://korvi.drovanel.net/a'],
    ['en', 'https://korvi.drovanel.net:443/a', 'https://korvi.drovanel.net/a'],
    ['en', '/support/12', 'https://ucp.korvi.drovanel.net/support/12'],
    ['bs', '/images/a.png', 'https://ucp-bs.korvi.drovanel.net/images/a.png'],
    ['vc', '/images/a.png', 'https://ucp-vc.korvi.drovanel.net/images/a.png'],
  ] as const)('keeps or joins %s %s', (region, link, want) => {
    expect(resolveLink(region, link)).toBe(want);
  });

  it.each([
    ['http on a community domain', 'http://korvi.drovanel.net/a'],
    ['another site', 'https://example.com/a'],
    ['a look-alike host', 'https://korvi.drovanel.net.example.com/a'],
    ['a suffix without a dot', 'https://evilkorvi.drovanel.net/a'],
    ['a sub-domain that is not a control panel', 'https://www.korvi.drovanel.net/a'],
    ['a nested prefix', 'https://ucp.ucp.korvi.drovanel.net/a'],
    ['a protocol-relative path', '//example.com/a'],
    ['a slash and a back slash', '/\\example.com/a'],
    ['user info', 'https://x:y@korvi.drovanel.net/a'],
    ['another port', 'https://korvi.drovanel.net:8443/a'],
    ['a script address', 'javascript:alert(1)'],
    ['a relative path', 'support/12'],
    ['an empty text', ''],
    ['a number', 42],
    ['nothing', null],
  ])('gives no link for %s', (_name, link) => {
    expect(resolveLink('en', link)).toBeNull();
  });

  it('names the servers, the control panels and the price', () => {
    expect(SERVER_NAMES).toStrictEqual({ en: 'KorviRP', bs: 'KorviRP Vardel', vc: 'KorviRP Vardel Voice' });
    expect(portalOf('vc')).toBe('https://ucp-vc.korvi.drovanel.net');
    expect(SUBSCRIPTION_PRICE).toBe('£19.99');
  });
});
