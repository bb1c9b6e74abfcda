"""Page and button icons: 32 x 32 (or smaller) with premultiplied alpha,
composed onto button faces with AlphaBlend."""
import math

from skin_controls import BLUE, BLUE_DARK, EDGE, WHITE
from skinpaint import Canvas, capsule, circle, ellipse, mix, polygon, ring, rrect, union, vgrad


def _grow(shape, k):
    d = lambda x, y: shape(x, y) - k
    b = shape.box
    d.box = (b[0] - k, b[1] - k, b[2] + k, b[3] + k)
    return d


def _body(c, shape, top, bottom, line):
    c.fill(_grow(shape, 1), line)
    c.fill(shape, vgrad(shape.box[1], shape.box[3], top, bottom))


def globe(n=32):
    c = Canvas(n, n)
    s = n / 32
    g = circle(16 * s, 16 * s, 13 * s)
    _body(c, g, (150, 196, 250), (40, 96, 200), (30, 70, 150))
    for rx in (5.5, 11):
        c.fill(ring(ellipse(16 * s, 16 * s, rx * s, 13 * s), 1.1 * s), WHITE, 0.75)
    for y in (9.5, 16, 22.5):
        half = math.sqrt(max(13 ** 2 - (y - 16) ** 2, 0))
        c.fill(capsule((16 - half + 1) * s, y * s, (16 + half - 1) * s, y * s, 0.55 * s), WHITE, 0.75)
    c.fill(ellipse(11 * s, 9 * s, 6 * s, 3.5 * s), WHITE, 0.25)
    return c


def envelope(n=32, accent=None):
    c = Canvas(n, n)
    s = n / 32
    body = rrect(3 * s, 8 * s, 29 * s, 25 * s, 2 * s)
    _body(c, body, WHITE, (214, 220, 232), (110, 116, 130))
    c.fill(capsule(4.5 * s, 9.5 * s, 16 * s, 18 * s, 0.9 * s), (110, 116, 130))
    c.fill(capsule(27.5 * s, 9.5 * s, 16 * s, 18 * s, 0.9 * s), (110, 116, 130))
    if accent:
        c.fill(circle(25 * s, 24 * s, 6 * s), (30, 70, 150))
        c.fill(circle(25 * s, 24 * s, 5 * s), vgrad(19 * s, 29 * s, mix(accent, WHITE, 0.4), accent))
        c.fill(polygon([(22 * s, 22 * s), (28 * s, 22 * s), (25 * s, 27 * s)]), WHITE)
    return c


def folder_sync(n=32):
    c = Canvas(n, n)
    s = n / 32
    c.fill(rrect(3 * s, 6 * s, 14 * s, 12 * s, 2 * s), (200, 146, 30))
    _body(c, rrect(3 * s, 9 * s, 29 * s, 27 * s, 2.5 * s), (255, 226, 130), (240, 188, 60), (180, 126, 20))
    for a, b in (((10, 18), (22, 18)), ((22, 22), (10, 22))):
        c.fill(capsule(a[0] * s, a[1] * s, b[0] * s, b[1] * s, 1.1 * s), BLUE_DARK)
    c.fill(polygon([(21 * s, 15 * s), (25 * s, 18 * s), (21 * s, 21 * s)]), BLUE_DARK)
    c.fill(polygon([(11 * s, 19 * s), (7 * s, 22 * s), (11 * s, 25 * s)]), BLUE_DARK)
    return c


def shield(n=32):
    c = Canvas(n, n)
    s = n / 32
    pts = [(16, 3), (27, 7), (26, 17), (16, 29), (6, 17), (5, 7)]
    sh = polygon([(x * s, y * s) for x, y in pts])
    _body(c, sh, (150, 196, 250), (40, 96, 200), (30, 70, 150))
    c.fill(capsule(11 * s, 16 * s, 14.5 * s, 19.5 * s, 1.4 * s), WHITE)
    c.fill(capsule(14.5 * s, 19.5 * s, 21 * s, 11 * s, 1.4 * s), WHITE)
    return c


def gear(n=32):
    c = Canvas(n, n)
    s = n / 32
    teeth = [rrect(14 * s, 2 * s, 18 * s, 30 * s, 1.2 * s)]
    for k in range(1, 4):
        a = math.radians(45 * k)
        pts = []
        for dx, dy in ((-2, -14), (2, -14), (2, 14), (-2, 14)):
            pts.append((16 * s + (dx * math.cos(a) - dy * math.sin(a)) * s,
                        16 * s + (dx * math.sin(a) + dy * math.cos(a)) * s))
        teeth.append(polygon(pts))
    wheel = union(circle(16 * s, 16 * s, 10.5 * s), *teeth)
    _body(c, wheel, (214, 218, 228), (130, 136, 150), (80, 84, 96))
    c.fill(circle(16 * s, 16 * s, 5 * s), (80, 84, 96))
    c.fill(circle(16 * s, 16 * s, 4 * s), WHITE)
    return c


