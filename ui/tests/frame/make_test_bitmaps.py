"""Draws the bitmaps that the frame tests and the gallery give to the
controls whose pictures the pages choose (drop button, progress parts,
slider overlay): make_test_bitmaps.py OUTDIR"""
import pathlib
import struct
import sys


def write_bmp(path, width, height, pixel):
    """24-bit bottom-up BMP; pixel(x, y) -> (r, g, b) with y from the top."""
    stride = (width * 3 + 3) // 4 * 4
    rows = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        rows += row + bytes(stride - len(row))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(rows), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    path.write_bytes(header + info + rows)


def drop_button(x, y):
    # three 16 x 16 images: normal, mouse over, dropped; a dark arrow on each
    base = [(200, 204, 214), (166, 202, 240), (120, 150, 200)][x // 16]
    cx, arrow_top = x % 16 - 8, 6
    if arrow_top <= y < arrow_top + 4 and abs(cx) <= 3 - (y - arrow_top):
        return (40, 40, 60)
    return base


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    write_bmp(out / 'frame_drop_button.bmp', 48, 16, drop_button)
    write_bmp(out / 'frame_progress_empty.bmp', 8, 12, lambda x, y: (236, 238, 242))
    write_bmp(out / 'frame_progress_filled.bmp', 8, 12, lambda x, y: (70, 140, 60) if x < 6 else (50, 110, 40))
    write_bmp(out / 'frame_slider_overlay.bmp', 10, 20, lambda x, y: (200, 60, 40))


if __name__ == '__main__':
    main()
