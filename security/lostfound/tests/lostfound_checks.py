"""Checks of the Lost & Found files against outside tools: both pages of
every value of the table pass xmllint (the classic page as XML, the StuffBak
page as HTML), are valid UTF-8 (iconv) with CR LF line ends only and hold the
values escaped; the .txt reads back through Python's configparser as UTF-16;
the pages' folder is named outside the ANSI code page."""
import configparser
import subprocess
import tempfile
import pathlib
import html

from checks import Checks, run, wine_process, windows_path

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


checks.run()
