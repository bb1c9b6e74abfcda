"""Pictures of the skin: message-box signs, banner, splash, hand and
fingerprint pictures, icons drawn with per-pixel alpha, and cursors."""
import math

from skin_controls import BACK, BLUE, BLUE_DARK, CAPTION, EDGE, LIGHT, SELECT, TEXT, WHITE
from skinpaint import (Canvas, capsule, circle, clamp, ellipse, mix, moved, polygon,
                       ring, rrect, union, vgrad)

FINGER_COLOURS = [(0, 0, 0), (128, 128, 128), (128, 0, 0), (128, 128, 0), (0, 128, 0),
                  (0, 128, 128), (0, 0, 128), (128, 0, 128), (255, 0, 0), (255, 255, 0)]
OUTLINE = (119, 119, 121)


def grow(shape, k):
    d = lambda x, y: shape(x, y) - k
    b = shape.box
    d.box = (b[0] - k, b[1] - k, b[2] + k, b[3] + k)
    return d


def sign(kind):
    """33 x 33 message-box sign: 'warning', 'error' or 'information'."""
    c = Canvas(33, 33, BACK)
    if kind == 'warning':
        tri = grow(polygon([(16.5, 4), (30, 28), (3, 28)]), 2)
        c.fill(moved(tri, 0.6, 1.2), (150, 150, 158), 0.5)
        c.fill(tri, (170, 112, 10))
        c.fill(grow(polygon([(16.5, 5.6), (28.6, 27.1), (4.4, 27.1)]), 1),
               vgrad(4, 29, (255, 214, 90), (240, 156, 20)))
        c.fill(capsule(16.5, 12, 16.5, 19.5, 1.6), TEXT)
        c.fill(circle(16.5, 24.2, 1.8), TEXT)
        return c
    base = (214, 52, 44) if kind == 'error' else (58, 110, 214)
    c.fill(circle(17.1, 17.7, 15), (150, 150, 158), 0.5)
    c.fill(circle(16.5, 16.5, 15), mix(base, (0, 0, 0), 0.3))
    c.fill(circle(16.5, 16.5, 14), vgrad(2, 31, mix(base, WHITE, 0.45), base))
    c.fill(ellipse(16.5, 9, 9, 5), WHITE, 0.18)
    if kind == 'error':
        c.fill(capsule(11, 11, 22, 22, 2.1), WHITE)
        c.fill(capsule(22, 11, 11, 22, 2.1), WHITE)
    else:
        c.fill(circle(16.5, 9.5, 2.2), WHITE)
        c.fill(capsule(16.5, 14.5, 16.5, 24, 2.0), WHITE)
        c.fill(rrect(12.5, 23.5, 20.5, 25.8, 1), WHITE)
    return c


def usb_stick(c, x, y, w, h, body=BLUE, angle_up=True):
    """A flash drive standing upright, connector on top, in the box x, y, w, h."""
    cw = w * 0.56
    conn = rrect(x + (w - cw) / 2, y, x + (w + cw) / 2, y + h * 0.3, 1.5)
    c.fill(conn, vgrad(y, y + h * 0.3, (236, 236, 240), (176, 178, 186)))
    c.fill(ring(conn, 1), (120, 122, 130))
    for k in (0.33, 0.6):
        c.fill(rrect(x + w / 2 - cw * 0.3, y + h * 0.08, x + w / 2 - cw * 0.3 + cw * 0.22,
                     y + h * 0.17), (90, 92, 100))
        c.fill(rrect(x + w / 2 + cw * 0.08, y + h * 0.08, x + w / 2 + cw * 0.3,
                     y + h * 0.17), (90, 92, 100))
        break
    bodyr = rrect(x, y + h * 0.27, x + w, y + h, w * 0.22)
    c.fill(bodyr, mix(body, (0, 0, 0), 0.3))
    c.fill(grow(bodyr, -1), vgrad(y + h * 0.27, y + h, mix(body, WHITE, 0.35), body))
    c.fill(rrect(x + w * 0.2, y + h * 0.33, x + w * 0.38, y + h * 0.95, w * 0.09), WHITE, 0.25)
    c.fill(circle(x + w / 2, y + h * 0.82, w * 0.09), (120, 230, 140))


