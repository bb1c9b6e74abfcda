"""Firefox bookmarks from outside: places databases made and read by
sqlite3 from the committed schema, bookmark files checked by xmllint and
Python's html.parser, profiles.ini and the registry written as Firefox and
its installer leave them, diff -r of a profile made from the defaults, and
the places database of a profile Debian's firefox-esr made. zbookmark-tool
drives the adapter."""
import contextlib
import html.parser
import os
import pathlib
import re
import shutil
import signal
import subprocess

from bookmark_archive import decode, encode, first_leaf, tool, work
from checks import BIN, BUILD, PREFIX, ROOT, Checks, run, wait_until, windows_path, wine

os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("firefox_checks")
SCHEMA = pathlib.Path(__file__).resolve().parent.parent / "places-schema.sql"
FIREFOX_KEY = r"HKCU\Software\Mozilla\Mozilla Firefox"


def sql(db, statement):
    return run("sqlite3", "-bail", db, statement).stdout.strip()


def template(folder):
    db = folder / "places.sqlite"
    shutil.copyfile(BIN / "places.sqlite", db)
    return db


def bookmark(title, url, **fields):
    return dict({"class": "BookmarkFile", "title": title, "url": url}, **fields)


def folder_node(title, children, **fields):
    return dict({"class": "BookmarkFolder", "title": title, "children": children}, **fields)


HR = {"class": "BookmarkHR"}
SAMPLE = folder_node("", [
    folder_node("Toolbar", [bookmark("On the bar", "http://bar.example/")], toolbarFolder=1),
    bookmark("Z\u00fcrich & <Co> \"quoted\"", "http://example.com/?a=1&b=\"2\"", addDate="1200000000",
             lastModified=1200000100, description="about Z\u00fcrich", lastCharset="UTF-8",
             lastVisit="1200000200"),
    HR,
    folder_node("Sub", [
        bookmark("Same address", "http://example.com/?a=1&b=\"2\"", addDate="1200000000"),
        folder_node("Deeper", []),
        bookmark("\u6771\u4eac", "http://t\u00f6kyo.example/", description="second"),
    ], addDate="1200000000"),
])


def shape(node):
    """The tree without the fields a store does not keep (identifiers, icon
    numbers); a time that was not set is stored as 0."""
    out = {k: ("" if k in ("addDate", "lastVisit") and v == "0" else v)
           for k, v in node.items() if k not in ("id", "iconIndex", "children")}
    if "children" in node:
        out["children"] = [shape(c) for c in node["children"]]
    return out


def filled(node):
    """A written node as the archive gives it back: every field present."""
    full = {"title": "", "addDate": "", "lastModified": 0, "description": ""}
    if node["class"] == "BookmarkHR":
        return {"class": "BookmarkHR"}
    if node["class"] == "BookmarkFile":
        full.update({f: "" for f in ("url", "baseUrl", "shortcutUrl", "feedUrl", "iconFile", "lastCharset",
                                     "lastVisit")}, webPanel=0)
    else:
        full["toolbarFolder"] = 0
    full.update({k: v for k, v in node.items() if k not in ("children", "id", "iconIndex")})
    if "children" in node:
        full["children"] = [filled(c) for c in node["children"]]
    return full


