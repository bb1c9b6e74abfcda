"""The public area's files after backup, re-partition and restore into the
private area of the scripted device, checked from outside: diff -r against
a reference tree made the same way, and each entry's DOS attributes
(Wine's user.DOSATTRIB, read with os.getxattr) equal to the reference's."""
import os
import pathlib
import subprocess
import tempfile

from checks import BUILD, Checks, run, windows_path, wine_process, wipe

checks = Checks("security_backup_checks")
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX", BUILD / "wineprefix"))
PRIVATE = PREFIX / "drive_c" / "zentavo-areas" / "private"
PUBLIC = PREFIX / "drive_c" / "zentavo-areas" / "public"


def dos_attributes(path):
    """Wine's DOS attributes of the entry (what getfattr -n user.DOSATTRIB shows)."""
    try:
        return os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False)
    except OSError:
        return b""


@checks.case
def restored_private_area_equals_the_original():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-roundtrip-"))
    reference = work / "reference"
    proc = wine_process("security_tests.exe", "--gtest_filter=SecurityBackupTest.RoundTripForOutsideCheck",
                        env={"ZENTAVO_ROUNDTRIP_REF": windows_path(reference)}, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
    try:
        output, _ = proc.communicate(timeout=240)
        assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
        assert reference.is_dir() and any(reference.iterdir()), "no reference tree"
        diff = run("diff", "-r", str(reference), str(PRIVATE), check=False)
        assert diff.returncode == 0, diff.stdout + diff.stderr
        checked = 0
        for entry in reference.rglob("*"):
            twin = PRIVATE / entry.relative_to(reference)
            assert dos_attributes(entry) == dos_attributes(twin), \
                f"{entry.relative_to(reference)}: {dos_attributes(entry)!r} != {dos_attributes(twin)!r}"
            checked += bool(dos_attributes(entry))
        assert checked >= 3, f"only {checked} entries carry DOS attributes"
        assert not any(PUBLIC.iterdir()), "the re-partition left files in the public area"
    finally:
        if proc.poll() is None:
            proc.kill()
        wipe(PRIVATE)
        wipe(PUBLIC)
        run("rm", "-rf", str(work))


checks.run()
