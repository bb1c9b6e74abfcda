"""Window parts of the skin: caption bar, caption buttons, frames, push-button
faces, radio and check strips, scroll-bar cells, progress and list images."""
from skinpaint import (Canvas, capsule, circle, cut, hgrad, mix, polygon, ring,
                       rrect, vgrad)

BACK = (220, 222, 228)      # dialog background
TEXT = (51, 51, 51)
EDGE = (139, 139, 144)      # frame pens
LIGHT = (245, 245, 247)
WHITE = (255, 255, 255)
BLUE = (93, 139, 233)
BLUE_DARK = (71, 100, 127)
SELECT = (166, 202, 240)
GREY = (176, 176, 176)
KEY = (0, 255, 0)
MAGENTA = (255, 0, 255)

CAPTION = {True: ((250, 251, 253), (196, 204, 222), (121, 134, 166)),
           False: ((240, 241, 244), (214, 216, 222), (160, 160, 166))}


def caption_piece(active, part):
    top, bottom, line = CAPTION[active]
    c = Canvas(3, 20, vgrad(0, 20, top, bottom))
    c.rect(0, 19, 3, 20, line)
    if part == 'left':
        c.rect(0, 0, 1, 20, line)
    elif part == 'right':
        c.rect(2, 0, 3, 20, line)
    return c


def caption_button(kind, state):
    """14 x 14 minimize-to-tray (kind 'min') or close button; state 0..2."""
    top, bottom, _ = CAPTION[True]
    c = Canvas(14, 14, vgrad(-3, 17, top, bottom))
    hot = (232, 92, 72) if kind == 'close' else BLUE
    if state == 0:
        border, fill, glyph = EDGE, vgrad(0, 14, WHITE, (214, 218, 228)), TEXT
    elif state == 1:
        border, fill, glyph = mix(hot, (0, 0, 0), 0.25), vgrad(0, 14, mix(hot, WHITE, 0.45), hot), WHITE
    else:
        border, fill, glyph = mix(hot, (0, 0, 0), 0.45), vgrad(0, 14, mix(hot, (0, 0, 0), 0.25), hot), WHITE
    c.fill(rrect(0, 0, 14, 14, 3), border)
    c.fill(rrect(1, 1, 13, 13, 2), fill)
    if kind == 'close':
        c.fill(capsule(4.5, 4.5, 9.5, 9.5, 0.9), glyph)
        c.fill(capsule(9.5, 4.5, 4.5, 9.5, 0.9), glyph)
    else:
        c.fill(rrect(4, 9, 10, 10.8, 0.5), glyph)
    return c


def frame_set(corner, border_r, top_h, bottom_h, shadow):
    """Nine frame parts cut from one drawn panel, in frame order."""
    w = corner * 2 + 1
    h = top_h + 1 + bottom_h
    big = Canvas(w, h, BACK)
    if shadow:
        big.fill(rrect(1, 1.5, w, h, border_r + 1), (190, 192, 200), 0.6)
    panel = rrect(0, 0, w - (1 if shadow else 0), h - (1 if shadow else 0), border_r)
    big.fill(panel, EDGE)
    inner = rrect(1, 1, w - (2 if shadow else 1), h - (2 if shadow else 1), border_r - 1)
    big.fill(inner, vgrad(1, top_h, (250, 250, 252), BACK))
    big.fill(rrect(1, 1, w - (2 if shadow else 1), 2, 0), WHITE, 0.8)
    xs = [(0, corner), (corner, corner + 1), (corner + 1, w)]
    ys = [(0, top_h), (top_h, top_h + 1), (top_h + 1, h)]
    parts = []
    for y0, y1 in ys:
        for x0, x1 in xs:
            part = Canvas(x1 - x0, y1 - y0)
            for y in range(y0, y1):
                for x in range(x0, x1):
                    part.px[(y - y0) * part.w + x - x0] = list(big.get(x, y))
            parts.append(part)
    return parts


