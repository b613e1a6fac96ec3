// The production content security policy of the launcher for a built interface folder: the same
// directives the core serves with index.html, and one 'sha256-' source per script file.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

const IMAGE_HOSTS = [
  'ucp.korvirp.drovanel.net', 'ucp-bs.korvirp.drovanel.net', 'korvirp.drovanel.net', 'wiki.korvirp.drovanel.net',
  'ucp.korvi.drovanel.net', 'ucp-bs.korvi.drovanel.net', 'korvi.drovanel.net', 'wiki.korvi.drovanel.net',
  'chat.korvi.drovanel.net', 'ucp-vc.korvi.drovanel.net', 'files.korvi.drovanel.net',
];
const CHAT_HOST = 'chat.korvi.drovanel.net';

/** Every file under `dir`, as "/"-rooted paths with forward slashes. */
export function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const full = join(d, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) out.push('/' + relative(dir, full).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

/** "'sha256-<base64>'" of every script file, ascending. */
export function scriptHashes(dir) {
  return listFiles(dir)
    .filter((p) => p.endsWith('.js') || p.endsWith('.mjs'))
    .map((p) => `'sha256-${createHash('sha256').update(readFileSync(join(dir, p))).digest('base64')}'`)
    .sort();
}

export function productionPolicy(dir) {
  const policy = {
    'base-uri': "'none'",
    'connect-src': 'ipc: http://ipc.localhost',
    'default-src': "'self'",
    'font-src': "'self' data:",
    'form-action': "'none'",
    'frame-ancestors': "'none'",
    'frame-src': "'none'",
    'img-src': ["'self' data: http://korviclip.localhost korviclip:", ...IMAGE_HOSTS.map((h) => `https://${h}`)].join(' '),
    'media-src': `'self' http://korviclip.localhost korviclip: https://${CHAT_HOST}`,
    'object-src': "'none'",
    'script-src': ["'self'", ...scriptHashes(dir)].join(' '),
    'style-src': "'self'",
    'worker-src': "'none'",
  };
  return Object.entries(policy)
    .map(([name, sources]) => `${name} ${sources}`)
    .join('; ');
}
