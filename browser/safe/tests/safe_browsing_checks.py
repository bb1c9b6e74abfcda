"""No-trace browsing checked from outside: the PC's Internet Explorer keys
and shell folders exported with Wine's reg before a session and after its
end or the recovery of a killed one, compared byte for byte; the device's
History.reg2 and Visited.reg2 decoded by the checks' own object-archive
reader; the Firefox device profile's bookmarks read by sqlite3 and
XRE_PROFILE_PATH read by reg; CleanUp.exe's work seen by find.
zsafebrowse-tool drives the engines; the browsers are our stand-ins (the
Internet Explorer one named by App Paths, the Firefox one by the installer's
registry values)."""
import os
import pathlib
import shutil
import zipfile

from checks import BIN, BUILD, PREFIX, Checks, kill_program, run, windows_path, wine, wine_process
from safe_scene import CACHE, ENV, FIREFOX_KEY, IE, SAFE, SHELL, archive_titles, query, reg, scene, snapshot, state

os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("safe_browsing_checks")


IEXPLORE = pathlib.Path("Safe browsing") / "IExplore"


@checks.case
@scene
def ie_session_runs_on_the_device_and_leaves_the_pc_as_it_was(s):
    out_dir = s.device / IEXPLORE
    out_dir.mkdir(parents=True)
    (out_dir / "startpage.txt").write_bytes("http://x.y".encode("utf-16-le"))   # 10 characters, no terminator
    proc, text = s.start("ie")
    try:
        assert text.splitlines()[0].split()[:2] == ["enable", "1"], text
        assert "browser 1" in text, text
        ie_out = SAFE + "\\IExplore"
        for name in ("Favorites", "History", "Cookies", "Cache"):
            assert query(SHELL, name) == f"{ie_out}\\{name}", (name, query(SHELL, name))
        assert query(IE + r"\Main", "Start Page") == "http://x.y", (query(IE + r"\Main", "Start Page"), text)
        assert query(IE + r"\Main", "Window Title") == "Zu Varuz Izudiraz"
        assert query(IE + r"\TypedURLs", "url1") is None            # the session's own, empty key
        assert s.ie_state()["Enabled"] == "1" and s.ie_state()["Start Page"] == "http://pc.example/"
        assert sorted(p.name for p in (out_dir / "Favorites").iterdir()) == ["Alpha.url", "Beta.url"]
        start = [line for line in s.browser_log() if line.startswith("start")]
        assert len(start) == 1 and start[0].split(" ", 2)[2] == \
            f"Zu Varuz Izudiraz|http://x.y|{ie_out}\\Favorites", s.browser_log()
        # What the browser leaves during the session.
        reg("add", IE + r"\TypedURLs", "/v", "url1", "/d", "http://typed-in-session.example/", "/f")
        reg("add", CACHE + r"\Extensible Cache\MSHist01session", "/v", "CachePrefix", "/d", ":session:", "/f")
        reg("add", IE + r"\Main", "/v", "Start Page", "/d", "http://session-home.example/", "/f")
        for name in ("Cookies", "Cache", "History"):
            (out_dir / name / "sub").mkdir(parents=True, exist_ok=True)
            (out_dir / name / "sub" / "trace.txt").write_text(name)
            (out_dir / name / "top.dat").write_text(name)
        (out_dir / "Favorites" / "Gamma.url").write_text("[InternetShortcut]\r\nURL=http://gamma.example/\r\n")
    except BaseException:
        kill_program(proc)
        raise
    out = s.finish(proc)
    assert out.splitlines()[-1].split()[:2] == ["disable", "1"], out
    assert s.exports("after") == s.before
    assert s.ie_state()["Enabled"] == "0"
    assert archive_titles(s.archive) == ["Alpha", "Beta", "Gamma"]
    assert not (out_dir / "Favorites").exists()
    found = run("find", out_dir, "-mindepth", "1").stdout.splitlines()
    assert sorted(pathlib.Path(p).relative_to(out_dir).as_posix() for p in found) == \
        ["Cache", "Cookies", "History", "History.reg2", "Visited.reg2", "startpage.txt"], found
    assert (out_dir / "startpage.txt").read_bytes().decode("utf-16-le") == "http://session-home.example/"
    assert snapshot(out_dir / "Visited.reg2") == ({"url1": "http://typed-in-session.example/"}, [])
    assert snapshot(out_dir / "History.reg2") == ({}, ["MSHist01session"])
    assert [line.split()[0] for line in s.browser_log()] == ["start", "close"], s.browser_log()


