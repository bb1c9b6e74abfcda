"""zsync-tool under Wine against a model of the five rules written here in
Python: a tree made by Python (new, changed, equal contents, one-sided,
file facing folder, filtered and dot files) is synchronised under every
rule, and the two folders must then hold what the model says, checked by
diff -r, md5sum manifests and rsync's own comparison; a compressed pair is
read back with zipfile. User files named like working files, and the
hidden leftovers of killed copies, under every rule; an archive cut in half
or with its directory overwritten deletes nothing on the computer. Then the
pull-the-stick tests: the tool is killed at many moments while it replaces,
copies, deletes and removes folders, and every file must be whole, old or
new."""
import hashlib
import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import time
import zipfile

from checks import Checks, kill_program, kill_rounds, run, wine, wine_process, windows_path

checks = Checks("sync_folders_checks")
T = 1_700_000_000  # a whole multiple of 16 seconds: the rounding keeps it
FILTERS = ".tmp"


def data(tag, size):
    rng = random.Random(tag)
    return bytes(rng.getrandbits(8) for _ in range(size))


def tree_items():
    """(computer items, device items): path -> bytes (a file, with its
    last-write time in MTIMES) or None (a folder)."""
    c, d = {}, {}
    c["c_only.txt"] = data("c_only", 300)
    c["cdir"] = None
    c["cdir/sub"] = None
    c["cdir/sub/a.bin"] = data("a", 5000)
    d["d_only.txt"] = data("d_only", 200)
    d["ddir"] = None
    d["ddir/b.bin"] = data("b", 7000)
    c["ch_cnew.txt"], d["ch_cnew.txt"] = data("cn1", 100), data("cn2", 150)
    c["ch_dnew.txt"], d["ch_dnew.txt"] = data("dn1", 120), data("dn2", 90)
    c["ch_same_size.txt"], d["ch_same_size.txt"] = data("ss1", 4096 * 3 + 7), data("ss2", 4096 * 3 + 7)
    c["same.txt"] = d["same.txt"] = data("same", 9000)
    c["tie.txt"], d["tie.txt"] = data("tie1", 10), data("tie2", 20)
    c["K"] = None
    c["K/inner.txt"] = data("kin", 33)
    d["K"] = data("kfile", 44)
    d["L"] = None
    d["L/inner.txt"] = data("lin", 55)
    c["L"] = data("lfile", 66)
    c["skip.tmp"] = data("skip", 10)
    d["dskip.tmp"] = data("dskip", 10)
    c[".gitignore"] = b"*.o\n"
    d[".env"] = b"A=1\n"
    c["both"] = d["both"] = None
    c["both/x.txt"] = d["both/x.txt"] = data("x", 64)
    c["both/cx.txt"] = data("cx", 64)
    d["both/dx.txt"] = data("dx", 64)
    return c, d


MTIMES = {  # (computer, device); others get T
    "ch_cnew.txt": (T + 160, T),
    "ch_dnew.txt": (T, T + 160),
    "ch_same_size.txt": (T + 320, T),
    "same.txt": (T, T + 480),
}


def write_tree(root, items, side):
    root.mkdir(parents=True, exist_ok=True)
    for path in sorted(items):
        p = root / path
        if items[path] is None:
            p.mkdir(parents=True, exist_ok=True)
    for path, content in items.items():
        if content is not None:
            p = root / path
            p.write_bytes(content)
            t = MTIMES.get(path, (T, T))[side]
            os.utime(p, (t, t))


def read_tree(root):
    items = {}
    for p in sorted(root.rglob("*")):
        rel = p.relative_to(root).as_posix()
        items[rel] = None if p.is_dir() else p.read_bytes()
    return items


MAP = {  # situation -> action per rule
    0: {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 8: 8},
    1: {0: 0, 1: 0, 2: 2, 3: 4, 4: 4, 5: 4, 8: 8},
    2: {0: 0, 1: 1, 2: 0, 3: 5, 4: 5, 5: 5, 8: 8},
    3: {0: 0, 1: 7, 2: 2, 3: 4, 4: 4, 5: 4, 8: 8},
    4: {0: 0, 1: 1, 2: 6, 3: 5, 4: 5, 5: 5, 8: 8},
}


