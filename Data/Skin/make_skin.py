#!/usr/bin/python3
"""Draws the configuration program's skin from scratch.

    sudo apt-get install python3-pil fonts-dejavu-core
    /usr/bin/python3 Data/Skin/make_skin.py

Reads the function names, tile sizes and device-button rectangles from
Data/Quillmark.xml and rewrites every picture below Data/Skin:

    Tile/<W>x<H>/<Name>[_<parameter>]_<Colour>.png   one folder per tile size and
                                                     per device-button size
    Scrollbar/Scrollbar.bmp                          9 x 3 parts of 16 x 16

Pictures are opaque (tiles are copied, not blended). A tile keeps its lower
eighth plus a margin free for the caption, which is drawn in black or white
by theme, so the backgrounds are mid-tones that carry both. The output is
the same on every run; commit it, the build only copies it.
"""

import math
import os
import sys
import xml.etree.ElementTree as ET

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
XML = os.path.join(HERE, "..", "Quillmark.xml")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SS = 4  # supersampling factor

# Mid-tones: about 4.5:1 against white and against black captions.
COLOURS = {
    "Blue": (45, 115, 196),
    "Orange": (190, 90, 20),
    "Purple": (146, 88, 200),
}

# The parameter choices of the volume and brightness editors; '/' becomes '_'.
VARIANTS = {
    "Volume": ["Up", "Down", "Mute"],
    "Brightness": ["Up", "Down", "Max", "Min", "On/Off"],
}


def mix(c, k):
    """c scaled towards black (k < 1) or white (k > 1)."""
    if k <= 1:
        return tuple(int(round(v * k)) for v in c)
    t = k - 1
    return tuple(int(round(v + (255 - v) * t)) for v in c)


class Glyph:
    """A white shape on an 8-bit mask, drawn in a 100 x 100 unit box.

    ink 255 adds to the shape, ink 0 cuts it (the background shows through).
    """

    def __init__(self, mask, x0, y0, size):
        self.mask = mask
        self.d = ImageDraw.Draw(mask)
        self.x0, self.y0, self.k = x0, y0, size / 100.0

    def sub(self, ox, oy, scale):
        g = Glyph.__new__(Glyph)
        g.mask, g.d = self.mask, self.d
        g.x0, g.y0, g.k = self.x(ox), self.y(oy), self.k * scale
        return g

    def x(self, u):
        return self.x0 + u * self.k

    def y(self, u):
        return self.y0 + u * self.k

    def pt(self, p):
        return (self.x(p[0]), self.y(p[1]))

    def w(self, u):
        return max(1, int(round(u * self.k)))

    def poly(self, pts, ink=255):
        self.d.polygon([self.pt(p) for p in pts], fill=ink)

    def circle(self, cx, cy, r, ink=255):
        self.d.ellipse([self.x(cx - r), self.y(cy - r), self.x(cx + r), self.y(cy + r)], fill=ink)

    def ellipse_ring(self, cx, cy, rx, ry, width, ink=255):
        self.d.ellipse([self.x(cx - rx), self.y(cy - ry), self.x(cx + rx), self.y(cy + ry)],
                       outline=ink, width=self.w(width))

    def ring(self, cx, cy, r, width, ink=255):
        self.ellipse_ring(cx, cy, r, r, width, ink)

    def rect(self, x0, y0, x1, y1, r=0, ink=255):
        box = [self.x(x0), self.y(y0), self.x(x1), self.y(y1)]
        if r:
            self.d.rounded_rectangle(box, radius=r * self.k, fill=ink)
        else:
            self.d.rectangle(box, fill=ink)

    def frame(self, x0, y0, x1, y1, r, width, ink=255):
        self.rect(x0, y0, x1, y1, r, ink)
        self.rect(x0 + width, y0 + width, x1 - width, y1 - width, max(0, r - width), 255 - ink)

    def line(self, pts, width, ink=255, caps=True):
        self.d.line([self.pt(p) for p in pts], fill=ink, width=self.w(width), joint="curve")
        if caps:
            for p in (pts[0], pts[-1]):
                self.circle(p[0], p[1], width / 2.0, ink)

    def arc(self, cx, cy, r, a0, a1, width, ink=255, caps=True):
        """Angles in degrees, clockwise from the right (y grows downwards)."""
        self.d.arc([self.x(cx - r), self.y(cy - r), self.x(cx + r), self.y(cy + r)], a0, a1,
                   fill=ink, width=self.w(width))
        if caps:
            rm = r - width / 2.0
            for a in (a0, a1):
                t = math.radians(a)
                self.circle(cx + rm * math.cos(t), cy + rm * math.sin(t), width / 2.0, ink)

    def arc_arrow(self, cx, cy, r, a0, a1, width, head=14):
        """A clockwise arc from a0 to a1 with an arrow head at a1."""
        rm = r - width / 2.0
        back = math.degrees(head * 0.5 / rm)
        self.arc(cx, cy, r, a0, a1 - back, width)
        t = math.radians(a1)
        px, py = cx + rm * math.cos(t), cy + rm * math.sin(t)
        tx, ty = -math.sin(t), math.cos(t)
        nx, ny = math.cos(t), math.sin(t)
        bx, by = px - tx * head * 0.5, py - ty * head * 0.5
        self.poly([(px + tx * head * 0.7, py + ty * head * 0.7),
                   (bx + nx * head * 0.75, by + ny * head * 0.75),
                   (bx - nx * head * 0.75, by - ny * head * 0.75)])

    def text(self, cx, cy, s, size, ink=255):
        font = ImageFont.truetype(FONT, max(1, int(round(size * self.k))))
        self.d.text((self.x(cx), self.y(cy)), s, font=font, fill=ink, anchor="mm")

    def star(self, cx, cy, r, ink=255):
        q = r * 0.28
        self.poly([(cx, cy - r), (cx + q, cy - q), (cx + r, cy), (cx + q, cy + q),
                   (cx, cy + r), (cx - q, cy + q), (cx - r, cy), (cx - q, cy - q)], ink)

    def knockout(self, draw, gap):
        """Draws `draw` on top with a cut gap of `gap` units around it."""
        layer = Image.new("L", self.mask.size, 0)
        g = Glyph(layer, self.x0, self.y0, self.k * 100)
        draw(g)
        size = 2 * max(1, int(round(gap * self.k))) + 1
        grown = layer.filter(ImageFilter.MaxFilter(size))
        self.mask.paste(0, (0, 0), grown)
        self.mask.paste(255, (0, 0), layer)


