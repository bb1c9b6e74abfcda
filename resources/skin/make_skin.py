#!/usr/bin/env python3
"""Draws every skin bitmap, icon and cursor of the program into a folder.

    make_skin.py OUTDIR        writes the files (same bytes on every run)
    make_skin.py --list        prints the file names, one a line

The resource script SkinResources.rc names these files; SkinIds.h names
their resource ids.
"""
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import skin_browser as sb  # noqa: E402
import skin_controls as sc  # noqa: E402
import skin_icons as si  # noqa: E402
import skin_lock as sl  # noqa: E402
import skin_main as sm  # noqa: E402
import skin_outlook as so  # noqa: E402
import skin_pictures as sp  # noqa: E402
import skin_sync as ss  # noqa: E402
from skinpaint import bmp_bytes, icon_bytes  # noqa: E402


def _frames(first_ids, *args):
    parts = sc.frame_set(*args)
    return [(i, 'bmp', (p.w, p.h), (lambda p=p: p)) for i, p in zip(first_ids, parts)]


def manifest():
    """(id, kind, size, draw) rows; kind bmp, bmp32 (premultiplied), ico or cur."""
    rows = [
        (183, 'bmp', (19, 20), lambda: sp.caption_icon(True)),
        (461, 'bmp', (19, 20), lambda: sp.caption_icon(False)),
    ]
    for active, ids in ((True, (194, 198, 193)), (False, (197, 195, 196))):
        for part, i in zip(('middle', 'left', 'right'), ids):
            rows.append((i, 'bmp', (3, 20), lambda a=active, p=part: sc.caption_piece(a, p)))
    for kind, ids in (('min', (184, 190, 189)), ('close', (186, 192, 191))):
        for state, i in enumerate(ids):
            rows.append((i, 'bmp', (14, 14), lambda k=kind, s=state: sc.caption_button(k, s)))
    rows += _frames((348, 349, 350, 351, 352, 353, 354, 355, 347), 4, 3, 10, 4, False)
    rows += _frames((357, 358, 359, 360, 361, 362, 363, 364, 356), 8, 6, 8, 8, True)
    for width, ids in ((108, (378, 379, 380, 377)), (146, (382, 383, 384, 381)),
                       (173, (386, 387, 376, 385))):
        for state, i in zip(('normal', 'hover', 'pressed', 'disabled'), ids):
            rows.append((i, 'bmp', (width, 24), lambda w=width, s=state: sc.push_face(w, s)))
    for i, state in ((240, 'normal'), (238, 'hover'), (239, 'checked'), (397, 'disabled')):
        rows.append((i, 'bmp', (155, 24), lambda s=state: sc.tab_face(s)))
    rows += [
        (497, 'bmp', (140, 20), lambda: sc.check_strip('radio')),
        (496, 'bmp', (140, 20), lambda: sc.check_strip('check')),
        (502, 'bmp', (154, 51), sc.scroll_bar),
        (330, 'bmp', (33, 33), lambda: sp.sign('warning')),
        (331, 'bmp', (33, 33), lambda: sp.sign('error')),
        (332, 'bmp', (33, 33), lambda: sp.sign('information')),
        (317, 'bmp', (119, 73), sp.banner),
        (172, 'bmp', (427, 224), sp.splash),
        (168, 'bmp', (513, 397), sp.welcome),
        (227, 'bmp', (513, 65), sp.about_header),
        (246, 'bmp', (309, 11), lambda: sc.progress_part(False)),
        (241, 'bmp', (309, 11), lambda: sc.progress_part(True)),
        (260, 'bmp', (48, 48), lambda: sc.list_tile(False)),
        (266, 'bmp', (48, 48), lambda: sc.list_tile(True)),
        (261, 'bmp', (48, 16), sc.tree_boxes),
        (262, 'bmp', (24, 16), sc.padlocks),
        (334, 'bmp', (128, 16), sc.folder_pictures),
        (264, 'bmp', (40, 16), sc.header_marks),
        (486, 'bmp', (183, 200), sp.sensor_picture),
        (487, 'bmp', (68, 76), sp.sample_frame),
        (490, 'bmp', (57, 65), sp.empty_sample),
        (527, 'bmp', (150, 40), sp.service_logo),
        (528, 'bmp', (200, 64), sp.service_label),
        (492, 'bmp', (168, 67), sp.split_device),
        (229, 'bmp', (189, 65), sp.device_settings),
        # Page-button icons of the main window and icons that pages give
        # their buttons.
        (213, 'bmp32', (32, 32), si.globe),
        (403, 'bmp32', (32, 32), si.envelope),
        (210, 'bmp32', (32, 32), lambda: si.envelope(32, (236, 150, 40))),
        (533, 'bmp32', (32, 32), lambda: si.envelope(32, (60, 160, 90))),
        (214, 'bmp32', (32, 32), si.folder_sync),
        (509, 'bmp32', (32, 32), si.lock_screen),
        (209, 'bmp32', (32, 32), si.shield),
        (211, 'bmp32', (32, 32), si.gear),
        (215, 'bmp32', (32, 32), si.tag),
        (212, 'bmp32', (32, 32), si.about),
        (395, 'bmp32', (24, 24), lambda: si.padlock(24)),
        (447, 'bmp32', (16, 16), lambda: si.sync(16)),
        (100, 'ico', (32, 32), lambda: [sp.app_icon(32), sp.app_icon(16)]),
        (319, 'ico', (24, 24), lambda: [si.mail_icon('backup', 24)]),
    ]
    # The Outlook Express identity trees: one 16 x 16 picture per row kind.
    for i, kind in ((320, 'blocked'), (321, 'addressbook'), (322, 'signatures'), (323, 'contact'),
                    (324, 'identity'), (325, 'rules'), (326, 'messages'), (327, 'identities'),
                    (328, 'accounts'), (329, 'settings')):
        rows.append((i, 'ico', (16, 16), lambda k=kind: [si.mail_icon(k, 16)]))
    for state, i in zip(('normal', 'hover', 'pressed', 'disabled'), (225, 226, 219, 224)):
        rows.append((i, 'bmp', (39, 39), lambda s=state: sp.update_button(s)))
    header_pictures = lambda: _row([si.folder(16), si.padlock(16), si.document(16), si.sync(16)])
    rows.append((265, 'bmp', (64, 16), header_pictures))
    # Hand pictures: base, hit map, enrolled look, highlighted look, fourth.
    for first, size in ((470, (248, 195)), (475, (192, 153))):
        for k, look in enumerate(('base', 'hitmap', 'enrolled', 'highlight', 'base')):
            rows.append((first + k, 'bmp', size, lambda s=size, l=look: sp.hand_picture(s[0], s[1], l)))
    for i, kind in ((294, 'split'), (298, 'split0'), (295, 'handplus'), (296, 'handcheck'),
                    (297, 'handlock'), (302, 'arrowplus'), (303, 'no'), (583, 'blank')):
        rows.append((i, 'cur', (32, 32), lambda k=kind: sp.cursor(k)))
    # The main window: page-button faces by state, the pictures round the
    # buttons, the bottom strip, help and combo buttons, the capacity bar,
    # the logout and tray banners (plain and Vista look).
    for i, look, default in ((179, 'normal', False), (180, 'hover', False), (181, 'checked', False),
                             (175, 'checkedhover', False), (182, 'normal', True), (176, 'hover', True),
                             (177, 'checked', True), (178, 'checkedhover', True)):
        rows.append((i, 'bmp', sm.PAGE_BUTTON, lambda l=look, d=default: sm.page_button(l, d)))
    rows += [
        (187, 'bmp', sm.END_PICTURE, lambda: sm.end_picture(True)),
        (188, 'bmp', sm.END_PICTURE, lambda: sm.end_picture(False)),
        (199, 'bmp', sm.STRIP, sm.bottom_strip),
        (503, 'bmp', (51, 18), sm.combo_button),
        (217, 'bmp', sm.CAPACITY, lambda: sm.capacity(True)),
        (218, 'bmp', sm.CAPACITY, lambda: sm.capacity(False)),
        (333, 'bmp', (119, 73), lambda: sm.banner('remove', False)),
        (516, 'bmp', (119, 73), lambda: sm.banner('remove', True)),
        (398, 'bmp', (119, 73), lambda: sm.banner('tray', False)),
        (517, 'bmp', (119, 73), lambda: sm.banner('tray', True)),
        (307, 'bmp', (177, 16), lambda: sm.area_bar('filled')),
        (308, 'bmp', (177, 16), lambda: sm.area_bar('empty')),
        (315, 'bmp', (177, 16), lambda: sm.area_bar('split')),
        (316, 'bmp', (9, 16), lambda: sm.area_bar('overlay')),
    ]
    for i, state in ((450, 'normal'), (451, 'hover'), (448, 'pressed'), (449, 'disabled')):
        rows.append((i, 'bmp', (39, 24), lambda s=state: sm.help_button(s)))
    for i, state in ((519, 'normal'), (520, 'hover'), (521, 'pressed')):
        rows.append((i, 'bmp', (162, 24), lambda s=state: sm.tutorial_button(s)))
    # The My Documents page: view-button faces (normal, hover, checked), their
    # icons and the compression picture.
    for i, state in ((310, 'normal'), (311, 'hover'), (309, 'checked')):
        rows.append((i, 'bmp', (57, 86), lambda s=state: sp.view_button(s)))
    rows += [
        (313, 'bmp32', (32, 32), si.hard_disk),
        (314, 'bmp32', (32, 32), si.usb_device),
        (312, 'bmp', (39, 39), sp.compression_picture),
    ]
    # The browser pages: browser choice faces and browser icons (the rule
    # buttons and the computer and device pictures are the folder-pair
    # dialog's).
    for state, ids in (('normal', (371, 374)), ('hover', (372, 375)), ('pressed', (373, 370))):
        for i in ids:
            rows.append((i, 'bmp', (150, 34), lambda s=state: sb.choice_face(s)))
    rows += [
        (305, 'bmp32', (24, 24), lambda: sb.browser_icon('explorer')),
        (304, 'bmp32', (24, 24), lambda: sb.browser_icon('firefox')),
    ]
    # Pictures that pages ask for and that are one pixel.
    for i in (413, 414, 415, 416, 417, 418, 419, 421, 480, 481):
        rows.append((i, 'bmp', (1, 1), sm.one_pixel))
    # The Folder Synchronization page and its folder-pair dialog (its row
    # icons are the folder pictures 334 above): the small Add, Properties
    # and Delete buttons, the direction and browse buttons and the dialog's
    # pictures.
    for kind, ids in (('add', (336, 337, 338, 345)), ('properties', (339, 340, 341, 346)),
                      ('delete', (342, 343, 335, 344))):
        for state, i in zip(ss.STATES, ids):
            rows.append((i, 'bmp', (29, 24), lambda k=kind, s=state: ss.small_button(k, s)))
    for direction, ids in (('computer', (201, 202, 200, 501)), ('both', (204, 205, 206, 499)),
                           ('device', (207, 208, 203, 500))):
        for state, i in zip(('normal', 'hover', 'pressed', 'checked'), ids):
            rows.append((i, 'bmp', (74, 31), lambda d=direction, s=state: ss.direction_button(d, s)))
    for state, i in zip(ss.STATES, (392, 393, 390, 391)):
        rows.append((i, 'bmp', (39, 31), lambda s=state: ss.browse_button(s)))
    rows += [
        (394, 'bmp', (50, 50), ss.compression_picture),
        (396, 'bmp', (50, 50), ss.desktop_picture),
        (154, 'bmp', (141, 140), ss.device_picture),
        (161, 'bmp', (141, 140), ss.computer_picture),
        # The workstation-lock page's banner and the lock-picture dialog's
        # empty preview.
        (562, 'bmp', (500, 109), sl.banner),
        (582, 'bmp', (315, 237), sl.no_preview),
        # The Outlook create-and-sync page: its tree's rule and row pictures.
        (404, 'bmp', (8 * 38, 16), so.rule_pictures),
        (405, 'bmp', (17 * 16, 16), so.tree_pictures),
    ]
    for state, i in zip(('normal', 'hover', 'pressed', 'disabled'), (406, 407, 408, 409)):
        rows.append((i, 'bmp', (195, 24), lambda s=state: so.pair_button(s)))
    return rows


