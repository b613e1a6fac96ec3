import { describe, expect, it } from 'vitest';
import { appealBody, blankTicketForm, canSendTicket, longEnough, newTicketId, prefillFrom, refundAmount, replyState, ticketBody } from './support';

describe('the new-ticket form', () => {
  it('reads the refund amount from digits and "." only, sends it above 0 and caps it', () => {
    const cases: Array<[string, number | null]> = [
      ['12,500.50$', 12500.5],
      ['250', 250],
      ['0', null],
      ['0.00', null],
      ['', null],
      ['abc', null],
      ['1.2.3', null],
      ['999999999', 99_999_999],
      ['99999999', 99_999_999],
      ['.5', 0.5],
      ['-40', 40],
    ];
    expect(cases.map(([typed]) => [typed, refundAmount(typed)])).toStrictEqual(cases);
  });

  it('counts the trimmed subject and description and asks a refund for its character', () => {
    const long = 'x'.repeat(30);
    const f = { ...blankTicketForm(), subject: '     a', description: long };
    expect(canSendTicket(f)).toBe(false);
    expect(canSendTicket({ ...f, subject: 'Lost car' })).toBe(true);
    expect(canSendTicket({ ...f, subject: 'Lost car', description: ` ${'y'.repeat(29)}  ` })).toBe(false);
    // Characters, not UTF-16 units: five emoji are five characters.
    expect(canSendTicket({ ...f, subject: '😀😀😀😀', description: long })).toBe(false);
    expect(canSendTicket({ ...f, subject: '😀😀😀😀😀', description: long })).toBe(true);
    const refund = { ...f, subject: 'Lost car', category: 'refund' as const };
    expect(canSendTicket(refund)).toBe(false);
    expect(canSendTicket({ ...refund, refundCharacterId: 7 })).toBe(true);
  });

  it('builds the body of each category with trimmed texts and only the members that apply', () => {
    const base = { ...blankTicketForm(), subject: '  Help  ', description: '  text  ' };
    expect(ticketBody(base)).toStrictEqual({ category: 'info', subject: 'Help', description: 'text' });
    expect(ticketBody({ ...base, category: 'player_report', reportedUsername: ' Bob ', incidentAt: '   ' })).toStrictEqual({
      category: 'player_report', subject: 'Help', description: 'text', reportedUsername: 'Bob',
    });
    // Report fields typed before switching to another category are not sent.
    expect(ticketBody({ ...base, category: 'account', reportedUsername: 'Bob', refundAmount: '5' })).toStrictEqual({
      category: 'account', subject: 'Help', description: 'text',
    });
    expect(
      ticketBody({ ...base, category: 'refund', refundCharacterId: 3, refundDestination: 'cash', refundCurrency: 'KP', refundAmount: '12,500.50$', refundReference: ' plate ABC ' }),
    ).toStrictEqual({
      category: 'refund', subject: 'Help', description: 'text', refundCharacterId: 3, refundDestination: 'cash',
      refundCurrency: 'KP', refundAmount: 12500.5, refundReference: 'plate ABC',
    });
    expect(ticketBody({ ...base, category: 'refund', refundCharacterId: 3, refundAmount: 'none' })).not.toHaveProperty('refundAmount');
  });

  it('takes the new ticket id from "id" or "ticketId"', () => {
    expect([{ id: 5 }, { ticketId: 9 }, { ticketId: '12' }, {}, { id: 0 }, null, { id: 'x' }].map(newTicketId)).toStrictEqual([
      5, 9, 12, null, null, null, null,
    ]);
  });

  it('prefills from a "new=1" link: one of five categories, subject and body cut by characters', () => {
    expect(prefillFrom({ category: 'refund' })).toBeNull();
    expect(prefillFrom({ new: '1', category: 'legal', subject: 'Hi' })).toStrictEqual({ subject: 'Hi' });
    expect(prefillFrom({ new: '1', category: 'refund' })).toStrictEqual({ category: 'refund' });
    const subject = `${'a'.repeat(254)}😀tail`;
    const got = prefillFrom({ new: '1', subject, body: 'b'.repeat(9000) })!;
    expect(got.subject).toBe(`${'a'.repeat(254)}😀`);
    expect(got.description).toHaveLength(8000);
  });
});

describe('the reply form', () => {
  it('keeps "Send reply" disabled while the text is over the limit for attached files', () => {
    const long = 'r'.repeat(1200);
    expect(replyState(long, 0)).toMatchObject({ limit: 8000, over: 0, canSend: true });
    expect(replyState(long, 2)).toMatchObject({ limit: 1000, over: 200, canSend: false });
    expect(replyState('r'.repeat(1000), 2)).toMatchObject({ over: 0, canSend: true });
    expect(replyState('   ', 0).canSend).toBe(false);
    expect(replyState('', 1).canSend).toBe(true);
    expect(replyState('hi', 0, true).canSend).toBe(false);
  });
});

describe('appeals', () => {
  it('sends every punishment member, empty texts for the absent ones, and a trimmed statement of 50 characters', () => {
    expect(appealBody({ type: 'ban', refId: 'b-12', summary: '3 day ban', issuedAt: '2026-12-01T00:00:00Z' }, '  why  ')).toStrictEqual({
      actionType: 'ban', actionRefId: 'b-12', actionSummary: '3 day ban', actionAdminUsername: '', actionReason: '',
      actionIssuedAt: '2026-12-01T00:00:00Z', statement: 'why',
    });
    expect(longEnough(`  ${'s'.repeat(49)}   `)).toBe(false);
    expect(longEnough('s'.repeat(50))).toBe(true);
  });
});