# Shapes shared by several functions.

def speaker(g, waves=True):
    g.rect(10, 36, 30, 64, 2)
    g.poly([(26, 36), (50, 16), (50, 84), (26, 64)])
    if waves:
        g.arc(50, 50, 22, -50, 50, 8)
        g.arc(50, 50, 38, -50, 50, 8)


def sun(g, rays=True, core=18):
    g.circle(50, 50, core)
    if rays:
        for i in range(8):
            t = math.radians(i * 45)
            g.line([(50 + 29 * math.cos(t), 50 + 29 * math.sin(t)),
                    (50 + 41 * math.cos(t), 50 + 41 * math.sin(t))], 8)


def moon(g, cx, cy, r):
    g.circle(cx, cy, r)
    g.circle(cx + r * 0.45, cy - r * 0.4, r * 0.82, ink=0)


def hand(g):
    """A hand pointing up, its fingertip at (40, 4)."""
    g.rect(24, 54, 80, 96, 16)                            # palm
    for x, top, wdt in ((54, 47, 12), (65, 50, 11), (75, 55, 10)):   # curled fingers
        g.knockout(lambda gg, x=x, top=top, wdt=wdt: gg.line([(x, top), (x, 64)], wdt), 1.8)
    g.knockout(lambda gg: gg.line([(40, 11), (40, 64)], 15), 1.8)   # index finger
    g.knockout(lambda gg: gg.line([(30, 72), (16, 54)], 13), 1.8)   # thumb


def rfid_tag(g, waves=True):
    g.poly([(6, 50), (44, 50), (64, 70), (44, 90), (6, 90)])
    g.circle(48, 70, 5, ink=0)
    g.rect(12, 56, 38, 84, 3, ink=0)
    g.rect(16, 60, 34, 80, 2)
    g.rect(20, 64, 30, 76, 1, ink=0)
    if waves:
        for r in (18, 31, 44):
            g.arc(52, 46, r, -80, -10, 7)