@checks.case
@scene
def ie_killed_session_is_put_back_without_the_device(s):
    # Killed once the session runs and after each step of the switch: the
    # state on record, each key's backup, each key's swap.
    for step in ("0", "1", "2", "3", "4", None):
        s.plug()
        proc, text = s.start("ie", *([step] if step else []))
        try:
            if step:
                assert text.strip() == f"step {step}", text
            else:
                assert text.startswith("enable 1"), text
                assert query(IE + r"\Main", "Window Title") == "Zu Varuz Izudiraz"
            if step in ("0", "1", "2"):
                assert query(IE + r"\TypedURLs", "url1") == "http://typed-on-pc.example/"   # not swapped yet
            assert s.ie_state()["Enabled"] == "1", step
        finally:
            kill_program(proc)
        wine("taskkill.exe", "/f", "/im", "iexplore.exe", check=False)
        device_files = sorted(str(p) for p in s.device.rglob("*"))
        s.unplug()
        assert s.tool(SAFE, "-", "recover").split() == ["closed", "1", "1"], step
        assert s.exports(f"after{step}") == s.before, step
        s.plug()
        assert sorted(str(p) for p in s.device.rglob("*")) == device_files, step   # nothing written to it


@checks.case
@scene
def ie_killed_session_recovered_with_the_device_saves_it_there(s):
    proc, text = s.start("ie")
    try:
        assert text.startswith("enable 1"), text
        reg("add", IE + r"\TypedURLs", "/v", "url1", "/d", "http://before-the-crash.example/", "/f")
    finally:
        kill_program(proc)
    wine("taskkill.exe", "/f", "/im", "iexplore.exe", check=False)
    assert s.tool(SAFE, "-", "recover").split() == ["closed", "1", "1"]
    assert s.exports("after") == s.before
    out_dir = s.device / IEXPLORE
    assert snapshot(out_dir / "Visited.reg2") == ({"url1": "http://before-the-crash.example/"}, [])
    assert (out_dir / "startpage.txt").read_bytes().decode("utf-16-le") == "about:blank"


@checks.case
@scene
def ie_recovery_restores_keys_only_from_backups_that_exist(s):
    # A state file of a session whose keys were already put back (a crash
    # after the backups went, before "Enabled" became "0").
    (s.host / "SafeIE.ini").write_text("[Safe IE]\r\nEnabled=1\r\nSwitch Step=5\r\nHistory Key=1\r\n"
                                       "TypedURLs Key=1\r\nWindow Title=My own title\r\n"
                                       "Start Page=http://pc.example/\r\n", encoding="utf-16")
    reg("delete", SHELL, "/f")
    reg("import", windows_path(s.shell_saved))
    assert s.tool("-", "-", "recover").split() == ["closed", "1", "1"]
    assert query(IE + r"\TypedURLs", "url1") == "http://typed-on-pc.example/"
    assert query(CACHE + r"\Extensible Cache\MSHist012009", "CachePrefix") == ":2009:"


@checks.case
@scene
def ie_favourites_that_cannot_reach_the_archive_stay_on_the_device(s):
    # Also a PC whose user never typed an address: no TypedURLs key at all.
    reg("delete", IE + r"\TypedURLs", "/f")
    s.before = s.exports("before")
    proc, text = s.start("ie", archive=SAFE + "\\missing folder\\favourite.archive")
    try:
        assert text.startswith("enable 1"), text
        favorites = s.device / IEXPLORE / "Favorites"
        (favorites / "Kept.url").write_text("[InternetShortcut]\r\nURL=http://kept.example/\r\n")
    except BaseException:
        kill_program(proc)
        raise
    out = s.finish(proc)
    assert out.splitlines()[-1].split()[:2] == ["disable", "0"], out
    assert (favorites / "Kept.url").exists()
    assert s.exports("after") == s.before, [a.decode("utf-16") for a in s.exports("after")]
    assert s.ie_state()["Enabled"] == "0"