def model(c, d, rule):
    """The two trees after a sync under rule, and the failed paths."""
    sides = [dict(c), dict(d)]
    listed = [{p: v for p, v in s.items() if v is None or not p.endswith(FILTERS)} for s in sides]
    names = sorted(set(listed[0]) | set(listed[1]), key=lambda p: [n.lower() for n in p.split("/")])
    failed, pending = [], []

    def parent_is_folder(side, path):
        parent = path.rpartition("/")[0]
        return parent == "" or (parent in sides[side] and sides[side][parent] is None)

    def leave(path):
        while pending and not path.startswith(pending[-1][1] + "/"):
            side, folder = pending.pop()
            if not any(p.startswith(folder + "/") for p in sides[side]):
                del sides[side][folder]

    for path in names:
        leave(path)
        a, b = listed[0].get(path, "absent"), listed[1].get(path, "absent")
        if a == "absent" or b == "absent":
            situation = 1 if b == "absent" else 2
        elif a is None or b is None:
            situation = 3
        else:
            ta, tb = MTIMES.get(path, (T, T))
            if ta == tb:
                situation = 0 if len(a) == len(b) else (8 if rule == 0 else 4)
            elif len(a) == len(b) and a == b:
                situation = 0
            else:
                situation = 4 if ta < tb else 5
        action = MAP[rule][situation]
        folder = a is None or b is None
        if action == 8:
            failed.append(path)
        elif action in (1, 2, 4, 5):
            src, dst = (0, 1) if action in (1, 5) else (1, 0)
            if folder and situation == 3:
                if (a is None) != (b is None):
                    failed.append(path)
            elif not parent_is_folder(dst, path):
                failed.append(path)
            else:
                sides[dst][path] = sides[src][path]
        elif action in (6, 7):
            side = 1 if action == 6 else 0
            if folder:
                pending.append((side, path))
            else:
                del sides[side][path]
        elif action == 3 and (a is None) != (b is None):
            failed.append(path)
    leave("")
    return sides[0], sides[1], failed


def sync(rule, computer, device, *extra, check=False):
    result = wine("zsync-tool.exe", rule, windows_path(computer), windows_path(device), "--filters", FILTERS,
                  "--verbose", *extra, check=check)
    return result


def failed_paths(output, computer, device):
    out = []
    for line in output.splitlines():
        if line.startswith("failed "):
            path = line.split(" ", 2)[2].split(" | ")[0]
            out.append(path[len(windows_path(computer)) + 1:].replace("\\", "/"))
    return sorted(out)


def manifest(root):
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())
    return run("md5sum", *files, cwd=root).stdout if files else ""


@checks.case
def rules_agree_with_the_model():
    c, d = tree_items()
    for rule in range(5):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            computer, device = tmp / "computer", tmp / "device"
            write_tree(computer, c, 0)
            write_tree(device, d, 1)
            before = {0: manifest(computer), 1: manifest(device)}
            result = sync(rule, computer, device)
            want_c, want_d, want_failed = model(c, d, rule)
            assert failed_paths(result.stdout, computer, device) == sorted(want_failed), \
                f"rule {rule}: {result.stdout}\nexpected failures {want_failed}"
            for side, root, want in ((0, computer, want_c), (1, device, want_d)):
                expected = tmp / f"expected{side}"
                write_tree(expected, want, side)
                diff = run("diff", "-r", expected, root, check=False)
                assert diff.returncode == 0, f"rule {rule} side {side}:\n{diff.stdout}\n{result.stdout}"
            # One-way rules leave their source's contents as they were.
            source = {1: 1, 2: 0, 3: 1, 4: 0}.get(rule)
            if source is not None:
                assert manifest(device if source else computer) == before[source], f"rule {rule}"
            # Mirror rules: rsync finds nothing to do, apart from the items
            # the engine reported (a file facing a folder) and filtered files.
            if rule in (3, 4):
                src, dst = (device, computer) if rule == 3 else (computer, device)
                rs = run("rsync", "-rcn", "--delete", "--itemize-changes", "--exclude=/K", "--exclude=/L",
                         "--exclude=*.tmp", f"{src}/", f"{dst}/")
                assert rs.stdout.strip() == "", f"rule {rule}:\n{rs.stdout}"
            # The run after: nothing left to copy or delete.
            again = sync(rule, computer, device)
            assert "copied 0, updated 0, deleted 0" in again.stdout, f"rule {rule}:\n{again.stdout}"
            assert not list(tmp.rglob("*.ztmp")), f"rule {rule}: working files left"


