#!/usr/bin/env python3
"""The launcher's icon: an amber "K" on a rounded dark square.

  gen_icons.py draw OUTDIR
      Renders the icon and writes OUTDIR/32x32.png, 128x128.png and 128x128@2x.png (256 x 256).
      The PNGs are committed; run this again only when the drawing changes.

  gen_icons.py embed OUT.inc NAME=FILE.png ...
      Writes a C++ table of the given PNG files for src/app/app_icon.cpp: one entry per file with
      its bundle name, the width and height from its header, and its bytes. Refuses a file that is
      not a PNG.

Standard library only. Edges are anti-aliased by supersampling every pixel on a regular grid.
"""

import struct
import sys
import zlib
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Colours: the window's dark grey, a slightly lighter rim so the square stays visible on dark
# panels, and the interface's amber accent as a soft top-to-bottom gradient.
BACKGROUND = (0x17, 0x18, 0x1A)
RIM = (0x2C, 0x2E, 0x33)
ACCENT_TOP = (0xF7, 0xC6, 0x72)
ACCENT_BOTTOM = (0xEE, 0x9B, 0x42)

# The drawing in unit coordinates (0..1, y downwards).
SQUARE_INSET = 0.035
SQUARE_RADIUS = 0.22
RIM_WIDTH = 0.022
K_TOP, K_BOTTOM = 0.235, 0.765
STEM = (0.265, 0.415)  # left and right edge of the upright
# The upper arm: a parallelogram from the upright up to the top right.
UPPER_ARM = [(0.465, 0.455), (0.605, 0.235), (0.785, 0.235), (0.465, 0.705)]
# The lower arm: a thick stroke from inside the upper arm down to the bottom right, cut flat at the
# bottom line.
LOWER_FROM, LOWER_TO, LOWER_WIDTH = (0.565, 0.480), (0.835, 0.815), 0.150


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def in_rounded_square(x, y, inset, radius):
    half = 0.5 - inset
    qx = max(abs(x - 0.5) - (half - radius), 0.0)
    qy = max(abs(y - 0.5) - (half - radius), 0.0)
    if abs(x - 0.5) > half or abs(y - 0.5) > half:
        return False
    return qx * qx + qy * qy <= radius * radius


def in_convex(x, y, poly):
    # Vertices in clockwise order on screen (y downwards): every cross product is >= 0 inside.
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        if (bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0:
            return False
    return True


def in_stroke(x, y, a, b, width):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length2 = dx * dx + dy * dy
    t = ((x - a[0]) * dx + (y - a[1]) * dy) / length2
    if t < 0.0 or t > 1.0:
        return False
    px, py = a[0] + t * dx - x, a[1] + t * dy - y
    return px * px + py * py <= (width / 2) ** 2


def in_k(x, y):
    if y < K_TOP or y > K_BOTTOM:
        return False
    if STEM[0] <= x <= STEM[1]:
        return True
    return in_convex(x, y, UPPER_ARM) or in_stroke(x, y, LOWER_FROM, LOWER_TO, LOWER_WIDTH)


def sample(x, y):
    """Colour and alpha (straight) of one point of the drawing."""
    if not in_rounded_square(x, y, SQUARE_INSET, SQUARE_RADIUS):
        return None
    if in_k(x, y):
        return mix(ACCENT_TOP, ACCENT_BOTTOM, (y - K_TOP) / (K_BOTTOM - K_TOP))
    inner = in_rounded_square(x, y, SQUARE_INSET + RIM_WIDTH, SQUARE_RADIUS - RIM_WIDTH)
    return BACKGROUND if inner else RIM


def render(size, grid):
    """RGBA rows of a size x size image, each pixel the mean of grid x grid samples."""
    rows = []
    step = 1.0 / (size * grid)
    count = grid * grid
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(grid):
                y = (py * grid + sy + 0.5) * step
                for sx in range(grid):
                    c = sample((px * grid + sx + 0.5) * step, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1.0
            if a == 0.0:
                row += b"\0\0\0\0"
            else:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / count)))
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(size, rows):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\0" + row for row in rows)
    return PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


IMAGES = [("32x32.png", 32, 8), ("128x128.png", 128, 4), ("128x128@2x.png", 256, 4)]


def draw(outdir):
    out = Path(outdir)
    out.mkdir(parents=True, exist_ok=True)
    for name, size, grid in IMAGES:
        (out / name).write_bytes(encode_png(size, render(size, grid)))
        print(f"wrote {out / name}")


def png_size(data, name):
    if len(data) < 24 or data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        sys.exit(f"gen_icons.py: {name} is not a PNG")
    return struct.unpack(">II", data[16:24])


def embed(out_path, items):
    lines = ["// Generated by tools/gen_icons.py from config/icons/. Do not edit.", ""]
    entries = []
    for i, item in enumerate(items):
        name, _, file = item.partition("=")
        data = Path(file).read_bytes()
        width, height = png_size(data, file)
        lines.append(f"constexpr unsigned char icon_bytes_{i}[{len(data)}] = {{")
        for at in range(0, len(data), 20):
            lines.append("    " + ",".join(str(b) for b in data[at : at + 20]) + ",")
        lines.append("};")
        entries.append(f'    EmbeddedIcon{{"{name}", {width}, {height}, {{icon_bytes_{i}, sizeof icon_bytes_{i}}}}},')
    lines.append("")
    lines.append(f"constexpr std::array<EmbeddedIcon, {len(items)}> icon_table{{{{")
    lines += entries
    lines.append("}};")
    text = "\n".join(lines) + "\n"
    out = Path(out_path)
    out.parent.mkdir(parents=True, exist_ok=True)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


def main(argv):
    if len(argv) == 3 and argv[1] == "draw":
        draw(argv[2])
    elif len(argv) >= 4 and argv[1] == "embed":
        embed(argv[2], argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