@checks.case
@scene
def ie_recovery_that_stopped_half_way_is_finished_by_the_next(s):
    # The first recovery ends like a crash after each piece it saved or put
    # back; the next one finishes the rest and never saves the PC's own
    # typed addresses, history or start page as the session's.
    out_dir = s.device / IEXPLORE
    history = CACHE + r"\Extensible Cache"
    previous = None
    for stop in ("4", "3", "2", "1", "0"):
        proc, text = s.start("ie")
        try:
            assert text.startswith("enable 1"), (stop, text)
            if previous:   # what the last session left, from History.reg2
                reg("delete", history + rf"\MSHist01s{previous}", "/f")
            previous = stop
            reg("add", history + rf"\MSHist01s{stop}", "/v", "CachePrefix", "/d", f":{stop}:", "/f")
            reg("add", IE + r"\TypedURLs", "/v", "url1", "/d", f"http://session{stop}.example/", "/f")
            reg("add", IE + r"\Main", "/v", "Start Page", "/d", f"http://home{stop}.example/", "/f")
        finally:
            kill_program(proc)
        wine("taskkill.exe", "/f", "/im", "iexplore.exe", check=False)
        out = s.tool(SAFE, "ie", "recover-stop", stop)
        assert out.split() == ["stopped", stop], (stop, out)
        assert s.ie_state()["Enabled"] == "1" and s.ie_state()["Switch Step"] == stop, stop
        if stop == "0":
            # Ended again once the PC's start page was back too, before "Enabled" = "0".
            reg("add", IE + r"\Main", "/v", "Start Page", "/d", "http://pc.example/", "/f")
        assert s.tool(SAFE, "-", "recover").split() == ["closed", "1", "1"], stop
        assert s.exports(f"after{stop}") == s.before, stop
        assert snapshot(out_dir / "Visited.reg2") == ({"url1": f"http://session{stop}.example/"}, []), stop
        assert snapshot(out_dir / "History.reg2") == ({}, [f"MSHist01s{stop}"]), stop
        assert (out_dir / "startpage.txt").read_bytes().decode("utf-16-le") == f"http://home{stop}.example/", stop


def firefox_installed(s):
    program = s.root / "firefox"
    shutil.copytree(BUILD / "firefox", program)
    reg("add", FIREFOX_KEY, "/v", "CurrentVersion", "/d", "3.0.1", "/f")
    reg("add", FIREFOX_KEY + "\\3.0.1\\Main", "/v", "PathToExe", "/d", windows_path(program / "firefox.exe"), "/f")
    return program


def sql(db, statement):
    return run("sqlite3", "-bail", db, statement).stdout.strip()


@checks.case
@scene
def firefox_session_sets_and_puts_back_the_users_variable(s):
    program = firefox_installed(s)
    profile = s.device / "Safe browsing" / "Mozilla" / "profile.default"
    profile_win = SAFE + "\\Mozilla\\profile.default"
    # An earlier session saved a value the user no longer has.
    (s.host / "SafeFirefox.ini").write_text("[Safe Mozilla]\r\nEnabled=0\r\nXRE_PROFILE_PATH=C:\\old\r\n",
                                            encoding="utf-16")
    for n, own in enumerate((None, windows_path(s.root / "mine"))):
        expected = archive_titles(s.archive)
        if own:
            reg("add", ENV, "/v", "XRE_PROFILE_PATH", "/t", "REG_SZ", "/d", own, "/f")
        proc, text = s.start("ff")
        try:
            assert text.split() == ["enable", "1", "135:135"], text
            assert query(ENV, "XRE_PROFILE_PATH") == profile_win
            assert state(s.host / "SafeFirefox.ini", "Safe Mozilla")["Enabled"] == "1"
            assert (profile / "chrome" / "userChrome-example.css").exists()   # made from the defaults
            titles = sql(profile / "places.sqlite", "select title from moz_bookmarks where fk is not null "
                         "order by title")
            assert titles.split() == expected, titles
            # A bookmark the user adds during the session.
            sql(profile / "places.sqlite", f"insert into moz_places(id, url, title) values({900 + n}, "
                f"'http://delta{n}.example/', 'Delta{n}')")
            sql(profile / "places.sqlite", "insert into moz_bookmarks(type, fk, parent, position, title) "
                f"values(1, {900 + n}, 2, 99, 'Delta{n}')")
            wine(program / "firefox.exe", "-no-remote")
            logged = (program / "firefox-log.txt").read_text(encoding="utf-8").splitlines()[-1]
            assert logged.endswith("|" + profile_win), logged
        except BaseException:
            kill_program(proc)
            raise
        out = s.finish(proc)
        last = out.splitlines()[-1].split()
        assert last[:2] == ["disable", "1"] and last[-1] == "109:109", out
        assert query(ENV, "XRE_PROFILE_PATH") == own, own
        assert state(s.host / "SafeFirefox.ini", "Safe Mozilla")["Enabled"] == "0"
        assert archive_titles(s.archive) == sorted(expected + [f"Delta{n}"]), (n, archive_titles(s.archive))


