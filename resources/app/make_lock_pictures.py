#!/usr/bin/env python3
"""Draws the lock slide show's default pictures, 01.jpg to 10.jpg.

    make_lock_pictures.py FOLDER

Each picture is 640 x 480, a calm pattern of colour bands in one hue, and
is written as a baseline JPEG whose 8 x 8 blocks are each one colour: only
the DC coefficient is coded, so no transform is needed and the bytes are
the same on every build.
"""
import colorsys
import math
import os
import struct
import sys

WIDTH, HEIGHT = 640, 480
COUNT = 10

# One Huffman table per class: DC sizes 0-11 all 4 bits long, and for AC the
# end-of-block (0x00) plus one unused symbol so that no code is all ones.
DC_LENGTHS, DC_SYMBOLS = {4: list(range(12))}, list(range(12))
AC_LENGTHS, AC_SYMBOLS = {2: [0x00, 0x01]}, [0x00, 0x01]


def canonical(lengths):
    codes, code = {}, 0
    for length in range(1, 17):
        for symbol in lengths.get(length, []):
            codes[symbol] = (code, length)
            code += 1
        code <<= 1
    return codes


def huffman_segment(table_class, lengths, symbols):
    counts = bytes(len(lengths.get(n, [])) for n in range(1, 17))
    body = bytes([table_class << 4]) + counts + bytes(symbols)
    return b'\xff\xc4' + struct.pack('>H', len(body) + 2) + body


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)


def jpeg(width, height, block_color):
    """block_color(bx, by) -> (r, g, b) of the 8 x 8 block at column bx, row by."""
    dc, ac = canonical(DC_LENGTHS), canonical(AC_LENGTHS)
    bits, previous = Bits(), [0, 0, 0]
    for by in range((height + 7) // 8):
        for bx in range((width + 7) // 8):
            r, g, b = block_color(bx, by)
            ycc = (0.299 * r + 0.587 * g + 0.114 * b,
                   128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
                   128 + 0.5 * r - 0.418688 * g - 0.081312 * b)
            for c, value in enumerate(ycc):
                # A flat block's DC is 8 * (value - 128); the table divides by 8.
                level = max(-128, min(127, round(value) - 128))
                diff, previous[c] = level - previous[c], level
                size = abs(diff).bit_length()
                bits.put(*dc[size])
                if size:
                    bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)
                bits.put(*ac[0x00])
    segments = [
        b'\xff\xd8',
        b'\xff\xe0' + struct.pack('>H5sBBBHHBB', 16, b'JFIF\0', 1, 1, 0, 1, 1, 0, 0),
        b'\xff\xdb' + struct.pack('>HB', 67, 0) + bytes([8] + [16] * 63),
        b'\xff\xc0' + struct.pack('>HBHHB', 17, 8, height, width, 3)
        + b''.join(struct.pack('>BBB', c, 0x11, 0) for c in (1, 2, 3)),
        huffman_segment(0, DC_LENGTHS, DC_SYMBOLS),
        huffman_segment(1, AC_LENGTHS, AC_SYMBOLS),
        b'\xff\xda' + struct.pack('>HB', 12, 3) + b''.join(struct.pack('>BB', c, 0) for c in (1, 2, 3))
        + bytes([0, 63, 0]),
        bits.flush(),
        b'\xff\xd9',
    ]
    return b''.join(segments)


def design(index):
    """The block colour function of picture index (0-9): bands that wave
    across a vertical gradient, each picture in its own hue."""
    hue = index / COUNT
    columns, rows = WIDTH // 8, HEIGHT // 8
    waves, tilt = 1 + index % 3, (index % 4) * 0.15

    def color(bx, by):
        x, y = bx / columns, by / rows
        wave = math.sin(2 * math.pi * (waves * x + tilt * y)) * 0.08
        band = math.floor((y + wave) * 6) / 6
        light = 0.25 + 0.45 * band
        r, g, b = colorsys.hls_to_rgb(hue, light, 0.55)
        return round(r * 255), round(g * 255), round(b * 255)
    return color


def main(argv):
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for index in range(COUNT):
        path = os.path.join(folder, '%02d.jpg' % (index + 1))
        with open(path + '.tmp', 'wb') as f:
            f.write(jpeg(WIDTH, HEIGHT, design(index)))
        os.replace(path + '.tmp', path)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