def push_face(width, state):
    """Push-button face: state 'normal', 'hover', 'pressed' or 'disabled'."""
    c = Canvas(width, 24, BACK)
    looks = {
        'normal': (EDGE, WHITE, (214, 218, 228)),
        'hover': (BLUE, (250, 252, 255), (196, 214, 242)),
        'pressed': (BLUE_DARK, (170, 190, 222), (208, 220, 240)),
        'disabled': (GREY, (236, 237, 241), (228, 229, 233)),
    }
    border, top, bottom = looks[state]
    c.fill(rrect(0.5, 0.5, width - 0.5, 23.5, 4.5), border)
    c.fill(rrect(1.5, 1.5, width - 1.5, 22.5, 3.5), vgrad(2, 22, top, bottom))
    if state != 'pressed':
        c.fill(rrect(2.5, 1.5, width - 2.5, 2.5), WHITE, 0.7)
    return c


def _strip_box(kind, state, checked, disabled):
    c = Canvas(20, 20)
    hover, down = state in (1, 2), state == 2
    border = GREY if disabled else BLUE if hover else EDGE
    if disabled:
        fill = (236, 237, 241)
    elif down:
        fill = vgrad(4, 16, (196, 214, 242), (232, 240, 252))
    else:
        fill = vgrad(4, 16, WHITE, (220, 228, 242) if hover else (224, 226, 232))
    mark = GREY if disabled else BLUE_DARK if hover else TEXT
    if kind == 'radio':
        c.fill(circle(10, 10, 6.5), border)
        c.fill(circle(10, 10, 5.5), fill)
        if checked:
            c.fill(circle(10, 10, 2.8), mark)
    else:
        c.fill(rrect(3.5, 3.5, 16.5, 16.5, 2), border)
        c.fill(rrect(4.5, 4.5, 15.5, 15.5, 1.2), fill)
        if checked:
            c.fill(capsule(6.6, 10.2, 8.8, 12.6, 1.05), mark)
            c.fill(capsule(8.8, 12.6, 13.3, 7.0, 1.05), mark)
    return c


def check_strip(kind):
    """Seven 20 x 20 images side by side over the key colour RGB(0, 255, 0)."""
    strip = Canvas(140, 20)
    for i, (state, checked, disabled) in enumerate(
            [(0, 0, 0), (1, 0, 0), (2, 0, 0), (0, 1, 0), (1, 1, 0), (2, 1, 0), (0, 0, 1)]):
        strip.paste(_strip_box(kind, state, checked, disabled), i * 20, 0)
    return strip.keyed(BACK, KEY)


def _arrow(cx, cy, direction, s=3.2):
    pts = {'up': [(cx - s, cy + s / 2), (cx + s, cy + s / 2), (cx, cy - s / 2 - 1)],
           'down': [(cx - s, cy - s / 2), (cx + s, cy - s / 2), (cx, cy + s / 2 + 1)],
           'left': [(cx + s / 2, cy - s), (cx + s / 2, cy + s), (cx - s / 2 - 1, cy)],
           'right': [(cx - s / 2, cy - s), (cx - s / 2, cy + s), (cx + s / 2 + 1, cy)]}
    return polygon(pts[direction])


