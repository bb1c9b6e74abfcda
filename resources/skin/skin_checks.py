"""The skin generator and the resources the program carries: same bytes on
every run, quick, every drawn file named by the resource script, and every
resource in the linked program (read back by windres) with its type."""
import pathlib
import re
import resource
import struct
import subprocess
import sys
import tempfile

from checks import BIN, BUILD, Checks, run

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import make_skin  # noqa: E402

checks = Checks("skin_checks")
ROWS = make_skin.manifest()


@checks.case
def generator_is_deterministic_and_quick():
    with tempfile.TemporaryDirectory() as tmp:
        outputs = []
        for k in range(2):
            out = pathlib.Path(tmp) / str(k)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            run(sys.executable, HERE / "make_skin.py", out)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            # Processor time, not wall time: a busy machine stretches the
            # latter at will. About 18 s summed over the drawing processes.
            spent = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            assert spent < 60, f"drawing the skin takes {spent:.1f} s of processor time"
            outputs.append({p.name: p.read_bytes() for p in out.iterdir()})
        assert outputs[0] == outputs[1]
        assert sorted(outputs[0]) == sorted(make_skin.file_name(r[0], r[1]) for r in ROWS)


@checks.case
def resource_script_and_header_match_the_drawings():
    ids = {int(v): n for n, v in re.findall(r"#define (\w+)\s+(\d+)", (HERE / "SkinIds.h").read_text())}
    script = dict(re.findall(r'^(\w+)\s+\w+\s+"([^"]+)"', (HERE / "SkinResources.rc").read_text(), re.M))
    assert set(ids) == {r[0] for r in ROWS}
    for rid, kind, _, _ in ROWS:
        assert script[ids[rid]] == make_skin.file_name(rid, kind), rid


@checks.case
def drawn_files_have_their_sizes_and_formats():
    folder = BUILD / "resources" / "skin" / "images"
    for rid, kind, (w, h), _ in ROWS:
        data = (folder / make_skin.file_name(rid, kind)).read_bytes()
        if kind in ("bmp", "bmp32"):
            assert data[:2] == b"BM", rid
            bw, bh, _, bits = struct.unpack_from("<iiHH", data, 18)
            assert (bw, bh, bits) == (w, h, 32 if kind == "bmp32" else 24), rid
        else:
            _, rtype, count = struct.unpack_from("<HHH", data, 0)
            assert rtype == (1 if kind == "ico" else 2), rid
            sizes = []
            for i in range(count):
                iw, ih, _, _, a, b, _, _ = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
                sizes.append((iw or 256, ih or 256))
                if kind == "cur":
                    assert 0 <= a < iw and 0 <= b < ih, f"hot spot of {rid}"
            assert (w, h) in sizes, rid


@checks.case
def program_carries_every_resource():
    with tempfile.TemporaryDirectory() as tmp:
        rc = pathlib.Path(tmp) / "dump.rc"
        run("x86_64-w64-mingw32-windres", "-i", BIN / "ui_gallery.exe", "-O", "rc", "-o", rc)
        found = {(int(i), int(t)) for i, t in re.findall(r"^(\d+) (\d+) ", rc.read_text(errors="replace"), re.M)}
    types = {"bmp": 2, "bmp32": 2, "ico": 14, "cur": 12}
    missing = [rid for rid, kind, _, _ in ROWS if (rid, types[kind]) not in found]
    assert not missing, missing


checks.run()