@checks.case
def places_write_then_read_gives_the_tree_back():
    folder = work("zentavo-ff-")
    try:
        db = template(folder)
        (folder / "in.archive").write_bytes(encode(SAMPLE))
        tool("places-write", folder / "in.archive", db)
        rows = sql(db, "select parent, position, type, title from moz_bookmarks order by parent, position")
        ids = dict(line.split("|")[::-1] for line in sql(db, "select id, title from moz_bookmarks").splitlines())
        sub, deeper = ids["Sub"], ids["Deeper"]
        expected = [
            "0|0|2|", "1|0|2|Bookmarks Menu", "1|1|2|Bookmarks Toolbar", "1|2|2|Tags",
            "1|3|2|Unsorted Bookmarks",
            # The toolbar folder has no row and takes no position of the menu.
            "2|0|1|Z\u00fcrich & <Co> \"quoted\"", "2|1|3|", "2|2|2|Sub",
            "3|0|1|On the bar",
            f"{sub}|0|1|Same address", f"{sub}|1|2|Deeper", f"{sub}|2|1|\u6771\u4eac",
        ]
        assert sorted(rows.splitlines(), key=lambda r: (int(r.split("|")[0]), int(r.split("|")[1]))) == expected, rows
        assert sql(db, "pragma integrity_check") == "ok"
        assert sql(db, "select count(*), count(distinct url) from moz_places") == "3|3"
        assert sql(db, "select distinct dateAdded from moz_bookmarks b where title like 'Z%' or title like 'Same%'") \
            == "1200000000000000"
        # Descriptions hang on the bookmark's own number, not its place's.
        annos = sql(db, "select b.title, a.content from moz_items_annos a join moz_bookmarks b on b.id = a.item_id "
                        "where a.content <> '' order by b.title")
        assert annos.splitlines() == ["Z\u00fcrich & <Co> \"quoted\"|about Z\u00fcrich", "\u6771\u4eac|second"], annos
        assert sql(db, "select count(*) from moz_items_annos a left join moz_bookmarks b on b.id = a.item_id "
                       "where b.id is null or b.type <> 1") == "0"
        assert sql(db, "select visit_date from moz_historyvisits v join moz_places p on p.id = v.place_id "
                       "where p.url like 'http://example.com/%' and visit_date <> '0'") == "1200000200000000"

        tool("places-read", db, folder / "out.archive")
        tool("places-read", db, folder / "again.archive")
        root, _ = decode(folder / "out.archive")
        again, _ = decode(folder / "again.archive")
        want = filled(SAMPLE)
        # Read back, the toolbar comes after the menu's content.
        want["children"] = want["children"][1:] + want["children"][:1]
        want["children"][-1].update(title="Bookmarks Toolbar", addDate="1200000000", lastModified=1200000000)
        # The charset and the visit belong to the address: the second
        # bookmark of an address reads the first one's.
        want["children"][2]["children"][0].update(lastCharset="UTF-8", lastVisit="1200000200")
        assert shape(root) == shape(want), shape(root)
        assert root["children"][0]["id"].startswith("rdf:#$") and len(root["children"][0]["id"]) == 12
        assert root["children"][0]["id"] != again["children"][0]["id"], "identifiers are new on every read"
        # Writing the same tree again replaces the bookmarks by equal ones;
        # bookmarks without an icon share one favicon row.
        tool("places-write", folder / "out.archive", db)
        rows = sql(db, "select id, type, fk, parent, position, title, dateAdded from moz_bookmarks order by id")
        tool("places-write", folder / "out.archive", db)
        assert sql(db, "select id, type, fk, parent, position, title, dateAdded from moz_bookmarks order by id") \
            == rows
        assert sql(db, "select count(*) from moz_places") == "3" and sql(db, "select count(*) from moz_favicons") == "1"
        assert sql(db, "pragma integrity_check") == "ok"
    finally:
        shutil.rmtree(folder)


@checks.case
def failed_places_write_keeps_the_old_bookmarks():
    folder = work("zentavo-ff-")
    try:
        db = template(folder)
        (folder / "old.archive").write_bytes(encode(SAMPLE))
        tool("places-write", folder / "old.archive", db)
        dump = run("sqlite3", db, ".dump").stdout
        sql(db, "create trigger refuse before insert on moz_bookmarks when new.title = 'boom' "
                "begin select raise(abort, 'refused'); end")
        dump = run("sqlite3", db, ".dump").stdout
        for position in (0, 2):
            children = [bookmark("fine", "http://fine.example/"), HR]
            children.insert(position, bookmark("boom", "http://boom.example/"))
            (folder / "new.archive").write_bytes(encode(folder_node("", children)))
            result = tool("places-write", folder / "new.archive", db, check=False)
            assert result.returncode == 1 and "refused" in result.stdout + result.stderr, result.stdout
            assert run("sqlite3", db, ".dump").stdout == dump, "the clear was undone with the failed write"
    finally:
        shutil.rmtree(folder)


@checks.case
def missing_places_database_is_never_created():
    folder = work("zentavo-ff-")
    try:
        (folder / "in.archive").write_bytes(encode(SAMPLE))
        result = tool("places-write", folder / "in.archive", folder / "places.sqlite", check=False)
        assert result.returncode == 1, result.returncode
        tool("places-read", folder / "places.sqlite", folder / "out.archive")
        assert not (folder / "places.sqlite").exists()
        assert decode(folder / "out.archive")[0]["children"] == []
        # An empty database (no root row) reads as an empty tree too.
        run("sqlite3", "-bail", folder / "empty.sqlite", f".read {SCHEMA}")
        sql(folder / "empty.sqlite", "delete from moz_bookmarks")
        tool("places-read", folder / "empty.sqlite", folder / "out.archive")
        assert decode(folder / "out.archive")[0]["children"] == []
    finally:
        shutil.rmtree(folder)