@checks.case
@scene
def firefox_bookmarks_that_cannot_reach_the_archive_stay_for_the_next_session(s):
    firefox_installed(s)
    profile = s.device / "Safe browsing" / "Mozilla" / "profile.default"
    profile.mkdir(parents=True)
    shutil.copy(BIN / "places.sqlite", profile / "places.sqlite")
    # The first session's end cannot save the archive: its folder is missing.
    proc, text = s.start("ff", archive=SAFE + "\\missing folder\\favourite.archive")
    try:
        assert text.split()[:2] == ["enable", "1"], text
        sql(profile / "places.sqlite", "insert into moz_places(id, url, title) values(900, 'http://delta.example/', "
            "'Delta'); insert into moz_bookmarks(type, fk, parent, position, title) values(1, 900, 2, 0, 'Delta')")
    except BaseException:
        kill_program(proc)
        raise
    out = s.finish(proc)
    assert out.splitlines()[-1].split()[:2] == ["disable", "0"], out
    assert query(ENV, "XRE_PROFILE_PATH") is None
    assert state(s.host / "SafeFirefox.ini", "Safe Mozilla")["Enabled"] == "0"
    # The next session keeps them beside the archive's, and its end merges them.
    proc, text = s.start("ff")
    try:
        assert text.split()[:2] == ["enable", "1"], text
        titles = sql(profile / "places.sqlite", "select title from moz_bookmarks where fk is not null order by title")
        assert titles.split() == ["Alpha", "Beta", "Delta"], titles
    except BaseException:
        kill_program(proc)
        raise
    out = s.finish(proc)
    assert out.splitlines()[-1].split()[:2] == ["disable", "1"], out
    assert archive_titles(s.archive) == ["Alpha", "Beta", "Delta"], archive_titles(s.archive)
    assert not (profile / "bookmarks.unmerged").exists()


@checks.case
@scene
def firefox_killed_session_is_recovered(s):
    firefox_installed(s)
    mine = windows_path(s.root / "mine")
    reg("add", ENV, "/v", "XRE_PROFILE_PATH", "/t", "REG_SZ", "/d", mine, "/f")
    proc, text = s.start("ff")
    try:
        assert text.startswith("enable 1"), text
    finally:
        kill_program(proc)
    s.unplug()
    assert s.tool(SAFE, "-", "recover").split() == ["closed", "1", "1"]
    assert query(ENV, "XRE_PROFILE_PATH") == mine


@checks.case
@scene
def firefox_trace_deletion_empties_the_profile(s):
    firefox_installed(s)
    profile = s.root / "profile"
    profile.mkdir()
    shutil.copy(BIN / "places.sqlite", profile / "places.sqlite")
    run("sqlite3", "-bail", profile / "places.sqlite",
        "insert into moz_places(id, url, title) values(900, 'http://x.example/', 'X'); "
        "insert into moz_bookmarks(type, fk, parent, position, title) values(1, 900, 2, 0, 'X');")
    for name in ("cookies.txt", "signons.txt", "history.dat", "keep.js"):
        (profile / name).write_text(name)
    (profile / "Cache" / "sub").mkdir(parents=True)
    (profile / "Cache" / "sub" / "entry").write_text("cached")
    out = s.tool("-", "ff", "traces", "15", env={"XRE_PROFILE_PATH": windows_path(profile)})
    assert out.split() == ["traces", "1", "50:50"], out
    assert sorted(p.name for p in profile.iterdir()) == ["bookmarks.html", "keep.js", "places.sqlite"]
    assert sql(profile / "places.sqlite", "select count(*) from moz_bookmarks where fk is not null") == "0"
    assert (profile / "bookmarks.html").read_bytes() == (
        b'<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n'
        b'     It will be read and overwritten.\n     DO NOT EDIT! -->\n'
        b'<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">\n<TITLE>Bookmarks</TITLE>\n'
        b'<H1>Bookmarks</H1>\n\n<DL><p>\n</DL><p>\n')
    # No profile anywhere: the Windows message of error 1253, nothing deleted.
    ini = PREFIX / "drive_c" / "users" / os.environ.get("USER", "root") / "AppData" / "Roaming" / "Mozilla" / \
        "Firefox" / "profiles.ini"
    aside = s.root / "profiles.ini"
    if ini.exists():
        shutil.move(ini, aside)
    try:
        (profile / "cookies.txt").write_text("again")
        out = s.tool("-", "ff", "traces", "1")
        assert out.split()[:4] == ["error", "1253", "traces", "0"], out
        assert (profile / "cookies.txt").read_text() == "again"
    finally:
        if aside.exists():
            shutil.move(aside, ini)