def tag(n=32):
    c = Canvas(n, n)
    s = n / 32
    t = polygon([(4 * s, 12 * s), (12 * s, 4 * s), (28 * s, 4 * s), (28 * s, 20 * s), (20 * s, 28 * s), (4 * s, 28 * s)])
    _body(c, t, (255, 214, 120), (236, 150, 40), (160, 96, 20))
    c.fill(circle(22 * s, 10 * s, 2.6 * s), (160, 96, 20))
    c.fill(circle(22 * s, 10 * s, 1.6 * s), WHITE)
    c.fill(capsule(8 * s, 20 * s, 16 * s, 20 * s, 1 * s), WHITE, 0.8)
    return c


def about(n=32):
    c = Canvas(n, n)
    s = n / 32
    _body(c, circle(16 * s, 16 * s, 13 * s), (150, 196, 250), (40, 96, 200), (30, 70, 150))
    c.fill(circle(16 * s, 9.5 * s, 2.2 * s), WHITE)
    c.fill(capsule(16 * s, 14.5 * s, 16 * s, 23 * s, 2.0 * s), WHITE)
    return c


def lock_screen(n=32):
    c = Canvas(n, n)
    s = n / 32
    _body(c, rrect(3 * s, 4 * s, 29 * s, 22 * s, 2 * s), (120, 124, 136), (70, 74, 86), (50, 52, 60))
    c.fill(rrect(5 * s, 6 * s, 27 * s, 20 * s, 1 * s), vgrad(6 * s, 20 * s, (150, 190, 250), (50, 96, 196)))
    c.fill(rrect(11 * s, 22 * s, 21 * s, 27 * s), (110, 114, 126))
    c.fill(rrect(8 * s, 26 * s, 24 * s, 29 * s, 1.5 * s), (96, 98, 108))
    c.fill(ring(rrect(12.5 * s, 8 * s, 19.5 * s, 17 * s, 3.5 * s), 1.6 * s), WHITE)
    c.fill(rrect(11 * s, 12.5 * s, 21 * s, 19 * s, 1.2 * s), vgrad(12 * s, 19 * s, (255, 214, 100), (226, 160, 30)))
    return c


def folder(n):
    c = Canvas(n, n)
    s = n / 24
    c.fill(rrect(2 * s, 4 * s, 11 * s, 9 * s, 1.5 * s), (214, 160, 40))
    c.fill(rrect(2 * s, 6 * s, 22 * s, 20 * s, 2 * s), (200, 146, 30))
    c.fill(rrect(3 * s, 8 * s, 21 * s, 19 * s, 1.5 * s), vgrad(8 * s, 19 * s, (255, 226, 130), (240, 188, 60)))
    return c


def padlock(n):
    c = Canvas(n, n)
    s = n / 24
    c.fill(ring(rrect(6 * s, 2 * s, 18 * s, 16 * s, 6 * s), 2.2 * s), (110, 112, 120))
    c.fill(rrect(4 * s, 10 * s, 20 * s, 22 * s, 2.5 * s), (150, 104, 20))
    c.fill(rrect(5 * s, 11 * s, 19 * s, 21 * s, 2 * s), vgrad(10 * s, 22 * s, (255, 214, 100), (226, 160, 30)))
    c.fill(capsule(12 * s, 14.5 * s, 12 * s, 17.5 * s, 1.3 * s), (110, 70, 10))
    return c


def document(n):
    c = Canvas(n, n)
    s = n / 24
    page = polygon([(5 * s, 2 * s), (15 * s, 2 * s), (19 * s, 6 * s), (19 * s, 22 * s), (5 * s, 22 * s)])
    c.fill(page, EDGE)
    c.fill(_grow(page, -1), vgrad(2 * s, 22 * s, WHITE, (226, 230, 240)))
    for k in range(4):
        c.fill(rrect(8 * s, (9 + k * 3) * s, 16 * s, (10 + k * 3) * s), BLUE, 0.8)
    return c


def sync(n):
    """Two arrows chasing each other round a circle."""
    c = Canvas(n, n)
    m, r = n / 2, n * 0.32
    for start in (200, 20):
        arc = [(m + r * math.cos(math.radians(a)), m + r * math.sin(math.radians(a)))
               for a in range(start, start + 111, 10)]
        for p, q in zip(arc, arc[1:]):
            c.fill(capsule(p[0], p[1], q[0], q[1], n * 0.075), BLUE_DARK)
        ex, ey = arc[-1]
        a = math.radians(start + 110)
        tx, ty = -math.sin(a), math.cos(a)
        head = n * 0.22
        c.fill(polygon([(ex + math.cos(a) * head, ey + math.sin(a) * head),
                        (ex - math.cos(a) * head, ey - math.sin(a) * head),
                        (ex + tx * head * 1.2, ey + ty * head * 1.2)]), BLUE_DARK)
    return c


