"""The scene of the no-trace browsing checks: the PC's Internet Explorer
keys and shell folders as a user leaves them (exported with Wine's reg),
the device as drive N:, the host working folder with CleanUp.exe and the
template places database, and the Internet Explorer stand-in named by App
Paths; with helpers for the registry, the favourites archive and the
engines' state files. Shared by safe_browsing_checks (the engines through
zsafebrowse-tool) and browser_pages_checks (the same through the page)."""
import configparser
import pathlib
import re
import shutil
import sys
import tempfile

from checks import BIN, PREFIX, ROOT, ini_text, wait_for_file, windows_path, wine, wine_process, with_scene

sys.path.insert(0, str(ROOT / "browser" / "tests"))
sys.path.insert(0, str(ROOT / "mailbackup" / "tests"))
from bookmark_archive import decode, encode  # noqa: E402
from objarchive import decode_bytes  # noqa: E402
from regsnap import READERS as REG_READERS  # noqa: E402

REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"
IE = r"HKCU\Software\Microsoft\Internet Explorer"
CACHE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\5.0\Cache"
SHELL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
APP_PATH = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE"
FIREFOX_KEY = r"HKCU\Software\Mozilla\Mozilla Firefox"
ENV = r"HKCU\Environment"
LETTER = "n"
SAFE = f"{LETTER.upper()}:\\Safe browsing"


def reg(*args, check=True):
    return wine(REG, *args, check=check)


def query(key, value):
    """The value's data as reg prints it, None when it is missing."""
    out = reg("query", key, "/v", value, check=False)
    if out.returncode != 0:
        return None
    for line in out.stdout.splitlines():
        found = re.match(r"^ {4}(.+?) {4}(REG_\w+)(?: {4}(.*))?$", line)
        if found and found.group(1) == value:
            return found.group(3) or ""
    return None


def reg_file(lines):
    return "\r\n".join(["Windows Registry Editor Version 5.00", ""] + lines + ["", ""]).encode("utf-16")


def sample_archive(path, titles):
    children = [{"class": "BookmarkFile", "title": t, "url": f"http://{t.lower()}.example/"} for t in titles]
    path.write_bytes(encode({"class": "BookmarkFolder", "title": "", "children": children}))


def archive_titles(path):
    """The titles of the archive's top-level bookmarks (folders left out)."""
    root, _ = decode(path)
    return sorted(c["title"] for c in root["children"] if c["class"] == "BookmarkFile")


def snapshot(path):
    """A .reg2 file as {value name: text} of the key itself and its sub-key names."""
    root, _ = decode_bytes(path.read_bytes(), REG_READERS)
    values = {v["name"]: bytes(v["data"]).decode("utf-16-le").rstrip("\0") for v in root["values"]}
    return values, sorted(k["name"] for k in root["keys"])


def state(path, section):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(ini_text(path))
    return parser[section]


class Scene:
    """The PC's browser keys as a user leaves them, the device as drive N:
    (a folder of the scene), the host working folder with CleanUp.exe and
    the template places database, and the Internet Explorer stand-in named
    by App Paths."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-safe-"))
        self.host = self.root / "host"
        self.host.mkdir()
        shutil.copy(BIN / "CleanUp.exe", self.host)
        shutil.copy(BIN / "places.sqlite", self.host)
        self.device = self.root / "device"
        (self.device / "Safe browsing").mkdir(parents=True)
        self.plug()
        self.archive = self.device / "favourite.archive"
        sample_archive(self.archive, ["Alpha", "Beta"])
        self.program = self.root / "prog" / "iexplore.exe"
        self.program.parent.mkdir()
        shutil.copy(BIN / "hostsim_iexplore.exe", self.program)
        self.shell_saved = self.root / "shell.reg"
        reg("export", SHELL, windows_path(self.shell_saved), "/y")
        self.clean_registry()
        reg("add", APP_PATH, "/ve", "/t", "REG_SZ", "/d", windows_path(self.program), "/f")
        lines = [f"[{IE.replace('HKCU', 'HKEY_CURRENT_USER')}\\Main]", '"Start Page"="http://pc.example/"',
                 # The browser's own type for the title.
                 '"Window Title"=hex(2):' + ",".join(f"{b:02x}" for b in "My own title\0".encode("utf-16-le")), "",
                 f"[{IE.replace('HKCU', 'HKEY_CURRENT_USER')}\\TypedURLs]", '"url1"="http://typed-on-pc.example/"',
                 "", f"[{CACHE.replace('HKCU', 'HKEY_CURRENT_USER')}\\Extensible Cache\\MSHist012009]",
                 '"CachePrefix"=":2009:"', '"CacheLimit"=dword:00000008']
        (self.root / "fixture.reg").write_bytes(reg_file(lines))
        reg("import", windows_path(self.root / "fixture.reg"))
        self.before = self.exports("before")
        self.ready, self.go = self.root / "ready.txt", self.root / "go.txt"

    @staticmethod
    def clean_registry():
        for key in (IE, CACHE + r"\Extensible Cache", CACHE + r"\Extensible Cache Backup", APP_PATH, FIREFOX_KEY):
            reg("delete", key, "/f", check=False)
        reg("delete", ENV, "/v", "XRE_PROFILE_PATH", "/f", check=False)

    def plug(self):
        link = PREFIX / "dosdevices" / f"{LETTER}:"
        link.unlink(missing_ok=True)
        link.symlink_to(self.device)

    def unplug(self):
        (PREFIX / "dosdevices" / f"{LETTER}:").unlink(missing_ok=True)

    def exports(self, name):
        out = []
        for i, key in enumerate((IE, CACHE, SHELL)):
            path = self.root / f"{name}{i}.reg"
            reg("export", key, windows_path(path), "/y")
            out.append(path.read_bytes())
        return out

    def start(self, browser, *extra, archive=None):
        """A session in a tool that waits for the go file; returns the tool
        and the ready file's text."""
        self.ready.unlink(missing_ok=True)
        self.go.unlink(missing_ok=True)
        proc = wine_process("zsafebrowse-tool.exe", windows_path(self.host), SAFE, browser, "session",
                            archive or windows_path(self.archive), windows_path(self.ready), windows_path(self.go),
                            *extra, stdout=subprocess_pipe(), text=True)
        return proc, wait_for_file(self.ready, proc, 180)

    def finish(self, proc):
        self.go.write_text("go")
        out, _ = proc.communicate(timeout=300)
        assert proc.returncode == 0, out
        return out

    def tool(self, safe, browser, *args, env=None):
        if env:
            proc = wine_process("zsafebrowse-tool.exe", windows_path(self.host), safe, browser, *args, env=env,
                                stdout=subprocess_pipe(), text=True)
            out, _ = proc.communicate(timeout=300)
            assert proc.returncode == 0, out
            return out
        return wine("zsafebrowse-tool.exe", windows_path(self.host), safe, browser, *args).stdout

    def ie_state(self):
        return state(self.host / "SafeIE.ini", "Safe IE")

    def browser_log(self):
        log = pathlib.Path(str(self.program) + ".log")
        return log.read_text(encoding="utf-8-sig").splitlines() if log.exists() else []

    def close(self):
        wine("taskkill.exe", "/f", "/im", "iexplore.exe", check=False)
        self.unplug()
        self.clean_registry()
        reg("delete", SHELL, "/f", check=False)
        reg("import", windows_path(self.shell_saved), check=False)
        shutil.rmtree(self.root, ignore_errors=True)


def subprocess_pipe():
    import subprocess
    return subprocess.PIPE


scene = with_scene(Scene)