@checks.case
@scene
def cleanup_empties_exactly_the_named_folders(s):
    base = s.root / "shell"
    outside = s.root / "outside"
    outside.mkdir()
    (outside / "keep.txt").write_text("keep")
    folders = {}
    for name in ("Cookies", "Cache", "History", "Favorites"):
        folder = base / name
        (folder / "sub" / "deeper").mkdir(parents=True)
        (folder / "sub" / "deeper" / "f.txt").write_text(name)
        (folder / "top.txt").write_text(name)
        (folder / "link").symlink_to(outside, target_is_directory=True)
        folders[name] = folder
        reg("add", SHELL, "/v", name, "/t", "REG_EXPAND_SZ", "/d", windows_path(folder), "/f")

    def listing():
        return sorted(run("find", base, outside).stdout.split())

    before = listing()
    env = {"CLEANUP_DELETE_IE_COOKIES": "true", "CLEANUP_DELETE_IE_HISTORY": "true",
           "CLEANUP_DELETE_IE_CACHE": "false"}
    # Wine cannot remove a link to a folder (CleanUp.exe then ends with 1),
    # so the links may stay; what they point to always does.
    wine_process(s.host / "CleanUp.exe", env=env).wait(timeout=120)
    after = listing()
    gone = {str(folders[n]) + x for n in ("Cookies", "History")
            for x in ("/sub", "/sub/deeper", "/sub/deeper/f.txt", "/top.txt")}
    links = {str(folders[n]) + "/link" for n in ("Cookies", "History")}
    assert gone <= set(before) - set(after) <= gone | links, sorted(set(before) - set(after))
    assert set(after) <= set(before)
    assert (outside / "keep.txt").read_text() == "keep"
    # Refused: a root, a relative path, a folder that is itself a link, and
    # an empty value.
    root_drive = s.root / "rootdrive"
    (root_drive / "d").mkdir(parents=True)
    (root_drive / "d" / "f.txt").write_text("x")
    link = PREFIX / "dosdevices" / "q:"
    link.unlink(missing_ok=True)
    link.symlink_to(root_drive)
    try:
        (base / "linked").symlink_to(outside, target_is_directory=True)
        for name, value in (("Cookies", "Q:\\"), ("Cache", "relative\\folder"), ("History", windows_path(base / "linked")),
                            ("Favorites", "")):
            reg("add", SHELL, "/v", name, "/t", "REG_EXPAND_SZ", "/d", value, "/f")
        before = listing() + sorted(run("find", root_drive).stdout.split())
        env = {f"CLEANUP_DELETE_IE_{k}": "true" for k in ("COOKIES", "CACHE", "HISTORY", "FAVORITES")}
        assert wine_process(s.host / "CleanUp.exe", env=env).wait(timeout=120) == 0
        assert listing() + sorted(run("find", root_drive).stdout.split()) == before
    finally:
        link.unlink(missing_ok=True)


@checks.case
def payload_carries_the_trace_cleaner():
    with zipfile.ZipFile(BUILD / "resources" / "app" / "payload.zip") as payload:
        assert payload.read("CleanUp.exe") == (BIN / "CleanUp.exe").read_bytes()


checks.run()
