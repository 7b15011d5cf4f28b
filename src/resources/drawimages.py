#!/usr/bin/env python3
"""Draws Vantrel's pictures and writes them as 256-colour BMP files (and the
icon as an ICO), beside this script. The pictures are ours: simple shapes
drawn by code, rerun this script after changing a shape and commit its output.

    state.bmp     eight 16x16 state images in a strip, magenta transparent
    vantrel.bmp   the end button's face: the name lettered by hand, 104x41
    aboutme.bmp   the About box picture, 48x48
    vantrel.ico   the program icon, 32x32 and 16x16

and the three bitmaps again at 125, 150 and 200 percent (state125.bmp, ...),
drawn at that size rather than stretched.
"""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

CLEAR = (255, 0, 255)  # the transparent colour of every picture
BLACK = (0, 0, 0)
GREY = (160, 160, 160)
DARK = (96, 96, 96)
RED = (208, 0, 0)
YELLOW = (255, 208, 0)
DARKYELLOW = (160, 112, 0)
WHITE = (255, 255, 255)
BLUE = (0, 72, 200)
DARKBLUE = (0, 32, 112)
GREEN = (0, 144, 48)


class Canvas:
    """A picture drawn in the coordinates of its 96-DPI size: at scale 1.5
    every shape comes out half as large again, drawn anew, not stretched."""

    def __init__(self, width, height, fill=CLEAR, scale=1.0):
        self.scale = scale
        self.width, self.height = round(width * scale), round(height * scale)
        self.pixels = [[fill] * self.width for _ in range(self.height)]

    def put(self, x, y, colour):
        """One pixel of the scaled picture."""
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """The pixels x0..x1, y0..y1 of the 96-DPI picture, both inclusive."""
        s = self.scale
        for y in range(round(y0 * s), round((y1 + 1) * s)):
            for x in range(round(x0 * s), round((x1 + 1) * s)):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)

    def stroke(self, points, width, colour, ox=0, oy=0):
        """A polyline of the given pen width: every pixel whose centre lies
        within half the width of a segment."""
        s = self.scale
        half = width * s / 2.0
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            ax, ay, bx, by = (ax + ox) * s, (ay + oy) * s, (bx + ox) * s, (by + oy) * s
            for y in range(int(min(ay, by) - half) - 1, int(max(ay, by) + half) + 2):
                for x in range(int(min(ax, bx) - half) - 1, int(max(ax, bx) + half) + 2):
                    if segment_distance(x + 0.5, y + 0.5, ax, ay, bx, by) <= half:
                        self.put(x, y, colour)

    def disc(self, cx, cy, r, colour):
        s = self.scale
        cx, cy, r = cx * s, cy * s, r * s
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def triangle(self, corners, colour, ox=0, oy=0):
        """Every pixel whose centre lies inside the triangle (edges included)."""
        s = self.scale
        (ax, ay), (bx, by), (cx, cy) = [((x + ox) * s, (y + oy) * s) for x, y in corners]
        for y in range(int(min(ay, by, cy)) - 1, int(max(ay, by, cy)) + 2):
            for x in range(int(min(ax, bx, cx)) - 1, int(max(ax, bx, cx)) + 2):
                px, py = x + 0.5, y + 0.5
                d1 = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
                d2 = (cx - bx) * (py - by) - (cy - by) * (px - bx)
                d3 = (ax - cx) * (py - cy) - (ay - cy) * (px - cx)
                if (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0):
                    self.put(x, y, colour)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def arc(cx, cy, rx, ry, start, end, steps=24):
    """Points of an elliptic arc; angles in degrees, 0 to the right, 90 down."""
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps)))
            for i in range(steps + 1)]


def state_images(scale=1.0):
    c = Canvas(128, 16, scale=scale)
    # 0: hidden, nothing at all.
    # 1: visible, a raised hand, grey with a red cuff.
    o = 16
    for x in (5, 7, 9, 11):
        c.rect(o + x, 2 if x in (7, 9) else 3, o + x, 7, GREY)
    c.rect(o + 5, 6, o + 11, 11, GREY)
    c.stroke([(4, 10), (2.5, 6.5)], 1.6, GREY, o)
    c.frame(o + 5, 6, o + 11, 11, DARK)
    c.rect(o + 5, 12, o + 11, 14, RED)
    # 2: protected, a yellow padlock.
    o = 32
    c.stroke(arc(8, 6.5, 3, 3.5, 180, 360), 1.6, DARK, o)
    c.stroke([(5, 6.5), (5, 8)], 1.6, DARK, o)
    c.stroke([(11, 6.5), (11, 8)], 1.6, DARK, o)
    c.rect(o + 3, 8, o + 12, 14, YELLOW)
    c.frame(o + 3, 8, o + 12, 14, DARKYELLOW)
    c.rect(o + 7, 10, o + 8, 12, BLACK)
    # 3: closed, a red curl.
    o = 48
    spiral = [(8 + (0.6 + 0.42 * t) * math.cos(t), 8 + (0.6 + 0.42 * t) * math.sin(t))
              for t in [i * 0.25 for i in range(0, 62)]]
    c.stroke(spiral, 1.6, RED, o)
    # 4: terminated, a red squiggle.
    o = 64
    wave = [(1.5 + i * 0.5, 8 + 4.5 * math.sin(i * 0.5)) for i in range(27)]
    c.stroke(wave, 2.0, RED, o)
    # 5: failed, a grey squiggle like a question mark.
    o = 80
    c.stroke(arc(8, 5.5, 3.5, 3, 170, 400) + [(8, 10.5)], 2.0, DARK, o)
    c.disc(o + 8, 13.5, 1.2, DARK)
    # 6: out of reach, a blue no-entry sign: neither the grey hand nor the
    # yellow padlock.
    o = 96
    c.disc(o + 8, 8, 7, DARKBLUE)
    c.disc(o + 8, 8, 6, BLUE)
    c.rect(o + 4, 7, o + 11, 8, WHITE)
    # 7: restarted, a green arrow running round a circle.
    o = 112
    c.stroke(arc(8, 8.5, 5, 5, -20, 250), 2.0, GREEN, o)
    c.triangle([(10.0, 3.3), (5.0, 0.8), (7.4, 7.4)], GREEN, o)
    return c


