"""The main window's pieces: page-button faces, the pictures above and below
the buttons, the bottom strip, the help and combo buttons, the capacity bar,
the message banners, the area bars and the tutorial button faces.

The layout closes round the 513 x 676 page area: nine 150 x 64 buttons with
a 150 x 50 picture above and below them are 676 high; the strip is as wide
as the window (6 + 150 + 6 + 513 + 6) and the capacity bar runs under the
buttons and the page area (150 + 6 + 513)."""
from skinpaint import Canvas, capsule, circle, ellipse, mix, ring, rrect, vgrad
from skin_controls import BACK, BLUE, BLUE_DARK, EDGE, GREY, TEXT, WHITE, progress_part

PAGE_BUTTON = (150, 64)
END_PICTURE = (150, 50)
STRIP = (681, 36)
CAPACITY = (669, 16)

# (border, top, bottom) of a page button per look.
_PAGE_LOOKS = {
    'normal': (EDGE, (250, 251, 253), (222, 226, 236)),
    'hover': (BLUE, (252, 253, 255), (204, 220, 246)),
    'checked': (BLUE_DARK, (188, 208, 240), (226, 234, 250)),
    'checkedhover': (BLUE, (198, 216, 246), (236, 242, 252)),
}


def page_button(look, default=False):
    w, h = PAGE_BUTTON
    c = Canvas(w, h, BACK)
    border, top, bottom = _PAGE_LOOKS[look]
    c.fill(rrect(0.5, 0.5, w - 0.5, h - 1.5, 6), border)
    c.fill(rrect(1.5, 1.5, w - 1.5, h - 2.5, 5), vgrad(2, h - 2, top, bottom))
    if look in ('normal', 'hover'):
        c.fill(rrect(3, 2, w - 3, 4, 1.5), WHITE, 0.6)
    if default:
        c.fill(ring(rrect(3.5, 3.5, w - 3.5, h - 4.5, 4), 1), BLUE, 0.45)
    return c


def end_picture(top):
    """Above (top) or below the page buttons: a soft panel with the stick."""
    w, h = END_PICTURE
    c = Canvas(w, h, BACK)
    c.fill(rrect(0.5, 0.5, w - 0.5, h - 0.5, 6), vgrad(0, h, (236, 239, 246), (210, 216, 230)))
    if top:
        c.fill(rrect(14, 18, 50, 32, 3), vgrad(18, 32, mix(BLUE, WHITE, 0.4), BLUE_DARK))
        c.fill(rrect(6, 21, 15, 29, 1.5), (200, 202, 210))
        for i in range(4):
            c.fill(rrect(60 + i * 20, 23, 74 + i * 20, 27, 2), BLUE, 0.3 + 0.15 * i)
    else:
        for i in range(3):
            c.fill(circle(60 + i * 15, 25, 3), BLUE_DARK, 0.3 + 0.2 * i)
    return c


def bottom_strip():
    w, h = STRIP
    c = Canvas(w, h, vgrad(0, h, (206, 212, 226), (176, 184, 204)))
    c.rect(0, 0, w, 1, (150, 158, 178))
    c.fill(rrect(0, 1, w, 3), WHITE, 0.5)
    return c


def help_button(state):
    """39 x 24, a question mark: 'normal', 'hover', 'pressed', 'disabled'."""
    c = Canvas(39, 24, BACK)
    looks = {
        'normal': (EDGE, WHITE, (214, 218, 228), BLUE_DARK),
        'hover': (BLUE, (250, 252, 255), (196, 214, 242), BLUE),
        'pressed': (BLUE_DARK, (170, 190, 222), (208, 220, 240), BLUE_DARK),
        'disabled': (GREY, (236, 237, 241), (228, 229, 233), GREY),
    }
    border, top, bottom, mark = looks[state]
    c.fill(rrect(0.5, 0.5, 38.5, 23.5, 4.5), border)
    c.fill(rrect(1.5, 1.5, 37.5, 22.5, 3.5), vgrad(2, 22, top, bottom))
    c.fill(ring(ellipse(19.5, 9, 4.2, 3.8), 1.8), mark)
    c.fill(rrect(13, 9, 19.5, 14), vgrad(2, 22, top, bottom))
    c.fill(capsule(19.5, 12.5, 19.5, 14.5, 1.0), mark)
    c.fill(circle(19.5, 18.2, 1.3), mark)
    return c


