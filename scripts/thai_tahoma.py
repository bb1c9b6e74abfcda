#!/usr/bin/python3
"""Writes a copy of Wine's Tahoma that also holds the Thai glyphs of another
font, as Windows' own Tahoma does:

    thai_tahoma.py TAHOMA.TTF THAI.TTF OUT.TTF

Wine shapes Thai text with the selected font alone (no font linking), so a
Tahoma without Thai draws every Thai letter as its missing-glyph box. The
Latin glyphs, metrics and names stay Tahoma's; the Thai block (and the dotted
circle the shaping puts before a lone mark) comes from THAI.TTF without its
hinting and with its tone marks moved down into the text cell, and the
copy's revision is one step above the original's, so that
Wine prefers it to its own Tahoma. Needs python3-fonttools."""
import copy
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import ttProgram

THAI = range(0x0E00, 0x0E80)
DOTTED_CIRCLE = 0x25CC
# Font units kept free below the ascent: a quarter of a pixel of the skin's
# 12-pixel bold font.
MARGIN = 50


def lower(glyph, glyf, ascent):
    """Moves a glyph that reaches above the ascent down below it: Wine draws
    nothing of a glyph's rows above the text cell, which left the tone marks
    of the skin's smallest font out altogether."""
    glyph.recalcBounds(glyf)
    top = ascent - MARGIN
    if glyph.yMax <= top:
        return
    shift = glyph.yMax - top
    coordinates = glyph.coordinates
    for i, (x, y) in enumerate(coordinates):
        coordinates[i] = (x, y - shift)
    glyph.recalcBounds(glyf)


def merge(base_path, thai_path, out_path):
    base, thai = TTFont(base_path), TTFont(thai_path)
    if base["head"].unitsPerEm != thai["head"].unitsPerEm:
        from fontTools.ttLib.scaleUpem import scale_upem
        scale_upem(thai, base["head"].unitsPerEm)
    source_cmap, base_cmap = thai.getBestCmap(), base.getBestCmap()
    wanted = {code: name for code, name in source_cmap.items()
              if code in THAI or (code == DOTTED_CIRCLE and code not in base_cmap)}
    if not wanted:
        raise SystemExit(f"{thai_path} has no Thai glyphs")

    # The glyphs with the components they are built from.
    source_glyf = thai["glyf"]
    names, todo = [], list(wanted.values())
    while todo:
        name = todo.pop()
        if name in names:
            continue
        names.append(name)
        glyph = source_glyf[name]
        if glyph.isComposite():
            todo += [component.glyphName for component in glyph.components]
    renamed = {name: "thai." + name for name in names}

    glyf, hmtx = base["glyf"], base["hmtx"]
    order = list(base.getGlyphOrder())
    for name in names:
        glyph = copy.deepcopy(source_glyf[name])
        glyph.expand(source_glyf)
        if glyph.isComposite():
            for component in glyph.components:
                component.glyphName = renamed[component.glyphName]
        # The instructions call the other font's functions: the copy keeps
        # none.
        if glyph.numberOfContours > 0:
            glyph.program = ttProgram.Program()
            glyph.program.fromBytecode(b"")
            lower(glyph, source_glyf, base["hhea"].ascent)
        glyf.glyphs[renamed[name]] = glyph
        hmtx.metrics[renamed[name]] = thai["hmtx"].metrics[name]
        order.append(renamed[name])
    glyf.glyphOrder = order
    base.setGlyphOrder(order)

    for table in base["cmap"].tables:
        if table.isUnicode() and table.format in (4, 12):
            for code, name in wanted.items():
                table.cmap[code] = renamed[name]

    os2 = base["OS/2"]
    os2.ulUnicodeRange1 |= 1 << 24      # Thai
    os2.ulCodePageRange1 |= 1 << 16     # code page 874
    base["head"].fontRevision += 1 / 65536
    base.save(out_path)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    merge(*sys.argv[1:])
