"""The favourites archive and the .url files, checked from outside: the
Python decoder of the class library's object archive (scripts/objarchive.py,
written apart from the C++ reader), cmp of save -> load -> save, configparser on the .url
files, and diff -r of a Favorites tree read into an archive and written out
again. zbookmark-tool drives the engine."""
import configparser
import os
import pathlib
import shutil

from checks import Checks, run
from bookmark_archive import decode, encode, first_leaf, tool, work

# Wine names Linux files in the locale's character set: UTF-8, whatever the
# caller's locale, so that the names Python writes are the names Windows sees.
os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("browser_checks")
NONE = b"\xff\xfe\xff\x00"


def url_file(url, stamp=None):
    text = "[InternetShortcut]\r\nURL=" + url + "\r\n"
    if stamp:
        text += "Modified=" + stamp + "\r\n"
    return text.encode("utf-8")


def walk(node, path=""):
    for child in node.get("children", []):
        yield path + child.get("title", ""), child
        if child["class"] == "BookmarkFolder":
            yield from walk(child, path + child["title"] + "/")


@checks.case
def empty_root_is_45_bytes():
    folder = work()
    try:
        tool("sample", "empty", folder / "empty.archive")
        data = (folder / "empty.archive").read_bytes()
        assert len(data) == 45, len(data)
        assert data == (b"\xff\xff\x01\x00\x0e\x00BookmarkFolder" + NONE * 2 + b"\0\0\0\0" + NONE * 2 +
                        b"\0\0\0\0\0"), data.hex()
        root, _ = decode(folder / "empty.archive")
        assert root["children"] == [] and root["title"] == ""
    finally:
        shutil.rmtree(folder)


@checks.case
def mixed_tree_decodes_and_resaves_byte_identical():
    folder = work()
    try:
        tool("sample", "mixed", folder / "a.archive")
        root, forms = decode(folder / "a.archive")
        first, sub, separator = root["children"]
        assert first["title"] == "Z\u00fcrich \u2013 \u6771\u4eac", first["title"]
        assert first["url"] == "http://example.com/\u00fc?q=\u00e4"
        assert (first["lastModified"], first["iconIndex"], first["webPanel"]) == (1200000000, 3, 1)
        assert (first["shortcutUrl"], first["feedUrl"], first["id"]) == ("zu", "http://example.com/feed", "rdf:#$abcdef")
        assert sub["toolbarFolder"] == 1 and separator == {"class": "BookmarkHR"}
        assert [len(c.get("title", "")) for c in sub["children"][:2]] == [254, 255]
        assert sub["children"][3]["children"][0]["lastModified"] == 3000000000 - 2 ** 32
        assert forms == {"new", "short"}, forms
        raw = (folder / "a.archive").read_bytes()
        assert b"\xff\xfe\xff\xfe" + ("a" * 254).encode("utf-16-le") in raw
        assert b"\xff\xfe\xff\xff\xff\x00" + ("b" * 255).encode("utf-16-le") in raw
        tool("resave", folder / "a.archive", folder / "b.archive")
        run("cmp", folder / "a.archive", folder / "b.archive")
    finally:
        shutil.rmtree(folder)


@checks.case
def many_objects_switch_to_long_class_tags():
    folder = work()
    try:
        tool("sample", "many", folder / "a.archive")
        root, forms = decode(folder / "a.archive")
        assert len(root["children"]) == 40002
        assert [c["class"] for c in root["children"][-2:]] == ["BookmarkHR", "BookmarkHR"]
        assert "long" in forms, forms
        tool("resave", folder / "a.archive", folder / "b.archive")
        run("cmp", folder / "a.archive", folder / "b.archive")
    finally:
        shutil.rmtree(folder)


@checks.case
def favorites_tree_round_trips_through_the_archive():
    folder = work()
    source, target = folder / "source", folder / "target"
    files = {
        "Plain.url": url_file("http://plain.example/", "00808C8ECE53C80184"),
        "Caf\u00e9 \u6771\u4eac.url": url_file("http://example.com/\u00fc/\u6771?q=\u00e4"),
        "Stra\u00dfe/Men\u00fc.url": url_file("http://m\u00fcnchen.example/"),
        "Stra\u00dfe/Tiefer/x.url": url_file("http://x/", "00808C8ECE53C80184"),
    }
    try:
        for name, data in files.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(data)
        (source / "Empty").mkdir()
        tool("import", source, folder / "fav.archive")
        root, _ = decode(folder / "fav.archive")
        titles = {path: node for path, node in walk(root)}
        assert titles["Caf\u00e9 \u6771\u4eac"]["url"] == "http://example.com/\u00fc/\u6771?q=\u00e4"
        assert titles["Plain"]["lastModified"] == 1200000000
        tool("export", folder / "fav.archive", target)
        diff = run("diff", "-r", source, target, check=False)
        assert diff.returncode == 0, diff.stdout + diff.stderr
        for path in target.rglob("*.url"):
            parser = configparser.ConfigParser(interpolation=None)
            parser.read(path, encoding="utf-8")
            name = str(path.relative_to(target))
            expected = files[name].decode("utf-8").split("URL=")[1].split("\r\n")[0]
            assert parser["InternetShortcut"]["URL"] == expected, name
        # A second sync both ways leaves every file as it was (no re-encoding).
        tool("sync", "2", target, folder / "fav.archive")
        tool("sync", "2", target, folder / "fav.archive")
        diff = run("diff", "-r", source, target, check=False)
        assert diff.returncode == 0, diff.stdout + diff.stderr
    finally:
        shutil.rmtree(folder)


