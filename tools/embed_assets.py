#!/usr/bin/env python3
"""Compiles the built interface into the core: every file of the folder compressed (zlib), the
SHA-256 source of every script for the content security policy, and a perfect hash table by path.

usage: embed_assets.py DIST OUT.inc

The table: h = mix(FNV-1a 64 of the path, started from the seed); bucket = h % buckets;
slot = ((h >> 32) + d0[bucket] * (h & 0xffffffff) + d1[bucket]) & mask. The generator searches the
seed and the displacement pairs so that every path has its own slot: a lookup is one hash and one
comparison.
"""
import base64
import hashlib
import os
import re
import sys
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_common  # noqa: E402

CONTENT_TYPES = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".webp": "image/webp",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".json": "application/json",
    ".ico": "image/x-icon",
}
SCRIPT_EXTENSIONS = (".js",)
M64 = (1 << 64) - 1
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
EMPTY = 0xFFFFFFFF


fail = gen_common.failer("embed_assets")


def asset_hash(seed, path):
    h = FNV_OFFSET ^ seed
    for b in path.encode("utf-8"):
        h ^= b
        h = (h * FNV_PRIME) & M64
    # Final avalanche so that the high and the low half both depend on every byte.
    h ^= h >> 33
    h = (h * 0xFF51AFD7ED558CCD) & M64
    h ^= h >> 33
    h = (h * 0xC4CEB9FE1A85EC53) & M64
    h ^= h >> 33
    return h


def slot_of(h, d0, d1, mask):
    return (((h >> 32) + d0 * (h & 0xFFFFFFFF) + d1) & M64) & mask


def build_table(paths):
    """Seed, bucket count, displacement pairs and slots (entry index or EMPTY) for `paths`."""
    n = len(paths)
    size = 1
    while size < n + n // 4 + 1:
        size *= 2
    mask = size - 1
    buckets = max(1, (n + 3) // 4)
    for seed in range(1000):
        hashes = [asset_hash(seed, p) for p in paths]
        groups = [[] for _ in range(buckets)]
        for i, h in enumerate(hashes):
            groups[h % buckets].append(i)
        order = sorted(range(buckets), key=lambda b: -len(groups[b]))
        slots = [EMPTY] * size
        disp = [(0, 0)] * buckets
        ok = True
        for b in order:
            members = groups[b]
            if not members:
                continue
            placed = False
            for d0 in range(size):
                for d1 in range(size):
                    taken = [slot_of(hashes[i], d0, d1, mask) for i in members]
                    if len(set(taken)) == len(taken) and all(slots[s] == EMPTY for s in taken):
                        for i, s in zip(members, taken):
                            slots[s] = i
                        disp[b] = (d0, d1)
                        placed = True
                        break
                if placed:
                    break
            if not placed:
                ok = False
                break
        if ok:
            return seed, buckets, mask, disp, slots
    fail("no perfect hash found for the interface's paths")


def check_index(html):
    """The policy refuses inline scripts and styles: the entry page must have none."""
    if re.search(r"<script\b(?![^>]*\bsrc=)[^>]*>", html, re.I):
        fail("index.html has an inline script")
    if re.search(r"<style\b", html, re.I) or re.search(r"\sstyle\s*=", html, re.I):
        fail("index.html has an inline style")


def main():
    if len(sys.argv) != 3:
        fail("usage: embed_assets.py DIST OUT.inc")
    dist, out_path = sys.argv[1], sys.argv[2]
    if not os.path.isfile(os.path.join(dist, "index.html")):
        fail(f"{dist}/index.html is missing: the interface was not built")
    files = []
    for root, dirs, names in os.walk(dist):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, dist).replace(os.sep, "/")
            ext = os.path.splitext(name)[1].lower()
            if ext not in CONTENT_TYPES:
                fail(f"{rel}: no content type for files ending in {ext or '(nothing)'}")
            if not re.fullmatch(r"[A-Za-z0-9._/@+-]+", rel) or ".." in rel.split("/"):
                fail(f"{rel}: unexpected characters in the path")
            with open(full, "rb") as f:
                data = f.read()
            files.append(("/" + rel, CONTENT_TYPES[ext], data))
    files.sort(key=lambda f: f[0])
    index = next(f for f in files if f[0] == "/index.html")
    check_index(index[2].decode("utf-8"))

    hashes = sorted(
        "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode("ascii") + "'"
        for path, _, data in files
        if path.endswith(SCRIPT_EXTENSIONS)
    )
    seed, buckets, mask, disp, slots = build_table([f[0] for f in files])

    out = [
        "// Generated from the built interface by tools/embed_assets.py. Do not edit.",
        "// Compression: zlib (deflate) at level 9.",
        "",
        "namespace korvi::config::embedded {",
        "",
    ]
    raw_total = packed_total = 0
    for i, (path, ctype, data) in enumerate(files):
        packed = zlib.compress(data, 9)
        raw_total += len(data)
        packed_total += len(packed)
        out.append(f"// {path}")
        out.append(f"inline constexpr unsigned char data_{i}[] = {{")
        for k in range(0, len(packed), 32):
            out.append("    " + ",".join(str(b) for b in packed[k:k + 32]) + ",")
        out.append("};")
        files[i] = (path, ctype, data, len(packed))
    out.append("")
    out.append("inline constexpr AssetRecord records[] = {")
    for i, (path, ctype, data, packed_len) in enumerate(files):
        out.append(f'    {{"{path}", "{ctype}", data_{i}, {packed_len}, {len(data)}}},')
    out.append("};")
    out.append("")
    out.append(f"inline constexpr std::uint64_t seed = {seed}u;")
    out.append(f"inline constexpr std::uint64_t bucket_count = {buckets}u;")
    out.append(f"inline constexpr std::uint64_t slot_mask = {mask}u;")
    out.append("inline constexpr Displacement displacements[] = {")
    for k in range(0, len(disp), 8):
        out.append("    " + " ".join(f"{{{a}u, {b}u}}," for a, b in disp[k:k + 8]))
    out.append("};")
    out.append("inline constexpr std::uint32_t slots[] = {")
    for k in range(0, len(slots), 16):
        out.append("    " + " ".join(f"{s}u," for s in slots[k:k + 16]))
    out.append("};")
    out.append("")
    out.append("/// SHA-256 sources of every script file, ascending.")
    out.append("inline constexpr std::string_view script_hashes[] = {")
    for h in hashes:
        out.append(f'    "{h}",')
    if not hashes:
        out.append('    "",')
    out.append("};")
    out.append(f"inline constexpr std::size_t script_hash_count = {len(hashes)};")
    out.append("")
    out.append("}  // namespace korvi::config::embedded")
    text = "\n".join(out) + "\n"

    if not gen_common.write_if_changed(out_path, text):
        return
    print(f"embed_assets: {len(files)} files, {raw_total} bytes, {packed_total} compressed, {len(hashes)} scripts")


if __name__ == "__main__":
    main()
