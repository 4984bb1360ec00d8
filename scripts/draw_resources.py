#!/usr/bin/env python3
"""Draws Tessaly's icons and tile images into bin/ (standard library only).

Each picture is a stack of shapes given as signed distance functions, rendered with
one-pixel anti-aliasing. Run from anywhere: python3 scripts/draw_resources.py
"""
import math
import os
import struct
import zlib

BIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bin")


def png_bytes(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# Signed distance functions in unit coordinates (0..1 across the picture).
def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - w / 2


def box(cx, cy, hw, hh, radius=0.0, angle=0.0):
    ca, sa = math.cos(angle), math.sin(angle)

    def f(x, y):
        dx, dy = x - cx, y - cy
        rx, ry = dx * ca + dy * sa, -dx * sa + dy * ca
        qx, qy = abs(rx) - hw + radius, abs(ry) - hh + radius
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    return f


def segment(ax, ay, bx, by, w):
    def f(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - w / 2
    return f


def polygon(points):
    def f(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            vx, vy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
            d = min(d, math.hypot(x - ax - vx * t, y - ay - vy * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * vx / vy:
                inside = not inside
        return -d if inside else d
    return f


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def gear(cx, cy, r, teeth, tooth):
    parts = [circle(cx, cy, r)]
    for i in range(teeth):
        a = 2 * math.pi * i / teeth
        parts.append(box(cx + math.cos(a) * r, cy + math.sin(a) * r, tooth, tooth * 0.8, tooth * 0.3, a))
    return subtract(union(*parts), circle(cx, cy, r * 0.45))


def star(cx, cy, r_out, r_in, points=5):
    pts = []
    for i in range(points * 2):
        a = -math.pi / 2 + math.pi * i / points
        r = r_out if i % 2 == 0 else r_in
        pts.append((cx + math.cos(a) * r, cy + math.sin(a) * r))
    return polygon(pts)


def render(size, layers, background=None):
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            x, y = (i + 0.5) / size, (j + 0.5) / size
            r, g, b, a = background if background else (0, 0, 0, 0)
            r, g, b, a = r / 255, g / 255, b / 255, a / 255
            for sdf, (cr, cg, cb) in layers:
                cover = max(0.0, min(1.0, 0.5 - sdf(x, y) * size))
                if cover <= 0:
                    continue
                out_a = cover + a * (1 - cover)
                r = (cr / 255 * cover + r * a * (1 - cover)) / out_a
                g = (cg / 255 * cover + g * a * (1 - cover)) / out_a
                b = (cb / 255 * cover + b * a * (1 - cover)) / out_a
                a = out_a
            row += [round(r * 255), round(g * 255), round(b * 255), round(a * 255)]
        rows.append(row)
    return rows


PLATE = (60, 63, 65)
WHITE = (235, 238, 240)
ACCENTS = {
    "Sort": (52, 152, 219), "Rename": (46, 204, 113), "Logs": (241, 196, 15),
    "Automatization": (155, 89, 182), "VIPs": (231, 76, 60), "Desktop": (26, 188, 156),
    "Settings": (149, 165, 166),
}


def tile(name):
    accent = ACCENTS[name]
    layers = [(box(0.5, 0.5, 0.46, 0.46, 0.12), PLATE), (box(0.5, 0.5, 0.38, 0.38, 0.09), accent)]
    if name == "Sort":
        layers += [(box(0.42, 0.33, 0.18, 0.045, 0.04), WHITE), (box(0.38, 0.5, 0.14, 0.045, 0.04), WHITE),
                   (box(0.34, 0.67, 0.10, 0.045, 0.04), WHITE), (segment(0.7, 0.28, 0.7, 0.68, 0.06), WHITE),
                   (polygon([(0.6, 0.62), (0.8, 0.62), (0.7, 0.76)]), WHITE)]
    elif name == "Rename":
        layers += [(box(0.5, 0.5, 0.26, 0.13, 0.04), WHITE), (box(0.5, 0.5, 0.22, 0.09, 0.02), accent),
                   (segment(0.36, 0.5, 0.52, 0.5, 0.05), WHITE), (segment(0.62, 0.3, 0.62, 0.7, 0.045), WHITE),
                   (segment(0.56, 0.3, 0.68, 0.3, 0.045), WHITE), (segment(0.56, 0.7, 0.68, 0.7, 0.045), WHITE)]
    elif name == "Logs":
        layers += [(box(0.5, 0.5, 0.22, 0.29, 0.04), WHITE)]
        layers += [(segment(0.36, y, 0.64, y, 0.035), accent) for y in (0.34, 0.45, 0.56)]
        layers += [(segment(0.36, 0.67, 0.54, 0.67, 0.035), accent)]
    elif name == "Automatization":
        layers += [(gear(0.5, 0.5, 0.2, 8, 0.055), WHITE)]
    elif name == "VIPs":
        layers += [(star(0.5, 0.53, 0.3, 0.13), WHITE)]
    elif name == "Desktop":
        layers += [(box(0.5, 0.44, 0.28, 0.19, 0.03), WHITE), (box(0.5, 0.44, 0.24, 0.15, 0.01), accent),
                   (box(0.5, 0.68, 0.04, 0.06), WHITE), (box(0.5, 0.74, 0.14, 0.025, 0.02), WHITE)]
    elif name == "Settings":
        layers = [(box(0.5, 0.5, 0.46, 0.46, 0.12), PLATE), (gear(0.5, 0.5, 0.24, 8, 0.065), WHITE)]
    return layers


def app_icon():
    return [(box(0.5, 0.5, 0.47, 0.47, 0.14), (43, 43, 43)), (box(0.5, 0.5, 0.36, 0.36, 0.08), (52, 152, 219)),
            (box(0.38, 0.38, 0.1, 0.1, 0.03), WHITE), (box(0.62, 0.38, 0.1, 0.1, 0.03), WHITE),
            (box(0.38, 0.62, 0.1, 0.1, 0.03), WHITE), (box(0.62, 0.62, 0.1, 0.1, 0.03), (241, 196, 15))]


# The theme's small marks: drop-down arrows, the tick of a ticked box and the dash of a partly
# ticked one, drawn at 1x and 2x so that they stay sharp on scaled screens.
THEME_MARKS = {
    "arrow-down": lambda: [polygon([(0.12, 0.3), (0.88, 0.3), (0.5, 0.74)])],
    "arrow-up": lambda: [polygon([(0.12, 0.7), (0.88, 0.7), (0.5, 0.26)])],
    "check": lambda: [segment(0.16, 0.52, 0.4, 0.76, 0.17), segment(0.4, 0.76, 0.86, 0.24, 0.17)],
    "partial": lambda: [box(0.5, 0.5, 0.32, 0.09, 0.04)],
}
THEME_COLOURS = {"": (255, 255, 255), "-disabled": (138, 138, 138)}


def theme_marks():
    folder = os.path.join(BIN, "theme")
    os.makedirs(folder, exist_ok=True)
    for name, shapes in THEME_MARKS.items():
        for suffix, colour in THEME_COLOURS.items():
            for scale, ending in ((1, ""), (2, "@2x")):
                size = 12 * scale
                layers = [(shape, colour) for shape in shapes()]
                with open(os.path.join(folder, name + suffix + ending + ".png"), "wb") as f:
                    f.write(png_bytes(size, size, render(size, layers)))


def write(name, data):
    with open(os.path.join(BIN, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(BIN, exist_ok=True)
    for name in ("Sort", "Rename", "Logs", "Automatization", "VIPs", "Desktop"):
        write(name + ".png", png_bytes(200, 200, render(200, tile(name))))
    write("Settings.png", png_bytes(320, 320, render(320, tile("Settings"))))
    icon = png_bytes(64, 64, render(64, app_icon()))
    write("main_icon.png", icon)
    # An .ico holding PNG images, which every current system reads.
    images = [png_bytes(s, s, render(s, app_icon())) for s in (16, 32, 48)] + [icon]
    sizes = (16, 32, 48, 64)
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for s, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    write("main_icon.ico", header + entries + b"".join(images))
    theme_marks()
    # The desktop menu's icon, larger, outside the program's own resources.
    with open(os.path.join(BIN, "..", "share", "tessaly-256.png"), "wb") as f:
        f.write(png_bytes(256, 256, render(256, app_icon())))


if __name__ == "__main__":
    main()
