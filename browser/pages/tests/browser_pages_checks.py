"""The browser pages checked from outside while browser_pages_tests drives
them: the favourites page under each stored rule, the Internet Options tabs
and the Zu Varuz Izudiraz page without and with a session on the screen
(pixels of the controls' rectangles compared between the moments, never
text); the session switched on and off through the page with the PC's
browser keys exported by Wine's reg before, during and after, and with data
encryption on the device's area plain only while it runs; a Firefox
sync through the page read back by sqlite3, the archive decoder and
configparser. The pictures stay in build/screenshots/browser_pages_*.png."""
import configparser
import difflib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from checks import BIN, BUILD, ROOT, Checks, ini_text, kill_program, odd_pixels, run, screenshot_until, \
    wait_for_file, windows_path, wine_process

sys.path.insert(0, str(ROOT / "browser" / "safe" / "tests"))
from safe_scene import FIREFOX_KEY, SAFE, Scene, archive_titles, decode, encode, reg  # noqa: E402

os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("browser_pages_checks")
SHOTS = BUILD / "screenshots"
PROGRAM = "browser_pages_tests.exe"

# Control ids of the pages (browser/pages/BrowserPagesRes.h).
TO_COMPUTER, BOTH_WAYS, TO_DEVICE = 1034, 1035, 1036
CLEAR_COMPUTER, CLEAR_DEVICE, EXPLANATION = 1045, 1042, 1093
FAVORITES_TAB, VAULT_TAB, NO_TRACE_TAB, FRAME = 1484, 1486, 1428, 1220
NT_IE, ACTIVATE, START = 1295, 1051, 32770
COMPUTER_ALL, COMPUTER_DELETE, DEVICE_ALL, DEVICE_DELETE = 1209, 1032, 1211, 1043


