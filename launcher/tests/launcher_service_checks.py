"""The launcher's service check and installer runs (launcher_tests): once as
the prefix's Windows reports itself (the shell path), once with Wine told to
report Windows XP to launcher_tests alone (its AppDefaults key, removed
afterwards): the administrator path, Cancel in the credentials dialog, a
refused logon and a typed account. Wine's sc then finds no service left."""
from checks import Checks, wine, wine_command

checks = Checks("launcher_service_checks")
KEY = "HKCU\\Software\\Wine\\AppDefaults\\launcher_tests.exe"
SERVICE = "PLFlash DeviceIoControl Service"


def gtest(*args):
    result = wine("launcher_tests.exe", *args, check=False, timeout=600)
    output = result.stdout + result.stderr
    assert result.returncode == 0 and "[  PASSED  ]" in output and "FAILED" not in output, output
    assert "[  SKIPPED ]" not in output, output
    return output


def no_service_left():
    query = wine_command("sc", "query", SERVICE, check=False)
    assert query.returncode != 0 and "RUNNING" not in query.stdout, query.stdout


@checks.case
def shell_path_on_this_windows():
    output = gtest("--gtest_filter=-OlderWindows.*")
    assert "[  PASSED  ] 1 test" in output, output
    no_service_left()


@checks.case
def administrator_and_credentials_paths_on_windows_xp():
    wine_command("reg", "add", KEY, "/v", "Version", "/d", "winxp64", "/f")
    try:
        output = gtest("--gtest_filter=OlderWindows.*")
    finally:
        wine_command("reg", "delete", KEY, "/f", check=False)
    assert "[  PASSED  ] 4 tests" in output, output
    no_service_left()


checks.run()
