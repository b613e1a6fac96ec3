import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage, t } from '../i18n/i18n';
import { errorText } from './commandError';
import { ERROR_TEXTS, translateError } from './errorTexts';

afterEach(() => setLanguage('en'));

describe('translateError', () => {
  it('holds a row for each of the core sentences, three of them reworded', () => {
    expect(ERROR_TEXTS.size).toBe(99);
    const reworded = [...ERROR_TEXTS].filter(([message, shown]) => shown() !== message).map(([m]) => m);
    expect(reworded.sort()).toStrictEqual(
      ['Invalid 2FA code', 'Invalid credentials', 'Thread not found or replies not allowed'].sort(),
    );
  });

  it('shows "Invalid credentials" in its own words, translated in Bosnian', () => {
    expect(translateError('Invalid credentials')).toBe('That e-mail, username or password is not right.');
    setLanguage('bs');
    expect(translateError('Invalid credentials')).toBe('E-mail, korisničko ime ili lozinka nisu tačni.');
    expect(translateError('Could not reach the server')).toBe('Server nije dostupan');
  });

  it.each([
    ['rate limit naming 30 seconds', 'Too many attempts. Try again in 30 seconds.',
      'Previše pokušaja. Pokušajte ponovo za 30 sekundi.'],
    ['rate limit with a count that is not all digits', 'Too many attempts. Try again in 3O seconds.',
      'Too many attempts. Try again in 3O seconds.'],
    ['rate limit with non-ASCII digits', 'Too many attempts. Try again in ３０ seconds.',
      'Too many attempts. Try again in ３０ seconds.'],
    ['rate limit with text around it', 'Error: Too many attempts. Try again in 30 seconds.',
      'Error: Too many attempts. Try again in 30 seconds.'],
    ['missing mods', 'This server needs these mods first: Cars, Maps. Press Play again to install them.',
      'Ovaj server prvo traži ove modove: Cars, Maps. Pritisnite Igraj ponovo da ih instalirate.'],
    ['damaged pack', 'Cars did not match what Korvi published, so it was not installed',
      'Cars se ne poklapa s onim što je Korvi objavila, pa nije instaliran'],
    ['unavailable pack', 'Maps is not available to download right now', 'Maps trenutno nije dostupan za preuzimanje'],
    ['a pack whose name looks like a placeholder', '{n} is not available to download right now',
      '{n} trenutno nije dostupan za preuzimanje'],
    ['a core sentence the dictionary holds', 'Not found', 'Nije pronađeno'],
    ['a head with a translated detail', 'Could not trim the clip: this clip is missing its moov box',
      'Nije moguće skratiti snimak: ovom snimku nedostaje blok moov'],
    ['a head with a system detail', 'Could not save the clip: file error: No space left on device',
      'Nije moguće sačuvati snimak: greška datoteke: No space left on device'],
    ['a status', 'The server answered 502', 'Server je odgovorio kodom 502'],
    ['a refused mod', 'Mod cars-pack: sizes do not add up', 'Mod cars-pack: veličine se ne slažu'],
    ['a server name', 'Sign in to KorviRP Vardel in the launcher first', 'Prvo se prijavite na KorviRP Vardel u pokretaču'],
    ['a sentence in neither the table nor the patterns', 'Something new broke', 'Something new broke'],
  ])('%s', (_name, message, shownInBosnian) => {
    setLanguage('bs');
    expect(translateError(message)).toBe(shownInBosnian);
  });

  it('prefers the table row to a pattern', () => {
    // The row is an exact sentence; the "... is not available to download right now" pattern does not apply.
    expect(ERROR_TEXTS.has('The mods catalogue is not available right now')).toBe(true);
    expect(translateError('The mods catalogue is not available right now')).toBe(
      'The mods catalogue is not available right now',
    );
  });
});

describe('errorText', () => {
  it('translates command errors and exceptions, and falls back for anything else', () => {
    setLanguage('bs');
    expect(errorText({ kind: 'bad_credentials', message: 'Invalid credentials', status: 401 })).toBe(
      'E-mail, korisničko ime ili lozinka nisu tačni.',
    );
    expect(errorText(new Error('Not signed in'))).toBe('Niste prijavljeni');
    expect(errorText('Command x not allowed by ACL')).toBe('Something went wrong');
    expect(errorText(undefined, 'Custom')).toBe('Custom');
    expect(errorText({ kind: 'local' })).toBe('Something went wrong');
  });
});

describe('t', () => {
  it('substitutes placeholders in one pass and leaves missing ones visible', () => {
    expect(t('Page {p} of {n}', { p: 2, n: 9 })).toBe('Page 2 of 9');
    expect(t('{a} and {b}', { a: '{b}', b: 'x' })).toBe('{b} and x');
    expect(t('{n} days ago')).toBe('{n} days ago');
    expect(t('{n} of {m}', { n: 1 })).toBe('1 of {m}');
  });

  it('looks the English sentence up in Bosnian and keeps unknown sentences', () => {
    setLanguage('bs');
    expect(t('Could not read {name}.', { name: 'a.png' })).toBe('Nije moguće pročitati a.png.');
    expect(t('Not a key of the dictionary')).toBe('Not a key of the dictionary');
  });
});