def monitor(c, x, y, w, h):
    sh = h * 0.72
    c.fill(rrect(x, y, x + w, y + sh, 4), (88, 92, 104))
    c.fill(rrect(x + 1, y + 1, x + w - 1, y + sh - 1, 3), vgrad(y, y + sh, (120, 124, 136), (70, 74, 86)))
    c.fill(rrect(x + 5, y + 5, x + w - 5, y + sh - 6, 1), vgrad(y + 5, y + sh - 6, (150, 190, 250), (50, 96, 196)))
    c.fill(polygon([(x + 5, y + 5), (x + w * 0.62, y + 5), (x + w * 0.3, y + sh - 6), (x + 5, y + sh - 6)]),
           WHITE, 0.12)
    c.fill(polygon([(x + w * 0.42, y + sh), (x + w * 0.58, y + sh), (x + w * 0.62, y + h - 3),
                    (x + w * 0.38, y + h - 3)]), (110, 114, 126))
    c.fill(rrect(x + w * 0.24, y + h - 4, x + w * 0.76, y + h, 2), vgrad(y + h - 4, y + h, (150, 152, 160), (96, 98, 108)))


def banner():
    """119 x 73: a computer and a USB flash drive."""
    c = Canvas(119, 73, BACK)
    c.fill(ellipse(52, 69, 46, 3.5), (180, 182, 190), 0.7)
    monitor(c, 6, 6, 74, 64)
    for i, xx in enumerate((86, 90.5, 95)):
        c.fill(circle(xx, 34, 1.3), BLUE_DARK, 0.5 + 0.2 * i)
    usb_stick(c, 100, 16, 14, 50)
    return c


def split_device():
    """168 x 67: a flash drive lying on its side, its store cut into an open
    public part (left) and a locked private part (right)."""
    c = Canvas(168, 67, BACK)
    c.fill(ellipse(84, 62, 70, 3.5), (180, 182, 190), 0.7)
    c.fill(rrect(4, 22, 22, 44, 2), vgrad(22, 44, (236, 236, 240), (176, 178, 186)))
    body = rrect(20, 10, 160, 56, 12)
    c.fill(body, mix(BLUE, (0, 0, 0), 0.3))
    c.fill(rrect(22, 12, 89, 54, 10), vgrad(12, 54, mix(BLUE, WHITE, 0.45), BLUE))
    c.fill(rrect(91, 12, 158, 54, 10), vgrad(12, 54, (120, 120, 128), (70, 72, 80)))
    c.fill(rrect(117, 31, 133, 45, 2), (236, 200, 80))
    c.fill(ring(ellipse(125, 31, 5.5, 6.5), 2), (236, 200, 80))
    c.fill(circle(125, 37, 1.8), (90, 70, 20))
    return c


def device_settings():
    """189 x 65: the picture under the device information of the device
    configuration dialog: a flash drive beside a closed padlock."""
    c = Canvas(189, 65, BACK)
    c.fill(ellipse(94, 60, 80, 3.5), (180, 182, 190), 0.7)
    c.fill(rrect(14, 22, 32, 42, 2), vgrad(22, 42, (236, 236, 240), (176, 178, 186)))
    c.fill(rrect(30, 10, 128, 54, 12), mix(BLUE, (0, 0, 0), 0.3))
    c.fill(rrect(32, 12, 126, 52, 10), vgrad(12, 52, mix(BLUE, WHITE, 0.45), BLUE))
    c.fill(rrect(112, 28, 120, 36, 2), WHITE, 0.8)
    c.fill(ring(ellipse(156, 25, 11, 12), 3.5), (150, 152, 160))
    c.fill(rrect(140, 26, 172, 54, 4), vgrad(26, 54, (250, 214, 96), (214, 160, 40)))
    c.fill(circle(156, 37, 3.2), (90, 70, 20))
    c.fill(rrect(154.6, 37, 157.4, 47, 1), (90, 70, 20))
    return c