def wifi(g, cx=50, cy=84):
    g.circle(cx, cy - 2, 8)
    for r in (28, 48, 68):
        g.arc(cx, cy, r, 228, 312, 9)


def keycap(g, x0, y0, x1, y1):
    g.frame(x0, y0, x1, y1, 12, 7)


# Badges: a disc in the lower right corner with a symbol cut out of it.

def badge(symbol):
    def draw(g):
        g.circle(78, 78, 21)
        symbol(g)
    return draw


def sym_plus(g):
    g.rect(66, 75, 90, 81, ink=0)
    g.rect(75, 66, 81, 90, ink=0)


def sym_minus(g):
    g.rect(66, 75, 90, 81, ink=0)


def sym_cross(g):
    g.line([(69, 69), (87, 87)], 6, ink=0)
    g.line([(87, 69), (69, 87)], 6, ink=0)


def sym_max(g):
    g.rect(67, 65, 89, 70, ink=0)
    g.poly([(78, 72), (89, 82), (82, 82), (82, 91), (74, 91), (74, 82), (67, 82)], ink=0)


def sym_min(g):
    g.rect(67, 86, 89, 91, ink=0)
    g.poly([(78, 84), (89, 74), (82, 74), (82, 65), (74, 65), (74, 74), (67, 74)], ink=0)


def sym_power(g):
    g.arc(78, 79, 12, -50, 230, 5, ink=0)
    g.line([(78, 64), (78, 77)], 5, ink=0)


def sym_mute(g):
    g.rect(66, 74, 72, 84, ink=0)
    g.poly([(70, 74), (80, 66), (80, 92), (70, 84)], ink=0)
    g.line([(83, 73), (90, 85)], 3.5, ink=0)
    g.line([(90, 73), (83, 85)], 3.5, ink=0)


def sym_chip(g):
    g.rect(70, 70, 86, 86, 2, ink=0)
    g.rect(74, 74, 82, 82, ink=255)
    for t in (73, 78, 83):
        g.line([(t, 66), (t, 90)], 2.2, ink=0, caps=False)
        g.line([(66, t), (90, t)], 2.2, ink=0, caps=False)
    g.rect(70, 70, 86, 86, 2, ink=0)
    g.rect(74, 74, 82, 82, ink=255)


def with_badge(main, symbol):
    def draw(g):
        main(g.sub(0, 0, 0.8))
        g.knockout(badge(symbol), 5)
    return draw


# One picture per function name.

def unused(g):
    g.ring(50, 50, 42, 9)
    g.line([(22, 78), (78, 22)], 9)


def customize(g):
    g.rect(6, 12, 94, 88, 8)
    g.rect(12, 28, 88, 82, 3, ink=0)
    for x in (16, 25, 34):
        g.circle(x, 20, 3, ink=0)
    g.poly([(40, 38), (40, 72), (68, 55)])


def fn(g):
    keycap(g, 6, 16, 94, 84)
    g.text(50, 51, "Fn", 42)


def browser(g):
    g.ring(50, 50, 42, 7)
    g.ellipse_ring(50, 50, 18, 42, 6)
    g.line([(50, 10), (50, 90)], 6, caps=False)
    g.line([(10, 50), (90, 50)], 6, caps=False)
    for y in (29, 71):
        h = math.sqrt(42 ** 2 - 21 ** 2) - 2
        g.line([(50 - h, y), (50 + h, y)], 5, caps=False)


def volume(g):
    speaker(g)


def calculator(g):
    g.rect(18, 4, 82, 96, 8)
    g.rect(26, 12, 74, 32, 3, ink=0)
    for r in range(3):
        for c in range(3):
            x, y = 26 + c * 17, 40 + r * 17
            g.rect(x, y, x + 14, y + 14, 2, ink=0)


def screen_rotation(g):
    g.rect(34, 24, 66, 76, 5)
    g.rect(38, 30, 62, 68, 1, ink=0)
    g.circle(50, 72, 2, ink=0)
    g.arc_arrow(50, 50, 46, 200, 320, 7)
    g.arc_arrow(50, 50, 46, 20, 140, 7)


def control_panel(g):
    for x, knob in ((24, 34), (50, 66), (76, 44)):
        g.line([(x, 10), (x, 90)], 5)
        g.rect(x - 12, knob - 7, x + 12, knob + 7, 3)


