#!/usr/bin/env python3
"""Draws the sample books' cover images (small and large) as PNG files, with the standard library only.
Run by hand when a cover changes; the PNGs are kept in resources/images:
    python3 tools/sample-server/content/draw_covers.py resources/images"""

import math
import struct
import sys
import zlib

SMALL, LARGE = 120, 360
SCALE = 2  # drawn at twice the size, then averaged down for smooth edges


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[0.0, 0.0, 0.0] for _ in range(size * size)]

    def blend(self, x, y, colour, alpha):
        p = self.px[y * self.size + x]
        for i in range(3):
            p[i] = p[i] * (1 - alpha) + colour[i] * alpha

    def gradient(self, top, bottom):
        for y in range(self.size):
            t = y / (self.size - 1)
            c = [top[i] * (1 - t) + bottom[i] * t for i in range(3)]
            for x in range(self.size):
                self.px[y * self.size + x] = list(c)

    def rect(self, x0, y0, x1, y1, colour, alpha=1.0):
        s = self.size
        for y in range(max(0, int(y0 * s)), min(s, int(y1 * s))):
            for x in range(max(0, int(x0 * s)), min(s, int(x1 * s))):
                self.blend(x, y, colour, alpha)

    def circle(self, cx, cy, r, colour, alpha=1.0):
        s = self.size
        for y in range(max(0, int((cy - r) * s)), min(s, int((cy + r) * s) + 1)):
            for x in range(max(0, int((cx - r) * s)), min(s, int((cx + r) * s) + 1)):
                if ((x + 0.5) / s - cx) ** 2 + ((y + 0.5) / s - cy) ** 2 <= r * r:
                    self.blend(x, y, colour, alpha)

    def polygon(self, points, colour, alpha=1.0):
        s = self.size
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys) * s)), min(s, int(max(ys) * s) + 1)):
            fy = (y + 0.5) / s
            xs = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= fy < by) or (by <= fy < ay):
                    xs.append(ax + (fy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(max(0, int(a * s + 0.5)), min(s, int(b * s + 0.5))):
                    self.blend(x, y, colour, alpha)

    def line(self, x0, y0, x1, y1, width, colour, alpha=1.0):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)],
                     colour, alpha)


def rgb(text):
    return [int(text[i:i + 2], 16) for i in (0, 2, 4)]


def lighthouse(c):
    c.gradient(rgb("0b1d3a"), rgb("27507a"))
    for i in range(14):
        c.circle((i * 0.173) % 1, 0.05 + (i * 0.137) % 0.35, 0.006, rgb("ffffff"), 0.8)
    c.polygon([(0.5, 0.25), (1.05, 0.05), (1.05, 0.45)], rgb("ffe9a0"), 0.35)
    c.polygon([(0.5, 0.25), (-0.05, 0.1), (-0.05, 0.38)], rgb("ffe9a0"), 0.2)
    c.polygon([(0.0, 0.78), (0.3, 0.7), (0.55, 0.74), (0.55, 1), (0, 1)], rgb("3b3b3b"))
    c.polygon([(0.4, 0.78), (0.6, 0.78), (0.56, 0.3), (0.44, 0.3)], rgb("f4f1ea"))
    for y0 in (0.42, 0.6):
        t0, t1 = (y0 - 0.3) / 0.48, (y0 + 0.07 - 0.3) / 0.48
        c.polygon([(0.44 - 0.04 * t0, y0), (0.56 + 0.04 * t0, y0), (0.56 + 0.04 * t1, y0 + 0.07),
                   (0.44 - 0.04 * t1, y0 + 0.07)], rgb("c0392b"))
    c.rect(0.42, 0.2, 0.58, 0.3, rgb("2c2c2c"))
    c.circle(0.5, 0.25, 0.045, rgb("ffd54f"))
    c.polygon([(0.4, 0.2), (0.6, 0.2), (0.5, 0.13)], rgb("c0392b"))
    c.rect(0, 0.82, 1, 1, rgb("123b4a"))
    for i in range(6):
        c.line(0.05 + i * 0.17, 0.88, 0.13 + i * 0.17, 0.88, 0.01, rgb("5fa8b8"))


def harbour(c):
    c.gradient(rgb("ffd1a6"), rgb("a9d6e5"))
    c.circle(0.75, 0.28, 0.11, rgb("fff3c4"), 0.9)
    c.rect(0, 0.62, 1, 1, rgb("2a6f97"))
    for row in range(4):
        for i in range(9):
            c.circle(i * 0.125 + row * 0.06, 0.66 + row * 0.09, 0.05, rgb("468faf"), 0.7)
    c.polygon([(0.22, 0.6), (0.78, 0.6), (0.7, 0.7), (0.3, 0.7)], rgb("7f4f24"))
    c.line(0.5, 0.6, 0.5, 0.18, 0.015, rgb("4a3320"))
    c.polygon([(0.52, 0.2), (0.52, 0.56), (0.76, 0.56)], rgb("fdfcf7"))
    c.polygon([(0.48, 0.26), (0.48, 0.56), (0.3, 0.56)], rgb("e63946"), 0.9)