@checks.case
def places_positions_count_from_0_under_each_parent():
    folder = work("zentavo-ff-")
    try:
        db = template(folder)
        tree = folder_node("", [
            folder_node("Bar one", [bookmark("b1", "http://b1/"), bookmark("b2", "http://b2/")], toolbarFolder=1),
            bookmark("Top one", "http://t1/"),
            folder_node("Bar two", [bookmark("b3", "http://b3/"), HR], toolbarFolder=1),
            folder_node("Sub", [bookmark("s1", "http://s1/"), bookmark("s2", "http://s2/")]),
            bookmark("Top two", "http://t2/"),
        ])
        (folder / "in.archive").write_bytes(encode(tree))
        tool("places-write", folder / "in.archive", db)
        rows = sql(db, "select parent, group_concat(position, ','), group_concat(title, ',') from "
                       "(select parent, position, title from moz_bookmarks where parent > 1 order by parent, position) "
                       "group by parent").splitlines()
        sub = sql(db, "select id from moz_bookmarks where title = 'Sub'")
        assert rows == ["2|0,1,2|Top one,Sub,Top two", "3|0,1,2,3|b1,b2,b3,", f"{sub}|0,1|s1,s2"], rows
    finally:
        shutil.rmtree(folder)


def chain_sql(first_id, parent, count):
    """Folders first_id.. each inside the one before, the first under parent."""
    return "".join(f"insert into moz_bookmarks (id, type, parent, position, title) values "
                   f"({first_id + n}, 2, {parent if n == 0 else first_id + n - 1}, 0, 'level {n + 1}');"
                   for n in range(count))


@checks.case
def looped_or_too_deep_places_are_refused_and_left_untouched():
    folder = work("zentavo-ff-")
    try:
        cases = [
            ("menu and toolbar in each other", "update moz_bookmarks set parent = 3 where id = 2; "
                                               "update moz_bookmarks set parent = 2 where id = 3;"),
            ("menu its own parent", "update moz_bookmarks set parent = 2 where id = 2;"),
            ("loop below the menu", chain_sql(100, 2, 3) + "update moz_bookmarks set parent = 102 where id = 2;"),
            ("toolbar also under a folder", chain_sql(100, 2, 2) + "update moz_bookmarks set parent = 101 where id = 3;"),
            ("257 levels", chain_sql(100, 2, 257)),
        ]
        for name, change in cases:
            db = template(folder)
            sql(db, "insert into moz_places (id, url) values (900, 'http://kept.example/');"
                    "insert into moz_bookmarks (type, fk, parent, position, title) values (1, 900, 2, 5, 'Kept');"
                    + change)
            before = run("md5sum", db).stdout.split()[0]
            (folder / "out.archive").unlink(missing_ok=True)
            result = tool("places-read", db, folder / "out.archive", check=False)
            assert result.returncode == 1 and "places.sqlite" in result.stdout + result.stderr, \
                (name, result.returncode, result.stdout, result.stderr)
            assert not (folder / "out.archive").exists(), name
            assert run("md5sum", db).stdout.split()[0] == before, name
        # 256 levels is as deep as the archive goes: read whole.
        db = template(folder)
        sql(db, chain_sql(100, 2, 255) + "insert into moz_places (id, url) values (900, 'http://deep.example/');"
                "insert into moz_bookmarks (type, fk, parent, position, title) values (1, 900, 354, 0, 'Deep');")
        tool("places-read", db, folder / "out.archive")
        assert first_leaf(folder / "out.archive") == (256, "Deep", "http://deep.example/")
    finally:
        shutil.rmtree(folder)


# The places database of later Firefox versions: the favicon moved out of
# moz_places, which this program cannot read or write.
LATER_SCHEMA = """
create table moz_places (id integer primary key, url longvarchar, title longvarchar, guid text);
create table moz_bookmarks (id integer primary key, type integer, fk integer default null, parent integer,
  position integer, title longvarchar, keyword_id integer, folder_type text, dateAdded integer,
  lastModified integer, guid text);
create table moz_annos (id integer primary key, place_id integer, content longvarchar);
create table moz_items_annos (id integer primary key, item_id integer, content longvarchar);
create table moz_historyvisits (id integer primary key, place_id integer, visit_date integer);
insert into moz_bookmarks (id, type, fk, parent, position, title) values (1, 2, null, 0, 0, ''),
  (2, 2, null, 1, 0, 'menu'), (3, 2, null, 1, 1, 'toolbar'), (6, 1, 1, 2, 0, 'Kept');
insert into moz_places (id, url) values (1, 'http://kept.example/');
"""


