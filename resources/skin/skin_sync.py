"""Pictures of the Folder Synchronization page and the folder-pair dialog:
the row icons of the pair list, the page's small Add, Properties and Delete
buttons, the direction and browse buttons of the dialog and its pictures of
the computer, the device, the desktop and the archive."""
import skin_icons as si
from skin_controls import BACK, BLUE, BLUE_DARK, EDGE, GREY, MAGENTA, TEXT, WHITE
from skin_pictures import monitor, usb_stick
from skinpaint import Canvas, capsule, ellipse, mix, polygon, rrect, vgrad

STATES = ('normal', 'hover', 'pressed', 'disabled')
_LOOKS = {
    'normal': (EDGE, WHITE, (214, 218, 228), BLUE_DARK),
    'hover': (BLUE, (250, 252, 255), (196, 214, 242), BLUE_DARK),
    'pressed': (BLUE_DARK, (170, 190, 222), (208, 220, 240), BLUE_DARK),
    'checked': (BLUE_DARK, (150, 180, 230), (196, 214, 242), WHITE),
    'disabled': (GREY, (236, 237, 241), (228, 229, 233), GREY),
}


def _face(w, h, state, r=4.5):
    """A rounded button face on the dialog background; returns the canvas
    and the colour its glyph takes in that state."""
    c = Canvas(w, h, BACK)
    border, top, bottom, glyph = _LOOKS[state]
    c.fill(rrect(0.5, 0.5, w - 0.5, h - 0.5, r), border)
    c.fill(rrect(1.5, 1.5, w - 1.5, h - 1.5, r - 1), vgrad(2, h - 2, top, bottom))
    return c, glyph


def archive(n):
    """A folder held shut by a zipper."""
    c = si.folder(n)
    s = n / 24
    c.fill(rrect(10.5 * s, 8 * s, 13.5 * s, 19 * s), (120, 122, 132))
    for k in range(5):
        y = (8.6 + k * 2.1) * s
        c.fill(rrect(10 * s if k % 2 else 12 * s, y, 12 * s if k % 2 else 14 * s, y + 1.1 * s), (220, 222, 228))
    return c


def small_button(kind, state):
    """29 x 24 page button: 'add' (a plus), 'properties' (an i) or 'delete'
    (a minus)."""
    c, glyph = _face(29, 24, state)
    if kind == 'add':
        c.fill(capsule(14.5, 7, 14.5, 17, 1.6), glyph)
        c.fill(capsule(9.5, 12, 19.5, 12, 1.6), glyph)
    elif kind == 'delete':
        c.fill(capsule(9.5, 12, 19.5, 12, 1.6), glyph)
    else:
        c.fill(ellipse(14.5, 6.8, 1.7, 1.7), glyph)
        c.fill(capsule(14.5, 10.5, 14.5, 17, 1.5), glyph)
        c.fill(rrect(11.5, 16.5, 17.5, 18.3, 0.8), glyph)
    return c


def _arrow(c, x0, x1, y, color, left, right):
    c.fill(capsule(x0 + (5 if left else 0), y, x1 - (5 if right else 0), y, 2.2), color)
    if left:
        c.fill(polygon([(x0, y), (x0 + 9, y - 7), (x0 + 9, y + 7)]), color)
    if right:
        c.fill(polygon([(x1, y), (x1 - 9, y - 7), (x1 - 9, y + 7)]), color)


def direction_button(direction, state):
    """74 x 31 direction button: 'computer' (arrow left), 'both' or 'device'
    (arrow right); states normal, hover, pressed and checked."""
    c, glyph = _face(74, 31, state, 6)
    _arrow(c, 13, 61, 15.5, glyph, direction in ('computer', 'both'), direction in ('device', 'both'))
    return c


def browse_button(state):
    """39 x 31 browse face; the button composes its icon onto it."""
    c, _ = _face(39, 31, state, 5)
    return c


# The top rows of the two side pictures stay free: the titles of the group
# boxes behind them show there.
TITLE_BAND = 16


def computer_picture():
    """141 x 140: the computer side of a pair."""
    c = Canvas(141, 140, BACK)
    c.fill(ellipse(70.5, 132, 56, 5), (180, 182, 190), 0.7)
    monitor(c, 14, TITLE_BAND + 4, 113, 110)
    return c


def device_picture():
    """141 x 140: the device side of a pair."""
    c = Canvas(141, 140, BACK)
    c.fill(ellipse(70.5, 132, 34, 5), (180, 182, 190), 0.7)
    usb_stick(c, 48, TITLE_BAND + 2, 45, 114)
    return c


def desktop_picture():
    """50 x 50: the Desktop pair, a small screen with icons on it."""
    c = Canvas(50, 50, BACK)
    monitor(c, 3, 4, 44, 42)
    for x, y in ((10, 10), (10, 19)):
        c.fill(rrect(x, y, x + 6, y + 5, 1), WHITE, 0.9)
    return c


def compression_picture():
    """50 x 50: data compression, an archive with a clamp."""
    c = Canvas(50, 50, BACK)
    c.paste(archive(40), 5, 4)
    out = c.keyed(BACK, BACK)
    out.fill(capsule(9, 44, 41, 44, 1.5), TEXT, 0.6)
    return out
