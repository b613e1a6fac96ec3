import { describe, expect, it } from 'vitest';
import { loginFailure, loginRegion, nextRoute } from './login';

describe('the sign-in page', () => {
  it.each([
    ['vc', 'en', 'vc'],
    ['bs', 'vc', 'en'],
    ['xx', 'vc', 'vc'],
    [undefined, 'bs', 'en'],
  ])('the region %j with the preference %j is %j', (query, preferred, region) => {
    expect(loginRegion(query, preferred)).toBe(region);
  });

  it.each([
    ['/account', '/account'],
    ['/support/12?tab=x', '/support/12?tab=x'],
    ['//evil.example', '/home'],
    ['https://evil.example', '/home'],
    [undefined, '/home'],
  ])('next %j leads to %j', (next, to) => {
    expect(nextRoute(next)).toBe(to);
  });

  it('words each failure', () => {
    expect(loginFailure({ kind: 'bad_credentials', message: 'x', status: 401 }, 1)).toBe('That e-mail, username or password is not right.');
    expect(loginFailure({ kind: 'bad_credentials', message: 'x', status: 401 }, 2)).toBe(
      'That code did not work. Check your authenticator app and try again.',
    );
    expect(loginFailure({ kind: 'offline', message: 'x' }, 1)).toBe('Could not reach the control panel. Check your connection.');
    expect(loginFailure({ kind: 'rate_limited', message: 'Too many attempts. Try again in 12 seconds.' }, 1)).toBe(
      'Too many attempts. Try again in 12 seconds.',
    );
    expect(loginFailure({ kind: 'server', message: '' }, 1)).toBe('Sign-in failed.');
    expect(loginFailure('Command api_login not allowed by ACL', 1)).toBe('Sign-in failed.');
  });
});
