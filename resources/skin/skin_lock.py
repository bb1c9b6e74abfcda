"""Pictures of the workstation lock: the page's banner and the empty
preview of the lock-picture dialog."""
from skin_controls import BACK, BLUE, BLUE_DARK, EDGE, WHITE
from skin_pictures import monitor, usb_stick
from skinpaint import Canvas, circle, ellipse, mix, ring, rrect, vgrad


def _padlock(c, x, y, w, h, body):
    c.fill(ring(ellipse(x + w / 2, y + h * 0.42, w * 0.3, h * 0.4), max(2, w * 0.1)), (150, 152, 160))
    c.fill(rrect(x, y + h * 0.4, x + w, y + h, 3), vgrad(y + h * 0.4, y + h, mix(body, WHITE, 0.35), body))
    c.fill(circle(x + w / 2, y + h * 0.66, w * 0.09), (60, 50, 20))


def banner():
    """500 x 109: a locked computer screen with the flash drive that opens it."""
    c = Canvas(500, 109, BACK)
    c.fill(rrect(0.5, 0.5, 499.5, 108.5, 6), vgrad(0, 109, mix(BLUE, WHITE, 0.75), BACK))
    c.fill(ellipse(118, 102, 90, 4), (180, 182, 190), 0.7)
    monitor(c, 40, 10, 150, 92)
    _padlock(c, 97, 28, 36, 42, (236, 200, 80))
    for i, x in enumerate((214, 226, 238)):
        c.fill(circle(x, 56, 2.5), BLUE_DARK, 0.4 + 0.2 * i)
    usb_stick(c, 258, 18, 26, 80)
    c.fill(rrect(320, 40, 480, 46, 3), mix(BLUE, WHITE, 0.4))
    c.fill(rrect(320, 56, 440, 62, 3), mix(EDGE, WHITE, 0.4))
    return c


def no_preview():
    """315 x 237: the preview while no picture is chosen, an empty frame
    with a mountain and a sun."""
    c = Canvas(315, 237, WHITE)
    c.fill(rrect(0.5, 0.5, 314.5, 236.5, 4), EDGE)
    c.fill(rrect(1.5, 1.5, 313.5, 235.5, 3), vgrad(0, 237, WHITE, BACK))
    c.fill(circle(200, 80, 18), mix((236, 200, 80), WHITE, 0.4))
    c.fill(rrect(100, 150, 215, 160, 2), mix(EDGE, WHITE, 0.5))
    c.fill(ellipse(157, 162, 70, 12), mix(BLUE, WHITE, 0.6))
    return c