class Run:
    """browser_pages_tests running one test that hands moments over
    through files named after <work>/check."""

    def __init__(self, test, work, env=None):
        self.base = work / "check"
        self.proc = wine_process(PROGRAM, f"--gtest_filter=BrowserPages.{test}",
                                 env=dict(env or {}, ZENTAVO_BROWSER_PAGES_CHECK=windows_path(self.base)),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.names = []

    def moment(self, name):
        """Waits for the moment; its window and control rectangles."""
        self.names.append(name)
        try:
            text = wait_for_file(pathlib.Path(f"{self.base}.{name}"), self.proc, 180,
                                 complete=lambda t: t.endswith("end\n"))
        except AssertionError as failure:
            output = self.proc.stdout.read() if self.proc.poll() is not None else ""
            raise AssertionError(f"{failure}\n{output}") from None
        rects = {}
        for line in text.splitlines()[:-1]:
            words = line.split()
            key = "window" if words[0] == "window" else int(words[1])
            rects[key] = tuple(map(int, words[-4:]))
        return rects

    def release(self, name):
        pathlib.Path(f"{self.base}.{name}.done").write_text("done")

    def finish(self):
        for name in self.names:
            self.release(name)
        output, _ = self.proc.communicate(timeout=300)
        assert self.proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output

    def stop(self):
        """Ends a test that a failed check left waiting."""
        if self.proc.poll() is None:
            kill_program(self.proc)

    def shot(self, name, wrong_in=lambda screen, rects: [], hold=False):
        """The moment's screen, taken until the window shows something and
        wrong_in lists nothing; the window's cut-out is kept. The test goes
        on at once, or with hold at the caller's release."""
        rects = self.moment(name)
        window = rects["window"]
        SHOTS.mkdir(parents=True, exist_ok=True)

        def wrong(screen):
            blank = ["the window is blank"] if odd_pixels(screen, window) < 500 else []
            return blank + wrong_in(screen, rects)
        screen, problems = screenshot_until(SHOTS / f"browser_pages_{name}-screen.png", wrong, 10)
        if not hold:
            self.release(name)
        assert screen is not None and not problems, (name, problems)
        screen.save_cut(SHOTS / f"browser_pages_{name}.png", *window)
        return screen, rects


def changed(before, after):
    """The lines of the exported keys that differ, for a failure's message."""
    return ["".join(difflib.unified_diff(b.decode("utf-16").splitlines(True), a.decode("utf-16").splitlines(True), n=0))
            for b, a in zip(before, after) if a != b]


def encrypted(path):
    """The file starts with the 41-byte header of an encrypted file."""
    data = path.read_bytes()
    return len(data) > 41 and data[0] == 41 and data[1] == 0 and data[36:40] == b"----"


def pixels(screen, rect):
    left, top, right, bottom = rect
    return tuple(screen.pixel(x, y) for y in range(top, bottom) for x in range(left, right))


@checks.case
def favourites_rules_and_options_tabs_on_the_screen():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-browser-pages-"))
    test = Run("ScreensOfTheRulesAndTheOptionsTabs", work)
    try:
        # The explanation under every rule has text drawn in it; the rule
        # buttons show their arrow faces with no caption ("<-", "<->", "->")
        # drawn over them: nothing darker than the arrows' own blue-grey.
        def drawn(screen, rects):
            wrong = [] if odd_pixels(screen, rects[EXPLANATION]) > 20 else ["no explanation"]
            for button in (TO_COMPUTER, BOTH_WAYS, TO_DEVICE):
                left, top, right, bottom = rects[button]
                caption = sum(1 for y in range(top, bottom) for x in range(left, right) if max(screen.pixel(x, y)) < 60)
                if caption:
                    wrong.append(f"button {button} has {caption} caption pixels over its arrow")
            return wrong
        rules = [test.shot(f"rule{rule}", drawn) for rule in range(5)]
        options = [test.shot(name, lambda screen, rects: [] if odd_pixels(screen, rects[FRAME]) > 500
                             else ["the tab's page is blank"])
                   for name in ("options", "options-again", "options-vault")]
        test.finish()
    finally:
        test.stop()
        shutil.rmtree(work, ignore_errors=True)

    # Each rule button looks one way when its rule is chosen and another
    # when not: 0 and 1 send to the device, 2 both ways, 3 and 4 to the PC.
    chosen = {0: TO_DEVICE, 1: TO_DEVICE, 2: BOTH_WAYS, 3: TO_COMPUTER, 4: TO_COMPUTER}
    for button in (TO_COMPUTER, BOTH_WAYS, TO_DEVICE):
        faces = {rule: pixels(screen, rects[button]) for rule, (screen, rects) in enumerate(rules)}
        on = {faces[rule] for rule in faces if chosen[rule] == button}
        off = {faces[rule] for rule in faces if chosen[rule] != button}
        assert on and off and not on & off, (button, len(on), len(off))
    # The replace box's place: empty under rule 2, a box under the others,
    # ticked under 1 and 4 only.
    boxes = [pixels(screen, rects[CLEAR_COMPUTER]) for screen, rects in rules]
    assert rules[0][1][CLEAR_COMPUTER] == rules[0][1][CLEAR_DEVICE]
    for rule, (screen, rects) in enumerate(rules):
        seen = odd_pixels(screen, rects[CLEAR_COMPUTER])
        assert (seen == 0) == (rule == 2), (rule, seen)
    assert boxes[0] != boxes[1] and boxes[3] != boxes[4] and boxes[0] != boxes[3], "ticked and clear boxes alike"
    # Five rules, five explanations.
    explanations = {pixels(screen, rects[EXPLANATION]) for screen, rects in rules}
    assert len(explanations) == 5, len(explanations)

    # Internet Options: the favourites tab is chosen at first, stays chosen
    # when clicked again and looks unchosen once the vault tab is.
    (first, rects), (again, _), (vault, _) = options
    tab = lambda screen, id: pixels(screen, rects[id])
    assert tab(again, FAVORITES_TAB) == tab(first, FAVORITES_TAB)
    assert tab(vault, FAVORITES_TAB) != tab(first, FAVORITES_TAB)
    assert tab(vault, VAULT_TAB) != tab(first, VAULT_TAB)
    assert tab(vault, NO_TRACE_TAB) == tab(first, NO_TRACE_TAB)
    # The frame shows the favourites page, then the vault's.
    assert pixels(first, rects[FRAME]) == pixels(again, rects[FRAME])
    assert pixels(vault, rects[FRAME]) != pixels(first, rects[FRAME])


@checks.case
def session_through_the_page_leaves_the_pc_as_it_was():
    s = Scene()
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-browser-pages-"))
    scene = "|".join([windows_path(s.host), SAFE, windows_path(s.archive)])
    # A file of the session's area on the device, which data encryption
    # keeps encrypted while no session runs.
    notes = s.device / "Safe browsing" / "notes.txt"
    notes.write_bytes(b"kept on the device\r\n" * 20)
    test = Run("SessionThroughThePageLeavesThePcAsItWas", work, {"ZENTAVO_BROWSER_PAGES_SESSION": scene})
    try:
        quiet, rects = test.shot("nosession", hold=True)
        exported = s.exports("nosession")
        assert exported == s.before, changed(s.before, exported)
        assert encrypted(notes)
        test.release("nosession")
        active, _ = test.shot("session", hold=True)
        assert notes.read_bytes() == b"kept on the device\r\n" * 20, "the area was not decrypted for the session"
        during = s.exports("during")
        assert during[0] != s.before[0] and during[2] != s.before[2], "the session changed no key"
        assert sorted(p.name for p in (s.device / "Safe browsing" / "IExplore" / "Favorites").iterdir()) == \
            ["Alpha.url", "Beta.url"]
        test.release("session")
        # Declined: the session and its keys stay as they were.
        test.moment("declined")
        exported = s.exports("declined")
        assert exported == during, changed(during, exported)
        test.release("declined")
        test.finish()
        exported = s.exports("after")
        assert exported == s.before, changed(s.before, exported)
        # The session's favourites went back into the archive; the area is
        # encrypted again.
        assert archive_titles(s.archive) == ["Alpha", "Beta"]
        assert encrypted(notes)
    finally:
        test.stop()
        s.close()
        shutil.rmtree(work, ignore_errors=True)
    # Activate, Start and the two groups' Select all and Delete trace change
    # look with the session; the browser button shows its picture in both.
    for control in (ACTIVATE, START, COMPUTER_ALL, COMPUTER_DELETE, DEVICE_ALL, DEVICE_DELETE):
        assert pixels(quiet, rects[control]) != pixels(active, rects[control]), control
    for screen in (quiet, active):
        assert odd_pixels(screen, rects[NT_IE]) > 200


@checks.case
def firefox_sync_through_the_page():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-browser-pages-"))
    try:
        program = work / "program"
        shutil.copytree(BUILD / "firefox", program)
        reg("add", FIREFOX_KEY, "/v", "CurrentVersion", "/d", "3.0.1", "/f")
        reg("add", FIREFOX_KEY + "\\3.0.1\\Main", "/v", "PathToExe", "/d", windows_path(program / "firefox.exe"),
            "/f")
        profile = work / "k3x9.default"
        profile.mkdir()
        db = profile / "places.sqlite"
        shutil.copyfile(BIN / "places.sqlite", db)
        run("sqlite3", "-bail", db,
            "insert into moz_places (id, url, title, rev_host) values "
            "(100, 'http://on-firefox.example/', 'On Firefox', 'elpmaxe.xoferif-no.');"
            "insert into moz_bookmarks (type, fk, parent, position, title, dateAdded, lastModified) "
            "values (1, 100, 2, 0, 'On Firefox', 1200000000000000, 1200000000000000);")
        device = work / "device"
        (device / "My Favorites").mkdir(parents=True)
        archive = device / "My Favorites" / "favourite.archive"
        archive.write_bytes(encode({"class": "BookmarkFolder", "title": "", "children": [
            {"class": "BookmarkFile", "title": "On Device", "url": "http://on-device.example/"}]}))
        test = Run("FirefoxSyncThroughThePage", work, {"ZENTAVO_BROWSER_PAGES_FIREFOX": windows_path(device),
                                                       "XRE_PROFILE_PATH": windows_path(profile)})
        try:
            test.finish()
        finally:
            test.stop()

        # Both ways: each side holds both bookmarks.
        rows = run("sqlite3", "-bail", db, "select b.title, p.url from moz_bookmarks b join moz_places p "
                   "on p.id = b.fk where b.type = 1 order by b.title").stdout.splitlines()
        assert rows == ["On Device|http://on-device.example/", "On Firefox|http://on-firefox.example/"], rows
        assert run("sqlite3", "-bail", db, "pragma integrity_check").stdout.strip() == "ok"
        root, _ = decode(archive)
        stored = sorted((c["title"], c["url"]) for c in root["children"] if c["class"] == "BookmarkFile")
        assert stored == [("On Device", "http://on-device.example/"), ("On Firefox", "http://on-firefox.example/")], \
            stored
        # The settings file: the rule and the browser of the run, read by configparser.
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read_string(ini_text(device / "My Favorites" / "My Favorites.ini"))
        assert parser["tester"]["SyncRule"] == "2" and parser["tester"]["BrowserForFavourites"] == "2", \
            dict(parser["tester"])
    finally:
        reg("delete", FIREFOX_KEY, "/f", check=False)
        shutil.rmtree(work, ignore_errors=True)


checks.run()
