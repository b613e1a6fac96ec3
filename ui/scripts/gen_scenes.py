#!/usr/bin/env python3
"""Draws the launcher's animated-background scenes: for every scene a picture and its depth map, as SVG
files in src/assets/scenes/. Everything is drawn here from shapes and a seeded random generator, so the
output is the same on every run. Depth: black is far away, white is close to the viewer.

Run: python3 scripts/gen_scenes.py   (from ui/)
"""
import math
import os
import random

W, H = 1280, 720
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src', 'assets', 'scenes')


def grey(v):
    g = max(0, min(255, round(v * 255)))
    return f'rgb({g},{g},{g})'


class Scene:
    def __init__(self, name, seed):
        self.name = name
        self.rng = random.Random(seed)
        self.defs = []
        self.pic = []
        self.dep = []
        self.ids = 0

    def gid(self):
        self.ids += 1
        return f'g{self.ids}'

    def vgrad(self, stops):
        """A vertical gradient for the picture; returns the fill reference."""
        i = self.gid()
        s = ''.join(f'<stop offset="{o:.3f}" stop-color="{c}"/>' for o, c in stops)
        self.defs.append(f'<linearGradient id="{i}" x1="0" y1="0" x2="0" y2="1">{s}</linearGradient>')
        return f'url(#{i})'

    def dgrad(self, top, bottom):
        """A vertical depth gradient, kept in the depth map's own definitions."""
        i = self.gid()
        return i, (f'<linearGradient id="{i}" x1="0" y1="0" x2="0" y2="1">'
                   f'<stop offset="0" stop-color="{grey(top)}"/><stop offset="1" stop-color="{grey(bottom)}"/>'
                   f'</linearGradient>')

    def shape(self, svg, fill, depth, extra=''):
        """One shape drawn in both files: `svg` is a tag template with {fill}."""
        self.pic.append(svg.format(fill=fill, extra=extra))
        if isinstance(depth, tuple):
            i, d = self.dgrad(*depth)
            self.dep.append(('def', d))
            self.dep.append(svg.format(fill=f'url(#{i})', extra=''))
        else:
            self.dep.append(svg.format(fill=grey(depth), extra=''))

    def pic_only(self, svg):
        self.pic.append(svg)

    # Layers -------------------------------------------------------------------------------------------

    def sky(self, stops):
        self.shape(f'<rect x="0" y="0" width="{W}" height="{H}" fill="{{fill}}"/>', self.vgrad(stops), 0.0)

    def stars(self, n, top=0.55):
        r = self.rng
        for _ in range(n):
            x, y = r.uniform(0, W), r.uniform(0, H * top)
            a = r.uniform(0.25, 0.9)
            self.pic_only(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r.uniform(0.6, 1.6):.2f}" fill="#fff" opacity="{a:.2f}"/>')

    def disc(self, cx, cy, rad, colour, glow):
        i = self.gid()
        self.defs.append(f'<radialGradient id="{i}"><stop offset="0" stop-color="{glow}" stop-opacity="0.55"/>'
                         f'<stop offset="1" stop-color="{glow}" stop-opacity="0"/></radialGradient>')
        self.pic_only(f'<circle cx="{cx}" cy="{cy}" r="{rad * 4}" fill="url(#{i})"/>')
        self.shape(f'<circle cx="{cx}" cy="{cy}" r="{rad}" fill="{{fill}}"/>', colour, 0.02)

    def ridge(self, base, amp, colour, depth, rough=0.5, step=None):
        r = self.rng
        pts = []
        phase = [r.uniform(0, 6.3) for _ in range(3)]
        x = 0.0
        while x <= W + 40:
            y = base - amp * (0.55 * math.sin(x / 260 + phase[0]) + 0.3 * math.sin(x / 97 + phase[1])
                              + rough * 0.25 * math.sin(x / 31 + phase[2]))
            if step:
                y = round(y / step) * step
                pts.append((x, y))
                pts.append((x + step * 2, y))
                x += step * 2
            else:
                pts.append((x, y))
                x += 16
        d = 'M0,' + str(H) + ' ' + ' '.join(f'L{px:.1f},{py:.1f}' for px, py in pts) + f' L{W},{H} Z'
        self.shape(f'<path d="{d}" fill="{{fill}}"/>', colour, depth)

    def skyline(self, base, count, wmin, wmax, hmin, hmax, colour, lit, depth, lit_ratio=0.25, spires=0.15):
        r = self.rng
        x = -20.0
        while x < W + 20:
            bw = r.uniform(wmin, wmax)
            bh = r.uniform(hmin, hmax)
            top = base - bh
            self.shape(f'<rect x="{x:.1f}" y="{top:.1f}" width="{bw:.1f}" height="{H - top:.1f}" fill="{{fill}}"/>',
                       colour, depth)
            if r.random() < spires:
                sx = x + bw / 2
                self.shape(f'<rect x="{sx - 1.5:.1f}" y="{top - bh * 0.18:.1f}" width="3" height="{bh * 0.18:.1f}" '
                           f'fill="{{fill}}"/>', colour, depth)
                self.pic_only(f'<circle cx="{sx:.1f}" cy="{top - bh * 0.18:.1f}" r="2.4" fill="#ff5a4e"/>')
            # Windows: small lit rectangles, only in the picture.
            cols = max(1, int(bw // 9))
            rows = max(1, int(bh // 12))
            for cy in range(rows):
                for cx in range(cols):
                    if r.random() < lit_ratio:
                        wx = x + 4 + cx * 9
                        wy = top + 6 + cy * 12
                        if wx + 4 < x + bw - 2:
                            self.pic_only(f'<rect x="{wx:.1f}" y="{wy:.1f}" width="4" height="6" fill="{lit}" '
                                          f'opacity="{r.uniform(0.5, 1):.2f}"/>')
            x += bw + r.uniform(0, wmin * 0.3)
        _ = count

    def water(self, top, stops, depth=(0.3, 0.95)):
        self.shape(f'<rect x="0" y="{top}" width="{W}" height="{H - top}" fill="{{fill}}"/>', self.vgrad(stops), depth)
        r = self.rng
        for _ in range(70):
            y = r.uniform(top + 4, H)
            x = r.uniform(0, W)
            w = r.uniform(20, 120) * (0.4 + (y - top) / (H - top))
            self.pic_only(f'<rect x="{x:.0f}" y="{y:.0f}" width="{w:.0f}" height="1.5" fill="#fff" opacity="0.12"/>')

    def road(self, horizon, colour, line):
        d = f'M{W * 0.47:.0f},{horizon} L{W * 0.53:.0f},{horizon} L{W * 0.95:.0f},{H} L{W * 0.05:.0f},{H} Z'
        self.shape(f'<path d="{d}" fill="{{fill}}"/>', colour, (0.35, 1.0))
        y = horizon + 6.0
        while y < H:
            t = (y - horizon) / (H - horizon)
            h = 4 + 26 * t
            w = 1 + 6 * t
            self.pic_only(f'<rect x="{W / 2 - w / 2:.1f}" y="{y:.1f}" width="{w:.1f}" height="{h:.1f}" fill="{line}"/>')
            y += h * 2.2

    def haze(self, y, colour, opacity):
        fill = self.vgrad([(0, 'rgba(0,0,0,0)'), (1, colour)])
        self.pic_only(f'<rect x="0" y="{y - 140}" width="{W}" height="140" fill="{fill}" opacity="{opacity}"/>')

    def tower(self, x, base, w, h, colour, depth, light=None):
        self.shape(f'<path d="M{x - w / 2},{base} L{x - w * 0.3},{base - h} L{x + w * 0.3},{base - h} L{x + w / 2},{base} Z" '
                   f'fill="{{fill}}"/>', colour, depth)
        if light:
            i = self.gid()
            self.defs.append(f'<radialGradient id="{i}"><stop offset="0" stop-color="{light}" stop-opacity="0.9"/>'
                             f'<stop offset="1" stop-color="{light}" stop-opacity="0"/></radialGradient>')
            self.pic_only(f'<circle cx="{x}" cy="{base - h - 8}" r="60" fill="url(#{i})"/>')
            self.shape(f'<rect x="{x - w * 0.3}" y="{base - h - 16}" width="{w * 0.6}" height="16" fill="{{fill}}"/>',
                       light, depth)

    def write(self):
        pic = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
               '<defs>%s</defs>%s</svg>\n') % (W, H, W, H, ''.join(self.defs), ''.join(self.pic))
        ddefs = [d for kind, d in (x for x in self.dep if isinstance(x, tuple))]
        dshapes = ''.join(x for x in self.dep if not isinstance(x, tuple))
        dep = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
               '<defs>%s<filter id="soft" x="0" y="0" width="1" height="1"><feGaussianBlur stdDeviation="3"/></filter></defs>'
               '<g filter="url(#soft)">%s</g></svg>\n') % (W // 2, H // 2, W, H, ''.join(ddefs), dshapes)
        with open(os.path.join(OUT, f'{self.name}.svg'), 'w', encoding='utf-8') as f:
            f.write(pic)
        with open(os.path.join(OUT, f'{self.name}-depth.svg'), 'w', encoding='utf-8') as f:
            f.write(dep)


def city(name, seed, sky, glow, lit, far, mid, near, disc=None, stars=0, water=None):
    s = Scene(name, seed)
    s.sky(sky)
    if stars:
        s.stars(stars)
    if disc:
        s.disc(*disc)
    s.ridge(430, 40, far[0], 0.16)
    s.haze(440, glow, 0.5)
    s.skyline(470, 0, 26, 60, 60, 170, mid[0], lit, 0.38, lit_ratio=0.18)
    s.haze(500, glow, 0.35)
    base = 540 if not water else 520
    s.skyline(base, 0, 50, 110, 90, 300, near[0], lit, 0.62, lit_ratio=0.3, spires=0.25)
    if water:
        s.water(base, water)
    else:
        s.shape(f'<rect x="0" y="{base}" width="{W}" height="{H - base}" fill="{{fill}}"/>', near[1], (0.7, 1.0))
    s.write()


def main():
    os.makedirs(OUT, exist_ok=True)
    # City scenes: the main server's set and the default set.
    city('city-dusk', 11, [(0, '#1b1d3a'), (0.55, '#7a3b5e'), (1, '#f29a5a')], '#f2a65a', '#ffd68a',
         ('#3b2a4a',), ('#2a1f38',), ('#15121f', '#0f0d16'), disc=(900, 360, 46, '#ffcf8a', '#ff9d5c'))
    city('city-night', 12, [(0, '#070a18'), (0.6, '#18224a'), (1, '#3a3f7a')], '#6f7fd6', '#ffe3a0',
         ('#1d2346',), ('#141a36',), ('#0b0e20', '#080a16'), disc=(260, 150, 28, '#f4f1e0', '#b8c4ff'), stars=160)
    city('city-dawn', 13, [(0, '#2f4a7a'), (0.5, '#c98aa0'), (1, '#ffd6a0')], '#ffd1a8', '#fff1c9',
         ('#7a6a8e',), ('#4f4666',), ('#2b2640', '#1f1b2e'), disc=(420, 430, 52, '#fff0c8', '#ffc98a'))
    city('city-harbour', 14, [(0, '#0d1526'), (0.55, '#23365a'), (1, '#e07a5f')], '#e07a5f', '#ffcf7a',
         ('#25304a',), ('#1a2238',), ('#0e1322', '#0a0e1a'), stars=80, water=[(0, '#2b3552'), (1, '#0a0e1a')])
    city('city-neon', 15, [(0, '#120826'), (0.6, '#3b0f4f'), (1, '#c2306b')], '#ff4f9a', '#7af0ff',
         ('#2a1240',), ('#1e0d30',), ('#10071c', '#0b0514'), stars=60)
    city('city-rain', 16, [(0, '#1b2127'), (0.6, '#36424c'), (1, '#6d7b84')], '#9fb1bd', '#ffe9b0',
         ('#3a454e',), ('#2a333b',), ('#1a2026', '#12171b'))

    # Minecraft: blocky hills.
    for i, (name, sky, hills) in enumerate([
        ('mc-day', [(0, '#5b9bd5'), (1, '#cfe8ff')], ['#6fa85a', '#4f8a3f', '#3a6b2e']),
        ('mc-sunset', [(0, '#3a4c8a'), (0.6, '#d9826b'), (1, '#ffd59a')], ['#5b7a4a', '#3f5f35', '#2c4625']),
    ]):
        s = Scene(name, 30 + i)
        s.sky(sky)
        if i == 0:
            s.shape('<rect x="980" y="120" width="64" height="64" fill="{fill}"/>', '#fff6c2', 0.02)
        else:
            s.shape('<rect x="300" y="380" width="72" height="72" fill="{fill}"/>', '#ffd37a', 0.02)
        s.ridge(420, 70, hills[0], 0.2, step=16)
        s.ridge(500, 60, hills[1], 0.45, step=20)
        s.ridge(600, 50, hills[2], 0.8, step=24)
        s.write()

    # The arcade: a night field with a glowing grid.
    s = Scene('gx-field', 40)
    s.sky([(0, '#07060f'), (0.6, '#1d1440'), (1, '#4b2a7a')])
    s.stars(120)
    s.disc(640, 300, 60, '#c9b8ff', '#8f6bff')
    s.ridge(430, 60, '#150f2a', 0.2)
    s.shape(f'<rect x="0" y="470" width="{W}" height="{H - 470}" fill="{{fill}}"/>', '#0d0a1c', (0.35, 1.0))
    for k in range(-12, 13):
        s.pic_only(f'<line x1="{640 + k * 14}" y1="470" x2="{640 + k * 150}" y2="{H}" stroke="#b9a8ff" '
                   f'stroke-opacity="0.35" stroke-width="1.2"/>')
    y = 472.0
    while y < H:
        s.pic_only(f'<line x1="0" y1="{y:.1f}" x2="{W}" y2="{y:.1f}" stroke="#b9a8ff" stroke-opacity="0.3"/>')
        y += (y - 462) * 0.35
    s.write()

    # Multi Theft Auto: a desert highway.
    s = Scene('mt-highway', 50)
    s.sky([(0, '#2b6cb0'), (0.6, '#f6ad55'), (1, '#fbd38d')])
    s.disc(980, 330, 50, '#fff3c4', '#ffb347')
    s.ridge(400, 60, '#b7794f', 0.15)
    s.ridge(440, 30, '#9c5f3a', 0.3)
    s.shape(f'<rect x="0" y="440" width="{W}" height="{H - 440}" fill="{{fill}}"/>', '#d9a066', (0.3, 1.0))
    s.road(440, '#3a3434', '#f6e05e')
    s.write()

    # Vardel Voice: a coastal town by day and by night.
    for i, (name, sky, sea, lit) in enumerate([
        ('vo-coast', [(0, '#3c7dbf'), (1, '#bfe3f5')], [(0, '#2f79a6'), (1, '#0f3f5c')], '#fff2c0'),
        ('vo-night', [(0, '#050b1a'), (0.7, '#12305a'), (1, '#2b5c8a')], [(0, '#0f2a44'), (1, '#040b14')], '#ffd27a'),
    ]):
        s = Scene(name, 60 + i)
        s.sky(sky)
        if i:
            s.stars(140)
            s.disc(1000, 140, 26, '#f4f1e0', '#a8c8ff')
        s.ridge(420, 90, '#2d4a5a' if not i else '#0c1a2a', 0.18)
        s.skyline(470, 0, 18, 40, 30, 90, '#e8d9c0' if not i else '#15243a', lit, 0.4, lit_ratio=0.1 if not i else 0.4,
                  spires=0.05)
        s.water(480, sea)
        s.write()

    # Brightmoor: a moor with a lighthouse (shown zoomed, with a small depth amplitude).
    s = Scene('bm-moor', 70)
    s.sky([(0, '#2a3242'), (0.6, '#7c8a9a'), (1, '#c9c2b0')])
    s.ridge(430, 40, '#4a5560', 0.18)
    s.ridge(500, 50, '#3b4a3a', 0.45)
    s.tower(820, 470, 40, 150, '#e9e4d8', 0.45, light='#ffe7a0')
    s.ridge(600, 40, '#2a3628', 0.8)
    s.write()


if __name__ == '__main__':
    main()