# The letters of the name as pen strokes in a 104x41 box, baseline at 34.
LETTERS = [
    [(3, 7), (11, 34), (19, 6)],                                  # V
    arc(29, 27, 6, 7, -20, 340) + [(35, 20), (35, 33), (37, 34)],  # a
    [(41, 20), (41, 34)], arc(46, 26, 5, 5, 180, 360) + [(51, 34)],  # n
    [(57, 9), (57, 31), (59, 34), (63, 33)], [(53, 19), (63, 18)],  # t
    [(67, 20), (67, 34)], [(67, 26), (70, 21), (75, 20)],          # r
    [(78, 27), (90, 27)] + arc(84, 27, 6, 7, 0, -300),              # e
    [(96, 4), (96, 31), (98, 34), (101, 33)],                      # l
]


def lettering(scale=1.0):
    c = Canvas(104, 41, scale=scale)
    rng = random.Random(7)  # a steady hand from run to run
    for stroke in LETTERS:
        shaky = [(x + rng.uniform(-0.4, 0.4), y + rng.uniform(-0.4, 0.4)) for x, y in stroke]
        c.stroke(shaky, 3.0, BLACK)
    return c


def about_picture(scale=1.0):
    c = Canvas(48, 48, scale=scale)
    c.disc(24, 24, 22, RED)
    c.disc(24, 24, 18, WHITE)
    c.stroke([(13, 12), (24, 37), (35, 12)], 6.0, BLACK)
    return c


def icon_picture(size):
    c = Canvas(size, size)
    s = size / 32.0
    c.disc(16 * s, 16 * s, 15 * s, RED)
    c.disc(16 * s, 16 * s, 12 * s, WHITE)
    c.stroke([(9 * s, 8 * s), (16 * s, 25 * s), (23 * s, 8 * s)], 4.0 * s, BLACK)
    return c


def palette_of(*canvases, size=256):
    colours = sorted({p for c in canvases for row in c.pixels for p in row})
    assert len(colours) <= size
    return colours + [(0, 0, 0)] * (size - len(colours))


def dib(canvas, palette, with_mask=False):
    """BITMAPINFOHEADER, colour table and rows of 8 bits a pixel (4 for a
    palette of 16), bottom row first; an icon image also carries its AND
    mask and a doubled height."""
    index = {colour: i for i, colour in enumerate(palette)}
    depth = 4 if len(palette) <= 16 else 8
    stride = ((canvas.width * depth + 31) // 32) * 4
    rows = b""
    for row in reversed(canvas.pixels):
        if depth == 8:
            packed = bytes(index[p] for p in row)
        else:
            nibbles = [index[p] for p in row] + [0]
            packed = bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(row), 2))
        rows += packed + b"\0" * (stride - len(packed))
    mask = b""
    if with_mask:
        mask_stride = ((canvas.width + 31) // 32) * 4
        for row in reversed(canvas.pixels):
            bits = 0
            for x, p in enumerate(row):
                if p == CLEAR:
                    bits |= 1 << (mask_stride * 8 - 1 - x)
            mask += bits.to_bytes(mask_stride, "big")
    height = canvas.height * (2 if with_mask else 1)
    header = struct.pack("<IiiHHIIiiII", 40, canvas.width, height, 1, depth, 0,
                         len(rows) + len(mask), 2835, 2835, len(palette), 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    if with_mask:  # the transparent entry is drawn black through the mask
        clear = palette.index(CLEAR)
        table = table[:clear * 4] + b"\0\0\0\0" + table[clear * 4 + 4:]
    return header + table + rows + mask


def write_bmp(name, canvas, colours=256):
    palette = palette_of(canvas, size=colours)
    body = dib(canvas, palette)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 14 + 40 + 4 * len(palette))
                + body)


def write_ico(name, canvases):
    images = [dib(c, palette_of(c), with_mask=True) for c in canvases]
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.width, c.height, 0, 0, 1, 8, len(image), offset)
        offset += len(image)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out + b"".join(images))


# Each picture is drawn again for these display scales (percent of 96 DPI),
# so that the program shows it sharp at 120, 144 and 192 DPI.
SCALES = (125, 150, 200)

if __name__ == "__main__":
    write_bmp("state.bmp", state_images())
    write_bmp("vantrel.bmp", lettering())
    write_bmp("aboutme.bmp", about_picture())
    # Sixteen colours are enough for these and halve what they add to the
    # executable.
    for percent in SCALES:
        write_bmp("state%d.bmp" % percent, state_images(percent / 100), 16)
        write_bmp("vantrel%d.bmp" % percent, lettering(percent / 100), 16)
        write_bmp("aboutme%d.bmp" % percent, about_picture(percent / 100), 16)
    write_ico("vantrel.ico", [icon_picture(32), icon_picture(16)])
