#!/usr/bin/python3
"""Draws the campus robots into assets/campus/robot-atlas.png.

A 1536 x 336 RGBA strip of six 256 x 336 cells, one full-body robot each, in
flat pixel art on a transparent background. Every shape sits on the robots'
grid of 64 x 84 design units (one unit = 4 pixels); all six stand on one
baseline, so the lowest opaque row is 321. The antenna lights of the program
(features/campus/view/campus_robots.cpp) sit on opaque pixels of each design.

Only the brightness of the art matters to the program, which tints it; the
colours keep each design's own family for anyone who opens the file.

Needs nothing beyond python3. The image is committed; run this only to redraw it.
"""
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNIT = 4
CELL_W, CELL_H = 64 * UNIT, 84 * UNIT
CELLS = 6
WIDTH, HEIGHT = CELL_W * CELLS, CELL_H
BASELINE = 321  # the lowest opaque row

# Colour families, left to right: cyan, violet, green, blue, orange, purple.
# (light, body, shade, dark) as RGB; the largest channel sets the brightness.
FAMILIES = [
    ((190, 248, 255), (40, 206, 230), (22, 118, 140), (8, 26, 34)),
    ((226, 204, 255), (150, 108, 232), (84, 58, 140), (22, 14, 38)),
    ((200, 255, 214), (58, 214, 112), (30, 124, 64), (8, 32, 16)),
    ((196, 222, 255), (64, 136, 238), (34, 76, 142), (10, 20, 40)),
    ((255, 226, 190), (246, 140, 44), (148, 80, 24), (40, 20, 6)),
    ((246, 204, 255), (196, 92, 228), (112, 50, 134), (32, 12, 38)),
]
OUTLINE_ALPHA = 255


