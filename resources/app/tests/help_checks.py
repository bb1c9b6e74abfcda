"""The English help page ZentavoENG.htm and its pictures in Images/: clean
HTML by xmllint, every link and picture resolved by Python's html.parser,
every quoted control name and message a text of the English language
library, the page and its pictures in the payload (unzip), and headless
Chromium drawing the pictures where the page puts them. Every other
Zentavo<code>.htm is checked the same way against its own language library
(Lang<code>.rc) and must keep the English page's anchors, links, pictures
and classes."""
import html.parser
import pathlib
import re
import tempfile

from checks import BUILD, ROOT, Checks, Screen, run

checks = Checks("help_checks")
HELP = ROOT / "resources" / "app"
PAGE = HELP / "ZentavoENG.htm"
IMAGES = HELP / "Images"
LANGUAGE = ROOT / "resources" / "lang" / "LangENG.rc"


class PageReader(html.parser.HTMLParser):
    """What the checks need of a page: ids, links, pictures, the texts of
    the elements marked as the program's own (class "ui" and "msg"), tags
    and attribute values that would reach outside the page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.links, self.images, self.quoted, self.tags = [], [], [], [], []
        self._open = []  # (tag, kind or None, text parts) of the elements in which text is gathered

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if "id" in attrs:
            self.ids.append(attrs["id"])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
        if tag == "img":
            self.images.append(attrs)
        if tag in ("img", "br", "meta", "link", "hr", "input"):
            return
        kind = next((k for k in ("ui", "msg") if k in (attrs.get("class") or "").split()), None)
        self._open.append((tag, kind, []))

    def handle_endtag(self, tag):
        while self._open:
            open_tag, kind, parts = self._open.pop()
            if kind:
                self.quoted.append((kind, " ".join("".join(parts).split())))
            if self._open:
                self._open[-1][2].extend(parts)
            if open_tag == tag:
                break

    def handle_data(self, data):
        if self._open:
            self._open[-1][2].append(data)


def read_page(path=PAGE):
    reader = PageReader()
    reader.feed(path.read_text(encoding="utf-8"))
    reader.close()
    return reader


def language_texts(library=LANGUAGE):
    """A library's texts (English unless told) as a user sees them: line
    breaks as blanks, "&&" as "&", doubled quotes as one."""
    source = library.read_text(encoding="utf-8")
    texts = []
    for match in re.finditer(r'^\s*\d+,\s*((?:"(?:[^"]|"")*"\s*)+)$', source, re.M):
        text = "".join(re.findall(r'"((?:[^"]|"")*)"', match.group(1)))
        text = text.replace('""', '"').replace("\\r\\n", " ").replace("\\n", " ").replace("\\\\", "\\")
        texts.append(" ".join(text.replace("&&", "&").split()))
    return texts


def quoted_not_in_library(quoted, texts):
    """The quoted texts that are no text of the library: a control name
    (class "ui") must be a whole text; a message (class "msg") a whole text
    in which a format field (%s, %d, ...) may stand for anything."""
    wanted = set(texts)
    patterns = [re.compile(".+".join(map(re.escape, re.split(r"%l?[sdcuxX]|%\.2f|%08lX|%ls", t))) + r"$")
                for t in texts if "%" in t]
    missing = []
    for kind, text in quoted:
        if text in wanted:
            continue
        if kind == "msg" and any(p.match(text) for p in patterns):
            continue
        missing.append((kind, text))
    return missing


def page_faults(reader, images):
    """What is wrong with the page's links and pictures against the folder
    images (a path): unresolved anchors, outside addresses or scripts,
    pictures without alt text, missing or unreferenced pictures."""
    faults = []
    ids = set(reader.ids)
    for href in reader.links:
        if not href.startswith("#"):
            faults.append(f"a link leaves the page: {href}")
        elif href[1:] not in ids:
            faults.append(f"a link to no section: {href}")
    for tag, attrs in reader.tags:
        if tag in ("script", "iframe", "object", "embed", "link"):
            faults.append(f"<{tag}> in the page")
        for name, value in attrs.items():
            if name.startswith("on") or (value and re.match(r"\s*(https?:|//|javascript:|file:)", value, re.I)):
                faults.append(f"<{tag} {name}={value!r}> reaches outside the page")
    referenced = set()
    for attrs in reader.images:
        src = attrs.get("src") or ""
        if not (attrs.get("alt") or "").strip():
            faults.append(f"picture without alt text: {src}")
        if not re.fullmatch(r"Images/[A-Za-z0-9_.-]+\.png", src):
            faults.append(f"picture not from Images/: {src}")
            continue
        referenced.add(src.split("/", 1)[1])
        if not (images / src.split("/", 1)[1]).is_file():
            faults.append(f"missing picture: {src}")
    present = {p.name for p in images.glob("*")} if images.is_dir() else set()
    faults += [f"picture the page does not show: Images/{name}" for name in sorted(present - referenced)]
    return faults


@checks.case
def xmllint_finds_the_page_clean():
    result = run("xmllint", "--html", "--noout", PAGE, check=False)
    assert result.returncode == 0 and not result.stderr.strip(), result.stderr


@checks.case
def links_and_pictures_resolve_and_every_picture_is_shown():
    reader = read_page()
    assert len(reader.images) > 0 and len(reader.links) > 10, (len(reader.images), len(reader.links))
    faults = page_faults(reader, IMAGES)
    assert not faults, "\n".join(faults)
    # Every section is listed in the contents.
    headings = [attrs["id"] for tag, attrs in reader.tags if tag == "h2" and "id" in attrs]
    listed = set(reader.links)
    assert all(f"#{h}" in listed for h in headings), [h for h in headings if f"#{h}" not in listed]


@checks.case
def the_fault_finder_sees_each_kind_of_fault():
    # A small page with one fault of each kind, beside a picture folder with
    # one picture too many: each is named.
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "Images").mkdir()
        (tmp / "Images" / "shown.png").write_bytes(b"x")
        (tmp / "Images" / "extra.png").write_bytes(b"x")
        page = tmp / "page.htm"
        page.write_text('<html><body><h2 id="a">A</h2><a href="#a">ok</a><a href="#b">gone</a>'
                        '<a href="http://example.com/">out</a><img src="Images/shown.png" alt="fine">'
                        '<img src="Images/lost.png" alt="lost"><img src="Images/shown.png">'
                        '<p onclick="x()">p</p><script>x()</script></body></html>', encoding="utf-8")
        faults = "\n".join(page_faults(read_page(page), tmp / "Images"))
    for expected in ("link to no section: #b", "leaves the page: http://example.com/", "missing picture: Images/lost.png",
                     "without alt text", "does not show: Images/extra.png", "onclick", "<script>"):
        assert expected in faults, (expected, faults)


@checks.case
def quoted_names_and_messages_are_the_programs_own_texts():
    texts = language_texts()
    # The reader of the library sees the texts as the program shows them.
    for sample in ("File Synchronization", "USB Device Lost & Found", "Microsoft Outlook", "Internet Options",
                   'Please remove your Device now using the "Safely Remove Hardware" option from the system tray!'):
        assert sample in texts, sample
    quoted = read_page().quoted
    assert len(quoted) > 100, len(quoted)
    missing = quoted_not_in_library(quoted, texts)
    assert not missing, "\n".join(f"{kind}: {text}" for kind, text in missing)
    # A name that is no text is caught, and a message's format field
    # stands for a value only in a message.
    assert quoted_not_in_library([("ui", "Synchronise"), ("msg", "Cannot write on drive E:\\ disk full"),
                                  ("ui", "Cannot write on drive E:\\ disk full")], texts) == \
        [("ui", "Synchronise"), ("ui", "Cannot write on drive E:\\ disk full")]


@checks.case
def the_payload_carries_the_page_and_every_picture():
    payload = BUILD / "resources" / "app" / "payload.zip"
    names = set(run("unzip", "-Z1", payload).stdout.split("\n"))
    wanted = {"ZentavoENG.htm"} | {f"Images/{p.name}" for p in IMAGES.glob("*.png")}
    assert wanted <= names, sorted(wanted - names)
    packed = run("unzip", "-p", payload, "ZentavoENG.htm", text=False).stdout
    assert packed == PAGE.read_bytes()


def translated_pages():
    """The help pages of the other languages: (code, page) for every
    Zentavo<code>.htm beside the English one."""
    pages = [(p.stem[len("Zentavo"):], p) for p in sorted(HELP.glob("Zentavo*.htm")) if p != PAGE]
    return [(code, page) for code, page in pages if re.fullmatch(r"[A-Z]{2,3}", code)]


def structure(reader):
    """What a translation keeps of a page: anchors, links, pictures and the
    tags that carry a class, each in page order."""
    return {"anchors": reader.ids, "links": reader.links,
            "pictures": [attrs.get("src") for attrs in reader.images],
            "classes": [(tag, attrs["class"]) for tag, attrs in reader.tags if attrs.get("class")]}


def structure_differences(english, translated):
    theirs = structure(translated)
    return [f"{name} differ from English" for name, ours in structure(english).items() if theirs[name] != ours]


@checks.case
def every_translated_page_is_checked_like_the_english_one():
    pages = translated_pages()
    assert {"DEU", "FRA", "RUS", "CHS", "CHT", "KRN"} <= {code for code, _ in pages}, pages
    english = read_page()
    english_alts = [attrs["alt"] for attrs in english.images]
    for code, page in pages:
        result = run("xmllint", "--html", "--noout", page, check=False)
        assert result.returncode == 0 and not result.stderr.strip(), (code, result.stderr)
        reader = read_page(page)
        faults = page_faults(reader, IMAGES) + structure_differences(english, reader)
        assert not faults, (code, faults)
        # The words are the language's own: translated picture texts and
        # every quoted name and message a whole text of the language's library.
        alts = [attrs["alt"] for attrs in reader.images]
        assert not set(alts) & set(english_alts), (code, sorted(set(alts) & set(english_alts)))
        library = ROOT / "resources" / "lang" / f"Lang{code}.rc"
        assert library.is_file(), library
        assert len(reader.quoted) == len(english.quoted), (code, len(reader.quoted), len(english.quoted))
        missing = quoted_not_in_library(reader.quoted, language_texts(library))
        assert not missing, "\n".join(f"{code} {kind}: {text}" for kind, text in missing)


@checks.case
def a_translation_that_drifts_from_english_is_caught():
    # A German page that lost an anchor, shows another picture and quotes an
    # English name: each is named.
    english = read_page()
    source = (HELP / "ZentavoDEU.htm").read_text(encoding="utf-8")
    assert 'id="deskbolt"' in source and 'src="Images/about.png"' in source
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "ZentavoDEU.htm"
        page.write_text(source.replace('id="deskbolt"', 'id="desk"').replace('src="Images/about.png"',
                                                                              'src="Images/main-window.png"'),
                        encoding="utf-8")
        differences = structure_differences(english, read_page(page))
    assert differences == ["anchors differ from English", "pictures differ from English"], differences
    german = language_texts(ROOT / "resources" / "lang" / "LangDEU.rc")
    assert quoted_not_in_library([("ui", "Accept"), ("ui", "Übernehmen")], german) == [("ui", "Accept")]


@checks.case
def the_payload_carries_every_translated_page():
    payload = BUILD / "resources" / "app" / "payload.zip"
    for code, page in translated_pages():
        packed = run("unzip", "-p", payload, page.name, text=False).stdout
        assert packed == page.read_bytes(), page.name


def png_screen(png):
    pnm = run("pngtopnm", png, text=False).stdout
    return Screen(run("ppmtoppm", input=pnm, text=False).stdout)


@checks.case
def chromium_draws_the_first_picture_on_the_page():
    first = read_page().images[0]["src"]
    picture = png_screen(IMAGES / first.split("/", 1)[1])
    with tempfile.TemporaryDirectory() as tmp:
        shot = pathlib.Path(tmp) / "page.png"
        run("chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
            "--force-device-scale-factor=1", f"--user-data-dir={tmp}/profile", f"--screenshot={shot}",
            "--window-size=1100,1800", PAGE.as_uri(), timeout=180)
        page = png_screen(shot)
    # The picture's middle row, pixel for pixel, somewhere on the page.
    y = picture.height // 2
    row = picture.row(y, 0, picture.width)
    found = None
    for line in range(page.height):
        at = page.row(line, 0, page.width).find(row)
        if at >= 0 and at % 3 == 0:
            found = (at // 3, line - y)
            break
    assert found, f"{first} is not drawn on the page ({page.width} x {page.height})"
    x, top = found
    assert all(page.row(top + j, x, x + picture.width) == picture.row(j, 0, picture.width)
               for j in range(0, picture.height, 7)), f"{first} is drawn changed at {found}"


checks.run()