def stroke_word(c, word, x, y, w, h, r, color):
    for ch in word:
        segs = {
            'Z': [(0, 0, 1, 0), (1, 0, 0, 1), (0, 1, 1, 1)],
            'E': [(0, 0, 0, 1), (0, 0, 1, 0), (0, .5, .8, .5), (0, 1, 1, 1)],
            'N': [(0, 1, 0, 0), (0, 0, 1, 1), (1, 1, 1, 0)],
            'T': [(0, 0, 1, 0), (.5, 0, .5, 1)],
            'A': [(0, 1, .5, 0), (.5, 0, 1, 1), (.22, .64, .78, .64)],
            'V': [(0, 0, .5, 1), (.5, 1, 1, 0)],
        }.get(ch)
        if segs:
            for ax, ay, bx, by in segs:
                c.fill(capsule(x + ax * w, y + ay * h, x + bx * w, y + by * h, r), color)
        else:
            c.fill(ring(ellipse(x + w / 2 + 1, y + h / 2, w / 2 + r + 1, h / 2 + r), 2 * r), color)
        x += w + r * 2 + 7


def splash():
    """427 x 224: the start-up picture."""
    c = Canvas(427, 224, vgrad(0, 224, (96, 136, 206), (40, 62, 104)))
    c.fill(circle(340, -60, 190), WHITE, 0.07)
    c.fill(circle(60, 300, 170), WHITE, 0.05)
    c.fill(ellipse(98, 196, 56, 8), (20, 30, 50), 0.35)
    usb_stick(c, 66, 36, 64, 160, body=(120, 160, 236))
    stroke_word(c, 'ZENTAVO', 168, 78, 23, 34, 3.1, WHITE)
    c.fill(rrect(170, 130, 398, 132), WHITE, 0.55)
    for i in range(6):
        c.fill(rrect(170 + i * 40, 142, 200 + i * 40, 146, 2), SELECT, 0.35 + 0.1 * i)
    c.fill(ring(rrect(0, 0, 427, 224), 1), (30, 44, 74))
    return c


def hand_fingers(W, H):
    """Finger capsules (bit order) and the two palms, scaled to W x H."""
    s = min(W / 248, H / 195)
    ox, oy = (W - 248 * s) / 2, (H - 195 * s) / 2
    left = [((42, 120), (36, 76), 6.5), ((55, 114), (52, 54), 7.2), ((69, 112), (70, 44), 7.5),
            ((82, 116), (88, 58), 7.2), ((86, 152), (112, 122), 8)]
    fingers = []
    for (a, b, r) in left:
        fingers.append(((ox + a[0] * s, oy + a[1] * s), (ox + b[0] * s, oy + b[1] * s), r * s))
    right = [((W - a[0], a[1]), (W - b[0], b[1]), r) for a, b, r in fingers]
    fingers += right[::-1]
    palms = [rrect(ox + x0 * s, oy + 110 * s, ox + x1 * s, oy + 176 * s, 18 * s)
             for x0, x1 in ((30, 94), (154, 218))]
    return fingers, palms


def hand_picture(W, H, look):
    """look: 'base', 'enrolled', 'highlight' or 'hitmap'."""
    fingers, palms = hand_fingers(W, H)
    if look == 'hitmap':
        c = Canvas(W, H, WHITE)
        for i, (a, b, r) in enumerate(fingers):
            c.fill(capsule(a[0], a[1], b[0], b[1], r + 1.5), FINGER_COLOURS[i], aa=False)
        for p in palms:
            c.fill(grow(p, 1.5), WHITE, aa=False)
        return c
    fill = {'base': (250, 250, 252), 'enrolled': (132, 200, 132), 'highlight': SELECT}[look]
    line = {'base': OUTLINE, 'enrolled': (64, 128, 64), 'highlight': BLUE_DARK}[look]
    c = Canvas(W, H, BACK)
    for p in palms:
        c.fill(moved(grow(p, 1), 1.5, 2), (190, 192, 200), 0.6)
    for a, b, r in fingers:
        c.fill(capsule(a[0], a[1], b[0], b[1], r + 1), line)
        c.fill(capsule(a[0], a[1], b[0], b[1], r), vgrad(b[1] - r, a[1], mix(fill, WHITE, 0.5), fill))
        vx, vy = b[0] - a[0], b[1] - a[1]
        ll = math.hypot(vx, vy)
        nx, ny = b[0] - vx / ll * r * 0.55, b[1] - vy / ll * r * 0.55
        c.fill(ellipse(nx, ny, r * 0.5, r * 0.5), WHITE, 0.45)
    for p in palms:
        c.fill(grow(p, 1), OUTLINE)
        c.fill(p, vgrad(p.box[1], p.box[3], (252, 252, 253), (232, 233, 238)))
    return c