@checks.case
def compressed_pair_round_trip():
    c, _ = tree_items()
    c = {p: v for p, v in c.items() if not (p == "K" or p.startswith("K/") or p == "L")}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        computer, archive, back = tmp / "computer", tmp / "pair.zip", tmp / "back"
        write_tree(computer, c, 0)
        sync(2, computer, archive, "--zip", check=True)
        with zipfile.ZipFile(archive) as z:
            assert z.testzip() is None
            stored = {n.rstrip("/"): (None if n.endswith("/") else z.read(n)) for n in z.namelist()}
        want = {p.replace("\\", "/"): v for p, v in c.items() if v is None or not p.endswith(".tmp")}
        assert stored == want, f"{sorted(stored)} != {sorted(want)}"
        # Back out of the archive into an empty folder, then nothing to do.
        back.mkdir()
        sync(1, back, archive, "--zip", check=True)
        (computer / "skip.tmp").unlink()
        diff = run("diff", "-r", computer, back, check=False)
        assert diff.returncode == 0, diff.stdout
        again = sync(1, back, archive, "--zip", check=True)
        assert "copied 0, updated 0, deleted 0" in again.stdout, again.stdout


@checks.case
def links_are_reported_never_followed():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        computer, device, outside = tmp / "computer", tmp / "device", tmp / "outside"
        for p in (computer, device, outside):
            p.mkdir()
        (outside / "keep.txt").write_bytes(b"keep")
        (computer / "link").symlink_to(outside)
        (device / "link").mkdir()
        (device / "link" / "new.txt").write_bytes(b"new")
        (device / "plain.txt").write_bytes(b"plain")
        # Rule 3 would delete what only the computer has and copy the
        # device's folder into the link: neither may reach the outside.
        result = sync(3, computer, device)
        assert "link" in "".join(l for l in result.stdout.splitlines() if l.startswith("failed")), result.stdout
        assert sorted(p.name for p in outside.iterdir()) == ["keep.txt"], result.stdout
        assert (computer / "link").is_symlink() and (computer / "plain.txt").read_bytes() == b"plain"
        result = sync(4, computer, device)
        assert (device / "link" / "new.txt").exists() and (outside / "keep.txt").exists(), result.stdout


@checks.case
def missing_mirror_source_deletes_nothing():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        computer, device = tmp / "computer", tmp / "device"
        computer.mkdir()
        (computer / "mine.txt").write_bytes(b"mine")
        (computer / "sub").mkdir()
        (computer / "sub" / "deep.txt").write_bytes(b"deep")
        # A device folder that is gone is the mirror's source: a failure.
        result = sync(3, computer, device)
        assert result.returncode == 2 and "listing failed" in result.stdout, result.stdout
        assert (computer / "mine.txt").exists() and (computer / "sub" / "deep.txt").exists()
        # Unreadable sub-folders and listings cut short: the failing file
        # system of sync_engine_tests (root here reads every folder).


def hide(path):
    """The hidden attribute, where Wine keeps it (the Samba form)."""
    os.setxattr(path, "user.DOSATTRIB", b"0x2")


