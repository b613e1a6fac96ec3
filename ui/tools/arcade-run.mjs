#!/usr/bin/env node
// Plays an arcade match from a script and prints one checksum per tick and the events.
//
//   node tools/arcade-run.mjs SCRIPT.json [--seed N] [--ticks N] [--quiet-events]
//   node tools/arcade-run.mjs --busy PLAYERS --seed N --ticks N
//   node tools/arcade-run.mjs --bundle OUT.js     (the simulation as one browser script)
//
// Output lines: "<tick> <checksum>" for every tick and "E <tick> <event as JSON>" for every event.
import { readFileSync } from 'node:fs';
import { bundleSim, loadSim } from './arcade-bundle.mjs';

const args = process.argv.slice(2);
const opt = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};

async function main() {
  if (opt('--bundle')) {
    await bundleSim(opt('--bundle'));
    return;
  }
  const sim = await loadSim();
  let script;
  if (opt('--busy')) {
    script = sim.busyScript(Number(opt('--seed') ?? 1), Number(opt('--busy')), Number(opt('--ticks') ?? 3600));
  } else {
    const file = args.find((a, i) => !a.startsWith('--') && (i === 0 || !args[i - 1].startsWith('--')));
    if (!file) throw new Error('usage: arcade-run.mjs SCRIPT.json [--seed N] [--ticks N]');
    script = JSON.parse(readFileSync(file, 'utf8'));
    if (opt('--seed') !== undefined) script.setup = { ...script.setup, seed: Number(opt('--seed')) };
    if (opt('--ticks') !== undefined) script.ticks = Number(opt('--ticks'));
  }
  const quiet = args.includes('--quiet-events');
  const lines = [];
  sim.replay(script, (tick, sum, events) => {
    lines.push(`${tick} ${sum}`);
    if (!quiet) for (const e of events) lines.push(`E ${tick} ${JSON.stringify(e)}`);
    if (lines.length >= 4096) { process.stdout.write(lines.join('\n') + '\n'); lines.length = 0; }
  }, (events) => {
    if (!quiet) for (const e of events) lines.push(`E 0 ${JSON.stringify(e)}`);
  });
  if (lines.length) process.stdout.write(lines.join('\n') + '\n');
}

main().catch((e) => {
  process.stderr.write(`${e.message ?? e}\n`);
  process.exit(1);
});