class Cell:
    """One 256 x 336 cell drawn in design units."""

    def __init__(self, family):
        self.light, self.body, self.shade, self.dark = (c + (255,) for c in family)
        self.px = [[None] * CELL_W for _ in range(CELL_H)]

    def fill(self, x, y, colour):
        if 0 <= x < CELL_W and 0 <= y < CELL_H:
            self.px[y][x] = colour

    def box(self, x0, y0, x1, y1, colour):
        for y in range(round(y0 * UNIT), round(y1 * UNIT)):
            for x in range(round(x0 * UNIT), round(x1 * UNIT)):
                self.fill(x, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(round((cy - r) * UNIT), round((cy + r) * UNIT)):
            for x in range(round((cx - r) * UNIT), round((cx + r) * UNIT)):
                dx, dy = (x + 0.5) / UNIT - cx, (y + 0.5) / UNIT - cy
                if dx * dx + dy * dy <= r * r:
                    self.fill(x, y, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        """A stepped line of square pixels `width` units thick."""
        steps = max(1, round(max(abs(x1 - x0), abs(y1 - y0)) * UNIT))
        h = width / 2
        for i in range(steps + 1):
            t = i / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            self.box(x - h, y - h, x + h, y + h, colour)

    def box_pair(self, x0, y0, x1, y1, colour):
        """The box and its mirror image across the cell's middle."""
        self.box(x0, y0, x1, y1, colour)
        self.box(64 - x1, y0, 64 - x0, y1, colour)

    def line_pair(self, x0, y0, x1, y1, width, colour):
        """The line and its mirror image across the cell's middle."""
        self.line(x0, y0, x1, y1, width, colour)
        self.line(64 - x0, y0, 64 - x1, y1, width, colour)

    def dots(self, count, first_x, step, half, y0, y1, colour):
        """`count` boxes `2 * half` wide in a row, centred `step` apart from `first_x`."""
        for i in range(count):
            x = first_x + step * i
            self.box(x - half, y0, x + half, y1, colour)

    def outline(self):
        """A one-unit dark rim around the figure, never below the baseline."""
        solid = [[p is not None for p in row] for row in self.px]
        across = [[any(row[max(0, x - UNIT):x + UNIT + 1]) for x in range(CELL_W)] for row in solid]
        for y in range(min(CELL_H, BASELINE + 1)):
            for x in range(CELL_W):
                if solid[y][x]:
                    continue
                if any(across[yy][x] for yy in range(max(0, y - UNIT), min(CELL_H, y + UNIT + 1))):
                    self.px[y][x] = self.dark[:3] + (OUTLINE_ALPHA,)


def frame(c):
    """Legs, feet, arms, torso, neck and head, common to every design."""
    c.box_pair(21, 72, 28, 78, c.shade)
    c.box_pair(18, 78, 29, 80.5, c.body)  # feet: their lowest row is the baseline
    c.box_pair(8, 50, 14, 66, c.shade)
    c.box_pair(8, 66, 14, 69, c.body)  # hands
    c.box(16, 47, 48, 73, c.body)
    c.box(16, 47, 48, 49, c.light)  # shoulder highlight
    c.box(28, 43, 36, 47, c.shade)
    c.box(12, 16, 52, 44, c.body)
    c.box(12, 16, 52, 18, c.light)  # brow highlight
    c.box(12, 41, 52, 44, c.shade)  # jaw shadow


def design_0(c):  # two short antennae, square face and eyes, a mouth bar, a square on the chest
    c.box_pair(21.5, 9, 23.5, 16, c.shade)
    c.box_pair(20.5, 6, 24.5, 10, c.light)
    c.box_pair(19, 23, 27, 31, c.dark)
    c.box(24, 35, 40, 38, c.dark)
    c.box(27, 53, 37, 63, c.dark)
    c.box(28, 54, 36, 62, c.light)


def design_1(c):  # one tall antenna with a bar on top, a one-eyed visor, four dots
    c.box(31, 5, 33, 16, c.shade)
    c.box(25, 2, 39, 6, c.light)
    c.box(16, 24, 48, 33, c.dark)
    c.box(28, 25, 36, 32, c.light)
    c.dots(4, 22, 6, 1.5, 57.5, 60.5, c.light)


def design_2(c):  # two antennae with square tips, frowning eyes, three dots
    c.line_pair(17, 11, 21, 16, 2, c.shade)
    c.box_pair(14.5, 8.5, 18.5, 12.5, c.light)
    c.line_pair(18, 22, 27, 26, 2.5, c.dark)
    c.box_pair(20, 27, 26, 33, c.dark)
    c.box(26, 37, 38, 39, c.dark)
    c.dots(3, 25, 7, 2, 58, 62, c.light)


def design_3(c):  # ear pieces joined by a headband, two eyes with highlights, a zigzag
    c.box(8, 15, 56, 19, c.shade)
    c.box(8, 15, 56, 16, c.light)
    c.box_pair(5, 19, 12, 37, c.shade)
    c.box_pair(6, 22, 11, 34, c.body)
    c.box_pair(19, 24, 27, 32, c.dark)
    c.box(20, 25, 23, 28, c.light)
    c.box(38, 25, 41, 28, c.light)
    zig = [(21, 62), (26.5, 55), (32, 62), (37.5, 55), (43, 62)]
    for (x0, y0), (x1, y1) in zip(zig, zig[1:]):
        c.line(x0, y0, x1, y1, 2.5, c.light)


def design_4(c):  # a knob on top of the head, a slit visor, two bars
    c.box(31, 12, 33, 16, c.shade)
    c.disc(32, 10, 4, c.light)
    c.box(16, 27, 48, 31, c.dark)
    c.box(22, 27.5, 30, 30.5, c.light)
    c.box(22, 53, 42, 56, c.light)
    c.box(22, 61, 42, 64, c.light)


def design_5(c):  # two tall side antennae with square tips, two square eyes, a down arrow
    c.line_pair(10, 15, 13, 24, 2, c.shade)
    c.box_pair(7.5, 12, 11.5, 16, c.light)
    c.box_pair(19, 24, 26, 31, c.dark)
    c.box(27, 36, 37, 38, c.dark)
    c.box(30.75, 52, 33.25, 62, c.light)
    c.line_pair(26, 58, 32, 64, 2.5, c.light)


DESIGNS = [design_0, design_1, design_2, design_3, design_4, design_5]


def draw_cell(index):
    c = Cell(FAMILIES[index])
    frame(c)
    DESIGNS[index](c)
    c.outline()
    return c


def png(width, height, rows):
    """An 8-bit RGBA PNG (colour type 6), not interlaced."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    cells = [draw_cell(i) for i in range(CELLS)]
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for c in cells:
            for p in c.px[y]:
                row += bytes(p) if p is not None else b"\x00\x00\x00\x00"
        rows.append(bytes(row))
    path = os.path.join(ROOT, "assets", "campus", "robot-atlas.png")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = png(WIDTH, HEIGHT, rows)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
    print(path, (WIDTH, HEIGHT), len(data), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
