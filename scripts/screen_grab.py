"""Writes the X screen of $DISPLAY to stdout as a binary PPM: one
XGetImage of the root window through libX11, the framebuffer as the server
holds it.

Not `xwd -root`: when top-level windows have colormaps of their own (Wine
gives its windows one), xwd reads the screen window by window and pastes the
pieces together, and a window that lies wholly inside another one comes out
black although the screen shows it (a message box over the main window)."""
import ctypes
import sys


class XImage(ctypes.Structure):
    # The public head of Xlib's XImage, up to the colour masks.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


Z_PIXMAP = 2
LSB_FIRST = 0


def main():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XRootWindow.restype = ctypes.c_ulong
    x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("screen_grab: cannot open the display")
    screen = x11.XDefaultScreen(display)
    width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
    pointer = x11.XGetImage(display, x11.XRootWindow(display, screen), 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
    if not pointer:
        sys.exit("screen_grab: XGetImage failed")
    image = pointer.contents
    if (image.bits_per_pixel, image.byte_order, image.red_mask, image.green_mask, image.blue_mask) != \
            (32, LSB_FIRST, 0xFF0000, 0x00FF00, 0x0000FF):
        sys.exit(f"screen_grab: only 24-bit true colour screens (bits {image.bits_per_pixel}, "
                 f"masks {image.red_mask:x} {image.green_mask:x} {image.blue_mask:x})")
    raw = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows = b"".join(raw[y * image.bytes_per_line:y * image.bytes_per_line + width * 4] for y in range(height))
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]
    x11.XCloseDisplay(display)   # the image's memory goes with this short process
    out = sys.stdout.buffer
    out.write(b"P6\n%d %d\n255\n" % (width, height))
    out.write(rgb)


main()
