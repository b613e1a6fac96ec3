import { describe, expect, it } from 'vitest';
import {
  appealEvent,
  appealStatus,
  areaLabel,
  bugStatus,
  isActionableAppeal,
  isOpenTicket,
  punishmentTone,
  punishmentType,
  regionService,
  serviceLabel,
  severity,
  ticketCategory,
  ticketEvent,
  ticketStatus,
} from './labels';

type Row = [unknown, string, string | null, boolean?];

/** Each row: the value, the shown text, the tone, and whether the text is a translation key (default yes). */
function check(fn: (v: unknown) => { label: { key: string | null; text: string }; tone: unknown }, rows: Row[]) {
  for (const [value, text, tone, isKey = true] of rows) {
    const got = fn(value);
    expect([value, got.label.text, got.tone, got.label.key !== null]).toStrictEqual([value, text, tone, isKey]);
  }
}

describe('support and development labels', () => {
  it('labels ticket statuses, with the status itself for an unknown one', () => {
    check(ticketStatus, [
      ['open', 'Open', 'ok'],
      ['in_progress', 'In progress', 'ok'],
      ['awaiting_info', 'Waiting for you', 'warn'],
      ['resolved', 'Resolved', null],
      ['rejected', 'Declined', 'bad'],
      ['closed', 'Closed', null],
      ['on_hold', 'on_hold', null, false],
      ['toString', 'toString', null, false],
      [undefined, '', null, false],
    ]);
    expect(['open', 'in_progress', 'awaiting_info', 'resolved', 'closed', null].map(isOpenTicket)).toStrictEqual([
      true, true, true, false, false, false,
    ]);
  });

  it('labels appeal statuses, with tones by the ending for unknown ones', () => {
    check(appealStatus, [
      ['open', 'Open', 'ok'],
      ['awaiting_info', 'Waiting for you', 'warn'],
      ['esc_awaiting_info', 'Waiting for you', 'warn'],
      ['escalated', 'With senior staff', 'ok'],
      ['rejected', 'Not upheld', 'bad'],
      ['upheld', 'Upheld', 'done'],
      ['esc_rejected', 'Not upheld on review', 'bad'],
      ['senior_rejected', 'Not upheld on review', 'bad'],
      ['esc_upheld', 'Upheld on review', 'done'],
      ['senior_upheld', 'Upheld on review', 'done'],
      ['withdrawn', 'Withdrawn', null],
      ['board_awaiting_info', 'board awaiting info', 'warn', false],
      ['board_upheld', 'board upheld', 'done', false],
      ['board_rejected', 'board rejected', 'bad', false],
      ['under_review', 'under review', null, false],
    ]);
    expect(['open', 'awaiting_info', 'escalated', 'esc_awaiting_info', 'rejected', 'withdrawn'].map(isActionableAppeal)).toStrictEqual([
      true, true, true, true, false, false,
    ]);
  });

  it('labels bug statuses and severities', () => {
    check(bugStatus, [
      ['new', 'New', 'warn'],
      ['triaged', 'Triaged', 'warn'],
      ['assigned', 'Assigned', 'ok'],
      ['in_progress', 'In progress', 'ok'],
      ['resolved', 'Fixed', 'done'],
      ['rejected', 'Not a bug', null],
      ['duplicate', 'Duplicate', null],
      ['wontfix', 'wontfix', 'warn', false],
    ]);
    check(severity, [
      ['low', 'Low', null],
      ['medium', 'Medium', null],
      ['high', 'High', 'warn'],
      ['critical', 'Critical', 'bad'],
    ]);
  });

  it('labels categories, events, punishments, services and areas with their fallbacks', () => {
    const texts = (fn: (v: unknown) => { key: string | null; text: string }, values: unknown[]) => values.map((v) => fn(v).text);
    expect(texts(ticketCategory, ['info', 'account', 'player_report', 'refund', 'bug', 'legal', 'other', 'constructor'])).toStrictEqual([
      'General help', 'Account', 'Player report', 'Refund', 'Bug', 'Legal', 'Other', 'Other',
    ]);
    expect(texts(ticketEvent, ['submitted', 'admin_assigned', 'priority_changed', 'moved_to_queue'])).toStrictEqual([
      'Ticket opened', 'A staff member picked it up', 'Priority changed', 'moved to queue',
    ]);
    expect(ticketEvent('moved_to_queue').key).toBeNull();
    expect(texts(appealEvent, ['player_reply', 'player_replied', 'escalated', 'senior_upheld', 'board_note'])).toStrictEqual([
      'You replied', 'You replied', 'Sent to senior staff', 'Upheld on review', 'board note',
    ]);
    expect(texts(punishmentType, ['warning', 'jail', 'ban', 'ck', 'kick'])).toStrictEqual([
      'Warning', 'Admin jail', 'Ban', 'Character kill', 'Other',
    ]);
    expect(['ban', 'ck', 'jail', 'warning', 'kick'].map(punishmentTone)).toStrictEqual(['bad', 'bad', 'warn', 'warn', 'warn']);
    expect(texts(serviceLabel, ['all', 'voice', 'arabic', 'web', 'nope', null])).toStrictEqual([
      'Everything', 'KorviRP Vardel Voice', 'Arabic server (closed)', 'Websites', 'Everything', 'Everything',
    ]);
    expect(texts(areaLabel, ['ui', 'crash', 'roleplay', 'admin', 'kitchen'])).toStrictEqual([
      'Interface', 'Crashes', 'Roleplay', 'Staff tools', 'Other',
    ]);
    expect(['en', 'bs', 'vc', null].map(regionService)).toStrictEqual(['main', 'vardel', 'voice', 'main']);
  });
});
