"""The sync progress dialog over real profile runs, as a page will show it
(zsync-profile-tool --profiles --window), on an otherwise empty display: a clean
run stays collapsed (408 x 130), a run with three failures opens its
details (408 x 260); Escape closes either once the run is over; in Sync All
mode a clean run closes by itself and a run with failures stays up."""
import os
import pathlib
import signal
import subprocess
import tempfile
import time

from checks import BUILD, Checks, screenshot, windows_path, wine, wine_process


checks = Checks("sync_pages_checks")
SHOTS = BUILD / "screenshots"
USER = "S-1-5-21-dialog"


def scene(tmp, failures):
    """Profiles in tmp/profiles, device folders in tmp/device. A failing
    profile has three files on the computer where the device has folders
    of the same names, under rule 2 (computer to device)."""
    tmp = pathlib.Path(tmp)
    profiles, device = tmp / "profiles", tmp / "device"
    profiles.mkdir()
    device.mkdir()
    clean = tmp / "clean"
    clean.mkdir()
    for i in range(40):
        (clean / f"file{i:02}.txt").write_text(f"data {i}\n" * 50)
    pairs = [("Clean", clean)]
    if failures:
        broken = tmp / "broken"
        broken.mkdir()
        for name in ("a.txt", "b.txt", "c.txt"):
            (broken / name).write_text("computer file\n")
            (device / "Broken" / name).mkdir(parents=True)
        pairs.append(("Broken", broken))
    for name, folder in pairs:
        ini = profiles / f"{name}.ini"
        result = wine("zsync-profile-tool.exe", "--profile", windows_path(ini), "--user", USER, "--set-path",
                      windows_path(folder), "--set-rule", "2", check=False)
        assert result.returncode == 0, result.stdout
    return profiles, device


def start(profiles, device, *extra):
    return wine_process("zsync-profile-tool.exe", "--profiles", windows_path(profiles), "--base", windows_path(device),
                        "--user", USER, "--window", *extra, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        text=True)


def dialog_box(screen):
    """The dialog's rectangle: the lit pixels of the screen's centre column
    and of the middle line of that run (the display shows nothing else)."""
    lit = lambda x, y: sum(screen.pixel(x, y)) > 30
    ys = [y for y in range(screen.height) if lit(screen.width // 2, y)]
    if not ys:
        return None
    xs = [x for x in range(screen.width) if lit(x, (ys[0] + ys[-1]) // 2)]
    return xs[0], ys[0], xs[-1] + 1, ys[-1] + 1


def wait_for_box(name, height, seconds=60):
    deadline, box, screen = time.monotonic() + seconds, None, None
    while time.monotonic() < deadline:
        try:
            screen = screenshot(SHOTS / f"{name}.png")
        except AssertionError:   # an all-black screen comes back grey-scale
            time.sleep(0.5)
            continue
        box = dialog_box(screen)
        if box and box[2] - box[0] == 408 and box[3] - box[1] == height:
            # a second look, once the run has surely drawn its last row
            time.sleep(1.5)
            screen = screenshot(SHOTS / f"{name}.png")
            box = dialog_box(screen)
            screen.save_cut(SHOTS / f"{name}-dialog.png", *box)
            return box
        time.sleep(0.5)
    raise AssertionError(f"{name}: no 408 x {height} dialog, last box {box}")


def escape_closes(proc, box):
    """Clicks the dialog's label (which gives it the keyboard) and presses
    Escape, a few times if need be; the program's output once it ended,
    None when the dialog stayed up."""
    for _ in range(4):
        subprocess.run(["xdotool", "mousemove", str(box[0] + 40), str(box[1] + 42), "click", "1"], check=False)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        out = ended(proc, 5)
        if out is not None:
            return out
    return None


def ended(proc, seconds):
    try:
        out, _ = proc.communicate(timeout=seconds)
        return out
    except subprocess.TimeoutExpired:
        return None


def stop(proc):
    """Ends a dialog left up: SIGKILL to the program itself (the wrapper
    script's child), so that no window stays on the display."""
    if proc.poll() is not None:
        return
    for task in pathlib.Path(f"/proc/{proc.pid}/task").glob("*"):
        try:
            for child in (task / "children").read_text().split():
                os.kill(int(child), signal.SIGKILL)
        except (OSError, ValueError):
            pass
    proc.communicate(timeout=60)


@checks.case
def collapsed_clean_run_closes_on_escape():
    with tempfile.TemporaryDirectory() as tmp:
        profiles, device = scene(tmp, failures=False)
        proc = start(profiles, device)
        try:
            box = wait_for_box("sync-progress-collapsed", 130)
            out = escape_closes(proc, box)
            assert out is not None, "Escape after the run left the dialog up"
            assert "dialog 1, rows 0" in out and "exit 0, failed 0" in out, out
            assert len(list((device / "Clean").iterdir())) == 40
        finally:
            stop(proc)


@checks.case
def failures_open_the_details():
    with tempfile.TemporaryDirectory() as tmp:
        profiles, device = scene(tmp, failures=True)
        proc = start(profiles, device)
        try:
            box = wait_for_box("sync-progress-expanded", 260)
            out = escape_closes(proc, box)
            assert out is not None, "Escape after the run left the dialog up"
            assert "dialog 1, rows 3" in out and "exit 0, failed 3" in out, out
            failed = [line for line in out.splitlines() if line.startswith("failed ")]
            assert [line.split(" | ")[0][-5:] for line in failed] == ["a.txt", "b.txt", "c.txt"], out
        finally:
            stop(proc)


@checks.case
def sync_all_closes_alone_only_without_failures():
    with tempfile.TemporaryDirectory() as tmp:
        profiles, device = scene(tmp, failures=False)
        proc = start(profiles, device, "--sync-all")
        out = ended(proc, 60)
        stop(proc)
        assert out is not None and "dialog 1, rows 0" in out, out
    with tempfile.TemporaryDirectory() as tmp:
        profiles, device = scene(tmp, failures=True)
        proc = start(profiles, device, "--sync-all")
        try:
            box = wait_for_box("sync-progress-sync-all-failures", 260)
            assert ended(proc, 3) is None, "the dialog closed over its failures"
            out = escape_closes(proc, box)
            assert out is not None and "dialog 1, rows 3" in out, out
        finally:
            stop(proc)


checks.run()
