// Builds the arcade simulation's replay entry point into one plain script, so Node, Chromium and
// the web view run byte-for-byte the same code.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'rolldown';

const entry = fileURLToPath(new URL('../src/arcade/sim/replay.ts', import.meta.url));

/** Writes the simulation as a browser script that defines `globalThis.ArcadeReplay`. */
export async function bundleSim(outFile, format = 'iife') {
  await build({
    input: entry,
    output: { file: outFile, format, name: format === 'iife' ? 'ArcadeReplay' : undefined },
    logLevel: 'silent',
  });
  return readFileSync(outFile, 'utf8');
}

/**
 * Bundles any page script that uses the arcade's code (its views and three.js included) into one
 * browser script at `outFile`; the benches' pages use it.
 */
export async function bundlePage(entryFile, outFile) {
  await build({ input: entryFile, output: { file: outFile, format: 'iife' }, platform: 'browser', logLevel: 'silent' });
  return readFileSync(outFile, 'utf8');
}

/** The simulation's replay module, loaded into this Node process. */
export async function loadSim() {
  const dir = mkdtempSync(join(tmpdir(), 'arcade-sim-'));
  try {
    const file = join(dir, 'sim.mjs');
    await bundleSim(file, 'es');
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
