#!/usr/bin/python3
"""Draws the program's own raster images into assets/.

- assets/brand/wordmark.png: the wordmark, 2048 x 420 RGBA, the name set in
  DejaVu Sans Bold and filled with the brand ramp, beside a slanted mark.
- assets/provider-logos/<slug>.png: simple stand-in marks for the provider
  CLIs (a disc with a letter; one white mark on transparency).

Needs python3-pil and fonts-dejavu-core. The images are committed; run this
only to redraw them.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# The brand ramp's five stops (ui/palette.h).
BRAND_STOPS = [(0x2D, 0x7A, 0xFF), (0x60, 0x54, 0xF6), (0xB6, 0x53, 0xFF), (0xE2, 0x3E, 0xE0), (0xFF, 0x4A, 0xC4)]


def ramp(s):
    s = min(max(s, 0.0), 1.0) * 4.0
    k = min(int(s), 3)
    t = s - k
    a, b = BRAND_STOPS[k], BRAND_STOPS[k + 1]
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def gradient(width, height):
    image = Image.new("RGBA", (width, height))
    row = [ramp(x / max(width - 1, 1)) + (255,) for x in range(width)]
    image.putdata(row * height)
    return image


def save(image, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, format="PNG", optimize=True)
    print(path, image.size, os.path.getsize(path), "bytes")


def draw_wordmark(path):
    width, height = 2048, 420
    mask = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(mask)
    # The mark: two slanted bars leaning right, as the view tabs do.
    for i, left in enumerate((40, 150)):
        top, bottom = 70, 350
        lean = 60
        draw.polygon([(left + lean, top), (left + lean + 80, top), (left + 80, bottom), (left, bottom)],
                     fill=255 if i == 0 else 170)
    text = "Polvane"
    # The largest size whose text fits beside the mark and within the height.
    size = 400
    while True:
        font = ImageFont.truetype(FONT_BOLD, size)
        box = draw.textbbox((0, 0), text, font=font)
        if box[2] - box[0] <= width - 320 - 30 and box[3] - box[1] <= 290:
            break
        size -= 4
    text_height = box[3] - box[1]
    draw.text((320 - box[0], (height - text_height) // 2 - box[1]), text, font=font, fill=255)
    image = gradient(width, height)
    image.putalpha(mask)
    # Fully transparent pixels carry no colour.
    pixels = [(0, 0, 0, 0) if p[3] == 0 else p for p in image.getdata()]
    image.putdata(pixels)
    save(image, path)


def draw_disc_logo(path, colour, letter, letter_colour=(255, 255, 255, 255), size=256):
    scale = 4  # drawn large, then reduced for smooth edges
    big = size * scale
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((0, 0, big - 1, big - 1), fill=colour)
    font = ImageFont.truetype(FONT_BOLD, int(big * 0.58))
    box = draw.textbbox((0, 0), letter, font=font)
    x = (big - (box[2] - box[0])) / 2 - box[0]
    y = (big - (box[3] - box[1])) / 2 - box[1]
    draw.text((x, y), letter, font=font, fill=letter_colour)
    save(image.resize((size, size), Image.LANCZOS), path)


def draw_ring_logo(path, colour, size=256):
    """A single-colour mark on transparency: a ring with a dot."""
    scale = 4
    big = size * scale
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    w = big // 7
    draw.ellipse((w, w, big - w, big - w), outline=colour, width=w)
    r = big // 9
    draw.ellipse((big // 2 - r, big // 2 - r, big // 2 + r, big // 2 + r), fill=colour)
    save(image.resize((size, size), Image.LANCZOS), path)


def main():
    draw_wordmark(os.path.join(ROOT, "assets", "brand", "wordmark.png"))
    logos = os.path.join(ROOT, "assets", "provider-logos")
    draw_disc_logo(os.path.join(logos, "codex.png"), (16, 163, 127, 255), "X")
    draw_disc_logo(os.path.join(logos, "claude.png"), (217, 119, 87, 255), "C")
    draw_disc_logo(os.path.join(logos, "kiro.png"), (122, 77, 255, 255), "K")
    draw_disc_logo(os.path.join(logos, "opencode.png"), (40, 40, 44, 255), "O")
    draw_ring_logo(os.path.join(logos, "cursor.png"), (255, 255, 255, 255))
    return 0


if __name__ == "__main__":
    sys.exit(main())
