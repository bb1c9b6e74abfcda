"""What the storage checks' screenshots look for in a dialog's rectangle."""


def dialog_wrong(screen, rect):
    """Empty when the rectangle is a painted dialog: large enough and of
    eight colours at least."""
    left, top, right, bottom = rect
    if right - left < 200 or bottom - top < 80:
        return [f"dialog rectangle too small: {rect}"]
    colours = {screen.pixel(x, y) for x in range(left + 2, right - 2, 3) for y in range(top + 2, bottom - 2, 3)}
    return [] if len(colours) >= 8 else [f"only {len(colours)} colours in the dialog: not painted"]
