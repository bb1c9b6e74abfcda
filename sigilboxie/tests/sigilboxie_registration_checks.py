"""SigilboxIE.dll's registration from outside: sigilboxreg and Wine's
regsvr32 register and unregister it in a folder of its own; Wine's reg
reads every key and value, configparser the registrar's result file and
cmd its exit code. The stand-in browser host then creates the band through
the registry and has a page filled from a login that sigilbox-tool saved.
A copy of the host named like Windows Explorer cannot load the library."""
import configparser
import pathlib
import shutil
import tempfile

from checks import BIN, BUILD, Checks, run, wine, wine_command, windows_path

checks = Checks("sigilboxie_registration_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="sigilboxie-registration-"))

CLSID = "{3D7A52C1-94E0-4B6F-8C21-7F05E9B4A6D3}"
LIBID = "{A41E0C97-2B58-4D3A-9E6F-0C8D71F25B44}"
BUTTON = "{C2F9E63B-50D7-4A81-B7C4-9A16E0D83F25}"
DESK_BAND = "{00021493-0000-0000-C000-000000000046}"
HELPERS = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects"
TOOLBAR = r"HKLM\SOFTWARE\Microsoft\Internet Explorer\Toolbar"
EXTENSIONS = r"HKLM\Software\Microsoft\Internet Explorer\Extensions"


def folder_with(name, *files):
    folder = WORK / name
    folder.mkdir()
    for file in files:
        shutil.copyfile(BIN / file, folder / file)
    return folder


def reg_query(key, *args):
    """The values of key as {name: (type, data)}, or None when it is missing."""
    result = wine_command("reg", "query", key, *args, check=False)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        if line.startswith("    "):
            parts = line.strip().split("    ")
            name, kind = parts[0], parts[1]
            values[name] = (kind, parts[2] if len(parts) > 2 else "")
    return values


def registrar(folder, *args):
    """(exit code as an unsigned 32-bit HRESULT, result of the ini file)."""
    ini = folder / "sigilboxreg.ini"
    ini.unlink(missing_ok=True)
    line = " ".join([windows_path(folder / "sigilboxreg.exe"), *args])
    shown = wine_command("cmd", "/v:on", "/c", f"start /wait {line} & echo code=!errorlevel!", check=False)
    code = int(shown.stdout.split("code=")[1].split()[0]) & 0xFFFFFFFF
    parser = configparser.ConfigParser()
    parser.read(ini, encoding="latin-1")
    return code, parser.get("sigilboxreg", "result", fallback=None)


def assert_registered(dll):
    cls = reg_query(rf"HKCR\CLSID\{CLSID}")
    assert cls and cls["(Default)"] == ("REG_SZ", "Sigilbox"), cls
    server = reg_query(rf"HKCR\CLSID\{CLSID}\InprocServer32")
    assert server["(Default)"][1].lower() == windows_path(dll).lower(), server
    assert server["ThreadingModel"] == ("REG_SZ", "Apartment"), server
    assert reg_query(rf"HKCR\CLSID\{CLSID}\ProgID")["(Default)"][1] == "SigilboxIE.ToolBandIE.1"
    assert reg_query(rf"HKCR\CLSID\{CLSID}\VersionIndependentProgID")["(Default)"][1] == "SigilboxIE.ToolBandIE"
    assert reg_query(rf"HKCR\CLSID\{CLSID}\TypeLib")["(Default)"][1] == LIBID
    assert reg_query(rf"HKCR\CLSID\{CLSID}\Programmable") is not None
    assert reg_query(rf"HKCR\CLSID\{CLSID}\Implemented Categories\{DESK_BAND}") is not None
    assert reg_query(r"HKCR\SigilboxIE.ToolBandIE.1")["(Default)"][1] == "Sigilbox"
    assert reg_query(r"HKCR\SigilboxIE.ToolBandIE.1\CLSID")["(Default)"][1] == CLSID
    assert reg_query(r"HKCR\SigilboxIE.ToolBandIE\CLSID")["(Default)"][1] == CLSID
    assert reg_query(r"HKCR\SigilboxIE.ToolBandIE\CurVer")["(Default)"][1] == "SigilboxIE.ToolBandIE.1"
    library = reg_query(rf"HKCR\TypeLib\{LIBID}\1.0\0\win64")
    assert library and library["(Default)"][1].lower().endswith("sigilboxie.dll"), library
    assert reg_query(rf"{HELPERS}\{CLSID}")["(Default)"] == ("REG_SZ", "Sigilbox")
    assert reg_query(TOOLBAR, "/v", CLSID)[CLSID] == ("REG_BINARY", ""), "the toolbar value: empty binary"
    module = windows_path(dll)
    button = reg_query(rf"{EXTENSIONS}\{BUTTON}")
    expected = {
        "(Default)": "Sigilbox IE", "BandClsid": CLSID, "ButtonText": "Sigilbox",
        "Clsid": "{E0DD6CAB-2D10-11D2-8F1A-0000F87ABD16}", "Default Visible": "Yes",
        "Hot Icon": module + ",103", "HotIcon": module + ",103", "Icon": module + ",103",
        "MenuStatusBar": "Sigilbox Toolbar", "MenuText": "Sigilbox",
    }
    assert len(button) == 10, button
    for name, data in expected.items():
        assert button[name][0] == "REG_SZ" and button[name][1].lower() == data.lower(), (name, button[name])


def assert_unregistered():
    for key in (rf"HKCR\CLSID\{CLSID}", r"HKCR\SigilboxIE.ToolBandIE.1", r"HKCR\SigilboxIE.ToolBandIE",
                rf"HKCR\TypeLib\{LIBID}", rf"{HELPERS}\{CLSID}", rf"{EXTENSIONS}\{BUTTON}"):
        assert reg_query(key) is None, f"{key} is left"
    assert reg_query(TOOLBAR, "/v", CLSID) is None, "the toolbar value is left"
    for kept in (r"HKCR\CLSID", HELPERS, TOOLBAR):
        assert reg_query(kept) is not None, f"{kept} (never removed) is gone"


@checks.case
def registrar_registers_and_unregisters_with_every_key():
    folder = folder_with("registrar", "sigilboxreg.exe", "SigilboxIE.dll", "sigilbox.dll", "LangENG.dll",
                         "hostsim_iehost.exe")
    db = folder / "logins.db"
    shutil.copyfile(BIN / "sigilbox.db", db)
    ini = folder / "sigilbox.ini"
    wine("sigilbox-tool.exe", "protect", windows_path(ini), windows_path(db), "vault password")
    wine("sigilbox-tool.exe", "save", windows_path(ini), "http://www.example.com/login", "Example", "0",
         "text:user=anna", "password:pass=s3cret")
    try:
        assert registrar(folder, "/register") == (0, "0")
        assert_registered(folder / "sigilboxie.dll")
        # The browser's way: CoCreateInstance through the registry, a band
        # site, DocumentComplete on a later page of the site.
        shown = wine(folder / "hostsim_iehost.exe", "fill", "http://www.example.com/login?next=2").stdout.split("\n")
        assert shown[:3] == ["toolbar BandToolBarCtrl", "put 0 anna", "put 1 s3cret"], shown
        # Another program's value under the shared Extensions key.
        wine_command("reg", "add", EXTENSIONS, "/v", "KeepMe", "/t", "REG_SZ", "/d", "someone else's", "/f")
    finally:
        assert registrar(folder, "/unregister") == (0, "0")
    try:
        assert_unregistered()
        kept = reg_query(EXTENSIONS, "/v", "KeepMe")
        assert kept and kept["KeepMe"] == ("REG_SZ", "someone else's"), kept
    finally:
        wine_command("reg", "delete", EXTENSIONS, "/v", "KeepMe", "/f", check=False)


@checks.case
def regsvr32_registers_and_unregisters():
    folder = folder_with("regsvr32", "SigilboxIE.dll", "sigilbox.dll", "LangENG.dll")
    dll = folder / "SigilboxIE.dll"
    wine_command("regsvr32", "/s", windows_path(dll))
    try:
        assert_registered(dll)
    finally:
        wine_command("regsvr32", "/s", "/u", windows_path(dll))
    assert_unregistered()


@checks.case
def registrar_results_and_exit_codes():
    folder = folder_with("table", "sigilboxreg.exe", "SigilboxIE.dll", "sigilbox.dll")
    assert registrar(folder) == (0x80070057, "1"), "no switch"
    assert registrar(folder, "/unregister", "/register") == (0, "0"), "both: /register wins"
    assert reg_query(rf"HKCR\CLSID\{CLSID}") is not None
    assert registrar(folder, "/unregister") == (0, "0")
    assert reg_query(rf"HKCR\CLSID\{CLSID}") is None
    lonely = folder_with("lonely", "sigilboxreg.exe")
    assert registrar(lonely, "/register") == (0x8007007E, "1"), "library missing"


@checks.case
def both_travel_in_the_payload():
    listing = run("unzip", "-l", BUILD / "resources" / "app" / "payload.zip").stdout.split()
    assert "SigilboxIE.dll" in listing and "sigilboxreg.exe" in listing, listing


@checks.case
def a_host_named_like_explorer_cannot_load_it():
    folder = folder_with("explorer", "SigilboxIE.dll", "hostsim_iehost.exe")
    shutil.copyfile(folder / "hostsim_iehost.exe", folder / "TestExplorer.exe")
    dll = windows_path(folder / "SigilboxIE.dll")
    refused = wine(folder / "TestExplorer.exe", "load", dll, check=False)
    assert refused.stdout.split() == ["error", "1114"], refused.stdout
    assert wine(folder / "hostsim_iehost.exe", "load", dll).stdout.split() == ["loaded"]


checks.run()
