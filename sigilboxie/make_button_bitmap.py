"""Draws bitmap 205 of the form filler, the image of its "Save Password"
button: a key over a magenta (0xFF00FF) background, which the toolbar's
image list takes as transparent; 16 x 16, 24 bits.

    python3 make_button_bitmap.py OUT.bmp
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "resources" / "skin"))

from skinpaint import Canvas, bmp_bytes, capsule, circle, cut, union  # noqa: E402

MAGENTA = (255, 0, 255)
GOLD = (214, 160, 38)
EDGE = (120, 84, 12)


def key():
    canvas = Canvas(16, 16)
    bow = cut(circle(5.0, 5.5, 4.2), circle(4.3, 4.8, 1.4))
    shaft = capsule(7.5, 8.0, 13.5, 14.0, 1.3)
    bit = capsule(11.0, 13.6, 13.2, 11.4, 1.1)
    shape = union(bow, shaft, bit)
    canvas.fill(shape, EDGE, aa=False)
    inner = union(cut(circle(5.0, 5.5, 3.2), circle(4.3, 4.8, 2.2)), capsule(7.9, 8.4, 13.1, 13.6, 0.5))
    canvas.fill(inner, GOLD, aa=False)
    return canvas.keyed(MAGENTA, MAGENTA)


if __name__ == "__main__":
    pathlib.Path(sys.argv[1]).write_bytes(bmp_bytes(key()))
