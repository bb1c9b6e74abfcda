"""Pictures of the Outlook create-and-sync page: the rule pictures of its
folder tree (38 x 16 each), the tree's row pictures (16 x 16 each) and the
faces of its "Add profile pair..." button. Tree pictures lie over magenta."""
from skin_controls import BLUE, BLUE_DARK, EDGE, GREY, MAGENTA, TEXT, WHITE, push_face
from skinpaint import Canvas, capsule, circle, mix, polygon, ring, rrect, vgrad

COMPUTER = (60, 110, 190)
DEVICE = (190, 70, 70)
REFRESH = (40, 150, 80)
CONFLICT = (220, 140, 30)


def _arrow(c, x0, x1, y, colour, left, right):
    c.fill(capsule(x0 + (4 if left else 0), y, x1 - (4 if right else 0), y, 1.4), colour)
    if left:
        c.fill(polygon([(x0, y), (x0 + 6, y - 4.5), (x0 + 6, y + 4.5)]), colour)
    if right:
        c.fill(polygon([(x1, y), (x1 - 6, y - 4.5), (x1 - 6, y + 4.5)]), colour)


def _ends(c, x):
    """A small computer at the left and a small stick at the right."""
    c.fill(rrect(x + 1.5, 3.5, x + 9.5, 10.5, 1), COMPUTER)
    c.fill(rrect(x + 2.5, 4.5, x + 8.5, 9.5, 0.5), (200, 220, 250))
    c.fill(rrect(x + 3.5, 11.5, x + 7.5, 12.5), COMPUTER)
    c.fill(rrect(x + 30.5, 4.5, x + 36.5, 12.5, 1.5), DEVICE)
    c.fill(rrect(x + 32, 2.5, x + 35, 4.5), GREY)


def rule_pictures():
    """Eight rule pictures: Export, Import, empty, Export Refresh, Import
    Refresh, Synchronize, None, rules below differ."""
    c = Canvas(8 * 38, 16)
    for i in range(8):
        x = i * 38
        if i == 2:
            continue
        if i in (0, 1, 3, 4, 5):
            _ends(c, x)
        colour = REFRESH if i in (3, 4) else BLUE_DARK
        if i in (0, 3):
            _arrow(c, x + 11, x + 29, 8, colour, False, True)
        elif i in (1, 4):
            _arrow(c, x + 11, x + 29, 8, colour, True, False)
        elif i == 5:
            _arrow(c, x + 11, x + 29, 8, colour, True, True)
        elif i == 6:
            c.fill(capsule(x + 14, 3.5, x + 24, 12.5, 1.3), GREY)
            c.fill(capsule(x + 14, 12.5, x + 24, 3.5, 1.3), GREY)
        else:
            c.fill(circle(x + 19, 8, 6.5), CONFLICT)
            c.fill(capsule(x + 19, 4.5, x + 19, 8.8, 1.1), WHITE)
            c.fill(circle(x + 19, 11.3, 1.1), WHITE)
        if i in (3, 4):
            c.fill(ring(circle(x + 20, 8, 2.2), 0.9), REFRESH)
    return c.keyed(WHITE, MAGENTA)


def _envelope(c, x, colour):
    c.fill(rrect(x + 1.5, 3.5, x + 14.5, 12.5, 1), colour)
    c.fill(rrect(x + 2.5, 4.5, x + 13.5, 11.5, 0.5), WHITE)
    c.fill(polygon([(x + 2.5, 4.5), (x + 13.5, 4.5), (x + 8, 9)]), mix(colour, WHITE, 0.4))


def _page(c, x, lines):
    c.fill(rrect(x + 3.5, 1.5, x + 12.5, 14.5, 1), EDGE)
    c.fill(rrect(x + 4.5, 2.5, x + 11.5, 13.5, 0.5), WHITE)
    for k in range(3):
        c.fill(rrect(x + 6, 5 + k * 3, x + 10, 6 + k * 3), lines)


def _folder(c, x, colour):
    c.fill(rrect(x + 1.5, 2.5, x + 7.5, 6, 1), mix(colour, TEXT, 0.3))
    c.fill(rrect(x + 1.5, 4, x + 14.5, 13.5, 1.5), mix(colour, TEXT, 0.3))
    c.fill(rrect(x + 2.5, 5.5, x + 13.5, 12.5, 1), vgrad(5, 13, mix(colour, WHITE, 0.5), colour))


