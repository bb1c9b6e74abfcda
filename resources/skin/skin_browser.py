"""The browser pages: the rule buttons of the favourites page (74 x 31, an
arrow to the computer, both ways or to the device), the browser choice
faces of the no-trace page (150 x 34), the two browser icons (24 x 24,
premultiplied alpha) and the computer and device pictures (141 x 140)."""
from skin_controls import BACK, BLUE, BLUE_DARK, EDGE, GREY, WHITE
from skin_pictures import monitor, usb_stick
from skin_icons import _body, globe
from skinpaint import Canvas, capsule, circle, polygon, ring, rrect, vgrad

_LOOKS = {
    'normal': (EDGE, WHITE, (214, 218, 228)),
    'hover': (BLUE, (250, 252, 255), (196, 214, 242)),
    'pressed': (BLUE_DARK, (170, 190, 222), (208, 220, 240)),
    'disabled': (GREY, (236, 237, 241), (228, 229, 233)),
}


def _face(w, h, state):
    c = Canvas(w, h, BACK)
    border, top, bottom = _LOOKS[state]
    c.fill(rrect(0.5, 0.5, w - 0.5, h - 0.5, 5), border)
    c.fill(rrect(1.5, 1.5, w - 1.5, h - 1.5, 4), vgrad(2, h - 2, top, bottom))
    return c


def rule_face(direction, state):
    """direction 'left' (to the computer), 'both' or 'right' (to the device)."""
    w, h = 74, 31
    c = _face(w, h, state)
    color = GREY if state == 'disabled' else BLUE_DARK
    y = h / 2
    c.fill(capsule(18, y, 56, y, 2.2), color)
    if direction in ('left', 'both'):
        c.fill(polygon([(10, y), (22, y - 8), (22, y + 8)]), color)
    if direction in ('right', 'both'):
        c.fill(polygon([(64, y), (52, y - 8), (52, y + 8)]), color)
    return c


def choice_face(state):
    return _face(150, 34, state)


def browser_icon(kind):
    if kind == 'explorer':
        c = globe(24)
        c.fill(ring(circle(12, 12, 7), 1.6), (250, 200, 60))
        return c
    c = Canvas(24, 24)
    _body(c, circle(12, 12, 10), (255, 190, 80), (220, 90, 20), (150, 60, 10))
    c.fill(circle(13, 11, 5.5), (60, 90, 190))
    return c


def computer_picture():
    c = Canvas(141, 140, BACK)
    monitor(c, 12, 18, 117, 104)
    return c


def device_picture():
    c = Canvas(141, 140, BACK)
    usb_stick(c, 46, 14, 49, 112)
    return c
