// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { richTree, snippetParts, WIKI_ORIGIN } from './richText';
import type { RichNode } from './richText';

const base = WIKI_ORIGIN + '/';

/** The tree written back as compact markup, to compare whole results. */
function show(nodes: RichNode[]): string {
  return nodes
    .map((n) => {
      if (typeof n === 'string') return n;
      const attrs = Object.entries(n.attrs).map(([k, v]) => ` ${k}="${v}"`).join('');
      const wiki = n.wiki !== undefined ? ` wiki="${n.wiki}"` : '';
      return `<${n.tag}${attrs}${wiki}>${show(n.children)}</${n.tag}>`;
    })
    .join('');
}

describe('richTree', () => {
  it.each([
    ['keeps allowed elements and drops their other attributes', '<p class="x" style="color:red" onclick="y()">Hi <b>there</b></p>', '<p>Hi <b>there</b></p>'],
    ['drops dangerous elements with their content', '<p>a<script>alert(1)</script><style>p{}</style><iframe></iframe><object>o</object>b</p>', '<p>ab</p>'],
    ['unwraps unknown elements', '<section><blink>old</blink> <custom-el>x</custom-el></section>', 'old x'],
    ['resolves links against the base', '<a href="/guides">g</a>', '<a href="https://wiki.korvirp.drovanel.net/guides">g</a>'],
    ['marks wiki links with their path', '<a href="/wiki/guides/cars_2-x">c</a>', '<a href="https://wiki.korvirp.drovanel.net/wiki/guides/cars_2-x" wiki="guides/cars_2-x">c</a>'],
    ['a wiki path with other characters is an ordinary link', '<a href="/wiki/a%20b">c</a>', '<a href="https://wiki.korvirp.drovanel.net/wiki/a%20b">c</a>'],
    ['unwraps links that are not https', '<a href="javascript:alert(1)">x</a><a href="http://korvi.drovanel.net">y</a><a href="data:text/html,z">z</a>', 'xyz'],
    ['unwraps links with user info', '<a href="https://u:p@korvi.drovanel.net/">x</a>', 'x'],
    ['keeps pictures only from the community', '<img src="/a.png" alt="A"><img src="https://evil.example/b.png"><img src="http://korvi.drovanel.net/c.png">', '<img src="https://wiki.korvirp.drovanel.net/a.png" alt="A"></img>'],
    ['prefixes valid heading ids', '<h2 id="setup">S</h2><h3 id="bad id">B</h3>', '<h2 id="rt-setup">S</h2><h3>B</h3>'],
    ['keeps table spans that are small numbers', '<table><tbody><tr><td colspan="2" rowspan="x">1</td></tr></tbody></table>', '<table><tbody><tr><td colspan="2">1</td></tr></tbody></table>'],
  ])('%s', (_name, html, expected) => {
    expect(show(richTree(html, base))).toBe(expected);
  });

  it('drops nesting beyond 40 levels', () => {
    const html = '<div>'.repeat(45) + 'deep' + '</div>'.repeat(45);
    const text = show(richTree(html, base));
    expect(text).not.toContain('deep');
    expect(text.split('<div>').length - 1).toBe(40);
  });
});

describe('snippetParts', () => {
  it('reads the top-level nodes and flags top-level marks', () => {
    expect(snippetParts('Set your <mark>keybinds</mark> in <b>settings</b>')).toStrictEqual([
      { text: 'Set your ', mark: false },
      { text: 'keybinds', mark: true },
      { text: ' in ', mark: false },
      { text: 'settings', mark: false },
    ]);
    expect(snippetParts('<img src=x onerror="alert(1)">')).toStrictEqual([]);
  });
});