def fingerprint(c, cx, cy, rx, ry, color, alpha=1.0, rings=9):
    mask = ellipse(cx, cy, rx, ry)
    for y in range(max(int(cy - ry) - 1, 0), min(int(cy + ry) + 2, c.h)):
        for x in range(max(int(cx - rx) - 1, 0), min(int(cx + rx) + 2, c.w)):
            px, py = x + 0.5, y + 0.5
            m = clamp(0.5 - mask(px, py))
            if m <= 0:
                continue
            dx, dy = (px - cx) / rx, (py - cy - ry * 0.15) / ry
            rr = math.hypot(dx * 1.1, dy) + 0.06 * math.sin(3 * math.atan2(dy, dx))
            ridge = clamp(0.5 + 1.6 * math.cos(rr * rings * 2 * math.pi))
            c.blend(x, y, color, m * ridge * alpha * clamp(1.4 - rr))


def sensor_picture():
    """183 x 200: a finger print above a swipe sensor."""
    c = Canvas(183, 200, BACK)
    card = rrect(6, 6, 177, 194, 10)
    c.fill(moved(card, 1.5, 2), (180, 182, 190), 0.7)
    c.fill(card, EDGE)
    c.fill(grow(card, -1), vgrad(6, 194, WHITE, (236, 238, 243)))
    fingerprint(c, 91.5, 82, 46, 58, BLUE_DARK, 0.9, 8)
    c.fill(rrect(36, 160, 147, 176, 6), vgrad(160, 176, (120, 124, 136), (60, 64, 76)))
    c.fill(rrect(46, 165, 137, 170, 2), (150, 200, 250), 0.8)
    c.fill(polygon([(152, 128), (164, 128), (158, 140)]), BLUE)
    c.fill(capsule(158, 40, 158, 130, 1.6), BLUE, 0.8)
    return c


def sample_frame():
    c = Canvas(68, 76, BACK)
    c.fill(rrect(0, 0, 68, 76, 7), BLUE_DARK)
    c.fill(rrect(2, 2, 66, 74, 5), (236, 240, 248))
    return c


def empty_sample():
    c = Canvas(57, 65, LIGHT)
    fingerprint(c, 28.5, 30, 20, 25, (200, 204, 214), 1.0, 6)
    return c


# --- per-pixel alpha icons and cursors -------------------------------------

def caption_icon(active):
    """19 x 20: the program's sign on the caption bar."""
    top, bottom, line = CAPTION[active]
    c = Canvas(19, 20, vgrad(0, 20, top, bottom))
    c.rect(0, 19, 19, 20, line)
    tile = ((120, 164, 240), (40, 80, 170)) if active else ((186, 188, 196), (120, 122, 130))
    c.fill(rrect(2.5, 2.5, 17.5, 17.5, 3.5), vgrad(2, 18, *tile))
    usb_stick(c, 7.5, 4, 5, 12, body=(250, 250, 252))
    return c


def app_icon(n):
    c = Canvas(n, n)
    s = n / 32
    c.fill(rrect(2 * s, 2 * s, 30 * s, 30 * s, 7 * s), vgrad(0, n, (120, 164, 240), (40, 80, 170)))
    usb_stick(c, 11 * s, 4 * s, 10 * s, 24 * s, body=(250, 250, 252))
    return c


def _outlined(c, shape, fill=WHITE):
    c.fill(grow(shape, 1.2), (0, 0, 0))
    c.fill(shape, fill)


