#!/usr/bin/env python3
"""demo-accept.py: presses Accept on Zentavo's agreement as a user would,
with a mouse click on the X display; ends without a click once the main
window shows instead (the agreement was accepted on an earlier run), or
after a minute."""
import subprocess
import time

from checks import shown_windows

end = time.monotonic() + 60
while time.monotonic() < end:
    for x, y, width, height in shown_windows("Zentavo"):
        if (width, height) == (519, 406):
            time.sleep(1)  # let it draw before the click
            # The agreement's Accept button: 108 x 24 at (144, 371).
            subprocess.run(["xdotool", "mousemove", str(x + 144 + 54), str(y + 371 + 12), "click", "1"])
            raise SystemExit(0)
        if width == 681:
            raise SystemExit(0)
    time.sleep(0.25)
