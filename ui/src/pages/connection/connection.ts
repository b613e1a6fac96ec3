// The connection check page's rules: the seven rows with their titles and default targets, the
// verdict texts, the row display and the report for support staff.

export type Outcome = 'ok' | 'slow' | 'failed';
export type Tone = 'info' | 'warn' | 'bad';

export interface CheckResult {
  id: string;
  target: string;
  outcome: Outcome;
  ms: number | null;
  detail: string;
}

export interface NetCheck {
  checks: CheckResult[];
  verdict: string;
  atMs: number;
}

/** The rows in order, with the titles shown and the targets the core reports. */
export const ROWS: ReadonlyArray<{ id: string; title: string; target: string }> = [
  { id: 'dns_en', title: 'Finding KorviRP', target: 'play.korvirp.drovanel.net' },
  { id: 'dns_vc', title: 'Finding Vardel Voice', target: 'voice.korvirp.drovanel.net' },
  { id: 'web', title: 'Website', target: 'korvirp.drovanel.net' },
  { id: 'ucp', title: 'KorviRP control panel', target: 'ucp.korvirp.drovanel.net' },
  { id: 'vucp', title: 'Vardel Voice control panel', target: 'ucp-vc.korvi.drovanel.net' },
  { id: 'game_en', title: 'KorviRP game server', target: 'play.korvirp.drovanel.net:30120' },
  { id: 'game_vc', title: 'Vardel Voice game server', target: 'voice.korvirp.drovanel.net:30150' },
];

const SERVER_BACK_SOON = 'If the server is restarting it will be back in a few minutes. The Play page shows its status.';

/** Title, advice and tone of each verdict. */
export const VERDICTS: Readonly<Record<string, { title: string; advice: string; tone: Tone }>> = {
  all_ok: {
    title: 'Everything is reachable',
    advice: 'If FiveM still cannot connect, restart FiveM and try again, or clear its cache.',
    tone: 'info',
  },
  slow: {
    title: 'Reachable, but slow',
    advice: 'Your connection works but is slow right now, which can cause timeouts while joining.',
    tone: 'warn',
  },
  offline: {
    title: 'No connection to our servers',
    advice: 'Check that this computer is online. If other sites work, a firewall or VPN may be blocking us.',
    tone: 'bad',
  },
  dns: {
    title: 'Our server names could not be looked up',
    advice: 'Your DNS could not find our servers. Try restarting your router or switching DNS to 1.1.1.1 or 8.8.8.8.',
    tone: 'bad',
  },
  game_blocked: {
    title: 'The website works but the game servers do not answer',
    advice:
      'Your address may be blocked by our firewall, often after many wrong passwords, or your network blocks game ports. Open a ticket below and staff will check.',
    tone: 'bad',
  },
  game_en_down: { title: 'The KorviRP game server does not answer', advice: SERVER_BACK_SOON, tone: 'warn' },
  game_vc_down: { title: 'The Vardel Voice game server does not answer', advice: SERVER_BACK_SOON, tone: 'warn' },
  web_only_down: {
    title: 'Part of the website does not answer',
    advice: 'The game should still work. Some launcher screens may not load until it is back.',
    tone: 'warn',
  },
};

/** The verdict's texts; an unknown verdict has no title, no advice and tone bad. */
export function verdictOf(verdict: string): { title: string; advice: string; tone: Tone } {
  return Object.prototype.hasOwnProperty.call(VERDICTS, verdict) ? VERDICTS[verdict]! : { title: '', advice: '', tone: 'bad' };
}

export type RowIcon = 'ok' | 'slow' | 'failed' | 'spinner' | 'idle';

export interface RowView {
  id: string;
  title: string;
  icon: RowIcon;
  /** The target, followed by ", " and the detail when there is one. */
  line: string;
  /** "{ms} ms", "" while running without an outcome, else "-". */
  ms: string;
}

/** One row as shown: the result's check with the row's id, or the default row. */
export function rowView(row: { id: string; title: string; target: string }, result: NetCheck | null, running: boolean): RowView {
  const check = result?.checks.find((c) => c.id === row.id) ?? null;
  const icon: RowIcon = check ? check.outcome : running ? 'spinner' : 'idle';
  const target = check?.target || row.target;
  const line = check?.detail ? `${target}, ${check.detail}` : target;
  const ms = typeof check?.ms === 'number' ? `${check.ms} ms` : running && !check ? '' : '-';
  return { id: row.id, title: row.title, icon, line, ms };
}

/**
 * The report for a support ticket, lines joined by a line feed: the opening sentence (already
 * translated), an empty line, one line per row, an empty line, the verdict and the launcher version.
 */
export function supportReport(opening: string, result: NetCheck | null, version: string): string {
  const lines = [opening, ''];
  for (const row of ROWS) {
    const c = result?.checks.find((x) => x.id === row.id);
    let line = `${row.id}: ${c ? c.outcome : 'not run'}`;
    if (c && typeof c.ms === 'number') line += ` ${c.ms} ms`;
    if (c && c.detail) line += ` (${c.detail})`;
    lines.push(line);
  }
  lines.push('', `verdict: ${result?.verdict || '-'}`, `launcher ${version}`);
  return lines.join('\n');
}

/** The things to try before a ticket. */
export const THINGS_TO_TRY = [
  'Turn off any VPN or proxy and try again.',
  'Restart your router, or try a phone hotspot to see if your internet provider is the problem.',
  'Let FiveM through your firewall or antivirus.',
  'If you typed a wrong password many times, the block lifts by itself after a few hours; a ticket gets it lifted sooner.',
] as const;
