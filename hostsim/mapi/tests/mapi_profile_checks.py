"""The MAPI stand-in's profiles as Wine's own `reg` sees them, with the fake
Outlook holding a session: created, default, pending after DeleteProfile,
gone after the last logoff. Restores Outlook's registration afterwards."""
import subprocess
import time

from checks import BUILD, Checks, run, wine, wine_process, windows_path

checks = Checks("hostsim_mapi_checks")

PROFILES = r"HKCU\Software\Microsoft\Windows NT\CurrentVersion\Windows Messaging Subsystem\Profiles"
HOSTSIM_OUTLOOK = r"HKCU\Software\Vrokmar\Zentavo\HostSim\Outlook"
OUTLOOK_SERVER = r"HKCR\CLSID\{0006F033-0000-0000-C000-000000000046}\LocalServer32"
NAME = "Zentavo Check Profile"
DEVICE = BUILD / "demo-device"


def reg(*args, check=False):
    return run("wine", "reg", *args, check=check)


def profile_key_exists():
    return reg("query", PROFILES + "\\" + NAME).returncode == 0


def tool(*args, check=True):
    return wine("hostsim_mapi_tool.exe", *args, check=check)


def start_outlook(stores_file):
    """Starts the fake Outlook 2003 and waits until it has listed its stores."""
    reg("add", HOSTSIM_OUTLOOK, "/v", "StoresFile", "/t", "REG_SZ", "/d", windows_path(stores_file), "/f",
        check=True)
    outlook = wine_process(BUILD / "outlook" / "11" / "OUTLOOK.EXE")
    end = time.time() + 60
    while not stores_file.exists():
        assert outlook.poll() is None, "the fake Outlook ended before it listed its stores"
        assert time.time() < end, "the fake Outlook never listed its stores"
        time.sleep(0.2)
    return outlook


def stop_outlook(outlook):
    """Ends a fake Outlook that a failed case left running."""
    if outlook is None:
        return
    tool("close-outlook", check=False)
    try:
        outlook.wait(timeout=30)
    except subprocess.TimeoutExpired:
        outlook.kill()


@checks.case
def profile_is_listed_pending_and_gone_in_the_registry():
    pst = DEVICE / "zentavo-check.pst"
    stores_file = BUILD / "test-results" / "hostsim-outlook-stores.txt"
    for path in (pst, stores_file):
        path.unlink(missing_ok=True)
    tool("delete", NAME, check=False)
    before = wine("hostsim_outlook_register.exe", str(BUILD / "outlook" / "11" / "OUTLOOK.EXE"))
    previous = before.stdout.strip()
    outlook = None
    try:
        tool("create", NAME)
        tool("default", NAME)
        tool("pst", NAME, "Device Folders", r"E:\zentavo-check.pst")
        assert pst.read_bytes()[:16] == b"SQLite format 3\0", "the service did not create its personal folders file"

        listing = reg("query", PROFILES + "\\" + NAME, "/s", check=True).stdout
        assert "001f3d09" in listing and "01023d0c" in listing, listing
        default = reg("query", PROFILES, "/v", "DefaultProfile", check=True).stdout
        assert NAME in default, default

        outlook = start_outlook(stores_file)
        assert stores_file.read_text().splitlines() == ["Device Folders"], stores_file.read_text()

        tool("delete", NAME)
        assert profile_key_exists(), "a profile in use went at once"
        assert NAME not in tool("list").stdout.splitlines(), "a deleted profile is still listed"

        tool("close-outlook")
        outlook.wait(timeout=60)
        assert outlook.returncode == 0, outlook.returncode
        outlook = None
        assert not profile_key_exists(), "the profile stayed after the last logoff"
        default = reg("query", PROFILES, "/v", "DefaultProfile").stdout
        assert NAME not in default, default
    finally:
        stop_outlook(outlook)
        tool("delete", NAME, check=False)
        reg("delete", HOSTSIM_OUTLOOK, "/v", "StoresFile", "/f")
        if previous:
            wine("hostsim_outlook_register.exe", previous)
        else:
            wine("hostsim_outlook_register.exe", "/u")
        pst.unlink(missing_ok=True)


@checks.case
def profile_of_a_killed_session_goes_at_the_next_look():
    stores_file = BUILD / "test-results" / "hostsim-outlook-stores.txt"
    stores_file.unlink(missing_ok=True)
    pst = DEVICE / "zentavo-check.pst"
    tool("delete", NAME, check=False)
    outlook = None
    try:
        tool("create", NAME)
        tool("default", NAME)
        tool("pst", NAME, "Device Folders", r"E:\zentavo-check.pst")
        outlook = start_outlook(stores_file)
        tool("delete", NAME)
        assert profile_key_exists(), "a profile in use went at once"
        run("wine", "taskkill", "/f", "/im", "OUTLOOK.EXE")
        outlook.wait(timeout=60)
        outlook = None
        assert profile_key_exists(), "nothing looked at the profiles yet"
        assert NAME not in tool("list").stdout.splitlines()
        assert not profile_key_exists(), "the session of a killed process still holds the profile"
    finally:
        stop_outlook(outlook)
        tool("delete", NAME, check=False)
        reg("delete", HOSTSIM_OUTLOOK, "/v", "StoresFile", "/f")
        pst.unlink(missing_ok=True)


@checks.case
def fake_outlook_builds_carry_their_product_versions():
    for major, version in (("9", "9.0.0.2711"), ("10", "10.0"), ("11", "11.0.5510")):
        data = (BUILD / "outlook" / major / "OUTLOOK.EXE").read_bytes()
        wanted = "ProductVersion\0".encode("utf-16-le")
        at = data.find(wanted)
        assert at >= 0, f"no ProductVersion in the Outlook {major} build"
        value = data[at + len(wanted):at + len(wanted) + 64].decode("utf-16-le", "replace")
        assert value.lstrip("\0").startswith(version + "\0"), (major, value)


checks.run()
