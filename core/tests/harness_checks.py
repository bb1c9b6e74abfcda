"""The built programs are self-contained 64-bit Windows binaries."""
import re

from checks import BIN, Checks, run

checks = Checks("core_checks")


@checks.case
def programs_are_pe32_plus_without_mingw_runtime_dlls():
    exes = sorted(BIN.glob("*.exe")) + sorted(BIN.glob("*.dll"))
    assert exes, "nothing built"
    for exe in exes:
        assert "PE32+" in run("file", exe).stdout, exe
        imports = run("x86_64-w64-mingw32-objdump", "-p", exe).stdout
        dlls = re.findall(r"DLL Name: (\S+)", imports)
        bad = [d for d in dlls if re.match(r"(libstdc\+\+|libgcc|libwinpthread)", d, re.I)]
        assert not bad, f"{exe.name} needs {bad}"


checks.run()
