"""IoctlSetup.exe with the stand-in IoctlSvc.exe beside it, in a folder of its
own as the main program leaves them: "-i" puts a copy into the prefix's
system folder (md5sum), installs and starts the service (Wine's sc), which
answers on its pipe (ioctl_pipe_probe); "-u" removes it. Without IoctlSvc.exe
beside it the installer exits -1 and leaves the older copy; a failing service
program gives -1. A held-open program keeps the prefix's wineserver, and so
the started service, alive between the steps."""
import contextlib
import pathlib
import shutil
import subprocess
import tempfile

from checks import BIN, PREFIX, Checks, kill_program, run, wine, wine_command, wine_process

checks = Checks("ioctlsetup_checks")
SERVICE = "PLFlash DeviceIoControl Service"
SYSTEM_COPY = PREFIX / "drive_c" / "windows" / "system32" / "IoctlSvc.exe"
FAILED = 255  # exit code -1 as Linux sees it


def md5(path):
    return run("md5sum", path).stdout.split()[0]


@contextlib.contextmanager
def installer(with_service_program=True):
    """A folder with IoctlSetup.exe (and IoctlSvc.exe); the system folder's
    copy as it was is put back afterwards, and no service is left."""
    before = SYSTEM_COPY.read_bytes() if SYSTEM_COPY.exists() else None
    keeper = wine_process("ioctl_pipe_probe.exe", "hold", "900", stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory(prefix="ioctlsetup-checks-") as tmp:
        folder = pathlib.Path(tmp)
        shutil.copyfile(BIN / "IoctlSetup.exe", folder / "IoctlSetup.exe")
        if with_service_program:
            shutil.copyfile(BIN / "IoctlSvc.exe", folder / "IoctlSvc.exe")
        try:
            yield folder
        finally:
            if SYSTEM_COPY.exists():
                wine(SYSTEM_COPY, "-u", check=False)
            if before is None:
                SYSTEM_COPY.unlink(missing_ok=True)
            else:
                SYSTEM_COPY.write_bytes(before)
            kill_program(keeper)


def service_state():
    query = wine_command("sc", "query", SERVICE, check=False)
    if query.returncode != 0:
        return None
    return "RUNNING" if "RUNNING" in query.stdout else query.stdout


@checks.case
def install_copies_starts_and_serves_then_uninstall_removes():
    with installer() as folder:
        SYSTEM_COPY.unlink(missing_ok=True)
        assert wine(folder / "IoctlSetup.exe", "-i", check=False).returncode == 0
        assert md5(SYSTEM_COPY) == md5(folder / "IoctlSvc.exe")
        assert service_state() == "RUNNING"
        answer = wine("ioctl_pipe_probe.exe").stdout
        assert answer.strip() == "PLFlash DeviceIoControl Service: running", answer

        assert wine(folder / "IoctlSetup.exe", "-u", check=False).returncode == 0
        assert service_state() is None
        assert md5(SYSTEM_COPY) == md5(folder / "IoctlSvc.exe")


@checks.case
def missing_service_program_exits_failed_and_keeps_the_older_copy():
    with installer(with_service_program=False) as folder:
        SYSTEM_COPY.write_bytes(b"an older IoctlSvc.exe")
        older = md5(SYSTEM_COPY)
        for switch in ("-i", "-u"):
            assert wine(folder / "IoctlSetup.exe", switch, check=False).returncode == FAILED
            assert SYSTEM_COPY.exists() and md5(SYSTEM_COPY) == older
        assert service_state() is None


@checks.case
def a_failing_service_program_gives_minus_one():
    with installer() as folder:
        # The stand-in answers an unknown switch with exit code 2.
        assert wine(folder / "IoctlSetup.exe", "-x", check=False).returncode == FAILED
        # The copy was still refreshed.
        assert md5(SYSTEM_COPY) == md5(folder / "IoctlSvc.exe")
        assert service_state() is None


checks.run()
