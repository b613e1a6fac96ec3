// The rules of RichText: HTML from the wiki and the feeds becomes a tree of a fixed set of elements
// with a few checked attributes. Unknown elements are unwrapped, dangerous ones dropped with their
// content, nesting beyond 40 levels dropped; addresses are resolved against a base and kept only when
// they are https; images come only from the community's own hosts.

export type RichNode = string | RichElement;

export interface RichElement {
  tag: string;
  attrs: Record<string, string>;
  children: RichNode[];
  /** For a link: the wiki path after "/wiki/" when it points into the wiki, else none. */
  wiki?: string;
}

export const MAX_DEPTH = 40;

/** The wiki's own address; its "/wiki/..." links open inside the launcher. */
export const WIKI_ORIGIN = 'https://wiki.korvirp.drovanel.net';

/** Hosts that pictures may come from: the community's portals, sites, wiki, chat and file host. */
export const IMAGE_HOSTS: ReadonlySet<string> = new Set([
  'ucp.korvirp.drovanel.net', 'ucp-bs.korvirp.drovanel.net', 'korvirp.drovanel.net', 'wiki.korvirp.drovanel.net',
  'ucp.korvi.drovanel.net', 'ucp-bs.korvi.drovanel.net', 'korvi.drovanel.net', 'wiki.korvi.drovanel.net',
  'chat.korvi.drovanel.net', 'ucp-vc.korvi.drovanel.net', 'files.korvi.drovanel.net',
]);

const ALLOWED = new Set([
  'p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'strong', 'b', 'em', 'i', 'u', 's', 'del', 'ins', 'mark',
  'small', 'sub', 'sup', 'code', 'pre', 'kbd', 'blockquote', 'ul', 'ol', 'li', 'dl', 'dt', 'dd', 'a', 'img',
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td', 'caption', 'span', 'div', 'figure', 'figcaption',
  'details', 'summary',
]);

/** Dropped with everything inside them. */
const DROPPED = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'input', 'button',
  'textarea', 'select', 'option', 'template', 'svg', 'math', 'link', 'meta', 'base', 'noscript', 'video', 'audio',
  'source', 'track', 'canvas', 'title', 'head', 'portal', 'dialog',
]);

const HEADING = /^h[1-6]$/;
const HEADING_ID = /^[A-Za-z0-9_-]{1,80}$/;
const WIKI_PATH = /^\/wiki\/([A-Za-z0-9/_-]+)$/;
const SPAN = /^[0-9]{1,3}$/;

/** `value` resolved against `base` when the result is an https address without user info; else null. */
export function resolveHttps(value: string | null, base: string): URL | null {
  if (value === null) return null;
  let url: URL;
  try {
    url = new URL(value.trim(), base);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username || url.password) return null;
  return url;
}

/** The wiki path of an address on the wiki's host ("/wiki/" and letters, digits, "/", "_", "-"). */
export function wikiPathOf(url: URL): string | null {
  if (url.host !== new URL(WIKI_ORIGIN).host) return null;
  const m = WIKI_PATH.exec(url.pathname);
  return m ? m[1]! : null;
}

function element(el: Element, depth: number, base: string): RichNode[] {
  const tag = el.localName;
  if (DROPPED.has(tag) || depth >= MAX_DEPTH) return [];
  const children = nodes(el.childNodes, depth + 1, base);
  if (!ALLOWED.has(tag)) return children;
  const attrs: Record<string, string> = {};
  const out: RichElement = { tag, attrs, children };
  if (tag === 'a') {
    const url = resolveHttps(el.getAttribute('href'), base);
    if (!url) return children;
    attrs.href = url.href;
    const wiki = wikiPathOf(url);
    if (wiki !== null) out.wiki = wiki;
  } else if (tag === 'img') {
    const url = resolveHttps(el.getAttribute('data-rt-src'), base);
    if (!url || !IMAGE_HOSTS.has(url.host)) return [];
    attrs.src = url.href;
    const alt = el.getAttribute('alt');
    if (alt) attrs.alt = alt;
    out.children = [];
  } else if (HEADING.test(tag)) {
    const id = el.getAttribute('id');
    if (id && HEADING_ID.test(id)) attrs.id = 'rt-' + id;
  } else if (tag === 'td' || tag === 'th') {
    for (const name of ['colspan', 'rowspan']) {
      const v = el.getAttribute(name);
      if (v && SPAN.test(v)) attrs[name] = v;
    }
  } else if (tag === 'ol') {
    const start = el.getAttribute('start');
    if (start && SPAN.test(start)) attrs.start = start;
  }
  return [out];
}

function nodes(list: NodeListOf<ChildNode>, depth: number, base: string): RichNode[] {
  const out: RichNode[] = [];
  for (const n of Array.from(list)) {
    if (n.nodeType === 3) out.push(n.textContent ?? '');
    else if (n.nodeType === 1) out.push(...element(n as Element, depth, base));
  }
  return out;
}

const TAG = /<[A-Za-z][^>]*>/g;
const LIVE_ATTRIBUTE = /(\s)(on[A-Za-z0-9_-]*|style|src|srcset)(\s*=)/gi;

/**
 * The markup parsed into an inert template: nothing in it runs or loads, and it never joins the page.
 * Event handler, style and source attributes are renamed first, so that parsing them does not even
 * raise content security policy reports; a picture's source is read back from its renamed attribute.
 */
export function inert(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = html.replace(TAG, (tag) => tag.replace(LIVE_ATTRIBUTE, '$1data-rt-$2$3'));
  return template.content;
}

/** The safe tree of `html`, with addresses resolved against `base`. Nothing of it runs or loads. */
export function richTree(html: string, base: string): RichNode[] {
  return nodes(inert(html).childNodes, 0, base);
}

/** The top-level parts of an HTML snippet as text, with top-level mark elements flagged. */
export function snippetParts(html: string): Array<{ text: string; mark: boolean }> {
  const out: Array<{ text: string; mark: boolean }> = [];
  for (const n of Array.from(inert(html).childNodes)) {
    if (n.nodeType !== 1 && n.nodeType !== 3) continue;
    const text = n.textContent ?? '';
    if (text) out.push({ text, mark: n.nodeType === 1 && (n as Element).localName === 'mark' });
  }
  return out;
}
