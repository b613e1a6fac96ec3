// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { freshApp } from '../testing';
import { BUILT_IN_DOCS, mergeLegalDoc } from './legal';

describe('mergeLegalDoc', () => {
  const builtIn = BUILT_IN_DOCS.privacy;
  it.each([
    ['a valid record', { version: 3, url: 'https://korvirp.drovanel.net/privacy-policy', title: 'Privacy' },
      { version: 3, url: 'https://korvirp.drovanel.net/privacy-policy', title: 'Privacy' }],
    ['version 0', { version: 0 }, builtIn],
    ['version 10000', { version: 10000 }, builtIn],
    ['version 2.5', { version: 2.5 }, builtIn],
    ['version as text', { version: '3' }, builtIn],
    ['an address on another domain', { url: 'https://evil.example/privacy' }, builtIn],
    ['an address with two segments', { url: 'https://korvirp.drovanel.net/legal/privacy' }, builtIn],
    ['an address over http', { url: 'http://korvirp.drovanel.net/privacy' }, builtIn],
    ['a look-alike host', { url: 'https://korvirp.drovanel.net.evil.example/privacy' }, builtIn],
    ['a title of 80 characters', { title: 'x'.repeat(80) }, builtIn],
    ['not an object', 'privacy', builtIn],
  ])('%s', (_name, published, expected) => {
    expect(mergeLegalDoc(builtIn, published)).toStrictEqual({ ...builtIn, ...expected });
  });
});

describe('acceptance', () => {
  beforeEach(async () => {
    await freshApp({});
  });

  it('follows published versions up and down', async () => {
    let feed: unknown = { privacy: { version: 3 } };
    await freshApp({ public_feed: () => feed });
    const legal = await import('./legal');
    localStorage.setItem(legal.ACCEPTED_KEY, JSON.stringify({ tos: 1, privacy: 2, software: 1, at: 0 }));
    await legal.loadLegalDocs();
    expect(legal.legalAccepted()).toBe(false);
    feed = { privacy: { version: 1 } };
    await legal.loadLegalDocs();
    expect(legal.legalDocs.privacy.version).toBe(1);
    localStorage.setItem(legal.ACCEPTED_KEY, JSON.stringify({ tos: 1, privacy: 1, software: 1, at: 0 }));
    expect(legal.legalAccepted()).toBe(true);
  });

  it('keeps the current records when the feed fails and stores what was accepted', async () => {
    await freshApp({ public_feed: () => Promise.reject({ kind: 'offline', message: 'Could not reach the server' }) });
    const legal = await import('./legal');
    await legal.loadLegalDocs();
    expect(legal.legalDocs.privacy.version).toBe(2);
    expect(legal.legalAccepted()).toBe(false);
    legal.recordLegalAcceptance(42);
    expect(JSON.parse(localStorage.getItem(legal.ACCEPTED_KEY)!)).toStrictEqual({ tos: 1, privacy: 2, software: 1, at: 42 });
    expect(legal.legalAccepted()).toBe(true);
    localStorage.setItem(legal.ACCEPTED_KEY, '[1,2,3]');
    expect(legal.legalAccepted()).toBe(false);
  });
});
