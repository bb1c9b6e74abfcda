"""A small anti-aliased raster canvas and writers for BMP, ICO and CUR files.

Shapes are given as signed distance functions (negative inside); a pixel's
coverage is clamp(0.5 - distance), which gives one-pixel soft edges. The
canvas keeps premultiplied RGBA floats so that transparent images (icons,
cursors, key-coloured strips) composite correctly.
"""
import math
import struct


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def vgrad(y0, y1, top, bottom):
    """Colour function: vertical gradient from top (at y0) to bottom (at y1)."""
    span = max(y1 - y0, 1e-6)
    return lambda x, y: mix(top, bottom, clamp((y - y0) / span))


def hgrad(x0, x1, left, right):
    span = max(x1 - x0, 1e-6)
    return lambda x, y: mix(left, right, clamp((x - x0) / span))


# --- signed distance functions -------------------------------------------

def rrect(x0, y0, x1, y1, r=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
    r = min(r, hx, hy)

    def d(x, y):
        qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    d.box = (x0, y0, x1, y1)
    # Pixel centres this deep inside are fully covered (distance <= -0.5):
    # the horizontal and the vertical band of the shape without its corners.
    m = max(r, 0.5)
    d.solid = lambda x, y: ((abs(y - cy) <= hy - m and abs(x - cx) <= hx - 0.5)
                            or (abs(x - cx) <= hx - m and abs(y - cy) <= hy - 0.5))
    return d


def circle(cx, cy, r):
    d = lambda x, y: math.hypot(x - cx, y - cy) - r
    d.box = (cx - r, cy - r, cx + r, cy + r)
    return d


def ellipse(cx, cy, rx, ry):
    m = min(rx, ry)
    d = lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * m
    d.box = (cx - rx, cy - ry, cx + rx, cy + ry)
    return d


def capsule(ax, ay, bx, by, r):
    vx, vy = bx - ax, by - ay
    ll = vx * vx + vy * vy or 1e-9

    def d(x, y):
        t = clamp(((x - ax) * vx + (y - ay) * vy) / ll)
        return math.hypot(x - ax - vx * t, y - ay - vy * t) - r
    d.box = (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r)
    return d


def polygon(pts):
    n = len(pts)

    def d(x, y):
        best, inside = 1e9, False
        for i in range(n):
            (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
            vx, vy = bx - ax, by - ay
            t = clamp(((x - ax) * vx + (y - ay) * vy) / ((vx * vx + vy * vy) or 1e-9))
            best = min(best, math.hypot(x - ax - vx * t, y - ay - vy * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * vx / (by - ay):
                inside = not inside
        return -best if inside else best
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    d.box = (min(xs), min(ys), max(xs), max(ys))
    return d


def ring(shape, width):
    """The outline of a shape, width pixels wide, lying inside it."""
    d = lambda x, y: abs(shape(x, y) + width / 2) - width / 2
    d.box = shape.box
    return d


def cut(shape, minus):
    d = lambda x, y: max(shape(x, y), -minus(x, y))
    d.box = shape.box
    return d


def union(*shapes):
    d = lambda x, y: min(s(x, y) for s in shapes)
    d.box = (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes),
             max(s.box[2] for s in shapes), max(s.box[3] for s in shapes))
    return d


def moved(shape, dx, dy):
    d = lambda x, y: shape(x - dx, y - dy)
    b = shape.box
    d.box = (b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy)
    return d


class Canvas:
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]
        if fill is not None:
            self.rect(0, 0, w, h, fill)

    def blend(self, x, y, color, c):
        if c <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        k = 1 - c
        p[0], p[1], p[2] = color[0] * c + p[0] * k, color[1] * c + p[1] * k, color[2] * c + p[2] * k
        p[3] = c + p[3] * k

    def fill(self, shape, color, alpha=1.0, aa=True):
        """Paints shape with color (an RGB tuple or a function of x, y)."""
        x0, y0, x1, y1 = shape.box
        fn = color if callable(color) else None
        solid = getattr(shape, 'solid', None)
        for y in range(max(int(y0) - 1, 0), min(int(math.ceil(y1)) + 1, self.h)):
            for x in range(max(int(x0) - 1, 0), min(int(math.ceil(x1)) + 1, self.w)):
                if solid is not None and solid(x + 0.5, y + 0.5):
                    self.blend(x, y, fn(x + 0.5, y + 0.5) if fn else color, alpha)
                    continue
                dist = shape(x + 0.5, y + 0.5)
                c = clamp(0.5 - dist) if aa else (1.0 if dist < 0 else 0.0)
                if c > 0:
                    self.blend(x, y, fn(x + 0.5, y + 0.5) if fn else color, c * alpha)

    def rect(self, x0, y0, x1, y1, color):
        """Opaque fill of whole pixels [x0, x1) x [y0, y1)."""
        fn = color if callable(color) else None
        for y in range(max(int(y0), 0), min(int(y1), self.h)):
            base = y * self.w
            for x in range(max(int(x0), 0), min(int(x1), self.w)):
                c = fn(x + 0.5, y + 0.5) if fn else color
                self.px[base + x] = [c[0], c[1], c[2], 1.0]

    def put(self, x, y, color):
        self.px[y * self.w + x] = [color[0], color[1], color[2], 1.0]

    def get(self, x, y):
        return self.px[y * self.w + x]

    def paste(self, other, dx, dy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                if 0 <= x + dx < self.w and 0 <= y + dy < self.h:
                    self.px[(y + dy) * self.w + x + dx] = list(p)

    def keyed(self, background, key):
        """Opaque copy: covered pixels over background, untouched ones key."""
        out = Canvas(self.w, self.h)
        for i, p in enumerate(self.px):
            if p[3] < 0.5 / 255:
                out.px[i] = [key[0], key[1], key[2], 1.0]
            else:
                k = 1 - p[3]
                out.px[i] = [p[0] + background[0] * k, p[1] + background[1] * k,
                             p[2] + background[2] * k, 1.0]
        return out

    def rows(self, alpha):
        """Bottom-up rows of BGR (or premultiplied BGRA) bytes."""
        out = []
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for x in range(self.w):
                p = self.px[y * self.w + x]
                b = [int(round(clamp(v / 255.0) * 255)) for v in (p[2], p[1], p[0])]
                if alpha:
                    row += bytes(b + [int(round(clamp(p[3]) * 255))])
                else:
                    row += bytes(b)
            row += b'\0' * ((4 - len(row) % 4) % 4)
            out.append(bytes(row))
        return out


def dib(canvas, alpha, height_factor=1):
    bits = 32 if alpha else 24
    data = b''.join(canvas.rows(alpha))
    header = struct.pack('<IiiHHIIiiII', 40, canvas.w, canvas.h * height_factor, 1, bits,
                         0, len(data), 2835, 2835, 0, 0)
    return header, data


def bmp_bytes(canvas, alpha=False):
    header, data = dib(canvas, alpha)
    return struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(data), 0, 0,
                       14 + len(header)) + header + data


def _and_mask(canvas):
    stride = ((canvas.w + 31) // 32) * 4
    out = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(canvas.w):
            if canvas.px[y * canvas.w + x][3] < 0.5:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def icon_bytes(canvases, hotspots=None):
    """An ICO file (hotspots None) or a CUR file of 32-bit images."""
    kind = 1 if hotspots is None else 2
    images = []
    for c in canvases:
        header, data = dib(c, True, 2)
        images.append(header + data + _and_mask(c))
    out = struct.pack('<HHH', 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for i, (c, img) in enumerate(zip(canvases, images)):
        a, b = (1, 32) if hotspots is None else hotspots[i]
        out += struct.pack('<BBBBHHII', c.w % 256, c.h % 256, 0, 0, a, b, len(img), offset)
        offset += len(img)
    return out + b''.join(images)