def _hand_cursor(c):
    _outlined(c, union(capsule(11, 3, 11, 16, 2.3), rrect(8.5, 11, 22, 24, 4),
                       capsule(15, 11, 15, 14, 2.1), capsule(19, 12, 19, 15, 2.1),
                       capsule(8.7, 15, 5, 12, 2.2)))


def cursor(kind):
    """32 x 32 cursor and its hot spot."""
    c = Canvas(32, 32)
    if kind == 'blank':   # every pixel transparent: hides the pointer
        return c, (16, 16)
    if kind in ('split', 'split0'):
        for x in ((15.5,) if kind == 'split' else (13.5, 17.5)):
            _outlined(c, rrect(x - 1, 6, x + 1, 26))
        for d in (-1, 1):
            _outlined(c, polygon([(16 + d * 5, 12.5), (16 + d * 12, 16), (16 + d * 5, 19.5)]))
            _outlined(c, rrect(min(16 + d * 3, 16 + d * 6), 15, max(16 + d * 3, 16 + d * 6), 17))
        return c, (16, 16)
    if kind == 'no':
        c.fill(circle(16, 16, 12), (0, 0, 0))
        c.fill(ring(circle(16, 16, 11), 3.5), (214, 52, 44))
        c.fill(capsule(8.5, 8.5, 23.5, 23.5, 1.8), (214, 52, 44))
        return c, (16, 16)
    if kind == 'arrowplus':
        _outlined(c, polygon([(1, 1), (1, 18), (5, 14), (8, 21), (10.5, 20), (7.6, 13), (13, 13)]))
        box, hot = (15, 17, 27, 29), (1, 1)
    else:
        _hand_cursor(c)
        box, hot = (19, 18, 31, 30), (11, 1)
    bx0, by0, bx1, by1 = box
    c.fill(rrect(bx0 - 1, by0 - 1, bx1 + 1, by1 + 1, 2), (0, 0, 0))
    c.fill(rrect(bx0, by0, bx1, by1, 1.5), WHITE)
    mx, my = (bx0 + bx1) / 2, (by0 + by1) / 2
    if kind in ('handplus', 'arrowplus'):
        c.fill(rrect(mx - 4, my - 0.8, mx + 4, my + 0.8), (0, 0, 0))
        c.fill(rrect(mx - 0.8, my - 4, mx + 0.8, my + 4), (0, 0, 0))
    elif kind == 'handcheck':
        c.fill(capsule(mx - 3.5, my, mx - 1, my + 2.8, 1), (0, 0, 0))
        c.fill(capsule(mx - 1, my + 2.8, mx + 3.8, my - 3, 1), (0, 0, 0))
    else:
        c.fill(ring(rrect(mx - 3, my - 5, mx + 3, my + 2, 3), 1.2), (0, 0, 0))
        c.fill(rrect(mx - 4, my - 1, mx + 4, my + 5, 1), (190, 140, 30))
    return c, hot


def welcome():
    """513 x 397: the welcome page picture."""
    c = Canvas(513, 397, vgrad(0, 397, (236, 242, 252), (200, 214, 238)))
    c.fill(circle(430, 40, 150), WHITE, 0.35)
    c.fill(ellipse(256, 372, 200, 12), (120, 130, 150), 0.35)
    monitor(c, 70, 150, 200, 180)
    usb_stick(c, 330, 120, 70, 220, body=(90, 130, 210))
    stroke_word(c, 'ZENTAVO', 92, 42, 30, 44, 4, BLUE_DARK)
    for i in range(5):
        c.fill(rrect(96 + i * 66, 110, 146 + i * 66, 116, 3), SELECT, 0.3 + 0.12 * i)
    return c


def about_header():
    """513 x 65: the header of the about page."""
    c = Canvas(513, 65, vgrad(0, 65, (96, 136, 206), (52, 80, 134)))
    c.fill(circle(470, -30, 90), WHITE, 0.08)
    # The left part stays calm: the links and the version lie over it.
    usb_stick(c, 330, 8, 18, 50, body=(150, 186, 246))
    stroke_word(c, 'ZENTAVO', 360, 20, 11, 20, 2, WHITE)
    return c