@checks.case
def stamps_of_other_lengths_read_as_not_set():
    folder = work()
    try:
        (folder / "fav").mkdir()
        for name, stamp in (("s17", "00808C8ECE53C8018"), ("s18", "00808C8ECE53C80184"), ("s19", "00808C8ECE53C801840")):
            (folder / "fav" / (name + ".url")).write_bytes(url_file("http://s/", stamp))
        tool("import", folder / "fav", folder / "a.archive")
        root, _ = decode(folder / "a.archive")
        got = {c["title"]: c["lastModified"] for c in root["children"]}
        assert got == {"s17": 0, "s18": 1200000000, "s19": 0}, got
    finally:
        shutil.rmtree(folder)


@checks.case
def rule_four_replaces_shortcuts_only_and_stays_inside_favorites():
    folder = work()
    favorites = folder / "Favorites"
    try:
        tree = {"class": "BookmarkFolder", "title": "", "children": [
            {"class": "BookmarkFile", "title": "From device", "url": "http://device/"},
            {"class": "BookmarkFolder", "title": "..", "children": [
                {"class": "BookmarkFile", "title": "escape", "url": "http://escape/"}]},
            {"class": "BookmarkFile", "title": "CON", "url": "http://con/"},
        ]}
        (folder / "device.archive").write_bytes(encode(tree))
        for name in ("old.url", "sub/older.url", "desktop.ini", "Shortcut.lnk", "Upper.URL"):
            (favorites / name).parent.mkdir(parents=True, exist_ok=True)
            (favorites / name).write_bytes(url_file("http://old/"))
        tool("sync", "4", favorites, folder / "device.archive")
        left = sorted(str(p.relative_to(favorites)) for p in favorites.rglob("*"))
        assert left == ["From device.url", "Shortcut.lnk", "Upper.URL", "_CON.url", "__", "__/escape.url",
                        "desktop.ini"], left
        assert not (folder / "escape.url").exists()
        # An archive that cannot be read clears nothing and fails the run.
        (folder / "device.archive").write_bytes(encode(tree)[:25])
        os.remove(folder / "device.archive.corrupted") if (folder / "device.archive.corrupted").exists() else None
        result = tool("sync", "4", favorites, folder / "device.archive", check=False)
        assert result.returncode == 1, result.returncode
        assert sorted(str(p.relative_to(favorites)) for p in favorites.rglob("*")) == left
        assert (folder / "device.archive.corrupted").read_bytes() == encode(tree)[:25]
    finally:
        shutil.rmtree(folder)


@checks.case
def url_files_hold_one_value_a_line_and_long_titles_are_kept():
    folder = work()
    target = folder / "Favorites"
    emoji = "\U0001F600"
    titles = {n: ("t%d " % n).ljust(n, "x") for n in (251, 252, 255, 300)}
    titles["pair"] = "p" * 250 + emoji + "q"    # the cut falls inside the pair
    try:
        children = [{"class": "BookmarkFile", "title": t, "url": f"http://{k}.example/"} for k, t in titles.items()]
        children.append({"class": "BookmarkFolder", "title": "F" * 300, "children": [
            {"class": "BookmarkFile", "title": "inside", "url": "http://inside.example/"}]})
        children.append({"class": "BookmarkFile", "title": "Hostile",
                         "url": "http://a.example/\r\nIconIndex=99\r\n[Other]\r\nURL=http://evil.example/",
                         "baseUrl": "http://b.example/\n[InternetShortcut]\nURL=http://evil.example/\x7f",
                         "iconFile": "C:\\i.ico\rIconIndex=7\x00"})
        (folder / "in.archive").write_bytes(encode({"class": "BookmarkFolder", "title": "", "children": children}))
        tool("export", folder / "in.archive", target)
        names = sorted(p.name for p in target.iterdir())
        want = sorted([t[:251] + ".url" for k, t in titles.items() if k != "pair"] +
                      ["p" * 250 + ".url", "F" * 255, "Hostile.url"])
        assert names == want, [len(n) for n in names]
        assert [p.name for p in (target / ("F" * 255)).iterdir()] == ["inside.url"]
        # Strict: a second URL key or section made by a line break would raise.
        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.read(target / "Hostile.url", encoding="utf-8")
        assert parser.sections() == ["InternetShortcut"], parser.sections()
        assert dict(parser["InternetShortcut"]) == {
            "url": "http://a.example/IconIndex=99[Other]URL=http://evil.example/",
            "iconfile": "C:\\i.icoIconIndex=7",
            "baseurl": "http://b.example/[InternetShortcut]URL=http://evil.example/"}, dict(parser["InternetShortcut"])
        # Read back, each bookmark keeps its address under its shortened title.
        tool("import", target, folder / "back.archive")
        root, _ = decode(folder / "back.archive")
        urls = {path: node.get("url") for path, node in walk(root)}
        for key, title in titles.items():
            name = title[:251] if key != "pair" else "p" * 250
            assert urls[name] == f"http://{key}.example/", key
        assert urls["F" * 255 + "/inside"] == "http://inside.example/"
    finally:
        shutil.rmtree(folder)


@checks.case
def favorites_folders_deeper_than_the_archive_holds_are_refused():
    folder = work()
    try:
        for levels in (256, 257):
            source = folder / f"fav{levels}"
            deepest = source.joinpath(*["d"] * (levels - 1))
            deepest.mkdir(parents=True)
            (deepest / "deep.url").write_bytes(url_file("http://deep.example/"))
            archive = folder / f"{levels}.archive"
            result = tool("import", source, archive, check=False)
            if levels == 257:
                assert result.returncode == 1 and "deep.url" in result.stdout + result.stderr, result.stdout
                assert not archive.exists()
                continue
            assert result.returncode == 0, result.stdout + result.stderr
            assert first_leaf(archive) == (256, "deep", "http://deep.example/")
    finally:
        shutil.rmtree(folder)


checks.run()