def _row(canvases):
    from skinpaint import Canvas
    out = Canvas(sum(c.w for c in canvases), max(c.h for c in canvases))
    x = 0
    for c in canvases:
        out.paste(c, x, 0)
        x += c.w
    return out.keyed(sc.WHITE, sc.MAGENTA)


def file_name(rid, kind):
    return '%d.%s' % (rid, {'bmp': 'bmp', 'bmp32': 'bmp', 'ico': 'ico', 'cur': 'cur'}[kind])


def render(kind, size, draw):
    image = draw()
    if kind == 'ico':
        assert (image[0].w, image[0].h) == size
        return icon_bytes(image)
    if kind == 'cur':
        canvas, hot = image
        assert (canvas.w, canvas.h) == size
        return icon_bytes([canvas], [hot])
    assert (image.w, image.h) == size, (size, image.w, image.h)
    return bmp_bytes(image, alpha=(kind == 'bmp32'))


def _render_row(index):
    _, kind, size, draw = manifest()[index]
    return render(kind, size, draw)


def main(argv):
    rows = manifest()
    ids = [r[0] for r in rows]
    assert len(ids) == len(set(ids)), 'duplicate resource id'
    if argv[1:] == ['--list']:
        print('\n'.join(file_name(r[0], r[1]) for r in rows))
        return 0
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    with multiprocessing.Pool() as pool:
        images = pool.map(_render_row, range(len(rows)))
    for (rid, kind, _, _), data in zip(rows, images):
        path = os.path.join(out, file_name(rid, kind))
        with open(path, 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