def _picture(c, i):
    x = i * 16
    if i == 0:      # Calendar
        c.fill(rrect(x + 1.5, 2.5, x + 14.5, 14.5, 1), EDGE)
        c.fill(rrect(x + 2.5, 5.5, x + 13.5, 13.5), WHITE)
        c.fill(rrect(x + 2.5, 3.5, x + 13.5, 5.5), DEVICE)
        for r in range(2):
            for k in range(3):
                c.rect(x + 4 + k * 3, 7 + r * 3, x + 6 + k * 3, 9 + r * 3, BLUE_DARK)
    elif i == 1:    # Contacts
        c.fill(rrect(x + 2.5, 1.5, x + 13.5, 14.5, 1), (150, 60, 40))
        c.fill(circle(x + 8, 6, 2.3), WHITE)
        c.fill(rrect(x + 4.5, 9, x + 11.5, 12.5, 1.5), WHITE)
    elif i == 2:    # Deleted Items
        c.fill(rrect(x + 3.5, 4.5, x + 12.5, 14.5, 1), GREY)
        c.fill(rrect(x + 2.5, 2.5, x + 13.5, 4.5, 0.5), EDGE)
        for k in range(3):
            c.fill(capsule(x + 5.5 + k * 2.5, 6.5, x + 5.5 + k * 2.5, 12.5, 0.5), WHITE)
    elif i == 3:    # Drafts
        _page(c, x, BLUE)
        c.fill(capsule(x + 7, 13, x + 14, 6, 1), CONFLICT)
    elif i == 4:    # Inbox
        _envelope(c, x, BLUE_DARK)
        c.fill(polygon([(x + 8, 15), (x + 4.5, 11.5), (x + 11.5, 11.5)]), REFRESH)
    elif i == 5:    # Journal
        c.fill(rrect(x + 2.5, 1.5, x + 13.5, 14.5, 1), (90, 60, 140))
        c.fill(rrect(x + 5.5, 4.5, x + 11.5, 7.5), WHITE)
    elif i == 6:    # Junk E-mail
        _envelope(c, x, GREY)
        c.fill(ring(circle(x + 11, 11, 3.5), 1), DEVICE)
        c.fill(capsule(x + 8.8, 13.2, x + 13.2, 8.8, 0.6), DEVICE)
    elif i == 7:    # Notes
        c.fill(rrect(x + 2.5, 2.5, x + 13.5, 13.5, 0.5), (250, 226, 90))
        for k in range(3):
            c.fill(rrect(x + 4.5, 5 + k * 2.5, x + 11.5, 6 + k * 2.5), (170, 140, 30))
    elif i == 8:    # Outbox
        _envelope(c, x, BLUE_DARK)
        c.fill(polygon([(x + 8, 10), (x + 4.5, 14.5), (x + 11.5, 14.5)]), CONFLICT)
    elif i == 9:    # Sent Items
        _envelope(c, x, BLUE_DARK)
        _arrow(c, x + 6, x + 15.5, 12.5, REFRESH, False, True)
    elif i == 10:   # Tasks
        _page(c, x, GREY)
        c.fill(capsule(x + 5, 8, x + 7.5, 11, 1), REFRESH)
        c.fill(capsule(x + 7.5, 11, x + 12.5, 4, 1), REFRESH)
    elif i == 11:   # folder on both sides
        _folder(c, x, (240, 188, 60))
    elif i == 12:   # folder on the computer only
        _folder(c, x, (150, 180, 230))
    elif i == 13:   # folder on the device only
        _folder(c, x, (230, 150, 150))
    elif i == 14:   # profile pair
        c.fill(circle(x + 5, 5, 2.5), COMPUTER)
        c.fill(rrect(x + 1.5, 8, x + 8.5, 13.5, 2), COMPUTER)
        c.fill(circle(x + 11, 5, 2.5), DEVICE)
        c.fill(rrect(x + 7.5, 8, x + 14.5, 13.5, 2), DEVICE)
    elif i == 16:   # message store
        c.fill(rrect(x + 2.5, 2.5, x + 13.5, 13.5, 2), BLUE_DARK)
        c.fill(rrect(x + 3.5, 3.5, x + 12.5, 7.5, 1), vgrad(3, 8, (200, 220, 250), BLUE))
        c.fill(rrect(x + 3.5, 8.5, x + 12.5, 12.5, 1), vgrad(8, 13, (200, 220, 250), BLUE))


def tree_pictures():
    """Seventeen 16 x 16 row pictures: the eleven Outlook folders, a folder
    on both sides, on the computer only, on the device only, a pair, an
    unused cell and a message store."""
    c = Canvas(17 * 16, 16)
    for i in range(17):
        _picture(c, i)
    return c.keyed(WHITE, MAGENTA)


def pair_button(state):
    """195 x 24 face of "Add profile pair...": the push face with a plus
    where the caption leaves room."""
    c = push_face(195, state)
    glyph = GREY if state == 'disabled' else BLUE_DARK
    c.fill(capsule(14, 7.5, 14, 16.5, 1.5), glyph)
    c.fill(capsule(9.5, 12, 18.5, 12, 1.5), glyph)
    return c