def _person(c, s, x, y, colour):
    c.fill(circle(x * s, (y - 5) * s, 3.2 * s), colour)
    c.fill(rrect((x - 5.5) * s, (y - 1) * s, (x + 5.5) * s, (y + 6) * s, 2.5 * s), colour)


def mail_icon(kind, n):
    """Pictures of the Outlook Express identity trees and backup lists,
    drawn on a 24-unit grid."""
    s = n / 24
    if kind == 'backup':
        c = folder(n)
        c.fill(circle(17 * s, 17 * s, 5.5 * s), BLUE_DARK)
        c.fill(polygon([(14 * s, 16 * s), (20 * s, 16 * s), (17 * s, 20 * s)]), WHITE)
        return c
    if kind == 'messages':
        return envelope(n)
    if kind == 'addressbook':
        c = Canvas(n, n)
        c.fill(rrect(4 * s, 2 * s, 20 * s, 22 * s, 2 * s), (150, 60, 40))
        c.fill(rrect(6 * s, 3 * s, 19 * s, 21 * s, 1.5 * s), (250, 236, 210))
        _person(c, s, 12.5, 12, (150, 60, 40))
        return c
    if kind in ('identity', 'contact', 'identities'):
        c = Canvas(n, n)
        if kind == 'identities':
            _person(c, s, 8, 11, (120, 140, 190))
        _person(c, s, 14 if kind == 'identities' else 12, 14, BLUE_DARK if kind != 'contact' else (40, 140, 80))
        return c
    if kind == 'settings':
        return gear(n)
    if kind == 'accounts':
        return globe(n)
    if kind == 'blocked':
        c = envelope(n)
        c.fill(ring(circle(16 * s, 16 * s, 6 * s), 1.6 * s), (200, 30, 30))
        c.fill(capsule(12 * s, 20 * s, 20 * s, 12 * s, 0.9 * s), (200, 30, 30))
        return c
    if kind == 'signatures':
        c = document(n)
        c.fill(capsule(6 * s, 19 * s, 12 * s, 15 * s, 0.8 * s), (40, 40, 120))
        c.fill(capsule(12 * s, 15 * s, 18 * s, 19 * s, 0.8 * s), (40, 40, 120))
        return c
    if kind == 'rules':
        c = document(n)
        c.fill(polygon([(13 * s, 13 * s), (22 * s, 13 * s), (17.5 * s, 19 * s)]), (220, 140, 30))
        c.fill(rrect(16.5 * s, 18 * s, 18.5 * s, 23 * s), (220, 140, 30))
        return c
    raise ValueError(kind)


def hard_disk(n=32):
    """The Hard Disk view button's icon: a drive with its platter."""
    c = Canvas(n, n)
    s = n / 32
    _body(c, rrect(3 * s, 8 * s, 29 * s, 25 * s, 3 * s), (236, 238, 244), (168, 172, 184), (100, 104, 116))
    c.fill(ring(circle(12 * s, 16.5 * s, 5.5 * s), 1.2 * s), (110, 114, 126))
    c.fill(circle(12 * s, 16.5 * s, 1.4 * s), (110, 114, 126))
    c.fill(capsule(20 * s, 21 * s, 26 * s, 21 * s, 1 * s), (90, 92, 100))
    c.fill(circle(25 * s, 12 * s, 1.4 * s), (120, 230, 140))
    return c


def usb_device(n=32):
    """The USB Device view button's icon: a flash drive lying on its side."""
    c = Canvas(n, n)
    s = n / 32
    c.fill(rrect(21 * s, 12 * s, 30 * s, 21 * s, 1.2 * s), vgrad(12 * s, 21 * s, (236, 236, 240), (176, 178, 186)))
    c.fill(ring(rrect(21 * s, 12 * s, 30 * s, 21 * s, 1.2 * s), 0.9 * s), (120, 122, 130))
    for y in (14.5, 17.5):
        c.fill(rrect(24 * s, y * s, 27 * s, (y + 1.5) * s), (90, 92, 100))
    _body(c, rrect(2 * s, 9 * s, 22 * s, 24 * s, 4 * s), (150, 196, 250), (40, 96, 200), (30, 70, 150))
    c.fill(circle(6 * s, 16.5 * s, 1.6 * s), (120, 230, 140))
    return c
