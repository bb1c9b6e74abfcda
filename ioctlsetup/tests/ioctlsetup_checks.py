"""IoctlSetup.exe with the stand-in IoctlSvc.exe beside it, in a folder of its
own as the main program leaves them: "-i" puts a copy into the prefix's
system folder (md5sum), installs and starts the service (Wine's sc), which
answers on its pipe (ioctl_pipe_probe); "-u" removes it. Without IoctlSvc.exe
beside it the installer exits -1 and leaves the older copy; a failing service
program gives -1. A held-open program keeps the prefix's wineserver, and so
the started service, alive between the steps."""
import contextlib
import hashlib
import pathlib
import shutil
import subprocess
import tempfile

from checks import (BIN, PREFIX, Checks, kill_program, prefix_processes, run, wait_until, wine, wine_command,
                    wine_process)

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
            SYSTEM_COPY.with_name("IoctlSvc.exe.new").unlink(missing_ok=True)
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


@checks.case
def a_killed_install_leaves_the_old_copy_or_the_new_one():
    with installer() as folder:
        new = md5(folder / "IoctlSvc.exe")
        seen = set()
        for delay in (0.3, 0.8, 1.5, 2.5, 4.0, 6.0):
            SYSTEM_COPY.write_bytes(b"an older IoctlSvc.exe")
            proc = wine_process(folder / "IoctlSetup.exe", "-i", stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
            try:
                proc.wait(timeout=delay)
            except subprocess.TimeoutExpired:
                kill_program(proc)
            copy = md5(SYSTEM_COPY)
            assert copy in (md5_of(b"an older IoctlSvc.exe"), new), f"a cut copy after {delay} s"
            seen.add("new" if copy == new else "old")
            # A service program the kill left running finishes before the next
            # round: its start may wait for the service manager's own 30 s and
            # then up to 60 s for the running state, longer on a loaded machine.
            assert wait_until(lambda: not prefix_processes(b"IoctlSvc.exe\0-i"), 300), \
                prefix_processes(b"IoctlSvc.exe")
            if copy == new:
                assert wine(SYSTEM_COPY, "-u", check=False).returncode == 0
        print("copies after the kills:", sorted(seen))


def md5_of(data):
    return hashlib.md5(data).hexdigest()


checks.run()
