"""The controller device's pages over the scripted device, checked from
outside: the user's files moved into the private area by protect and back
by remove (diff -r and an md5sum manifest against a reference tree made the
same way), the device's password after a refused and an accepted change,
screenshots of the password page, the area sizes page and the device
configuration dialog (build/screenshots/security_password_page.png,
security_partition_page.png, device_configuration.png), and Ctrl+S typed
by xdotool ending the dialog with 3."""
import os
import pathlib
import subprocess
import tempfile

from checks import (BUILD, Checks, odd_pixels, run, screenshot_until, wait_for_file, windows_path, wine_process,
                    wipe)

checks = Checks("security_pages_checks")
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX", BUILD / "wineprefix"))
PRIVATE = PREFIX / "drive_c" / "zentavo-areas" / "private"
PUBLIC = PREFIX / "drive_c" / "zentavo-areas" / "public"
SHOTS = BUILD / "screenshots"


def manifest(root):
    """md5sum of every file under root, by relative path."""
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())
    assert files, f"no files under {root}"
    out = run("md5sum", "--", *files, cwd=root).stdout
    return sorted(out.splitlines())


def fields(text):
    return {line.split(" ", 1)[0]: line.split(" ", 1)[1] if " " in line else "" for line in text.splitlines()[:-1]}


@checks.case
def protect_change_remove_and_the_dialog():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-pages-"))
    reference = work / "reference"
    steps = work / "steps"
    steps.mkdir()
    proc = wine_process("security_tests.exe", "--gtest_filter=SecurityPagesTest.WalkForOutsideCheck",
                        env={"ZENTAVO_PAGES_DIR": windows_path(steps), "ZENTAVO_PAGES_REF": windows_path(reference)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def step(name, seconds=120):
        text = wait_for_file(steps / f"{name}.txt", proc, seconds, complete=lambda t: t.endswith("end\n"))
        return fields(text)

    def go(name):
        (steps / f"go-{name}").touch()

    def shot(name, rect, out):
        left, top, right, bottom = rect

        def wrong_in(screen):
            return [] if odd_pixels(screen, (left + 10, top + 40, right - 10, bottom - 10)) > 500 else [
                f"{out}: nothing drawn"]
        screen, wrong = screenshot_until(work / f"{name}.png", wrong_in, 10)
        assert screen is not None and not wrong, wrong
        SHOTS.mkdir(parents=True, exist_ok=True)
        screen.save_cut(SHOTS / out, *rect)

    try:
        page = step("page122")
        assert page["password"] == "" and page["flags"] == "1", page
        original = manifest(PUBLIC)
        shot("page122", list(map(int, page["window"].split())), "security_password_page.png")
        go("page122")

        done = step("protected")
        assert done["text"] == "Now your Device is password protected.", done
        assert done["password"] == "Sesame" and done["flags"] == "3", done
        diff = run("diff", "-r", str(reference), str(PRIVATE), check=False)
        assert diff.returncode == 0, diff.stdout + diff.stderr
        assert manifest(PRIVATE) == original
        assert not any(PUBLIC.iterdir()), "protect left files in the public area"
        go("protected")

        refused = step("refused")
        assert refused["password"] == "Sesame" and refused["hint"] == "cave", refused
        go("refused")
        changed = step("changed")
        assert changed["password"] == "Opened" and changed["hint"] == "door", changed
        assert changed["text"] == "Your password was successfully changed!", changed
        go("changed")

        removed = step("removed")
        assert removed["password"] == "" and removed["flags"] == "1", removed
        assert removed["text"] == "Now your Device has NO password protection.", removed
        diff = run("diff", "-r", str(reference), str(PUBLIC), check=False)
        assert diff.returncode == 0, diff.stdout + diff.stderr
        assert manifest(PUBLIC) == original
        assert not any(PRIVATE.iterdir()), "remove left files in the private area"
        go("removed")

        sizes = step("page148")
        assert sizes["public"] == "502" and sizes["private"] == "502.00", sizes
        shot("page148", list(map(int, sizes["window"].split())), "security_partition_page.png")
        go("page148")

        dialog = step("dialog")
        shot("dialog", list(map(int, dialog["window"].split())), "device_configuration.png")
        x, y = dialog["click"].split()
        run("xdotool", "mousemove", x, y, "click", "1")
        run("xdotool", "key", "ctrl+s")
        result = wait_for_file(steps / "result.txt", proc, 60, complete=lambda t: t.endswith("end\n"))
        assert result.splitlines()[0] == "3", result
        output, _ = proc.communicate(timeout=120)
        assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
    finally:
        for name in ("page122", "protected", "refused", "changed", "removed", "page148"):
            go(name)
        if proc.poll() is None:
            proc.kill()
        wipe(PRIVATE)
        wipe(PUBLIC)
        run("rm", "-rf", str(work))


checks.run()