def refused_whole(db, folder, cause):
    """The database is neither read (the failure names the cause, no archive
    saved) nor written (rows unchanged); its dump."""
    dump = run("sqlite3", db, ".dump").stdout
    result = tool("places-read", db, folder / "out.archive", check=False)
    assert result.returncode == 1 and cause in result.stdout + result.stderr, result.stdout
    assert not (folder / "out.archive").exists(), "nothing is saved from a partial read"
    (folder / "in.archive").write_bytes(encode(SAMPLE))
    result = tool("places-write", folder / "in.archive", db, check=False)
    assert result.returncode == 1, result.returncode
    assert run("sqlite3", db, ".dump").stdout == dump
    return dump


@checks.case
def database_errors_fail_the_read_and_the_merge():
    folder = work("zentavo-ff-")
    try:
        db = folder / "places.sqlite"
        run("sqlite3", "-bail", db, LATER_SCHEMA)
        dump = refused_whole(db, folder, "favicon_id")
        # The merge with this profile reports the failure and keeps the device's archive.
        with firefox_installed(folder, "3.0.1"):
            os.environ["XRE_PROFILE_PATH"] = windows_path(folder)
            try:
                device = (folder / "in.archive").read_bytes()
                for rule in ("0", "2", "4"):
                    result = tool("ff-sync", rule, folder / "in.archive", check=False)
                    assert result.returncode == 1, (rule, result.returncode)
                    assert (folder / "in.archive").read_bytes() == device, rule
                    assert run("sqlite3", db, ".dump").stdout == dump, rule
            finally:
                del os.environ["XRE_PROFILE_PATH"]
    finally:
        shutil.rmtree(folder)


# --- a profile made by Debian's firefox-esr

FIREFOX_ESR = shutil.which("firefox-esr") or "/usr/bin/firefox-esr"
MADE_BY_FIREFOX = BUILD / "firefox-esr"


def bookmark_count(db):
    result = run("sqlite3", "-bail", db, "select count(*) from moz_bookmarks", check=False)
    return int(result.stdout) if result.returncode == 0 and result.stdout.strip().isdigit() else 0


