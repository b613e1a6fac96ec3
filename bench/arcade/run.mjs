#!/usr/bin/env node
// Milliseconds per arcade simulation tick with 4 players and the full pool of 96 zombies, beside a
// same-run reference of one player and no zombies, A B A B, median of five, in Node and in the
// WebKitGTK web view (under Xvfb when no display is set). Goal: at most 2 ms per tick.
//
//   node bench/arcade/run.mjs [--ticks N]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..', '..', 'ui');
const { bundleSim, loadSim } = await import(join(ui, 'tools', 'arcade-bundle.mjs'));
const i = process.argv.indexOf('--ticks');
const ticks = i > 0 ? Number(process.argv[i + 1]) : 1200;
const runs = 5;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function report(engine, full, ref) {
  const f = median(full), r = median(ref);
  console.log(`${engine}: full ${f.toFixed(3)} ms/tick (4 players, 96 zombies), reference ${r.toFixed(3)} ms/tick (1 player, none), ratio ${(f / r).toFixed(1)}, goal <= 2 ms: ${f <= 2 ? 'met' : 'MISSED'}`);
}

const sim = await loadSim();
const full = [], ref = [];
for (let k = 0; k < runs; k++) {
  full.push(sim.benchMatch(4, true, ticks, () => performance.now()));
  ref.push(sim.benchMatch(1, false, ticks, () => performance.now()));
}
report('node', full, ref);

const dir = mkdtempSync(join(tmpdir(), 'arcade-bench-'));
try {
  const bundle = join(dir, 'sim.js');
  await bundleSim(bundle);
  const py = ['/usr/bin/python3', join(ui, 'tools', 'arcade-webview.py'), bundle, '--bench', String(ticks), String(runs)];
  const cmd = process.env.DISPLAY ? py : ['xvfb-run', '-a', ...py];
  const [wf, wr] = JSON.parse(execFileSync(cmd[0], cmd.slice(1), { encoding: 'utf8', timeout: 900_000 }));
  report('web view', wf, wr);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