def update_button(state):
    """39 x 39: the round "check for updates" button; states normal, hover,
    pressed, disabled."""
    c = Canvas(39, 39, BACK)
    face = {'normal': (70, 120, 210), 'hover': (100, 150, 236), 'pressed': (40, 84, 160),
            'disabled': (170, 174, 182)}[state]
    c.fill(circle(19.5, 19.5, 17.5), mix(face, (20, 30, 60), 0.4))
    c.fill(circle(19.5, 19.5, 16), face)
    c.fill(ellipse(19.5, 12, 11, 6), WHITE, 0.25)
    # a downward arrow into a tray
    c.fill(capsule(19.5, 9, 19.5, 24, 2.2), WHITE)
    c.fill(polygon([(12, 20), (27, 20), (19.5, 29)]), WHITE)
    c.fill(capsule(11, 30.5, 28, 30.5, 1.4), WHITE, 0.9)
    return c


def service_logo():
    """150 x 40 picture of the StuffBak page: a tag on a rounded badge."""
    c = Canvas(150, 40, BACK)
    c.fill(rrect(1, 1, 149, 39, 8), vgrad(1, 39, (255, 214, 90), (240, 156, 20)))
    c.fill(ring(rrect(1, 1, 149, 39, 8), 1.2), (170, 112, 10))
    tag = polygon([(14, 12), (44, 12), (54, 20), (44, 28), (14, 28)])
    c.fill(tag, WHITE)
    c.fill(circle(45, 20, 2.6), (240, 156, 20))
    for i in range(5):
        c.fill(rrect(64 + i * 16, 14, 76 + i * 16, 26, 2), BLUE_DARK)
    return c


def service_label(width=200, height=64):
    """The StuffBak label as the page shows it: a white card with a coloured
    band on the left and a blank line where the owner's number goes."""
    c = Canvas(width, height, WHITE)
    c.fill(rrect(0.5, 0.5, width - 0.5, height - 0.5, 6), (250, 246, 232))
    c.fill(ring(rrect(0.5, 0.5, width - 0.5, height - 0.5, 6), 1.2), (170, 112, 10))
    c.fill(rrect(1.5, 1.5, 36, height - 1.5, 5), vgrad(1, height, (255, 214, 90), (240, 156, 20)))
    c.fill(circle(18, height / 2, 6), WHITE)
    c.fill(rrect(48, height - 22, width - 14, height - 20.8), (120, 120, 126))
    for i in range(3):
        c.fill(rrect(48, 10 + i * 8, width - 30 - i * 24, 14 + i * 8, 2), BLUE)
    return c


def view_button(state):
    """57 x 86: the face of the My Documents page's view buttons (Hard Disk,
    USB Device); states normal, hover, checked. The icon and the caption are
    composed onto it by the button."""
    c = Canvas(57, 86, BACK)
    face = {'normal': ((252, 253, 255), (214, 224, 242), EDGE),
            'hover': ((255, 255, 255), (196, 214, 246), BLUE),
            'checked': ((196, 214, 244), (150, 182, 236), BLUE_DARK)}[state]
    outline = rrect(0.5, 0.5, 56.5, 85.5, 6)
    c.fill(outline, face[2])
    c.fill(grow(outline, -1), vgrad(1, 85, face[0], face[1]))
    c.fill(rrect(3, 3, 54, 30, 4), WHITE, 0.25 if state != 'checked' else 0.1)
    return c


def compression_picture():
    """39 x 39: a clamp pressing a stack of pages (data compression)."""
    c = Canvas(39, 39, BACK)
    for k, y in enumerate((25, 20, 15)):
        page = rrect(8, y, 31, y + 8, 1.5)
        c.fill(page, EDGE)
        c.fill(grow(page, -1), vgrad(y, y + 8, WHITE, (220, 226, 238) if k else (200, 214, 240)))
    c.fill(rrect(5, 4, 34, 8, 1.5), (110, 114, 126))
    c.fill(capsule(19.5, 8, 19.5, 13, 1.6), (110, 114, 126))
    c.fill(polygon([(14.5, 30), (24.5, 30), (19.5, 36)]), BLUE_DARK)
    return c