def tomatoes(c):
    c.gradient(rgb("fff4e0"), rgb("fde2c4"))
    c.rect(0.08, 0.08, 0.92, 0.62, rgb("bde0fe"), 0.8)
    c.rect(0.49, 0.08, 0.51, 0.62, rgb("ffffff"))
    c.rect(0.08, 0.34, 0.92, 0.36, rgb("ffffff"))
    c.rect(0, 0.8, 1, 0.86, rgb("8d6e63"))
    for px in (0.27, 0.73):
        c.line(px, 0.62, px - 0.08, 0.32, 0.02, rgb("2d6a4f"))
        c.line(px, 0.62, px + 0.07, 0.36, 0.02, rgb("2d6a4f"))
        c.polygon([(px - 0.14, 0.62), (px + 0.14, 0.62), (px + 0.1, 0.8), (px - 0.1, 0.8)], rgb("c8553d"))
        c.rect(px - 0.15, 0.6, px + 0.15, 0.65, rgb("a44a3f"))
        for dx, dy, r in ((-0.08, 0.36, 0.06), (0.08, 0.4, 0.07), (0.0, 0.5, 0.065)):
            c.circle(px + dx, dy, r, rgb("e63946"))
            c.circle(px + dx - r * 0.35, dy - r * 0.35, r * 0.25, rgb("ffffff"), 0.45)
            c.polygon([(px + dx - 0.03, dy - r), (px + dx, dy - r - 0.025), (px + dx + 0.03, dy - r),
                       (px + dx, dy - r + 0.02)], rgb("2d6a4f"))


def clockmaker(c):
    c.gradient(rgb("1b4332"), rgb("081c15"))
    c.polygon([(-0.1, 0.9), (0.25, 0.45), (0.5, 0.8), (0.75, 0.5), (1.1, 0.9)], rgb("52796f"))
    c.polygon([(0.19, 0.53), (0.25, 0.45), (0.31, 0.54), (0.27, 0.52), (0.24, 0.56)], rgb("f1faee"))
    c.polygon([(0.69, 0.58), (0.75, 0.5), (0.81, 0.58), (0.77, 0.57), (0.74, 0.6)], rgb("f1faee"))
    c.circle(0.5, 0.42, 0.3, rgb("b08968"))
    c.circle(0.5, 0.42, 0.26, rgb("fefae0"))
    for i in range(12):
        a = i * math.pi / 6
        r0, r1 = (0.2, 0.245) if i % 3 else (0.18, 0.245)
        c.line(0.5 + r0 * math.sin(a), 0.42 - r0 * math.cos(a), 0.5 + r1 * math.sin(a),
               0.42 - r1 * math.cos(a), 0.012, rgb("3d2c1e"))
    # Four minutes to the hour, as the town prefers.
    minute = -4 * 2 * math.pi / 60
    c.line(0.5, 0.42, 0.5 + 0.2 * math.sin(minute), 0.42 - 0.2 * math.cos(minute), 0.014, rgb("3d2c1e"))
    c.line(0.5, 0.42, 0.5 + 0.12 * math.sin(-0.03), 0.42 - 0.12 * math.cos(-0.03), 0.024, rgb("3d2c1e"))
    c.circle(0.5, 0.42, 0.02, rgb("9c6644"))
    c.rect(0, 0.9, 1, 1, rgb("2d3a33"))


def weather(c):
    c.gradient(rgb("48cae4"), rgb("caf0f8"))
    c.circle(0.68, 0.3, 0.16, rgb("ffd166"))
    for i in range(8):
        a = i * math.pi / 4
        c.line(0.68 + 0.2 * math.cos(a), 0.3 + 0.2 * math.sin(a), 0.68 + 0.27 * math.cos(a),
               0.3 + 0.27 * math.sin(a), 0.025, rgb("ffd166"))
    for cx, cy, r in ((0.3, 0.5, 0.14), (0.45, 0.44, 0.17), (0.6, 0.52, 0.13), (0.2, 0.56, 0.1)):
        c.circle(cx, cy, r, rgb("f8f9fa"))
    c.rect(0.1, 0.52, 0.7, 0.66, rgb("f8f9fa"))
    for i in range(6):
        x = 0.18 + i * 0.09
        c.line(x, 0.72, x - 0.04, 0.86, 0.018, rgb("0077b6"))


def nighttrain(c):
    c.gradient(rgb("10002b"), rgb("3c096c"))
    for i in range(30):
        c.circle((i * 0.318) % 1, (i * 0.211) % 0.55, 0.004 + (i % 3) * 0.002, rgb("ffffff"), 0.9)
    c.circle(0.78, 0.2, 0.09, rgb("fff8e7"))
    c.circle(0.74, 0.18, 0.09, rgb("10002b"))
    c.polygon([(-0.1, 0.78), (0.3, 0.6), (0.6, 0.72), (1.1, 0.58), (1.1, 0.8), (-0.1, 0.8)], rgb("240046"))
    c.rect(0, 0.76, 1, 0.78, rgb("9d4edd"))
    for car in range(4):
        x0 = 0.02 + car * 0.245
        c.rect(x0, 0.64, x0 + 0.22, 0.75, rgb("5a189a"))
        for w in range(3):
            c.rect(x0 + 0.025 + w * 0.065, 0.665, x0 + 0.07 + w * 0.065, 0.705, rgb("ffd60a"))
        c.circle(x0 + 0.05, 0.755, 0.018, rgb("1b1b1b"))
        c.circle(x0 + 0.17, 0.755, 0.018, rgb("1b1b1b"))


COVERS = {"lighthouse": lighthouse, "harbour": harbour, "tomatoes": tomatoes, "clockmaker": clockmaker,
          "weather": weather, "nighttrain": nighttrain}


def write_png(path, size, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(draw, size):
    big = Canvas(size * SCALE)
    draw(big)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SCALE):
                for sx in range(SCALE):
                    p = big.px[(y * SCALE + sy) * big.size + x * SCALE + sx]
                    for i in range(3):
                        acc[i] += p[i]
            row += [max(0, min(255, int(v / (SCALE * SCALE) + 0.5))) for v in acc]
        rows.append(row)
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, draw in COVERS.items():
        write_png("%s/cover_%s.png" % (out, name), SMALL, render(draw, SMALL))
        write_png("%s/cover_large_%s.png" % (out, name), LARGE, render(draw, LARGE))


if __name__ == "__main__":
    main()
