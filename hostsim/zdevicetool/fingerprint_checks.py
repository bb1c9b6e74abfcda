"""zdevice-tool's fingerprint commands over the stand-in sensor libraries
beside it: a fresh drive's hidden block gets its signature, an enrolled
finger lands in the block file as template and mask and opens the private
area, another finger does not; a drive protected by fingers or a password
never opens without them; Abort ends a waiting capture; the four guest
drives differ as their call logs show."""
import os
import pathlib
import re
import shutil
import struct
import tempfile

from checks import BIN, Checks, described_tree, windows_path, wine

checks = Checks("fingerprint_checks")

BLOCK = 5632
LIBRARY = {12: "MatS1SDKUT176.dll", 13: "MatSDKUT176_S501.dll", 14: "MatSDKSMI324.dll", 15: "MatS1SDKj33569.dll"}


def sensor_stick(letter="F"):
    # usbestguest with this signature identifies as controller type 12.
    return (f"device serial=FP0001 vid=13fe pid=1d00 name=\"USB Mass Storage Device\"\n"
            f"disk vendor=Vrokmar product=\"Finger\" serial=FP0001 number={ord(letter) - 60} family=usbestguest "
            f"capacity=16M signature=00002300\nvolume letter={letter} type=2\n")


class Sensor:
    """The stand-in's script, its hidden block file and its call log."""

    def __init__(self, folder, script):
        self.script = pathlib.Path(folder) / "sensor.txt"
        self.script.write_text(script)
        os.environ["HOSTSIM_SENSOR"] = windows_path(self.script)

    @property
    def block(self):
        return pathlib.Path(str(self.script) + ".block").read_bytes()

    def write_block(self, mask=0, fingers=(), password=""):
        data = bytearray(BLOCK)
        struct.pack_into("<HHH", data, 0, 0x11AB, 0, mask)
        for finger in fingers:
            data[6 + (finger - 1) * 512:9 + (finger - 1) * 512] = bytes([ord("F"), ord("P"), finger])
            for i in range(3, 400):
                data[6 + (finger - 1) * 512 + i] = (finger * 31 + i) & 0xFF
        encoded = password.encode("utf-16-le")
        data[5126:5126 + len(encoded)] = encoded
        pathlib.Path(str(self.script) + ".block").write_bytes(bytes(data))

    def log(self):
        path = pathlib.Path(str(self.script) + ".log")
        return path.read_text() if path.exists() else ""

    def clear_log(self):
        pathlib.Path(str(self.script) + ".log").unlink(missing_ok=True)


def tool(*args, answers="", chip=None, program="zdevice-tool.exe"):
    os.environ["ZDEVICE_ANSWERS"] = answers
    if chip:
        os.environ["ZDEVICE_CHIP_TYPE"] = str(chip)
    else:
        os.environ.pop("ZDEVICE_CHIP_TYPE", None)
    result = wine(program, *args, check=False)
    return result.stdout + result.stderr


def field(output, name):
    found = re.findall(rf"(?:^| ){name}=(\S+)", output, re.M)
    return found[-1] if found else None


def flags(output):
    return int(field(output, "flags"), 0)


def mask_of(block):
    signature, zero, mask = struct.unpack_from("<HHH", block, 0)
    assert signature == 0x11AB and zero == 0, block[:6]
    return mask


def template(block, finger):
    return block[6 + (finger - 1) * 512:6 + finger * 512]


@checks.case
def an_enrolled_finger_opens_the_area_and_another_does_not():
    with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
        sensor = Sensor(tmp, "captures 3 3 3 3 7\ndrive 1 0 F\n")
        out = tool("open", "F")
        assert "result=ok" in out and "manager=USBestLTT" in out, out
        # A fresh drive: the block gets its signature, no finger, no password.
        assert mask_of(sensor.block) == 0 and sensor.block[6:] == bytes(BLOCK - 6)
        assert (flags(out) & 0x30) == 0x30, out
        out = tool("enroll", "F", "3")
        assert "result=ok" in out and out.count("image=150x150") == 3, out
        assert flags(out) & 0x40000 and not flags(out) & 0x10, out
        block = sensor.block
        assert mask_of(block) == 0x04
        assert template(block, 3)[:3] == b"FP\x03" and template(block, 3)[3:400] != bytes(397)
        assert template(block, 1) == bytes(512) and template(block, 4) == bytes(512)
        out = tool("verify", "F")
        assert "result=ok" in out and field(out, "loggedin") == "1" and field(out, "matched") == "4", out
        assert "LTTSS500GetMode op=0x294 -> 1" in sensor.log()
        # Finger 7 matches nothing: question 276, answered no; the area closed.
        out = tool("verify", "F")
        assert "error kind=1 code=276" in out and field(out, "loggedin") == "0", out
        assert "result=failed" in out


@checks.case
def block_edits_and_their_refusals():
    with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
        sensor = Sensor(tmp, "captures\n")
        sensor.write_block(mask=0x07, fingers=(1, 2, 3))
        out = tool("delete-fingers", "F", "5")
        assert "result=ok" in out, out
        block = sensor.block
        assert mask_of(block) == 0x02
        assert template(block, 1) == bytes(512) and template(block, 3) == bytes(512)
        assert template(block, 2)[:3] == b"FP\x02"
        assert "result=ok" in tool("hidden-data", "F", "write", "hello")
        assert sensor.block[5216:5316] == b"hello" + bytes(95)
        before = sensor.block
        assert "result=failed" in tool("hidden-data", "F", "write", "#101")
        assert sensor.block == before
        out = tool("hidden-data", "F", "read", "50")
        assert "result=failed" in out and field(out, "length") == "100", out
        out = tool("hidden-data", "F", "read")
        assert 'data="hello"' in out and "result=ok" in out, out
        out = tool("login", "F", "abcdefghijk")
        assert "error kind=1 code=273" in out and "result=failed" in out, out
        assert "op=0x294" not in sensor.log()