def scroll_bar():
    """154 x 51: nine 17-pixel columns by three rows (normal, hover, pressed)."""
    t = 17
    c = Canvas(154, 51, (236, 237, 241))
    track = (232, 234, 239)
    for row in range(3):
        y0 = row * t
        tints = [(WHITE, (214, 218, 228), EDGE), ((250, 252, 255), (190, 210, 242), BLUE),
                 ((176, 196, 226), (206, 220, 240), BLUE_DARK)][row]
        for col in range(9):
            x0 = col * t
            vertical = col < 4
            c.rect(x0, y0, x0 + t, y0 + t, track)
            if col in (0, 1, 4, 5):
                c.fill(rrect(x0 + 1, y0 + 1, x0 + t - 1, y0 + t - 1, 3), tints[2])
                c.fill(rrect(x0 + 2, y0 + 2, x0 + t - 2, y0 + t - 2, 2),
                       vgrad(y0 + 2, y0 + t - 2, tints[0], tints[1]) if vertical
                       else hgrad(x0 + 2, x0 + t - 2, tints[0], tints[1]))
                glyph = TEXT if row < 2 else WHITE
                c.fill(_arrow(x0 + 8.5, y0 + 8.5, ['up', 'down', '', '', 'left', 'right'][col]), glyph)
            elif col in (2, 6):
                # Thumb: uniform along the bar so its middle can be tiled.
                if vertical:
                    c.fill(rrect(x0 + 2, y0, x0 + t - 2, y0 + t, 0), tints[2])
                    c.fill(rrect(x0 + 3, y0, x0 + t - 3, y0 + t, 0),
                           hgrad(x0 + 3, x0 + t - 3, tints[0], tints[1]))
                    c.rect(x0, y0, x0 + t, y0 + 1, track)
                    c.rect(x0, y0 + t - 1, x0 + t, y0 + t, track)
                    c.fill(rrect(x0 + 2, y0 + 1, x0 + t - 2, y0 + 4, 2), tints[2])
                    c.fill(rrect(x0 + 3, y0 + 2, x0 + t - 3, y0 + 4, 1), hgrad(x0 + 3, x0 + t - 3, *tints[:2]))
                    c.fill(rrect(x0 + 2, y0 + t - 4, x0 + t - 2, y0 + t - 1, 2), tints[2])
                    c.fill(rrect(x0 + 3, y0 + t - 4, x0 + t - 3, y0 + t - 2, 1), hgrad(x0 + 3, x0 + t - 3, *tints[:2]))
                else:
                    c.fill(rrect(x0, y0 + 2, x0 + t, y0 + t - 2, 0), tints[2])
                    c.fill(rrect(x0, y0 + 3, x0 + t, y0 + t - 3, 0),
                           vgrad(y0 + 3, y0 + t - 3, tints[0], tints[1]))
                    c.rect(x0, y0, x0 + 1, y0 + t, track)
                    c.rect(x0 + t - 1, y0, x0 + t, y0 + t, track)
                    c.fill(rrect(x0 + 1, y0 + 2, x0 + 4, y0 + t - 2, 2), tints[2])
                    c.fill(rrect(x0 + 2, y0 + 3, x0 + 4, y0 + t - 3, 1), vgrad(y0 + 3, y0 + t - 3, *tints[:2]))
                    c.fill(rrect(x0 + t - 4, y0 + 2, x0 + t - 1, y0 + t - 2, 2), tints[2])
                    c.fill(rrect(x0 + t - 4, y0 + 3, x0 + t - 2, y0 + t - 3, 1), vgrad(y0 + 3, y0 + t - 3, *tints[:2]))
            elif col == 3:
                c.rect(x0, y0, x0 + 1, y0 + t, (214, 216, 222))
                c.rect(x0 + t - 1, y0, x0 + t, y0 + t, (214, 216, 222))
            elif col == 7:
                c.rect(x0, y0, x0 + t, y0 + 1, (214, 216, 222))
                c.rect(x0, y0 + t - 1, x0 + t, y0 + t, (214, 216, 222))
            else:
                c.rect(x0, y0, x0 + t, y0 + t, BACK)
    return c


def progress_part(filled, w=309, h=11, colors=((150, 186, 246), (62, 110, 206))):
    """A bar's empty or filled part; colors: the filled part's top and bottom."""
    c = Canvas(w, h, BACK)
    c.fill(rrect(0, 0, w, h, 3), EDGE)
    if filled:
        c.fill(rrect(1, 1, w - 1, h - 1, 2), vgrad(1, h - 1, *colors))
        c.fill(rrect(2, 1.5, w - 2, 3.5, 1), WHITE, 0.35)
    else:
        c.fill(rrect(1, 1, w - 1, h - 1, 2), vgrad(1, h - 1, (226, 228, 233), (250, 250, 252)))
    return c


def list_tile(disabled):
    c = Canvas(48, 48, (234, 237, 243) if disabled else WHITE)
    for y in range(0, 48, 16):
        c.rect(0, y + 15, 48, y + 16, (228, 230, 236) if disabled else (244, 245, 248))
    return c


def tree_boxes():
    """Three 16 x 16 check-box images (clear, checked, mixed) over magenta."""
    c = Canvas(48, 16)
    for i in range(3):
        x = i * 16
        c.fill(rrect(x + 2.5, 2.5, x + 13.5, 13.5, 1.5), EDGE)
        c.fill(rrect(x + 3.5, 3.5, x + 12.5, 12.5, 1), vgrad(3, 13, WHITE, (226, 228, 234)))
        if i == 1:
            c.fill(capsule(x + 5.2, 8.3, x + 7.2, 10.4, 0.95), TEXT)
            c.fill(capsule(x + 7.2, 10.4, x + 10.9, 5.8, 0.95), TEXT)
        elif i == 2:
            c.fill(rrect(x + 5, 5, x + 11, 11, 1), (150, 160, 180))
    return c.keyed(WHITE, MAGENTA)