def real_places():
    """places.sqlite of a profile firefox-esr made headless: made once and
    kept in the build folder. Firefox holds its database locked, so copies
    of it with its write-ahead log are read until they hold the default
    bookmarks besides the six roots (or 120 s have passed); Firefox is then
    ended with its content processes by the process group it leads."""
    kept = MADE_BY_FIREFOX / "places.sqlite"
    if bookmark_count(kept) > 6:
        return kept
    shutil.rmtree(MADE_BY_FIREFOX, ignore_errors=True)
    profile, home, snapshot = MADE_BY_FIREFOX / "profile", MADE_BY_FIREFOX / "home", MADE_BY_FIREFOX / "snapshot"
    for folder in (profile, home, snapshot):
        folder.mkdir(parents=True)
    env = dict(os.environ, HOME=str(home), MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1")
    env.pop("DISPLAY", None)

    def filled():
        for name in ("places.sqlite", "places.sqlite-wal"):
            (snapshot / name).unlink(missing_ok=True)
            with contextlib.suppress(FileNotFoundError):
                shutil.copyfile(profile / name, snapshot / name)
        return (snapshot / "places.sqlite").exists() and bookmark_count(snapshot / "places.sqlite") > 6

    proc = subprocess.Popen([FIREFOX_ESR, "--headless", "--no-remote", "--profile", str(profile), "about:blank"],
                            env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        made = wait_until(filled, 120, pause=1)
    finally:
        for sig, seconds in ((signal.SIGTERM, 20), (signal.SIGKILL, 30)):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, sig)
            try:
                proc.wait(timeout=seconds)
                break
            except subprocess.TimeoutExpired:
                continue
    assert made, "firefox-esr made no bookmarks within 120 s"
    # The log folded into the database, which then stands alone.
    run("sqlite3", "-bail", snapshot / "places.sqlite", "pragma wal_checkpoint(truncate)")
    shutil.copyfile(snapshot / "places.sqlite", kept)
    return kept


@checks.case
def places_database_of_firefox_esr_is_refused_whole():
    folder = work("zentavo-ff-")
    try:
        db = folder / "places.sqlite"
        shutil.copyfile(real_places(), db)
        assert "favicon_id" not in sql(db, "select group_concat(name) from pragma_table_info('moz_places')")
        # The favicon left moz_places (and moz_favicons went) in later versions.
        refused_whole(db, folder, "favicon")
        assert sql(db, "pragma integrity_check") == "ok"
    finally:
        shutil.rmtree(folder)


class firefox_installed:
    """The registry of an installed Firefox of the given version whose
    program (the fake firefox.exe with its default profile) lies in
    folder/program."""

    def __init__(self, folder, version):
        self.folder, self.version = folder, version

    def __enter__(self):
        program = self.folder / "program"
        if not program.exists():
            shutil.copytree(BUILD / "firefox", program)
        reg("add", FIREFOX_KEY, "/v", "CurrentVersion", "/d", self.version, "/f")
        reg("add", FIREFOX_KEY + "\\" + self.version + "\\Main", "/v", "PathToExe", "/d",
            windows_path(program / "firefox.exe"), "/f")
        return program

    def __exit__(self, *exc):
        reg("delete", FIREFOX_KEY, "/f", check=False)


def reg(*args, check=True):
    """Wine's reg under the same environment as the programs (scripts/wine-run.sh)."""
    return run(ROOT / "scripts" / "wine-run.sh", "reg", *args, check=check)


def appdata():
    users = PREFIX / "drive_c" / "users"
    return users / os.environ.get("USER", "root") / "AppData" / "Roaming"


def write_profiles_ini(sections):
    base = appdata() / "Mozilla" / "Firefox"
    base.mkdir(parents=True, exist_ok=True)
    text = "[General]\nStartWithLastProfile=1\n\n"
    for n, fields in sections:
        text += f"[Profile{n}]\n" + "".join(f"{k}={v}\n" for k, v in fields.items()) + "\n"
    (base / "profiles.ini").write_bytes(text.encode("utf-8"))
    return base


def profile(path, default=False, relative=True):
    fields = {"Name": path.split("/")[-1].split(".")[-1], "IsRelative": int(relative), "Path": path}
    if default:
        fields["Default"] = 1
    return fields


@checks.case
def profiles_ini_chooses_the_profile():
    folder = work("zentavo-ff-")
    ini = appdata() / "Mozilla" / "Firefox" / "profiles.ini"
    saved = ini.read_bytes() if ini.exists() else None
    try:
        with firefox_installed(folder, "3.0.1"):
            base = "C:\\users\\" + os.environ.get("USER", "root") + "\\AppData\\Roaming\\Mozilla\\Firefox"
            absolute = folder / "abs.profile"
            table = [
                ([(0, profile("Profiles/a.first")), (1, profile("Profiles/b.second", default=True))],
                 "Profiles\\b.second"),
                ([(0, profile("Profiles/a.first")), (1, profile("Profiles/b.second"))], "Profiles\\b.second"),
                ([(0, profile("Profiles/a.first", default=True)), (1, profile("Profiles/b.second"))],
                 "Profiles\\a.first"),
                ([(n, profile(f"Profiles/p{n}.n{n}", default=n == 10)) for n in range(11)], "Profiles\\p10.n10"),
                # Numbering stops at the first section without a name.
                ([(0, profile("Profiles/a.first")), (2, profile("Profiles/c.third", default=True))],
                 "Profiles\\a.first"),
                ([(0, profile("Profiles/Z\u00fcrich \u6771.default", default=True))],
                 "Profiles\\Z\u00fcrich \u6771.default"),
                ([(0, profile(windows_path(absolute), default=True, relative=False))], None),
            ]
            for sections, chosen in table:
                write_profiles_ini(sections)
                out = tool("ff-profile").stdout.split("\n")
                want = base + "\\" + chosen if chosen else windows_path(absolute)
                assert out[:2] == [want, "places"], (sections, out)
            # A profile that does not exist yet is made from the defaults.
            made = appdata() / "Mozilla" / "Firefox" / "Profiles" / "Z\u00fcrich \u6771.default"
            diff = run("diff", "-r", folder / "program" / "defaults" / "profile", made, check=False)
            assert diff.returncode == 0, diff.stdout + diff.stderr
            # XRE_PROFILE_PATH wins over profiles.ini.
            os.environ["XRE_PROFILE_PATH"] = windows_path(folder / "env.default")
            try:
                assert tool("ff-profile").stdout.split("\n")[0] == windows_path(folder / "env.default")
            finally:
                del os.environ["XRE_PROFILE_PATH"]
            assert (folder / "env.default" / "prefs.js").exists()
            # The fake Firefox logs how it was started.
            os.environ["XRE_PROFILE_PATH"] = "E:\\data\\Firefox\\abcd1234.default"
            try:
                wine(folder / "program" / "firefox.exe", "-no-remote", "http://x.example/")
            finally:
                del os.environ["XRE_PROFILE_PATH"]
            line = (folder / "program" / "firefox-log.txt").read_text(encoding="utf-8")
            assert line.endswith(" -no-remote http://x.example/|E:\\data\\Firefox\\abcd1234.default\n"), line
        # Without a version above 2 the profile keeps Bookmarks.html.
        with firefox_installed(folder, "2.0.0.14"):
            assert tool("ff-profile").stdout.split("\n")[1] == "html"
    finally:
        shutil.rmtree(appdata() / "Mozilla" / "Firefox" / "Profiles", ignore_errors=True)
        if saved is None:
            ini.unlink(missing_ok=True)
        else:
            ini.write_bytes(saved)
        shutil.rmtree(folder)


@checks.case
def merge_writes_a_new_profile_from_the_template():
    folder = work("zentavo-ff-")
    try:
        with firefox_installed(folder, "3.0.1"):
            os.environ["XRE_PROFILE_PATH"] = windows_path(folder / "k3x9.default")
            try:
                (folder / "device.archive").write_bytes(encode(SAMPLE))
                result = tool("ff-sync", "4", folder / "device.archive", check=False)
                assert result.returncode == 0, (result.returncode, tool("ff-profile", check=False).stdout,
                                                sorted(p.name for p in folder.rglob("*")))
            finally:
                del os.environ["XRE_PROFILE_PATH"]
        db = folder / "k3x9.default" / "places.sqlite"
        assert sql(db, "pragma integrity_check") == "ok"
        assert sql(db, "select title from moz_bookmarks where parent = 3") == "On the bar"
        assert (folder / "k3x9.default" / "prefs.js").exists()
    finally:
        shutil.rmtree(folder)


# ---- bookmarks.html ----

class Walk(html.parser.HTMLParser):
    """The bookmark tree of a Netscape bookmark file as Python's parser reads it."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = {"class": "BookmarkFolder", "children": []}
        self.stack, self.pending, self.current, self.last, self.dd = [self.root], None, None, None, None

    def handle_starttag(self, tag, attrs):
        attrs = {k.upper(): v or "" for k, v in attrs}
        self.dd = None
        if tag == "a":
            self.current = {"class": "BookmarkFile", "title": "", "url": attrs.get("HREF", "")}
        elif tag == "h3":
            self.current = {"class": "BookmarkFolder", "title": "", "children": [],
                            "toolbarFolder": int(attrs.get("PERSONAL_TOOLBAR_FOLDER") == "true")}
        elif tag == "hr":
            self.stack[-1]["children"].append({"class": "BookmarkHR"})
        elif tag == "dl" and self.pending is not None:
            self.stack.append(self.pending)
            self.pending = None
        elif tag == "dd" and self.last is not None:
            self.dd = self.last
            self.last["description"] = ""

    def handle_endtag(self, tag):
        if tag in ("a", "h3") and self.current is not None:
            self.stack[-1]["children"].append(self.current)
            self.last = self.current
            self.pending = self.current if tag == "h3" else None
            self.current = None
        elif tag == "dl" and len(self.stack) > 1:
            self.stack.pop()

    def handle_data(self, data):
        if self.current is not None:
            self.current["title"] += data
        elif self.dd is not None and "\n" not in self.dd["description"]:
            self.dd["description"] += data


def python_tree(path):
    walk = Walk()
    walk.feed(path.read_bytes().decode("utf-8"))
    for node in _nodes(walk.root):
        if "description" in node:
            node["description"] = re.split(r"[\r\n]", node["description"])[0]
    return walk.root


def _nodes(node):
    yield node
    for child in node.get("children", []):
        yield from _nodes(child)


def core(node):
    out = {"class": node["class"]}
    if node["class"] != "BookmarkHR":
        out["title"] = node.get("title", "")
        if node.get("description"):
            out["description"] = node["description"]
    if node["class"] == "BookmarkFile":
        out["url"] = node.get("url", "")
    if node["class"] == "BookmarkFolder":
        out["toolbarFolder"] = node.get("toolbarFolder", 0)
        out["children"] = [core(c) for c in node["children"]]
    return out


GOLDEN = (
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n<!-- This is an automatically generated file.\r\n"
    "     It will be read and overwritten.\r\n     DO NOT EDIT! -->\r\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n<TITLE>Bookmarks</TITLE>\r\n"
    "<H1 LAST_MODIFIED=\"#\">Bookmarks</H1>\r\n\r\n<DL><p>\r\n"
    "        <DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\" ID=\"rdf:#$tb0001\">Toolbar</H3>\r\n"
    "        <DL><p>\r\n"
    "                <DT><A HREF=\"http://bar.example/\" ID=\"rdf:#$bar001\">On the bar</A>\r\n"
    "        </DL><p>\r\n"
    "        <DT><A HREF=\"http://example.com/?a=1&amp;b=&quot;2&quot;\" ADD_DATE=\"1200000000\" "
    "LAST_VISIT=\"1200000200\" LAST_MODIFIED=\"1200000100\" SHORTCUTURL=\"z&amp;\" WEB_PANEL=\"true\" "
    "LAST_CHARSET=\"UTF-8\" ID=\"rdf:#$zur001\">Z\u00fcrich &amp; &lt;Co&gt; &quot;quoted&quot;</A>\r\n"
    "        <DD>about Z\u00fcrich\r\n"
    "    <HR>\r\n"
    "        <DT><H3 ADD_DATE=\"1200000000\" ID=\"rdf:#$sub001\">Sub</H3>\r\n"
    "        <DD>folder &lt;note&gt;\r\n"
    "        <DL><p>\r\n"
    "                <DT><A HREF=\"http://t\u00f6kyo.example/\" ID=\"rdf:#$tok001\">\u6771\u4eac</A>\r\n"
    "            <HR>\r\n"
    "        </DL><p>\r\n"
    "</DL><p>\r\n")

GOLDEN_TREE = folder_node("", [
    folder_node("Toolbar", [bookmark("On the bar", "http://bar.example/", id="rdf:#$bar001")],
                toolbarFolder=1, id="rdf:#$tb0001"),
    bookmark("Z\u00fcrich & <Co> \"quoted\"", "http://example.com/?a=1&b=\"2\"", addDate="1200000000",
             lastModified=1200000100, description="about Z\u00fcrich", lastCharset="UTF-8",
             lastVisit="1200000200", shortcutUrl="z&", webPanel=1, id="rdf:#$zur001"),
    HR,
    folder_node("Sub", [bookmark("\u6771\u4eac", "http://t\u00f6kyo.example/", id="rdf:#$tok001"), HR],
                addDate="1200000000", description="folder <note>", id="rdf:#$sub001"),
])


@checks.case
def bookmark_file_golden_output_reads_back():
    folder = work("zentavo-ff-")
    try:
        (folder / "in.archive").write_bytes(encode(GOLDEN_TREE))
        tool("html-write", folder / "in.archive", folder / "bookmarks.html")
        text = (folder / "bookmarks.html").read_bytes().decode("utf-8")
        assert re.sub(r'<H1 LAST_MODIFIED="\d+">', '<H1 LAST_MODIFIED="#">', text) == GOLDEN, text
        lint = run("xmllint", "--html", "--noout", folder / "bookmarks.html", check=False)
        assert lint.returncode == 0 and lint.stderr == "", lint.stderr
        tool("html-read", folder / "bookmarks.html", folder / "out.archive")
        root, _ = decode(folder / "out.archive")
        assert shape(root) == shape(filled(GOLDEN_TREE)), shape(root)
        assert core(python_tree(folder / "bookmarks.html")) == core(root), (core(python_tree(folder / "bookmarks.html")), core(root))
        # Empty identifiers are filled in the file.
        (folder / "noid.archive").write_bytes(encode(SAMPLE))
        tool("html-write", folder / "noid.archive", folder / "noid.html")
        ids = re.findall(r' ID="([^"]*)"', (folder / "noid.html").read_text(encoding="utf-8"))
        assert len(ids) == 7 and all(re.fullmatch(r"rdf:#\$[0-9a-zA-Z.+]{6}", i) for i in ids), ids
        tool("html-read", folder / "noid.html", folder / "noid.out")
        assert shape(decode(folder / "noid.out")[0]) == shape(filled(SAMPLE))
    finally:
        shutil.rmtree(folder)


FIREFOX2 = """<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1 LAST_MODIFIED="1199999999">Bookmarks</H1>

<DL><p>
    <DT><H3 LAST_MODIFIED="12ab" PERSONAL_TOOLBAR_FOLDER="true" ID="rdf:#$FvPhC3">Bookmarks Toolbar Folder</H3>
<DD>Add bookmarks to this folder to see them displayed on the Bookmarks Toolbar
    <DL><p>
        <DT><a href="http://www.example.org/" last_charset="ISO-8859-1" id="rdf:#$GvPhC3">Getting Started</a>
        <DT><A ID="rdf:#$HvPhC3">No address</A>
    </DL><p>
    <HR>
    <DT><H3 ID="rdf:#$ZvPhC3">News &amp; more</H3>
    <DL><p>
        <DT><A HREF="http://news.example/?x=1&amp;y=&lt;2&gt;" WEB_PANEL="TRUE">Caf&#233; &#x6771; &lt;b&gt;</A>
<DD>first line
second line
    </DL><p>
</DL><p>
"""


@checks.case
def hand_written_firefox2_file_reads():
    folder = work("zentavo-ff-")
    try:
        (folder / "Bookmarks.html").write_bytes(FIREFOX2.replace("\n", "\r\n").encode("utf-8"))
        tool("html-read", folder / "Bookmarks.html", folder / "out.archive")
        root, _ = decode(folder / "out.archive")
        toolbar, separator, news = root["children"]
        assert (toolbar["title"], toolbar["toolbarFolder"], toolbar["lastModified"]) == \
            ("Bookmarks Toolbar Folder", 1, 0), toolbar
        assert toolbar["description"] == "Add bookmarks to this folder to see them displayed on the Bookmarks Toolbar"
        started, no_address = toolbar["children"]
        assert (started["url"], started["lastCharset"], started["id"]) == \
            ("http://www.example.org/", "ISO-8859-1", "rdf:#$GvPhC3"), started
        assert (no_address["title"], no_address["url"]) == ("No address", "")
        assert separator == {"class": "BookmarkHR"}
        assert news["title"] == "News & more"
        item, = news["children"]
        assert item["url"] == "http://news.example/?x=1&y=<2>" and item["webPanel"] == 0
        assert item["title"] == "Caf\u00e9 \u6771 <b>", item["title"]
        assert item["description"] == "first line"
        assert core(python_tree(folder / "Bookmarks.html"))["children"][0]["children"] == \
            core(root)["children"][0]["children"]
        # A list that is not right below BODY is not the bookmark list.
        (folder / "div.html").write_text("<HTML><BODY><DIV><DL><p><DT><A HREF=\"x\">x</A></DL></DIV></BODY></HTML>")
        tool("html-read", folder / "div.html", folder / "div.archive")
        assert decode(folder / "div.archive")[0]["children"] == []
        # A file that is missing reads as an empty tree.
        tool("html-read", folder / "missing.html", folder / "missing.archive")
        assert decode(folder / "missing.archive")[0]["children"] == []
    finally:
        shutil.rmtree(folder)


def nested_folders(levels):
    """A bookmark file whose folders nest `levels` deep, a bookmark in the deepest."""
    head = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
    opening = "".join(f"<DT><H3>f{n}</H3>\n<DL><p>\n" for n in range(levels - 1))
    return head + opening + "<DT><A HREF=\"http://deep.example/\">Deep</A>\n" + "</DL><p>\n" * levels


@checks.case
def deeply_nested_bookmark_files_read_whole_or_are_refused():
    folder = work("zentavo-ff-")
    try:
        pages = [
            (256, nested_folders(256)),
            (None, nested_folders(257)),
            (None, nested_folders(10000)),
            (None, "<DL><p><DT><A HREF=\"http://x/\">x</A></DL>" + "<DIV>" * 100000 + "</DIV>" * 100000),
        ]
        for depth, page in pages:
            (folder / "b.html").write_text(page, encoding="utf-8")
            (folder / "out.archive").unlink(missing_ok=True)
            result = tool("html-read", folder / "b.html", folder / "out.archive", check=False)
            if depth is None:
                # Refused with the file named (not ended by the stack).
                assert result.returncode == 1 and "b.html" in result.stdout + result.stderr, \
                    (len(page), result.returncode, result.stdout[-300:], result.stderr[-300:])
                assert not (folder / "out.archive").exists()
                continue
            assert result.returncode == 0, result.stdout + result.stderr
            assert first_leaf(folder / "out.archive") == (depth, "Deep", "http://deep.example/")
    finally:
        shutil.rmtree(folder)


@checks.case
def bookmark_file_that_cannot_be_read_is_no_empty_tree():
    folder = work("zentavo-ff-")
    try:
        with firefox_installed(folder, "2.0.0.14"):
            profile = folder / "f2.default"
            (profile / "Bookmarks.html").mkdir(parents=True)   # there, but no file to open
            result = tool("html-read", profile / "Bookmarks.html", folder / "out.archive", check=False)
            assert result.returncode == 1 and "Bookmarks.html" in result.stdout + result.stderr, \
                (result.stdout, result.stderr)
            assert not (folder / "out.archive").exists()
            # Replacing the device's favourites from it fails and keeps them.
            (folder / "device.archive").write_bytes(encode(SAMPLE))
            os.environ["XRE_PROFILE_PATH"] = windows_path(profile)
            try:
                result = tool("ff-sync", "1", folder / "device.archive", check=False)
            finally:
                del os.environ["XRE_PROFILE_PATH"]
            assert result.returncode == 1, result.returncode
            assert (folder / "device.archive").read_bytes() == encode(SAMPLE)
    finally:
        shutil.rmtree(folder)


checks.run()
