"""Writes "StuffBak label.gif", the label picture the StuffBak page shows
behind the owner's number: the label of skin_pictures drawn at the size of
the page's label table (400 x 126) and stored as a GIF 89a with Python's
standard library only.

    python3 make_label_gif.py OUT.gif
"""
import struct
import sys

from skin_pictures import service_label

LEVELS = (6, 7, 6)   # a fixed 252-colour palette


def palette():
    colours = []
    for r in range(LEVELS[0]):
        for g in range(LEVELS[1]):
            for b in range(LEVELS[2]):
                colours.append(tuple(round(v * 255 / (n - 1)) for v, n in zip((r, g, b), LEVELS)))
    return colours + [(0, 0, 0)] * (256 - len(colours))


def index_of(rgb):
    r, g, b = (min(n - 1, round(v / 255 * (n - 1))) for v, n in zip(rgb, LEVELS))
    return (r * LEVELS[1] + g) * LEVELS[2] + b


def lzw(indices):
    """LZW codes of 9 bits: a clear code before every 250 literals keeps
    the decoder's table below 512 entries, so the width never grows."""
    clear, end = 256, 257
    codes = []
    for i, value in enumerate(indices):
        if i % 250 == 0:
            codes.append(clear)
        codes.append(value)
    codes.append(end)
    out, bits, nbits = bytearray(), 0, 0
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(canvas):
    w, h = canvas.w, canvas.h
    pixels = []
    for p in canvas.px:
        alpha = p[3]
        rgb = tuple(int(round(c + 255 * (1 - alpha))) if alpha < 1 else int(round(c)) for c in p[:3])
        pixels.append(index_of(tuple(max(0, min(255, v)) for v in rgb)))
    data = lzw(pixels)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0))
    for colour in palette():
        out += bytes(colour)
    out += b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + bytes([8])
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    out += b"\x00;"
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(gif(service_label(400, 126)))
