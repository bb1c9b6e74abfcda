"""The harness's demo device E: (build/demo-device, mapped removable) described
as a USB stick: the light adapter selects E, Windows calls it removable, and
its capacity is the size the file system reports for the demo folder
(os.statvfs); hostsim_device unplugs it and the adapter has let go of it
before the window hears of the removal."""
import os
import pathlib
import subprocess
import tempfile

from checks import PREFIX, BUILD, Checks, wait_for_file, windows_path, wine, wine_process

checks = Checks("device_harness_checks")
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"   # Wine's own reg
KEY = r"HKCU\Software\Vrokmar\Zentavo\HostSim"
DEVICE = pathlib.Path(os.environ.get("ZENTAVO_DEVICE", BUILD / "demo-device"))

TREE = """device serial=DEMO0001 vid=0781 pid=5567 name="USB Mass Storage Device" present=yes
disk class=disk vendor=Vrokmar product="Demo Device" serial=DEMO0001 number=1
volume letter=E
"""


def fields(text):
    return dict(line.split(" ", 1) for line in text.strip().splitlines())


@checks.case
def demo_device_is_a_stick_with_the_folders_size_until_unplugged():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-stick-"))
    tree = work / "tree.txt"
    tree.write_text(TREE)
    wine(REG, "add", KEY, "/v", "DeviceTree", "/t", "REG_SZ", "/d", windows_path(tree), "/f")
    proc = wine_process("device_tests.exe", "--gtest_filter=HarnessStick.*",
                        env={"ZENTAVO_PROBE_DIR": windows_path(work)}, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
    try:
        probe = fields(wait_for_file(work / "probe.txt", proc))
        assert probe["letter"] == "E", probe
        assert probe["type"] == "2", probe
        stat = os.statvfs(DEVICE)
        assert int(probe["capacity"]) == stat.f_blocks * stat.f_frsize, (probe, stat.f_blocks * stat.f_frsize)

        wine("hostsim_device.exe", "unplug", windows_path(tree), "DEMO0001")
        proc.wait(timeout=60)
        output = proc.stdout.read()
        assert proc.returncode == 0, output
        removal = fields((work / "removal.txt").read_text())
        assert removal["events"] == "-E", removal
        assert removal["had-device"] == "no", removal
        assert removal["current"] == "0", removal
        assert "present=no" in tree.read_text()
    finally:
        if proc.poll() is None:
            proc.kill()
        wine(REG, "delete", KEY, "/v", "DeviceTree", "/f", check=False)


checks.run()