def folder_pictures():
    """Eight 16 x 16 pictures over magenta: a folder closed, open, selected,
    open and selected, then the same four of a zip archive."""
    c = Canvas(128, 16)
    folder = (240, 188, 60)
    for i in range(8):
        x = i * 16
        archive, opened, selected = i >= 4, i % 2 == 1, i % 4 >= 2
        if selected:
            c.fill(rrect(x + 0.5, 0.5, x + 15.5, 15.5, 2), SELECT)
        if archive:
            body = (120, 150, 210) if not selected else (80, 110, 190)
            c.fill(rrect(x + 2.5, 1.5, x + 13.5, 14.5, 1.5), EDGE)
            c.fill(rrect(x + 3.5, 2.5, x + 12.5, 13.5, 1), vgrad(2, 14, mix(body, WHITE, 0.5), body))
            for y in range(3, 11, 2):
                c.rect(x + 7, y, x + 9, y + 1, TEXT)
            c.fill(rrect(x + 6, 10.5, x + 10, 13 if not opened else 12, 0.8), TEXT)
        else:
            c.fill(rrect(x + 1.5, 2.5, x + 7.5, 6, 1), mix(folder, TEXT, 0.25))
            c.fill(rrect(x + 1.5, 4, x + 14.5, 13.5, 1.5), mix(folder, TEXT, 0.25))
            if opened:
                c.fill(polygon([(x + 3.5, 7), (x + 15.5, 7), (x + 13, 13.5), (x + 1.5, 13.5)]),
                       vgrad(7, 13, (255, 226, 130), folder))
            else:
                c.fill(rrect(x + 2.5, 5.5, x + 13.5, 12.5, 1), vgrad(5, 13, (255, 226, 130), folder))
    return c.keyed(WHITE, MAGENTA)


def padlocks():
    """Three 8 x 16 padlocks (open, closed, half) over magenta."""
    c = Canvas(24, 16)
    for i in range(3):
        x = i * 8
        body = [(200, 170, 60), (190, 140, 30), (170, 170, 170)][i]
        shackle = ring(rrect(x + 1.5, 3 if i else 1.5, x + 6.5, 10, 2.5), 1.2)
        c.fill(cut(shackle, rrect(x, 8, x + 8, 16)), (110, 110, 116))
        c.fill(rrect(x + 0.5, 7.5, x + 7.5, 14, 1), vgrad(7, 14, mix(body, WHITE, 0.4), body))
        c.fill(rrect(x + 3.5, 9.5, x + 4.5, 12), (80, 60, 20))
    return c.keyed(WHITE, MAGENTA)


def header_marks():
    """Five 8 x 16 column marks: none, first sort up/down, later sort up/down."""
    c = Canvas(40, 16)
    for i in range(1, 5):
        x, s = i * 8 + 4, (2.6 if i < 3 else 1.8)
        color = TEXT if i < 3 else (120, 120, 126)
        c.fill(_arrow(x, 8, 'up' if i % 2 else 'down', s), color)
    return c.keyed(WHITE, MAGENTA)


def tab_face(state):
    """Tab-row button, 155 x 24, rounded at the top: 'normal', 'hover',
    'checked' or 'disabled'."""
    c = Canvas(155, 24, BACK)
    looks = {
        'normal': (EDGE, (246, 247, 250), (214, 218, 228)),
        'hover': (BLUE, (250, 252, 255), (196, 214, 242)),
        'checked': (BLUE_DARK, WHITE, (232, 238, 248)),
        'disabled': (GREY, (236, 237, 241), (228, 229, 233)),
    }
    border, top, bottom = looks[state]
    c.fill(rrect(0.5, 0.5, 154.5, 30.5, 5.5), border)
    c.fill(rrect(1.5, 1.5, 153.5, 30.5, 4.5), vgrad(2, 24, top, bottom))
    return c