@checks.case
def files_named_like_working_files():
    """A user's files whose names look like the engine's working files are
    items as any other under every rule; a hidden one of that name (what a
    killed copy leaves) goes only from a side the rule writes to, counted,
    and never travels to the other side."""
    writes = {0: {0, 1}, 1: {0}, 2: {1}, 3: {0}, 4: {1}}
    for rule in range(5):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            computer, device = tmp / "computer", tmp / "device"
            sides = (computer, device)
            for side, root in enumerate(sides):
                root.mkdir()
                (root / "shared.0123456789ab.ztmp").write_bytes(b"on both sides")
                os.utime(root / "shared.0123456789ab.ztmp", (T, T))
                left = root / f"cut{side}.txt.00aa11bb22cc.ztmp"
                left.write_bytes(b"half a cop")
                hide(left)
            (computer / "notes.0123456789ab.ztmp").write_bytes(b"user notes")
            (device / "plan.abcdef012345.ztmp").write_bytes(b"user plan")
            result = sync(rule, computer, device, check=True)
            last = result.stdout.splitlines()[-1]
            assert last.endswith(f"leftovers removed {len(writes[rule])}"), f"rule {rule}: {result.stdout}"
            for side, root in enumerate(sides):
                assert (root / "shared.0123456789ab.ztmp").read_bytes() == b"on both sides", f"rule {rule}"
                left = root / f"cut{side}.txt.00aa11bb22cc.ztmp"
                assert left.exists() == (side not in writes[rule]), f"rule {rule} side {side}: {result.stdout}"
                assert not (sides[1 - side] / left.name).exists(), f"rule {rule}: a leftover travelled"
            # The one-sided user files: kept, and copied where the rule copies.
            assert (computer / "notes.0123456789ab.ztmp").exists() == (rule != 3), f"rule {rule}: {result.stdout}"
            assert (device / "notes.0123456789ab.ztmp").exists() == (rule in (0, 2, 4)), f"rule {rule}"
            assert (device / "plan.abcdef012345.ztmp").exists() == (rule != 4), f"rule {rule}: {result.stdout}"
            assert (computer / "plan.abcdef012345.ztmp").exists() == (rule in (0, 1, 3)), f"rule {rule}"


