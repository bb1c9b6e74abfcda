"""The program links no stand-in: Zentavo.exe imports no library of
hostsim/ and carries none of the described device tree's code, which lives
in hostsim_devicetree.dll alone (read by binutils' objdump and strings)."""
from checks import BIN, BUILD, Checks, run

checks = Checks("standin_checks")
PROGRAM = BIN / "Zentavo.exe"
TREE_LIBRARY = BUILD / "system32" / "hostsim_devicetree.dll"


def imported_libraries(path):
    dump = run("x86_64-w64-mingw32-objdump", "-p", path).stdout
    return {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}


def tree_marks(path):
    """The texts only the described tree makes: its volume names (the
    "ZENT" GUID) and its default USBSTOR instance ids."""
    found = run("strings", "-el", "-n", "6", path).stdout
    return {mark for mark in ("Volume{5a454e54-", "&Rev_1.00") if mark in found}


@checks.case
def the_tree_library_exports_its_maker_and_the_program_imports_no_stand_in():
    dump = run("x86_64-w64-mingw32-objdump", "-p", TREE_LIBRARY).stdout
    assert "CreateDescribedDeviceTree" in dump, dump
    imports = imported_libraries(PROGRAM)
    assert "kernel32.dll" in imports, imports
    stand_ins = {name for name in imports if name.startswith("hostsim") or name in ("mapi32.dll", "deskbolt.dll")}
    assert not stand_ins, stand_ins


@checks.case
def the_described_tree_lies_in_its_library_not_in_the_program():
    assert tree_marks(TREE_LIBRARY) == {"Volume{5a454e54-", "&Rev_1.00"}, "the library's tree was not recognised"
    assert not tree_marks(PROGRAM), "Zentavo.exe carries the described device tree"


checks.run()