@checks.case
def without_fingers_or_password_verification_opens_at_once():
    with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
        sensor = Sensor(tmp, "captures 1\n")
        out = tool("verify", "F")
        assert field(out, "loggedin") == "1" and "result=ok" in out, out
        assert "timeout=20000" not in sensor.log()
        # A password set on such a drive lands in the block as UTF-16 with
        # its hint; from then on only that password opens the area.
        assert "result=ok" in tool("set-password", "F", "secret", "hint=word")
        block = sensor.block
        assert block[5126:5140] == "secret".encode("utf-16-le") + bytes(2), block[5126:5150]
        assert block[5150:5160] == "word".encode("utf-16-le") + bytes(2), block[5150:5216]
        assert "code=263" in tool("login", "F", "")
        assert "result=ok" in tool("login", "F", "secret")
        # With a stored password nothing opens.
        sensor.write_block(password="secret")
        sensor.clear_log()
        out = tool("verify", "F")
        assert field(out, "loggedin") == "0" and "op=0x294" not in sensor.log(), out


@checks.case
def fingers_and_passwords_are_not_bypassed():
    with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
        # Fingers only: a wrong finger, then no further try.
        sensor = Sensor(tmp, "captures 5 long\n")
        sensor.write_block(mask=0x02, fingers=(2,))
        out = tool("verify", "F")
        assert "code=276" in out and field(out, "loggedin") == "0", out
        assert "GetLoginOutStatus -> 1" not in sensor.log()
        # A template longer than the buffer counts as a failed capture.
        out = tool("verify", "F")
        assert "code=275" in out and field(out, "loggedin") == "0" and "image=" not in out, out
        # An empty password opens neither a finger drive nor a password drive.
        for password, mask in (("", 0x02), ("secret", 0)):
            sensor.write_block(mask=mask, fingers=(2,) if mask else (), password=password)
            out = tool("login", "F", "")
            assert "code=263" in out and "result=failed" in out, (password, out)
        out = tool("login", "F", "secret")
        assert "result=ok" in out, out


@checks.case
def abort_ends_a_waiting_capture():
    with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
        sensor = Sensor(tmp, "captures w\n")
        sensor.write_block(mask=0x01, fingers=(1,))
        out = tool("verify", "F", "abort")
        assert "result=failed" in out and field(out, "cancelled") == "1", out
        assert "LTTSS500Extract timeout=20000 -> -3" in sensor.log()
        assert "LTTSS500AbortExtract" in sensor.log()


@checks.case
def a_sensor_not_ready_opens_the_drive_but_takes_no_finger():
    with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
        sensor = Sensor(tmp, "open 2\ncaptures 1 1 1\n")
        assert "result=ok" in tool("open", "F")
        for command in (("enroll", "F", "1"), ("delete-fingers", "F", "1"), ("verify", "F")):
            assert "result=failed" in tool(*command), command
        assert "timeout=20000" not in sensor.log() and mask_of(sensor.block) == 0


@checks.case
def a_library_without_an_entry_point_does_not_open():
    with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
        Sensor(tmp, "captures\n")
        folder = pathlib.Path(tmp) / "program"
        folder.mkdir()
        shutil.copy(BIN / "zdevice-tool.exe", folder)
        # The SM library lacks LTTGetInquiry, which the type-12 drive binds.
        shutil.copy(BIN / "MatSDKSMI324.dll", folder / "MatS1SDKUT176.dll")
        assert "result=failed" in tool("open", "F", program=folder / "zdevice-tool.exe")
        shutil.copy(BIN / "MatS1SDKUT176.dll", folder / "MatS1SDKUT176.dll")
        assert "result=ok" in tool("open", "F", program=folder / "zdevice-tool.exe")


@checks.case
def the_guest_drives_differ_as_their_libraries_see():
    # type: library reloads per retried verification, sensor waits after the
    # area commands, quality gate in enrolment.
    expected = {12: (True, True, True), 13: (True, True, False), 14: (False, False, False),
                15: (False, False, False)}
    for chip, (reloads, waits, gate) in expected.items():
        with tempfile.TemporaryDirectory() as tmp, described_tree(sensor_stick()):
            enrol = "1 1 1 1" if gate else "1 1 1"
            sensor = Sensor(tmp, f"captures {enrol} 2 1\nquality 100 255 255 255 255\n")
            out = tool("enroll", "F", "1", chip=chip)
            assert "result=ok" in out and mask_of(sensor.block) == 1, (chip, out)
            log = sensor.log()
            assert all(line.startswith(LIBRARY[chip]) for line in log.splitlines()), (chip, log)
            assert ("mode=17" in log) == gate, (chip, log)
            # The gated capture is taken again: four captures for three samples.
            assert log.count("timeout=20000 -> 1") == (4 if gate else 3), (chip, log)
            sensor.clear_log()
            out = tool("verify", "F", answers="y", chip=chip)
            assert field(out, "loggedin") == "1" and field(out, "matched") == "1", (chip, out)
            log = sensor.log()
            verify = log[log.index("timeout=20000"):]
            assert (verify.count("SetMode mode=1 ") == 1) == reloads, (chip, log)
            after_login = log[log.index("op=0x294"):]
            assert ("LTTSS500OpenSensor" in after_login) == waits, (chip, log)
    print(f"checked types {sorted(expected)}")


checks.run()