def combo_button():
    """Three 17 x 18 drop-down arrows side by side: normal, hot, dropped."""
    c = Canvas(51, 18, BACK)
    for i, (top, bottom) in enumerate(((WHITE, (214, 218, 228)), ((250, 252, 255), (196, 214, 242)),
                                       ((170, 190, 222), (208, 220, 240)))):
        x = i * 17
        c.fill(rrect(x + 0.5, 0.5, x + 16.5, 17.5, 3), EDGE)
        c.fill(rrect(x + 1.5, 1.5, x + 15.5, 16.5, 2.5), vgrad(1, 17, top, bottom))
        c.fill(capsule(x + 5, 7.5, x + 8.5, 11, 0.9), TEXT)
        c.fill(capsule(x + 8.5, 11, x + 12, 7.5, 0.9), TEXT)
    return c


def capacity(filled):
    return progress_part(filled, *CAPACITY, colors=((140, 214, 120), (52, 150, 60)))


def banner(kind, vista):
    """119 x 73: the logout banner ('remove': a stick leaving the computer) or
    the tray banner ('tray': a window going to the notification area); the
    Vista look has a darker, glassy ground."""
    ground = vgrad(0, 73, (60, 80, 120), (24, 36, 60)) if vista else BACK
    c = Canvas(119, 73, ground)
    screen = (200, 220, 250) if vista else (226, 232, 244)
    c.fill(rrect(8, 8, 70, 52, 4), (90, 96, 110))
    c.fill(rrect(11, 11, 67, 47, 2), vgrad(11, 47, screen, mix(screen, BLUE, 0.4)))
    c.fill(rrect(32, 52, 46, 60), (120, 124, 134))
    c.fill(rrect(22, 60, 56, 64, 2), (120, 124, 134))
    if kind == 'remove':
        c.fill(rrect(86, 22, 100, 54, 3), vgrad(22, 54, mix(BLUE, WHITE, 0.4), BLUE_DARK))
        c.fill(rrect(89, 14, 97, 23, 1.5), (200, 202, 210))
        c.fill(capsule(74, 38, 82, 38, 1.6), (236, 170, 40))
        c.fill(capsule(82, 38, 78, 34, 1.6), (236, 170, 40))
        c.fill(capsule(82, 38, 78, 42, 1.6), (236, 170, 40))
    else:
        c.fill(rrect(74, 56, 116, 68, 2), (70, 76, 92))
        c.fill(rrect(104, 58, 112, 66, 1.5), BLUE)
        c.fill(rrect(26, 20, 56, 38, 2), WHITE, 0.9)
        c.fill(capsule(60, 40, 100, 56, 1.8), (236, 170, 40))
    return c


def area_bar(part, w=177, h=16):
    """The two-area bar of the device pages: 'empty' (308), 'filled' (307),
    the split bar (315, with divider marks along its foot) and its overlay
    (316, the 9-pixel handle that marks the split and that the user drags)."""
    if part == 'overlay':
        c = Canvas(9, h, WHITE)
        c.fill(rrect(0.5, 0.5, 8.5, h - 0.5, 2), (90, 96, 110))
        c.fill(rrect(1.5, 1.5, 7.5, h - 1.5, 1.5), vgrad(1, h - 1, (250, 250, 252), (196, 200, 210)))
        for y in (5, 8, 11):
            c.rect(3, y, 6, y + 1, (90, 96, 110))
        return c
    split = ((246, 200, 120), (210, 140, 40))
    c = progress_part(part != 'empty', w, h, **({'colors': split} if part == 'split' else {}))
    if part == 'split':
        for x in range(0, w, 12):
            c.rect(x, h - 4, x + 1, h, (90, 96, 110))
    return c


def tutorial_button(state):
    """162 x 24 with a play mark: 'normal', 'hover', 'pressed'."""
    c = Canvas(162, 24, BACK)
    looks = {
        'normal': (EDGE, WHITE, (214, 218, 228)),
        'hover': (BLUE, (250, 252, 255), (196, 214, 242)),
        'pressed': (BLUE_DARK, (170, 190, 222), (208, 220, 240)),
    }
    border, top, bottom = looks[state]
    c.fill(rrect(0.5, 0.5, 161.5, 23.5, 4.5), border)
    c.fill(rrect(1.5, 1.5, 160.5, 22.5, 3.5), vgrad(2, 22, top, bottom))
    c.fill(circle(14, 12, 7), BLUE)
    c.fill(capsule(12, 9, 12, 15, 0.8), WHITE)
    c.fill(capsule(12, 9, 17, 12, 0.8), WHITE)
    c.fill(capsule(12, 15, 17, 12, 0.8), WHITE)
    return c


def one_pixel():
    return Canvas(1, 1, BACK)