def soft_keyboard(g):
    g.rect(2, 24, 98, 80, 8)
    for row, (n, off) in enumerate(((8, 0), (7, 5.5))):
        for i in range(n):
            x = 9 + off + i * 11
            y = 31 + row * 14
            g.rect(x, y, x + 8, y + 9, 1.5, ink=0)
    g.rect(26, 60, 74, 70, 2, ink=0)
    g.rect(9, 60, 20, 70, 1.5, ink=0)
    g.rect(80, 60, 91, 70, 1.5, ink=0)


def security(g):
    pts = [(50, 4)]
    pts += [(50 + 38 * t, 4 + 10 * t) for t in (0.3, 0.6, 1.0)]
    for i in range(1, 13):
        t = i / 12.0
        pts.append((88 - 36 * t * t + 0 * t, 18 + 78 * (1 - (1 - t) ** 1.6)))
    pts = pts[:-1] + [(50, 96)]
    left = [(100 - x, y) for (x, y) in reversed(pts[1:-1])]
    g.poly(pts + left)
    g.circle(50, 40, 11, ink=0)
    g.poly([(44, 44), (56, 44), (60, 72), (40, 72)], ink=0)


def brightness(g):
    sun(g)


def hot_key(g):
    keycap(g, 8, 10, 92, 90)
    g.poly([(58, 20), (30, 54), (48, 54), (40, 80), (70, 44), (52, 44), (62, 20)])


def scanner(g):
    for (x, y, dx, dy) in ((6, 12, 1, 1), (94, 12, -1, 1), (6, 88, 1, -1), (94, 88, -1, -1)):
        g.line([(x, y + 18 * dy), (x, y), (x + 18 * dx, y)], 6)
    x = 20
    for i, wdt in enumerate([5, 2, 3, 6, 2, 4, 2, 5, 3, 2, 6, 2, 4]):
        if i % 2 == 0 or wdt > 3:
            g.rect(x, 26, x + wdt, 74)
        x += wdt + 2
    g.rect(14, 49, 86, 51.5, ink=0)


def camera(g):
    g.rect(4, 28, 96, 84, 10)
    g.poly([(30, 30), (37, 16), (63, 16), (70, 30)])
    g.circle(50, 56, 22, ink=0)
    g.circle(50, 56, 15)
    g.circle(50, 56, 7, ink=0)
    g.rect(78, 36, 88, 42, 1, ink=0)


def network_switch(g):
    g.circle(50, 36, 7)
    g.line([(50, 40), (32, 94)], 6)
    g.line([(50, 40), (68, 94)], 6)
    g.line([(40, 70), (60, 70)], 5)
    for r in (20, 33):
        g.arc(50, 36, r, 140, 220, 6)
        g.arc(50, 36, r, -40, 40, 6)


def windows_key(g):
    keycap(g, 8, 8, 92, 92)
    for (x, y) in ((25, 25), (52, 25), (25, 52), (52, 52)):
        g.rect(x, y, x + 23, y + 23, 2)


def smart_arrow(g):
    keycap(g, 8, 8, 92, 92)
    g.poly([(50, 18), (78, 48), (61, 48), (61, 80), (39, 80), (39, 48), (22, 48)])


def nvis_switch(g):
    moon(g, 44, 56, 38)
    g.star(78, 22, 11)
    g.star(86, 56, 7)


def control_centre(g):
    g.arc(50, 64, 42, 180, 360, 8)
    for a in (200, 235, 270, 305, 340):
        t = math.radians(a)
        g.line([(50 + 26 * math.cos(t), 64 + 26 * math.sin(t)),
                (50 + 32 * math.cos(t), 64 + 32 * math.sin(t))], 4)
    g.line([(50, 64), (72, 38)], 6)
    g.circle(50, 64, 9)
    g.rect(18, 80, 82, 88, 3)


def brightness_with_nvis(g):
    sun(g.sub(0, 0, 0.8))

    def m(gg):
        moon(gg, 76, 76, 22)
    g.knockout(m, 5)


def uhf_rfid_read(g):
    rfid_tag(g)


def smart_network_switch(g):
    wifi(g)


def touch_screen_switch(g):
    g.frame(4, 6, 96, 66, 6, 6)
    g.rect(36, 66, 64, 72)
    g.knockout(lambda gg: hand(gg.sub(26, 30, 0.7)), 5)


