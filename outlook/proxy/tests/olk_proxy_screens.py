"""A computer profile (built by olkfixture) and a device profile synchronised
through the manager proxy under its progress dialog, held by
outlook_proxy_tests at its stops: after the first sync both stores hold the
computer's items (sqlite3); changes on both sides (olkfixture on the
computer profile and on the device's store file) meet in the second sync,
whose dialog is screenshot in the middle of its second folder (both bars
drawn to where the run stands, build/screenshots/outlook_sync.png); the third
sync is cancelled with a click on the dialog's Cancel and changes nothing."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

from checks import (BUILD, Checks, kill_program, odd_pixels, progress_bar_wrong, run, screenshot_until,
                    wait_for_file, windows_path, wine, wine_process)

HERE = pathlib.Path(__file__).resolve()
sys.path.insert(0, str(HERE.parents[2] / "manager" / "tests"))
sys.path.insert(0, str(HERE.parents[3] / "storage" / "tests"))
from dialog_shot import dialog_wrong  # noqa: E402
from olk_stores import apply_changes, store_summary  # noqa: E402

checks = Checks("outlook_proxy_screens")
PROFILE = "Zentavo Proxy Screen"


def rects(text):
    return {key: tuple(map(int, values)) for key, *values in (line.split() for line in text.splitlines())}


def stop(work, name, proc):
    """The text the test wrote at a stop."""
    return wait_for_file(work / f"{name}.txt", proc, seconds=300, complete=lambda text: text.endswith("\n"))


def go(work, name):
    (work / f"{name}.go").touch()


def held_dialog_wrong(screen, shown):
    """The dialog held at the fourth of the Calendar's changes, its second
    folder of three: the main bar at one third, the second bar at 4 of the
    16 items read in the folder, the folder's line written."""
    wrong = dialog_wrong(screen, shown["window"])
    wrong += progress_bar_wrong(screen.pixel, shown["main"], 1 / 3)
    wrong += progress_bar_wrong(screen.pixel, shown["sub"], 4 / 16)
    if odd_pixels(screen, shown["line1"]) < 20:
        wrong.append("nothing written on the folder line")
    return wrong


@checks.case
def a_profile_pair_synchronises_both_ways_under_the_dialog_and_a_click_on_cancel_gives_minus_five():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-olkproxy-"))
    lines = [f'profile name="{PROFILE}"', f"store display=\"Screen Folders\" path={windows_path(work / 'computer.pst')}"]
    lines += [f'mail folder=Inbox subject="Mail {n}" body="Body {n}"' for n in range(6)]
    lines += [f'appointment folder=Calendar subject="Meeting {n}" start=2026-04-{n + 1:02d}T09:00 '
              f'end=2026-04-{n + 1:02d}T10:00' for n in range(8)]
    lines += [f'contact folder=Contacts name="Contact {n}" email=c{n}@example.org' for n in range(6)]
    (work / "computer.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
    computer_pst, device_pst = work / "computer.pst", work / "device" / "ppstf_0.pst"
    proc = None
    try:
        wine("olkfixture.exe", "build", windows_path(work / "computer.txt"))
        first = store_summary(computer_pst)
        proc = wine_process("outlook_proxy_tests.exe", "--gtest_filter=ProxyScreen.*",
                            env={"ZENTAVO_SCREEN_DIR": windows_path(work)}, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
        assert stop(work, "first", proc) == "result 0\n"
        assert store_summary(device_pst) == first == store_summary(computer_pst)

        apply_changes(work / "computer-changes.txt", [
            'edit folder=Calendar item="Meeting 0" body="Moved 0"',
            'edit folder=Calendar item="Meeting 1" body="Moved 1"',
            'delete folder=Calendar item="Meeting 2"',
            'appointment folder=Calendar subject="Meeting 8" start=2026-04-20T09:00 end=2026-04-20T10:00',
            'read folder=Inbox item="Mail 0"',
            'mail folder=Inbox subject="Mail 6" body=new',
            'delete folder=Contacts item="Contact 0"'], profile=PROFILE)
        apply_changes(work / "device-changes.txt", [
            'edit folder=Calendar item="Meeting 3" body="Device 3"',
            'delete folder=Calendar item="Meeting 4"',
            'appointment folder=Calendar subject="Meeting 9" start=2026-04-21T09:00 end=2026-04-21T10:00',
            'edit folder=Inbox item="Mail 1" body="Device 1"',
            'contact folder=Contacts name="Contact 6" email=c6@example.org'], store_file=windows_path(device_pst))
        go(work, "first")

        shown = rects(stop(work, "held", proc))
        shots = BUILD / "screenshots"
        shots.mkdir(parents=True, exist_ok=True)
        screen, wrong = screenshot_until(work / "screen.png", lambda s: held_dialog_wrong(s, shown), 10)
        if screen is not None:
            screen.save_cut(shots / "outlook_sync.png", *shown["window"])
        go(work, "held")
        assert not wrong, wrong

        assert stop(work, "second", proc) == "result 0\n"
        expected = sorted(
            [("Mail 0", "Body 0", True), ("Mail 1", "Device 1", False), ("Mail 6", "new", False)] +
            [(f"Mail {n}", f"Body {n}", False) for n in range(2, 6)] +
            [("Meeting 0", "Moved 0", False), ("Meeting 1", "Moved 1", False), ("Meeting 3", "Device 3", False)] +
            [(f"Meeting {n}", None, False) for n in (5, 6, 7, 8, 9)] +
            [(f"Contact {n}", None, False) for n in range(1, 7)])
        assert store_summary(computer_pst) == (expected, {}), store_summary(computer_pst)
        assert store_summary(device_pst) == (expected, {}), store_summary(device_pst)

        # A new mail, then a run cancelled while it reads the inbox.
        apply_changes(work / "computer-changes.txt", ['mail folder=Inbox subject="Mail 7" body=late'],
                      profile=PROFILE)
        go(work, "second")
        left, top, right, bottom = rects(stop(work, "cancel", proc))["cancel"]
        run("xdotool", "mousemove", (left + right) // 2, (top + bottom) // 2, "click", "1")
        go(work, "cancel")
        assert stop(work, "third", proc) == "result -5\n"
        assert store_summary(device_pst) == (expected, {})
        go(work, "third")
        out, _ = proc.communicate(timeout=120)
        assert proc.returncode == 0 and "[  PASSED  ] 1 test" in out, out
    finally:
        if proc is not None and proc.poll() is None:
            kill_program(proc)
        wine("hostsim_mapi_tool.exe", "delete", PROFILE, check=False)
        shutil.rmtree(work, ignore_errors=True)


checks.run()
