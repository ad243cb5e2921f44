#!/usr/bin/env python3
"""Draws the touch-state box's icons and writes them as .ico files (32-bit
BMP entries). Run from this folder: python3 make_icons.py"""
import math
import struct

SS = 4  # supersamples per axis


def blend(dst, src):
    sr, sg, sb, sa = src
    dr, dg, db, da = dst
    a = sa + da * (1 - sa)
    if a == 0:
        return (0, 0, 0, 0)
    mix = lambda s, d: (s * sa + d * da * (1 - sa)) / a
    return (mix(sr, dr), mix(sg, dg), mix(sb, db), a)


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def rounded_rect(px, py, x0, y0, x1, y1, r):
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    return math.hypot(px - cx, py - cy) <= r


def hand(u, v):
    """A hand with the index finger stretched up, in a 1x1 box."""
    finger = seg_dist(u, v, 0.47, 0.18, 0.47, 0.55) <= 0.075
    palm = rounded_rect(u, v, 0.32, 0.50, 0.78, 0.92, 0.12)
    curled = any(seg_dist(u, v, x, 0.52, x, 0.62) <= 0.065 for x in (0.60, 0.71))
    thumb = seg_dist(u, v, 0.34, 0.70, 0.22, 0.56) <= 0.065
    return finger or palm or curled or thumb


def hand_outline(u, v):
    d = 0.025
    return not hand(u, v) and any(hand(u + dx, v + dy) for dx, dy in ((d, 0), (-d, 0), (0, d), (0, -d)))


SKIN = (0.98, 0.80, 0.62, 1.0)
INK = (0.25, 0.20, 0.18, 1.0)
GREEN = (0.15, 0.70, 0.30, 1.0)
RED = (0.85, 0.08, 0.08, 1.0)


def sample_on(u, v):
    c = (0, 0, 0, 0)
    r = math.hypot(u - 0.47, v - 0.16)
    if 0.10 <= r <= 0.14 or 0.19 <= r <= 0.22:  # touch ripples
        if v < 0.24:
            c = blend(c, GREEN)
    if hand_outline(u, v):
        c = blend(c, INK)
    if hand(u, v):
        c = blend(c, SKIN)
    return c


def sample_off(u, v):
    c = sample_on(u, v)
    if math.hypot(u - 0.5, v - 0.5) <= 0.47 and math.hypot(u - 0.5, v - 0.5) >= 0.40:
        c = blend(c, RED)
    if seg_dist(u, v, 0.18, 0.18, 0.82, 0.82) <= 0.045:
        c = blend(c, RED)
    return c


def sample_app(u, v):
    c = (0, 0, 0, 0)
    if rounded_rect(u, v, 0.06, 0.10, 0.94, 0.78, 0.08):
        c = blend(c, (0.22, 0.24, 0.28, 1.0))
    if rounded_rect(u, v, 0.12, 0.16, 0.88, 0.72, 0.03):
        c = blend(c, (0.30, 0.60, 0.90, 1.0))
    if rounded_rect(u, v, 0.40, 0.78, 0.60, 0.86, 0.02):
        c = blend(c, (0.22, 0.24, 0.28, 1.0))
    hu, hv = (u - 0.30) / 0.62, (v - 0.36) / 0.62
    if 0 <= hu <= 1 and 0 <= hv <= 1:
        if hand_outline(hu, hv):
            c = blend(c, INK)
        if hand(hu, hv):
            c = blend(c, SKIN)
    return c


def render(sample, size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0] * 4
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample((x + (sx + 0.5) / SS) / size, (y + (sy + 0.5) / SS) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            px = tuple(int(round(255 * (acc[i] / acc[3] if acc[3] else 0))) for i in range(3))
            row.append(px + (int(round(255 * a)),))
        rows.append(row)
    return rows


def bmp_entry(rows):
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(struct.pack('<BBBB', b, g, r, a) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def write_ico(path, sample, sizes):
    entries = [(s, bmp_entry(render(sample, s))) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for s, data in entries:
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    write_ico('Glintpane.ico', sample_app, [64])
    write_ico('TouchOn.ico', sample_on, [64])
    write_ico('TouchOff.ico', sample_off, [32, 64])