def touch_switch(g):
    hand(g)


def eeti_touch_switch(g):
    hand(g)


PICTURES = {
    "Unused": unused,
    "Customize": customize,
    "Fn": fn,
    "Browser": browser,
    "Volume": volume,
    "Calculator": calculator,
    "Screen Rotation": screen_rotation,
    "Control Panel": control_panel,
    "Soft Keyboard": soft_keyboard,
    "Security": security,
    "Brightness": brightness,
    "Hot Key": hot_key,
    "Scanner": scanner,
    "Camera": camera,
    "Network Switch": network_switch,
    "Windows Key": windows_key,
    "Smart Arrow": smart_arrow,
    "NVIS Switch": nvis_switch,
    "Control Centre": control_centre,
    "Brightness with NVIS": brightness_with_nvis,
    "UHF RFID Read": uhf_rfid_read,
    "UHF RFID Read Pure": with_badge(uhf_rfid_read, sym_mute),
    "Smart Network Switch": smart_network_switch,
    "Touch Screen Switch": touch_screen_switch,
    "Touch Switch": with_badge(touch_switch, sym_power),
    "EETI Touch Switch": with_badge(eeti_touch_switch, sym_chip),
}

VARIANT_PICTURES = {
    ("Volume", "Up"): with_badge(volume, sym_plus),
    ("Volume", "Down"): with_badge(volume, sym_minus),
    ("Volume", "Mute"): with_badge(lambda g: speaker(g, waves=False), sym_cross),
    ("Brightness", "Up"): with_badge(brightness, sym_plus),
    ("Brightness", "Down"): with_badge(brightness, sym_minus),
    ("Brightness", "Max"): with_badge(brightness, sym_max),
    ("Brightness", "Min"): with_badge(lambda g: sun(g, core=12), sym_min),
    ("Brightness", "On/Off"): with_badge(brightness, sym_power),
}


