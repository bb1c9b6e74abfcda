"""The browser pages: the browser choice faces of the no-trace page
(150 x 34) and the two browser icons (24 x 24, premultiplied alpha). The
favourites page's rule buttons and pictures are the folder-pair dialog's."""
from skin_controls import BACK, BLUE, BLUE_DARK, EDGE, GREY, WHITE
from skin_icons import _body, globe
from skinpaint import Canvas, circle, ring, rrect, vgrad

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

