"""Pixel probes of Zentavo.exe's main window, shared by the checks that show it."""


def near(colour, expected, tolerance=30):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def main_window_probes(screen):
    """The main window is centred on the screen (681 x 778)."""
    left = (screen.width - 681) // 2
    top = (screen.height - 778) // 2
    probes = {
        # The caption bar's middle piece: light, not the black screen.
        "caption": ((left + 300, top + 8), lambda c: sum(c) > 450),
        # A page button's face (the second button, right of its icon).
        "button face": ((left + 6 + 120, top + 38 + 50 + 64 + 8), lambda c: near(c, (235, 238, 245), 30)),
        # The picture above the buttons: the stick's blue.
        "top picture": ((left + 6 + 30, top + 38 + 25), lambda c: c[2] > c[0] + 40),
        # The capacity bar: the used part is green.
        "capacity": ((left + 6 + 4, top + 38 + 676 + 6 + 8), lambda c: c[1] > c[0] + 40 and c[1] > c[2] + 20),
        # The bottom strip right of the Exit button.
        "strip": ((left + 600, top + 778 - 6), lambda c: near(c, (184, 192, 210), 30)),
        # The welcome page in the page area.
        "page": ((left + 162 + 250, top + 38 + 30), lambda c: c[2] >= c[0]),
    }
    wrong = []
    for name, ((x, y), test) in probes.items():
        colour = screen.pixel(x, y)
        if not test(colour):
            wrong.append(f"{name} at {(x, y)} is {colour}")
    return wrong