def render(draw, w, h, colour, tile):
    """One opaque w x h picture: a mid-tone background and a white glyph.

    Square tile pictures keep the glyph above the caption band; the wider
    device-button pictures centre it (buttons draw no caption).
    """
    W, H = w * SS, h * SS
    img = Image.new("RGB", (W, H))
    top, bottom = mix(colour, 1.16), mix(colour, 0.94)
    px = ImageDraw.Draw(img)
    for y in range(H):
        t = y / float(H - 1)
        px.line([(0, y), (W, y)], fill=tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom)))

    if tile:
        size = min(w, h) * 0.68
        x0, y0 = (w - size) / 2.0, h * 0.05
    else:
        size = min(w, h) * 0.74
        x0, y0 = (w - size) / 2.0, (h - size) / 2.0
    mask = Image.new("L", (W, H), 0)
    draw(Glyph(mask, x0 * SS, y0 * SS, size * SS))

    shift = max(1, int(round(size * SS * 0.025)))
    shadow = Image.new("L", (W, H), 0)
    shadow.paste(mask, (shift, shift))
    shadow = shadow.filter(ImageFilter.GaussianBlur(shift)).point(lambda v: v * 6 // 10)
    img.paste(mix(colour, 0.45), (0, 0), shadow)
    img.paste((255, 255, 255), (0, 0), mask)

    edge = ImageDraw.Draw(img)
    edge.rectangle([0, 0, W - 1, H - 1], outline=mix(colour, 0.7), width=SS)
    return img.reduce(SS)


def file_name(name, parameter, colour):
    base = name.replace(" ", "_")
    if name in ("Volume", "Brightness") and parameter:
        base += "_" + parameter.replace("/", "_")
    return "%s_%s.png" % (base, colour)


def read_configuration():
    root = ET.parse(XML).getroot()
    names = [f.get("Name") for f in root.find("FunctionType").findall("Function")]
    sizes = {}  # (w, h) -> drawn as a tile (with room for the caption)
    for style in root.iter("Style"):
        tile = style.find("Panel/FunctionTile")
        if tile is not None and tile.get("TileSize"):
            w, h = tile.get("TileSize").split("x")
            sizes[(int(w), int(h))] = True
        for button in style.findall("DeviceButton/Button"):
            l, t, r, b = (int(v) for v in button.get("Rect0").split(","))
            sizes.setdefault((r - l, b - t), False)
    return names, sorted((w, h, tile) for (w, h), tile in sizes.items())


def scrollbar(part=16):
    """9 x 3 parts: rows normal, hovered, pressed; columns first arrow, second
    arrow, thumb, track of a vertical bar, the same for a horizontal bar, and
    one spare. The thumb's rounded ends lie in its first and last 3 pixels,
    which the painting copies; the rest of it and the track tile."""
    track = (58, 63, 71)
    track_edge = (48, 52, 60)
    rows = [
        # arrow background, arrow mark, thumb
        ((70, 76, 86), (196, 202, 212), (146, 153, 165)),
        ((92, 99, 110), (250, 250, 252), (180, 187, 199)),
        ((45, 115, 196), (250, 250, 252), (45, 115, 196)),
    ]
    P = part * SS
    img = Image.new("RGB", (9 * P, 3 * P), track)
    d = ImageDraw.Draw(img)

    def vertical_parts(row, ox, oy):
        bg, mark, thumb = rows[row]
        up = Image.new("RGB", (P, P), bg)
        ud = ImageDraw.Draw(up)
        c = P / 2.0
        ud.polygon([(c, P * 0.3), (P * 0.78, P * 0.66), (P * 0.22, P * 0.66)], fill=mark)
        img.paste(up, (ox, oy))
        img.paste(up.transpose(Image.FLIP_TOP_BOTTOM), (ox + P, oy))
        th = Image.new("RGB", (P, P), track)
        tdr = ImageDraw.Draw(th)
        tdr.rectangle([0, 0, SS - 1, P - 1], fill=track_edge)
        tdr.rounded_rectangle([3 * SS, 1 * SS, P - 3 * SS - 1, P - 1 * SS - 1], radius=2 * SS, fill=thumb)
        img.paste(th, (ox + 2 * P, oy))
        tr = Image.new("RGB", (P, P), track)
        ImageDraw.Draw(tr).rectangle([0, 0, SS - 1, P - 1], fill=track_edge)
        img.paste(tr, (ox + 3 * P, oy))
        return up, th, tr

    for row in range(3):
        up, th, tr = vertical_parts(row, 0, row * P)
        # The horizontal bar: the same parts turned a quarter.
        left = up.transpose(Image.ROTATE_90)
        img.paste(left, (4 * P, row * P))
        img.paste(left.transpose(Image.FLIP_LEFT_RIGHT), (5 * P, row * P))
        img.paste(th.transpose(Image.ROTATE_90), (6 * P, row * P))
        img.paste(tr.transpose(Image.ROTATE_90), (7 * P, row * P))
    del d
    out = img.reduce(SS)
    # An 8-bit palette: the loader maps the 3-D greys of a colour table to the
    # system colours, so none of them may appear in it.
    pal = out.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    entries = pal.getpalette()[: 3 * 256]
    for i in range(0, len(entries), 3):
        if tuple(entries[i:i + 3]) in ((128, 128, 128), (192, 192, 192), (223, 223, 223)):
            entries[i + 2] += 1
    pal.putpalette(entries)
    return pal


def main():
    names, sizes = read_configuration()
    missing = [n for n in names if n not in PICTURES]
    if missing:
        sys.exit("no picture drawn for: " + ", ".join(missing))
    count = 0
    for (w, h, tile) in sizes:
        folder = os.path.join(HERE, "Tile", "%dx%d" % (w, h))
        os.makedirs(folder, exist_ok=True)
        jobs = [(n, "", PICTURES[n]) for n in names]
        jobs += [(n, p, VARIANT_PICTURES[(n, p)]) for n in VARIANTS if n in names for p in VARIANTS[n]]
        for name, parameter, draw in jobs:
            for colour, rgb in COLOURS.items():
                img = render(draw, w, h, rgb, tile)
                img.save(os.path.join(folder, file_name(name, parameter, colour)), optimize=True)
                count += 1
    os.makedirs(os.path.join(HERE, "Scrollbar"), exist_ok=True)
    scrollbar().save(os.path.join(HERE, "Scrollbar", "Scrollbar.bmp"))
    print("%d tile pictures in %d folders, and the scroll-bar skin" % (count, len(sizes)))


if __name__ == "__main__":
    main()
