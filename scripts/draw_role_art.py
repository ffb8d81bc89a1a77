#!/usr/bin/python3
"""Draws the role picture of the campus into assets/campus/role-art.png.

A 2048 x 256 RGBA strip of eight 256 x 256 tiles, one per specialty in the
order of storage::Specialty (orchestrator, planner, builder, writer,
reviewer, explorer, watcher, advisor). Each tile is a rounded square with a
dark gradient in the role's colour, a thin light line near its top and a
centred pictogram in the role's colour.

Needs python3-pil. The image is committed; run this only to redraw it.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TILE = 256
SCALE = 4  # drawn large, then reduced for smooth edges
BIG = TILE * SCALE

# The role display colours (features/campus/view/collaboration_art.cpp).
ROLE_COLOURS = [0xA78BFA, 0x60A5FA, 0xFB923C, 0xF472B6, 0x34D399, 0x22D3EE, 0x818CF8, 0xFBBF24]


def rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def u(v):
    """Tile units (0..256) to drawing pixels."""
    return v * SCALE


def pts(points):
    return [(u(x), u(y)) for x, y in points]


class Pen:
    def __init__(self, draw, colour):
        self.draw = draw
        self.ink = colour + (255,)
        self.soft = mix(colour, (255, 255, 255), 0.35) + (200,)
        self.dim = colour + (120,)

    def line(self, points, width=9, ink=None):
        ink = ink or self.ink
        self.draw.line(pts(points), fill=ink, width=u(width), joint="curve")
        for x, y in (points[0], points[-1]):  # round caps
            r = u(width) / 2
            self.draw.ellipse((u(x) - r, u(y) - r, u(x) + r, u(y) + r), fill=ink)

    def circle(self, x, y, r, width=None, ink=None, fill=None):
        box = (u(x - r), u(y - r), u(x + r), u(y + r))
        if width is None:
            self.draw.ellipse(box, fill=fill or ink or self.ink)
        else:
            self.draw.ellipse(box, outline=ink or self.ink, width=u(width), fill=fill)

    def polygon(self, points, fill=None, outline=None, width=9):
        self.draw.polygon(pts(points), fill=fill)
        if outline:
            self.line(points + [points[0]], width, outline)

    def check(self, x, y, size, width=11):
        self.line([(x, y), (x + size * 0.36, y + size * 0.36), (x + size, y - size * 0.5)], width)


def orchestrator(p):
    nodes = [(86, 92), (170, 80), (118, 160), (70, 170)]
    for a, b in ((0, 1), (0, 2), (1, 2), (2, 3), (0, 3)):
        p.line([nodes[a], nodes[b]], 6, p.soft)
    for x, y in nodes:
        p.circle(x, y, 17, fill=(18, 18, 22, 255), width=7)
    p.circle(118, 160, 8)
    p.check(150, 172, 44)


def planner(p):
    p.draw.rounded_rectangle((u(72), u(62), u(184), u(204)), radius=u(12), outline=p.ink, width=u(9))
    p.draw.rounded_rectangle((u(100), u(48), u(156), u(76)), radius=u(7), fill=p.ink)
    for y in (102, 128):
        p.line([(96, y), (160, y)], 7, p.soft)
    p.check(98, 164, 50)


def builder(p):
    # The ruler, leaning one way, with its ticks.
    ruler = [(62, 88), (86, 64), (194, 172), (170, 196)]
    p.polygon(ruler, fill=p.dim, outline=p.soft, width=6)
    for k in range(1, 6):
        t = k / 6
        x, y = 74 + (182 - 74) * t, 76 + (184 - 76) * t
        length = 14 if k % 2 else 22
        p.line([(x, y), (x + length * 0.707, y - length * 0.707)], 4, p.ink)
    # The hammer across it.
    p.line([(70, 190), (150, 110)], 15)
    head = [(128, 70), (194, 136), (176, 154), (110, 88)]
    p.polygon(head, fill=p.ink)


def writer(p):
    p.draw.rounded_rectangle((u(64), u(50), u(160), u(206)), radius=u(8), outline=p.soft, width=u(7))
    for y, right in ((86, 136), (112, 140), (138, 120)):
        p.line([(84, y), (right, y)], 6, p.soft)
    # The pen, lying over the sheet's corner.
    body = [(118, 186), (178, 96), (198, 110), (138, 200)]
    p.polygon(body, fill=p.ink)
    p.polygon([(118, 186), (138, 200), (112, 214)], fill=p.soft)
    p.line([(178, 96), (198, 110)], 8, p.soft)


def reviewer(p):
    shield = [(128, 46), (196, 72), (190, 142), (128, 212), (66, 142), (60, 72)]
    p.polygon(shield, fill=p.dim, outline=p.ink, width=10)
    p.check(94, 130, 74, 14)


def explorer(p):
    # The compass under the glass.
    p.circle(112, 112, 56, width=9)
    p.polygon([(112, 70), (100, 112), (124, 112)], fill=p.ink)
    p.polygon([(112, 154), (100, 112), (124, 112)], fill=p.soft)
    for a in range(0, 360, 45):
        c, s = math.cos(math.radians(a)), math.sin(math.radians(a))
        p.line([(112 + c * 44, 112 + s * 44), (112 + c * 50, 112 + s * 50)], 4, p.soft)
    # The handle of the glass.
    p.line([(154, 154), (200, 200)], 20)


def watcher(p):
    left, right = (52, 136), (204, 136)
    upper = [(52 + 152 * t / 24, 136 - 62 * math.sin(math.pi * t / 24)) for t in range(25)]
    lower = [(52 + 152 * t / 24, 136 + 50 * math.sin(math.pi * t / 24)) for t in range(25)]
    p.polygon(upper + lower[::-1], fill=p.dim)
    p.line(upper, 9)
    p.line(lower, 9)
    p.circle(128, 134, 28, fill=(18, 18, 22, 255), width=8)
    p.circle(128, 134, 12)
    for a in (-90, -60, -120, -30, -150):
        c, s = math.cos(math.radians(a)), math.sin(math.radians(a))
        p.line([(128 + c * 88, 128 + s * 88), (128 + c * 108, 128 + s * 108)], 7, p.soft)
    del left, right


def advisor(p):
    p.circle(128, 112, 46, width=10, fill=p.dim)
    p.draw.rounded_rectangle((u(106), u(162), u(150), u(196)), radius=u(6), fill=p.ink)
    p.line([(110, 206), (146, 206)], 8, p.soft)
    p.line([(116, 112), (128, 130), (140, 112)], 6, p.soft)
    for a in (-90, -45, -135, 0, 180):
        c, s = math.cos(math.radians(a)), math.sin(math.radians(a))
        p.line([(128 + c * 62, 112 + s * 62), (128 + c * 80, 112 + s * 80)], 8, p.soft)


PICTOGRAMS = [orchestrator, planner, builder, writer, reviewer, explorer, watcher, advisor]


def draw_tile(colour, pictogram):
    margin, radius = u(6), u(40)
    # The dark gradient, from a touch of the role's colour down to near black.
    top, bottom = mix((0x17, 0x17, 0x1B), colour, 0.30), mix((0x07, 0x07, 0x08), colour, 0.05)
    background = Image.new("RGBA", (BIG, BIG))
    rows = [mix(top, bottom, y / (BIG - 1)) + (255,) for y in range(BIG)]
    background.putdata([row for row in rows for _ in range(BIG)])
    mask = Image.new("L", (BIG, BIG), 0)
    ImageDraw.Draw(mask).rounded_rectangle((margin, margin, BIG - margin, BIG - margin), radius=radius, fill=255)
    tile = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
    tile.paste(background, (0, 0), mask)
    ImageDraw.Draw(tile).rounded_rectangle((margin, margin, BIG - margin, BIG - margin), radius=radius,
                                           outline=mix(colour, (0, 0, 0), 0.4) + (255,), width=u(3))
    # The line and the pictogram on their own layer, laid over the tile so
    # that their translucent inks blend with it.
    layer = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
    draw = ImageDraw.Draw(layer)
    light = mix(colour, (255, 255, 255), 0.7) + (190,)
    draw.line((margin + radius, u(16), BIG - margin - radius, u(16)), fill=light, width=u(2))
    pictogram(Pen(draw, colour))
    tile.alpha_composite(layer)
    return tile.resize((TILE, TILE), Image.LANCZOS)


def main():
    strip = Image.new("RGBA", (TILE * len(PICTOGRAMS), TILE), (0, 0, 0, 0))
    for index, (colour, pictogram) in enumerate(zip(ROLE_COLOURS, PICTOGRAMS)):
        strip.paste(draw_tile(rgb(colour), pictogram), (index * TILE, 0))
    # Fully transparent pixels carry no colour.
    strip.putdata([(0, 0, 0, 0) if p[3] == 0 else p for p in strip.getdata()])
    path = os.path.join(ROOT, "assets", "campus", "role-art.png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    strip.save(path, format="PNG", optimize=True)
    print(path, strip.size, os.path.getsize(path), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
