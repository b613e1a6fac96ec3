// Runs every browser script, a few at once, each as a node process of its own. A script's output is kept
// until it ends and then printed in one piece with its time; the run fails when any script failed and
// names those at the end. KORVI_E2E_JOBS sets how many run at once (by default the processors this
// process may use, at most 4 and at least 2).
import { spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

/** The scripts, started in this order: the arcade's match, by far the longest, first, so the rest run beside it. */
const SCRIPTS = [
  'gravlox', 'run', 'settings', 'account', 'updates', 'webdata', 'mods', 'community', 'play', 'crashes', 'city', 'money',
  'messages', 'support', 'devboards', 'vehicles', 'coop', 'korviid', 'approvals', 'clips', 'gravlox_sound',
];

/** How many scripts run at once: KORVI_E2E_JOBS when it is a whole number of at least 1, else 2 to 4. */
function jobsFrom(env, processors) {
  const asked = Number(env.KORVI_E2E_JOBS);
  if (Number.isInteger(asked) && asked >= 1) return asked;
  return Math.max(2, Math.min(4, processors));
}

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
/** The scripts' processes that have not ended yet. */
const running = new Set();

/** Runs one script; resolves with its name, whether it passed, its time, its output and its check counts. */
function runScript(name) {
  const started = performance.now();
  return new Promise((resolve) => {
    const chunks = [];
    let outText = '';
    const child = spawn(process.execPath, [join(here, `${name}.mjs`)], {
      cwd: join(here, '..'),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    running.add(child);
    child.stdout.on('data', (c) => {
      chunks.push(c);
      outText += c.toString();
    });
    child.stderr.on('data', (c) => chunks.push(c));
    let spawnError = null;
    child.on('error', (e) => {
      spawnError = e;
    });
    child.on('close', (code, signal) => {
      running.delete(child);
      // The script's own closing line: "<label>: N passed, M failed".
      const tally = [...outText.matchAll(/^.*: (\d+) passed, (\d+) failed$/gm)].at(-1);
      resolve({
        name,
        ok: code === 0 && !spawnError,
        how: spawnError ? `could not start: ${spawnError.message}` : signal ? `ended by ${signal}` : `exit code ${code}`,
        ms: performance.now() - started,
        output: Buffer.concat(chunks).toString(),
        passed: tally ? Number(tally[1]) : 0,
        failed: tally ? Number(tally[2]) : null,
      });
    });
  });
}

for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    for (const child of running) child.kill(sig);
    process.exit(1);
  });
}

const jobs = jobsFrom(process.env, availableParallelism());
const started = performance.now();
const queue = [...SCRIPTS];
const results = [];

async function worker() {
  while (queue.length) {
    const r = await runScript(queue.shift());
    results.push(r);
    const head = `=== ${r.name}: ${r.ok ? 'passed' : `FAILED (${r.how})`} in ${seconds(r.ms)}`;
    process.stdout.write(`${head}\n${r.output}${r.output.endsWith('\n') || !r.output ? '' : '\n'}`);
  }
}

await Promise.all(Array.from({ length: Math.min(jobs, SCRIPTS.length) }, worker));

const failed = results.filter((r) => !r.ok);
const passedChecks = results.reduce((n, r) => n + r.passed, 0);
// A failed script counts one failed check at least, even when it ended before counting its own.
const failedChecks = results.reduce((n, r) => n + (r.ok ? r.failed ?? 0 : Math.max(1, r.failed ?? 0)), 0);
console.log(`e2e: ${results.length} scripts in ${seconds(performance.now() - started)}, ${jobs} at once` +
  (failed.length ? `; failed: ${failed.map((r) => r.name).join(', ')}` : '; none failed'));
console.log(`e2e: ${passedChecks} passed, ${failedChecks} failed`);
process.exit(failed.length ? 1 : 0);
