import { describe, expect, it } from 'vitest';
import {
  applyVote, blankModForm, canComment, canSendIdea, canSendMod, devSaveBody, forWhom, ideaStatus, modBody, modStatus, modType,
  shownComments,
} from './boards';

describe('the boards', () => {
  it.each([
    ['a title of 6 and a description of 10', '  Radio  ', 'Helps a lot', false],
    ['exactly 6 and 10 trimmed characters', ' Radios ', '  0123456789 ', true],
    ['a description of spaces', 'Better radios', '            ', false],
    ['characters beyond the basic plane count once', '🚗🚗🚗🚗🚗🚗', '🚗🚗🚗🚗🚗🚗🚗🚗🚗🚗', true],
  ])('a new idea with %s can be sent: %s', (_name, title, description, ok) => {
    expect(canSendIdea({ title, description })).toBe(ok);
  });

  const mod = (over: Partial<ReturnType<typeof blankModForm>>) => ({
    ...blankModForm(), modName: 'Sultan RS', reason: 'Our police need it', modLink: 'https://github.com/x/y', notEscrowed: true, ...over,
  });
  it.each([
    ['a complete personal request', {}, true],
    ['a name of 2', { modName: ' ab ' }, false],
    ['a reason of 9', { reason: '123456789' }, false],
    ['a link of 4', { modLink: ' http ' }, false],
    ['a link of 5', { modLink: 'a.com' }, true],
    ['the escrow box unticked', { notEscrowed: false }, false],
    ['a faction with a one-letter group', { onBehalfOf: 'faction', behalfName: ' L ' }, false],
    ['a faction with a group of 2', { onBehalfOf: 'faction', behalfName: 'PD' }, true],
  ])('a mod request: %s', (_name, over, ok) => {
    expect(canSendMod(mod(over))).toBe(ok);
  });

  it('sends a mod request trimmed, the group name even when empty', () => {
    expect(modBody(mod({ modName: ' Sultan RS ', behalfName: '   ' }))).toStrictEqual({
      modName: 'Sultan RS', category: 'vehicle', onBehalfOf: 'personal', behalfName: '', modLink: 'https://github.com/x/y', reason: 'Our police need it',
    });
  });

  it('sends the group name only for a request that is not personal', () => {
    // The name stays in the form when "Just me" is chosen again, hidden; it must not go out then.
    expect(modBody(mod({ onBehalfOf: 'personal', behalfName: 'AB' })).behalfName).toBe('');
    expect(modBody(mod({ onBehalfOf: 'faction', behalfName: ' LSPD ' })).behalfName).toBe('LSPD');
  });

  it('posts comments from 2 trimmed characters', () => {
    expect([canComment(' a '), canComment('ok'), canComment('  \n ')]).toStrictEqual([false, true, false]);
  });

  it('sends the shipped version with every save, null when blank', () => {
    expect(devSaveBody('planned', '  ', 'shippedIn', ' 1.4 ')).toStrictEqual({ status: 'planned', statusNote: null, shippedIn: '1.4' });
    expect(devSaveBody('installed', ' In the Sultan menu ', 'installedNote', '')).toStrictEqual({
      status: 'installed', statusNote: 'In the Sultan menu', installedNote: null,
    });
  });

  it('never shows internal comments on ideas, and shows them on mod requests', () => {
    const comments = [{ id: 1, body: 'public' }, { id: 2, body: 'dev talk', isInternal: true }];
    expect(shownComments(comments, 'ideas').map((c) => c.id)).toStrictEqual([1]);
    expect(shownComments(comments, 'mods').map((c) => c.id)).toStrictEqual([1, 2]);
  });

  it('writes a vote into every shown copy of the entry', () => {
    const rows = [{ id: 1, voteCount: 3, myVote: false }, { id: 2, voteCount: 1, myVote: false }];
    const next = applyVote(rows, { id: 1, voteCount: 3, myVote: false, title: 'x' }, 1, { voted: true, voteCount: 4 });
    expect(next.rows).toStrictEqual([{ id: 1, voteCount: 4, myVote: true }, rows[1]]);
    expect(next.open).toStrictEqual({ id: 1, voteCount: 4, myVote: true, title: 'x' });
    expect(applyVote(rows, { id: 2 }, 1, { voted: true, voteCount: 4 }).open).toStrictEqual({ id: 2 });
  });

  it('labels statuses, types and groups, with their fallbacks', () => {
    expect([ideaStatus('shipped').tone, ideaStatus('weird').label]).toStrictEqual(['done', { key: null, text: 'weird' }]);
    expect([modStatus('pending').label.text, modStatus('reviewing').tone]).toStrictEqual(['Waiting', 'ok']);
    expect([modType('mlo_map'), modType('spaceship'), forWhom('business'), forWhom('aliens')]).toStrictEqual([
      'MLO or map', 'Other', 'A business', 'Just me',
    ]);
  });
});
