"""Checks of the Lost & Found files against outside tools: both pages of
every value of the table pass xmllint (the classic page as XML, the StuffBak
page as HTML), are valid UTF-8 (iconv) with CR LF line ends only and hold the
values escaped; the .txt reads back through Python's configparser as UTF-16;
the pages' folder is named outside the ANSI code page. A screenshot of the
host shows its one tab, centred, and nothing else on the tab row; the picture
stays in build/screenshots/lostfound_host.png."""
import configparser
import subprocess
import tempfile
import pathlib
import html

from checks import BUILD, Checks, odd_pixels, run, screenshot_until, wait_for_file, wine_process, windows_path

checks = Checks("lostfound_checks")

# The same table as tests/LostFoundTestSupport.h: name, value, note only.
CASES = [
    ("markup", 'a<b>&"c"', False),
    ("apostrophe", "O'Brien's", False),
    ("nonascii", "Z\u00fcrich \u6771\u4eac \u03a9 \u2713", False),
    ("twolines", "line one\r\nline <two>", True),
    ("tabs", "tab\t\tinside", True),
]
PAGES_FOLDER = "Fundb\u00fcro \u0391\u03b2\u03b3 \u6771\u4eac"
CONTACT_KEYS = ["Name", "Address", "ZIPCode", "Country", "City", "E-Mail", "Phone"]


def escaped(text):
    """The bytes a page holds for a text: entities for the four characters,
    the apostrophe as it is, UTF-8, every line end CR LF."""
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def write_table(out):
    proc = wine_process("lostfound_tests.exe", "--gtest_filter=LostAndFoundFiles.WritesTheTableForTheOutsideCheck",
                        env={"ZENTAVO_LOSTFOUND_OUT": windows_path(out)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output, _ = proc.communicate(timeout=300)
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output


def xmllint(*args):
    """xmllint's verdict by its exit status; its only tolerated complaint is
    the &nbsp; entity, which the XHTML DTD (not fetched offline) declares."""
    result = run("xmllint", "--noout", "--nonet", *args, check=False)
    assert result.returncode == 0, result.stderr
    for line in result.stderr.splitlines():
        if "error" in line or "warning" in line:
            assert "Entity 'nbsp' not defined" in line, result.stderr


def line_ends_are_crlf(data, page):
    assert b"\r\r" not in data, page
    assert data.count(b"\n") == data.count(b"\r\n") and data.count(b"\r") == data.count(b"\r\n"), page


@checks.case
def pages_and_text_file_of_every_value():
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp)
        write_table(out)
        for name, value, note_only in CASES:
            folder = out / name
            classic = folder / PAGES_FOLDER / "Lost And Found.html"
            service = folder / PAGES_FOLDER / "StuffBak.html"
            xmllint(str(classic))
            xmllint("--html", str(service))
            for page in (classic, service):
                run("iconv", "-f", "UTF-8", "-t", "UTF-8", str(page), text=False)
                line_ends_are_crlf(page.read_bytes(), page)
            classic_bytes, service_bytes = classic.read_bytes(), service.read_bytes()
            member = "x" if note_only else value
            # Seven contact rows, each with its label, then the note.
            for key in CONTACT_KEYS:
                row = (b"\t" * 13 + b"<b>" + key.encode() + b" &nbsp;</b>\r\n" + b"\t" * 12 + b"</td>\r\n" +
                       b"\t" * 12 + b"<td>" + escaped(member) + b" &nbsp;</td>\r\n")
                assert row in classic_bytes, (name, key)
            assert b"<td>" + escaped(value) + b"</td>\r\n" in classic_bytes, name
            assert service_bytes.count(escaped(member)) >= 2, name
            assert b'<span class="style1">' + escaped(member) + b"</span>" in service_bytes, name
            # The .txt: UTF-16 with its byte-order mark, read by configparser.
            txt = folder / "Lost And Found.txt"
            assert txt.read_bytes()[:2] == b"\xff\xfe", name
            parser = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=(";",))
            parser.optionxform = str
            parser.read(txt, encoding="utf-16")
            info, service_info = parser["Useful Information"], parser["Useful Information StuffBak"]
            assert list(info.keys()) == CONTACT_KEYS, list(info.keys())
            for key in CONTACT_KEYS:
                assert info[key] == member, (name, key, info[key])
            assert service_info["Comment"] == value.replace("\r\n", "\t\t"), (name, service_info["Comment"])
            assert service_info["Owner #"] == member, name


@checks.case
def host_shows_one_centred_tab():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-lostfound-"))
    ready = work / "host.txt"
    proc = wine_process("lostfound_tests.exe", "--gtest_filter=LostFoundPages.HostShowsOneCentredTabAndTheClassicPage",
                        env={"ZENTAVO_LOSTFOUND_SHOT": windows_path(ready)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        text = wait_for_file(ready, proc, complete=lambda t: t.endswith("end\n"))
        lines = {l.split()[0]: list(map(int, l.split()[1:])) for l in text.splitlines()[:-1]}
        window, tab = lines["window"], lines["tab"]
        assert tab[0] - window[0] == (window[2] - window[0] - 155) // 2, (window, tab)
        # Left and right of the tab, the row is the host's plain background.
        beside = [(window[0] + 2, tab[1], tab[0] - 2, tab[3] - 2), (tab[2] + 2, tab[1], window[2] - 2, tab[3] - 2)]

        def wrong_in(screen):
            wrong = []
            if odd_pixels(screen, (tab[0] + 4, tab[1] + 3, tab[2] - 4, tab[3] - 3)) < 20:
                wrong.append("the tab shows no caption")
            if any(odd_pixels(screen, r) for r in beside):
                wrong.append("something is drawn beside the tab")
            return wrong
        shots = BUILD / "screenshots"
        shots.mkdir(parents=True, exist_ok=True)
        screen, wrong = screenshot_until(work / "screen.png", wrong_in, 10)
        assert screen is not None and not wrong, wrong
        screen.save_cut(shots / "lostfound_host.png", *window)
    finally:
        (work / "host.txt.done").write_text("done")
        output, _ = proc.communicate(timeout=120)
    assert proc.returncode == 0, output



@checks.case
def stuffbak_label_is_a_gif_that_netpbm_decodes():
    label = BUILD / "bin" / "StuffBak label.gif"
    assert label.read_bytes()[:6] == b"GIF89a"
    ppm = run("giftopnm", str(label), text=False).stdout
    header = ppm.split(b"\n", 3)
    assert header[0] == b"P6" and header[1] == b"400 126", header[:2]


checks.run()
