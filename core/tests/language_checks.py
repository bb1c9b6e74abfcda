"""The language libraries are resource-only DLLs whose string tables hold
exactly the texts of their sources, as GNU binutils read them back."""
import re
import sys

from checks import BIN, ROOT, Checks, run

sys.path.insert(0, str(ROOT / "resources" / "lang"))
from check_lang import rc_strings, unescape  # noqa: E402  the one reader of string tables

checks = Checks("core_language_checks")

LIBRARIES = [BIN / "LangENG.dll", BIN / "LangDEUFixture.dll"]


@checks.case
def libraries_have_no_imports_and_no_entry_point():
    for dll in LIBRARIES:
        dump = run("x86_64-w64-mingw32-objdump", "-p", dll).stdout
        assert "pei-x86-64" in dump, dll
        assert not re.findall(r"DLL Name:", dump), f"{dll.name} imports something"
        entry = re.search(r"AddressOfEntryPoint\s+([0-9a-fA-F]+)", dump)
        assert entry and int(entry.group(1), 16) == 0, f"{dll.name} has an entry point"
        headers = run("x86_64-w64-mingw32-objdump", "-h", dll).stdout
        assert ".rsrc" in headers, dll


@checks.case
def english_library_holds_every_string_of_its_table():
    source = rc_strings((ROOT / "resources" / "lang" / "LangENG.rc").read_text(encoding="utf-8"))
    assert len(source) > 500
    dumped = run("x86_64-w64-mingw32-windres", "-i", BIN / "LangENG.dll", "-O", "rc").stdout
    built = rc_strings(dumped)
    assert sorted(built) == sorted(source), set(built) ^ set(source)
    for number, text in source.items():
        assert unescape(built[number]) == unescape(text), (number, built[number], text)


@checks.case
def english_table_is_clean():
    text = (ROOT / "resources" / "lang" / "LangENG.rc").read_text(encoding="utf-8")
    assert "#pragma code_page(65001)" in text
    numbers = [int(m) for m in re.findall(r'^\s*(\d+),\s+"', text, re.M)]
    assert numbers == sorted(set(numbers)), "string numbers out of order or repeated"
    for m in re.finditer(r'^\s*(\d+),\s+"(.*)"\s*$', text, re.M):
        body = m.group(2)
        # every quote doubled, every backslash one of \n \r \\
        assert '"' not in body.replace('""', ""), m.group(1)
        assert "\\" not in re.sub(r"\\[nr\\]", "", body), m.group(1)


checks.run()
