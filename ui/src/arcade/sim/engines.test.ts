// The same scripted match in Node, Debian's Chromium and the WebKitGTK web view must give the same
// checksum on every tick: co-op peers run on all three.
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { busyScript, mathsTrace, replay } from './replay';

const ui = fileURLToPath(new URL('../../../', import.meta.url));
const TICKS = 36000;

function firstDifference(a: number[], b: number[]): number {
  for (let i = 0; i < Math.max(a.length, b.length); i++) if (a[i] !== b[i]) return i + 1;
  return 0;
}

describe('checksums across engines', () => {
  it('Node, Chromium and the web view agree on every tick', async () => {
    const script = { ...busyScript(9001, 4, TICKS), inputs: [], bot: true };
    const node = replay(script).checksums;
    expect(node).toHaveLength(TICKS);

    const dir = mkdtempSync(join(tmpdir(), 'arcade-engines-'));
    try {
      const bundle = join(dir, 'sim.js');
      const scriptFile = join(dir, 'script.json');
      execFileSync('node', [join(ui, 'tools/arcade-run.mjs'), '--bundle', bundle], { cwd: ui });
      writeFileSync(scriptFile, JSON.stringify(script));

      const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
      let fromChromium: number[];
      try {
        const page = await browser.newPage();
        await page.addScriptTag({ path: bundle });
        fromChromium = await page.evaluate((s) => (globalThis as any).ArcadeReplay.replay(s).checksums, script);
        const maths = await page.evaluate(() => (globalThis as any).ArcadeReplay.mathsTrace(5000));
        expect(firstDifference(maths, mathsTrace(5000)), 'first maths value where Chromium differs').toBe(0);
      } finally {
        await browser.close();
      }
      expect(firstDifference(fromChromium, node), 'first tick where Chromium differs').toBe(0);

      const py = ['/usr/bin/python3', join(ui, 'tools/arcade-webview.py'), bundle, scriptFile, '5000'];
      const cmd = process.env.DISPLAY ? py : ['xvfb-run', '-a', ...py];
      const out = execFileSync(cmd[0], cmd.slice(1), { encoding: 'utf8', maxBuffer: 64 << 20, timeout: 600_000 });
      const [fromWebView, maths] = JSON.parse(out) as [number[], number[]];
      expect(firstDifference(maths, mathsTrace(5000)), 'first maths value where the web view differs').toBe(0);
      expect(firstDifference(fromWebView, node), 'first tick where the web view differs').toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 600_000);
});
