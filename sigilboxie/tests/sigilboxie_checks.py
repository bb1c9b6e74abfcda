"""The form filler's toolbar as the user sees it: sigilboxie-gallery shows
the band's toolbar with its menu open; the screenshot (kept as
build/screenshots/sigilboxie-toolbar-menu.png) must show the button's key
image, drawn from bitmap 205. (Wine 8 maps the open pop-up menu's window
but leaves it unpainted here; the menu's items and place are checked
through Win32 in sigilboxie_tests.)"""
from checks import BIN, BUILD, Checks, screenshot_gallery, wrong_probes

checks = Checks("sigilboxie_checks")


@checks.case
def toolbar_with_its_menu_open():
    out = BUILD / "screenshots" / "sigilboxie-toolbar-menu.png"
    lines, wrong = screenshot_gallery(BIN / "sigilboxie-gallery.exe", out, wrong_probes, 5)
    assert not wrong, wrong
    left, top, right, bottom = map(int, lines[0].split())
    assert right - left > 100 and bottom - top > 100, lines[0]


checks.run()