def damaged(archive, how):
    """The archive cut in half, or with its directory and end record
    overwritten by other bytes."""
    raw = archive.read_bytes()
    if how == "cut":
        archive.write_bytes(raw[:len(raw) // 2])
    else:
        with zipfile.ZipFile(archive) as z:
            start = z.start_dir
        archive.write_bytes(raw[:start] + data("noise", len(raw) - start))


@checks.case
def damaged_archive_is_reported_and_deletes_nothing_on_the_computer():
    """A compressed pair whose archive lost its directory: the run names the
    archive, fails, and under no rule deletes a file of the computer for
    being absent from what the archive could still list."""
    files = {f"f{i}.bin": data(f"entry{i}", 60000 + 1000 * i) for i in range(6)}
    for how in ("cut", "overwritten"):
        for rule in range(5):
            with tempfile.TemporaryDirectory() as tmp:
                tmp = pathlib.Path(tmp)
                computer, archive = tmp / "computer", tmp / "pair.zip"
                computer.mkdir()
                with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                    for name, content in files.items():
                        z.writestr(name, content)
                        (computer / name).write_bytes(content)
                (computer / "mine.txt").write_bytes(b"only on the computer")
                damaged(archive, how)
                before = manifest(computer)
                result = sync(rule, computer, archive, "--zip")
                told = [l for l in result.stdout.splitlines() if l.startswith("failed incomplete-listing")]
                assert told and windows_path(archive) in told[0], f"{how}, rule {rule}: {result.stdout}"
                assert result.returncode == 1, f"{how}, rule {rule}: {result.returncode} {result.stdout}"
                assert manifest(computer) == before, f"{how}, rule {rule}: {result.stdout}"
                assert ", deleted 0," in result.stdout, f"{how}, rule {rule}: {result.stdout}"


def md5(path):
    return hashlib.md5(path.read_bytes()).hexdigest()


def timed_run(*args):
    """Seconds one whole zsync-tool run takes, Wine start included."""
    start = time.monotonic()
    wine("zsync-tool.exe", *args)
    return time.monotonic() - start


@checks.case
def killed_at_any_moment_every_file_is_old_or_new():
    """SIGKILL at many moments while new versions replace old ones: each
    target is then its old or its new version, never cut or missing; a
    clean run then leaves the two folders equal and no working files."""
    rng = random.Random(26)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        computer, device = tmp / "computer", tmp / "device"
        sizes = [4 << 20, 3 << 20, 3 << 20, 2 << 20, 2 << 20, 1 << 20, 1 << 20, 700_000, 300_000, 5000, 1]
        names = [f"f{i}.bin" for i in range(len(sizes))]
        computer.mkdir()
        device.mkdir()
        old, new = {}, {}
        for name, size in zip(names, sizes):
            (device / name).write_bytes(data("old" + name, size // 2 + 1))
            old[name] = md5(device / name)
            (computer / name).write_bytes(data("new" + name, size))
            new[name] = md5(computer / name)
            os.utime(device / name, (T, T))
            os.utime(computer / name, (T + 160, T + 160))
        # Wine's helper processes start with a run that is not killed; its
        # length spreads the kills over a whole run on this machine.
        timed_run("4", windows_path(computer), windows_path(tmp / "warm"))
        whole = timed_run("4", windows_path(computer), windows_path(tmp / "warm2"))
        delays = [whole * (i + 0.5) / 20 for i in range(20)] + [rng.uniform(0.1, 1.0) * whole for _ in range(6)]
        def killed_round(delay):
            """One run killed after `delay` seconds: "early" (nothing replaced
            yet), "midway" or "late" (all replaced)."""
            # Put the old versions back for every round that found new ones.
            for name in names:
                if md5(device / name) == new[name]:
                    (device / name).write_bytes(data("old" + name, sizes[names.index(name)] // 2 + 1))
                    os.utime(device / name, (T, T))
            proc = wine_process("zsync-tool.exe", "4", windows_path(computer), windows_path(device),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if delay is None:
                # Kill a moment after the first working file shows: Wine's
                # start-up time varies more than the replacing takes.
                end = time.monotonic() + 120
                while proc.poll() is None and time.monotonic() < end:
                    if any(p.name.endswith(".ztmp") for p in device.iterdir()):
                        break
                    time.sleep(0.002)
                delay = rng.uniform(0.0, 0.05)
            time.sleep(delay)
            kill_program(proc)
            done = [md5(device / n) == new[n] for n in names]
            working = any(p.name.endswith(".ztmp") for p in device.iterdir())
            for name in names:
                target = device / name
                assert target.exists(), f"{name} missing after a kill at {delay:.2f} s"
                assert md5(target) in (old[name], new[name]), f"{name} cut after a kill at {delay:.2f} s"
            if working or (any(done) and not all(done)):
                return "midway"
            return "late" if all(done) else "early"

        outcomes = kill_rounds(killed_round, delays, whole, rng, 3, 30)
        tries = 0
        while outcomes.count("midway") < 3 and tries < 20:
            outcomes.append(killed_round(None))
            tries += 1
        midway = outcomes.count("midway")
        assert midway >= 3, f"only {midway} kills came while files were being replaced"
        wine("zsync-tool.exe", "4", windows_path(computer), windows_path(device))
        diff = run("diff", "-r", computer, device, check=False)
        assert diff.returncode == 0, diff.stdout
        assert not [p for p in device.iterdir() if p.name.endswith(".ztmp")]


@checks.case
def killed_during_copies_deletions_and_folder_removals():
    """Kills under rule 4 while a run copies new files, replaces old ones,
    deletes what only the device has and removes its folders: after each
    kill every file is whole (old or new), a new copy is absent or whole,
    a file to delete is there and old or gone; a clean run then leaves the
    two folders equal."""
    rng = random.Random(104)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        computer, pristine, device = tmp / "computer", tmp / "pristine", tmp / "device"
        computer.mkdir()
        pristine.mkdir()
        new, old = {}, {}
        for i, size in enumerate([3 << 20, 2 << 20, 2 << 20, 1 << 20, 500_000, 4000]):
            for kind in ("add", "swap"):
                name = f"{kind}{i}.bin"
                (computer / name).write_bytes(data("new" + name, size))
                os.utime(computer / name, (T + 160, T + 160))
                new[name] = md5(computer / name)
                if kind == "swap":
                    (pristine / name).write_bytes(data("old" + name, size // 2 + 1))
                    os.utime(pristine / name, (T, T))
                    old[name] = md5(pristine / name)
        # What only the device has, in folders that go once they are empty,
        # spread between the copies in name order.
        for folder in ("a-gone", "m-gone/deep", "z-gone"):
            (pristine / folder).mkdir(parents=True)
            for j in range(40):
                name = f"{folder}/old{j}.txt"
                (pristine / name).write_bytes(data("gone" + name, 3000 + j))
                old[name] = md5(pristine / name)

        def fresh_device():
            shutil.rmtree(device, ignore_errors=True)
            shutil.copytree(pristine, device, copy_function=shutil.copy2)

        fresh_device()
        timed_run("4", windows_path(computer), windows_path(tmp / "warm"))
        fresh_device()
        start = time.monotonic()
        wine("zsync-tool.exe", "4", windows_path(computer), windows_path(device))
        whole = time.monotonic() - start
        delays = [whole * (i + 0.5) / 16 for i in range(16)] + [rng.uniform(0.1, 1.0) * whole for _ in range(6)]

        def killed_round(delay):
            fresh_device()
            proc = wine_process("zsync-tool.exe", "4", windows_path(computer), windows_path(device),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            kill_program(proc)
            changed = done = 0
            for name in sorted(set(new) | set(old)):
                target = device / name
                if name in new:
                    present = target.exists()
                    if name in old:
                        assert present, f"{name} missing after a kill at {delay:.2f} s"
                    got = md5(target) if present else None
                    assert got in (old.get(name), new[name]), f"{name} cut after a kill at {delay:.2f} s"
                    changed += got != old.get(name)
                    done += got == new[name]
                else:
                    if target.exists():
                        assert md5(target) == old[name], f"{name} changed after a kill at {delay:.2f} s"
                    else:
                        changed += 1
                        done += 1
            if changed == 0:
                return "early"
            return "late" if done == len(set(new) | set(old)) else "midway"

        outcomes = kill_rounds(killed_round, delays, whole, rng, 4, 60)
        assert outcomes.count("midway") >= 4, f"only {outcomes.count('midway')} kills came mid-run: {outcomes}"
        wine("zsync-tool.exe", "4", windows_path(computer), windows_path(device))
        diff = run("diff", "-r", computer, device, check=False)
        assert diff.returncode == 0, diff.stdout


@checks.case
def killed_while_writing_an_archive_every_entry_is_old_or_new():
    """The same into a compressed pair: after each kill the archive, read
    back by the engine (which repairs a directory a kill cut off), holds
    every entry in its old or its new version."""
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        computer, old_tree, archive = tmp / "computer", tmp / "old", tmp / "pair.zip"
        sizes = [3 << 20, 2 << 20, 2 << 20, 1 << 20, 400_000, 5000]
        names = [f"f{i}.bin" for i in range(len(sizes))]
        old, new = {}, {}
        for folder, tag, stamp in ((old_tree, "old", T), (computer, "new", T + 160)):
            folder.mkdir()
            for name, size in zip(names, sizes):
                (folder / name).write_bytes(data(tag + name, size if tag == "new" else size // 2 + 1))
                os.utime(folder / name, (stamp, stamp))
                (new if tag == "new" else old)[name] = md5(folder / name)
        running = 0
        timed_run("2", windows_path(computer), windows_path(tmp / "warm.zip"), "--zip")
        whole = timed_run("2", windows_path(computer), windows_path(tmp / "warm2.zip"), "--zip")
        for delay in [whole * (i + 0.5) / 8 for i in range(8)]:
            archive.unlink(missing_ok=True)
            wine("zsync-tool.exe", "2", windows_path(old_tree), windows_path(archive), "--zip")
            proc = wine_process("zsync-tool.exe", "2", windows_path(computer), windows_path(archive), "--zip",
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            # The archive's directory is written when the run closes it, so
            # a kill shows the old or the new entries as a whole.
            running += proc.poll() is None
            kill_program(proc)
            out = tmp / f"out{delay:.1f}"
            out.mkdir()
            # An archive whose directory the kill cut off is read from its
            # local headers: the run names it as its one failed item.
            read = wine("zsync-tool.exe", "1", windows_path(out), windows_path(archive), "--zip", check=False)
            assert read.returncode == 0 or (
                read.returncode == 1 and "failed incomplete-listing" in read.stdout and ", failed 1," in read.stdout
            ), read.stdout + read.stderr
            got = {name: md5(out / name) for name in names if (out / name).exists()}
            assert sorted(got) == names, f"entries missing after a kill at {delay:.1f} s: {sorted(got)}"
            for name in names:
                assert got[name] in (old[name], new[name]), f"{name} cut after a kill at {delay:.1f} s"
            shutil.rmtree(out)
        assert running >= 3, f"only {running} kills came while the run was going"


checks.run()
