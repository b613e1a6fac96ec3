"""Reference Mulberry32 written apart from the TypeScript one: prints draws as exact fractions."""
import sys

M = 0xFFFFFFFF


def draws(seed, n):
    s = (seed & M) or 2654435769
    out = []
    for _ in range(n):
        s = (s + 1831565813) & M
        z = s
        z = ((z ^ (z >> 15)) * (z | 1)) & M
        z = (z ^ ((z + (((z ^ (z >> 7)) * (z | 61)) & M)) & M)) & M
        out.append((z ^ (z >> 14)) & M)
    return out


if __name__ == "__main__":
    for v in draws(int(sys.argv[1]), int(sys.argv[2])):
        print(v)
