"""The check every language library must pass: each Lang<code>.dll that
resources/lang builds (test fixtures aside) is a resource-only DLL whose
string table reads back, with GNU windres, exactly as its source says, holds
every string number of English and no other, and keeps in every text what the
program relies on: the same printf conversions and message inserts in the
same order (messages are filled with the translated text as their format),
no keyboard mnemonic where English has none, the line breaks of short
two-line labels, and a translation wherever English is not kept on purpose
(same_as_english.txt beside this file).

    ctest -R lang_library_checks
"""
import re
import tempfile
import pathlib
import zipfile

from checks import BIN, BUILD, ROOT, Checks, run, wine, windows_path

LANG = ROOT / "resources" / "lang"
WINDRES = "x86_64-w64-mingw32-windres"
OBJDUMP = "x86_64-w64-mingw32-objdump"

ENTRY = re.compile(r'^\s*(\d+),?\s+(L?)"((?:[^"]|"")*)"\s*$', re.M)


def rc_strings(text):
    """Number -> text of the STRINGTABLE entries of an .rc file, as written
    (escapes kept, doubled quotes made single)."""
    table = {}
    for m in ENTRY.finditer(text):
        table[int(m.group(1))] = m.group(3).replace('""', '"')
    return table


ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "a": "\a", "\\": "\\", '"': '"'}


def unescape(s):
    """The text an .rc string stands for. windres writes characters past
    0xFF as \\xHHHH and those from 0x80 as three octal digits."""
    def one(m):
        e = m.group(1)
        if e[0] in "xX":
            return chr(int(e[1:], 16))
        if e[0] in "01234567":
            return chr(int(e, 8))
        return ESCAPES.get(e, "\\" + e)
    return re.sub(r"\\([xX][0-9a-fA-F]{1,4}|[0-7]{1,3}|.)", one, s)


def rc_language(text):
    """(primary, sub) of the LANGUAGE statements of an .rc text."""
    return {(int(a), int(b)) for a, b in re.findall(r"^\s*LANGUAGE\s+(\d+)\s*,\s*(\d+)", text, re.M)}


CONVERSION = re.compile(
    r"%(?:%"                                   # %% is a plain percent sign
    r"|\d+\$[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|L|I64|I32|z|j|t|w)?[diouxXeEfFgGaAcCsSpn]"
    r"|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|I64|I32|z|j|t|w)?[diouxXeEfFgGaAcCsSpn]"
    r"|\d+(?:![^!]*!)?"                        # %1 inserts of FormatMessage
    r"|.?)", re.S)                             # anything else: a stray percent sign


def conversions(text):
    """The printf conversions and %1-style inserts of a text, in order;
    a stray percent sign counts as one too, so that it must match English."""
    return [m.group(0) for m in CONVERSION.finditer(text) if m.group(0) != "%%"]


def mnemonics(text):
    """The single ampersands of a text (a doubled one is a literal '&')."""
    return text.replace("&&", "").count("&")


def language_table():
    """Code -> (primary, sub) Windows language of the program's language
    table, in the table's order (the language index)."""
    source = (ROOT / "core" / "language" / "LanguageTable.cpp").read_text(encoding="utf-8")
    return {code: (int(p), int(s))
            for code, p, s in re.findall(r'\{L"(\w+)",\s*"[^"]*",\s*L"[^"]*",\s*(\d+),\s*(\d+),', source)}


# The further libraries the payload carries that the program does not load
# (Languages.cmake): Persian, Greek, Slovenian and Turkish, with the Windows
# language and sublanguage of their tables.
FURTHER_LANGUAGES = {"FSI": (41, 1), "GRK": (8, 1), "SLV": (36, 1), "TRK": (31, 1)}


def same_as_english():
    """(code or '*', source text) pairs that may equal English: names and the
    words a language takes over unchanged."""
    allowed = set()
    for line in (LANG / "same_as_english.txt").read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            code, _, text = line.partition(" ")
            allowed.add((code, text))
    return allowed


def sources():
    """Code -> the text of resources/lang/Lang<code>.rc, English first."""
    found = {p.stem[4:]: p.read_text(encoding="utf-8") for p in sorted(LANG.glob("Lang*.rc"))}
    return dict(sorted(found.items(), key=lambda item: item[0] != "ENG"))


def libraries():
    """Code -> the built library: one for every source, and every Lang*.dll
    of the build that is not a test fixture must have its source."""
    return {p.stem[4:]: p for p in BIN.glob("Lang*.dll") if not p.stem.endswith("Fixture")}


def text_problems(code, table, english, allowed):
    """What is wrong with the texts of one library against English, one line
    a fault."""
    wrong = []
    missing, extra = sorted(set(english) - set(table)), sorted(set(table) - set(english))
    if missing:
        wrong.append(f"{code}: no text for {missing}")
    if extra:
        wrong.append(f"{code}: numbers English does not have: {extra}")
    for number, raw in table.items():
        if number not in english:
            continue
        text, reference = unescape(raw), unescape(english[number])
        if not text.strip():
            wrong.append(f"{code} {number}: empty text")
            continue
        if conversions(text) != conversions(reference):
            wrong.append(f"{code} {number}: conversions {conversions(text)} instead of {conversions(reference)}")
        if mnemonics(text) > mnemonics(reference) or (mnemonics(reference) and not mnemonics(text)):
            wrong.append(f"{code} {number}: single '&' where English has {mnemonics(reference)} mnemonics "
                         "(write '&&' for an ampersand)")
        if len(reference) < 40 and "\n" in reference and text.count("\n") != reference.count("\n"):
            wrong.append(f"{code} {number}: the label's line break is lost: {raw!r}")
        if code != "ENG" and raw == english[number] and ("*", raw) not in allowed and (code, raw) not in allowed:
            wrong.append(f"{code} {number}: still English: {raw!r}")
    return wrong


checks = Checks("lang_library_checks")


@checks.case
def every_library_is_built_from_its_source():
    built, written = libraries(), sources()
    assert "ENG" in written and "ENG" in built, (sorted(written), sorted(built))
    assert sorted(built) == sorted(written), \
        f"libraries without a source: {sorted(set(built) - set(written))}; " \
        f"sources not built: {sorted(set(written) - set(built))}"
    listed = (LANG / "Languages.cmake").read_text(encoding="utf-8")
    languages = re.search(r"set\(zentavo_languages ([^)]*)\)", listed).group(1).split()
    further = re.search(r"set\(zentavo_further_languages ([^)]*)\)", listed).group(1).split()
    assert sorted(further) == sorted(FURTHER_LANGUAGES), further
    # The payload carries every one of them; the program's table (and so its
    # language combo) knows none of them.
    assert set(further) <= set(written), f"further libraries missing: {sorted(set(further) - set(written))}"
    assert not set(further) & (set(languages) | set(language_table())), further
    assert set(written) <= set(languages) | set(further), \
        f"not in the language list: {sorted(set(written) - set(languages) - set(further))}"
    # The program loads its libraries from what the payload unpacks.
    with zipfile.ZipFile(BUILD / "resources" / "app" / "payload.zip") as payload:
        for code in written:
            member = payload.read(f"Lang{code}.dll")
            assert member == built[code].read_bytes(), f"the payload's Lang{code}.dll is not the built one"


@checks.case
def libraries_have_no_imports_and_no_entry_point():
    wrong = []
    for code, dll in libraries().items():
        dump = run(OBJDUMP, "-p", dll).stdout
        if "pei-x86-64" not in dump:
            wrong.append(f"{dll.name}: not an x86-64 DLL")
        if re.search(r"DLL Name:", dump):
            wrong.append(f"{dll.name} imports {re.findall(r'DLL Name: (.*)', dump)}")
        entry = re.search(r"AddressOfEntryPoint\s+([0-9a-fA-F]+)", dump)
        if not entry or int(entry.group(1), 16) != 0:
            wrong.append(f"{dll.name} has an entry point")
        if ".rsrc" not in run(OBJDUMP, "-h", dll).stdout:
            wrong.append(f"{dll.name} has no resources")
    assert not wrong, "\n".join(wrong)


@checks.case
def libraries_read_back_as_their_sources_say():
    table = {**language_table(), **FURTHER_LANGUAGES}
    wrong = []
    for code, text in sources().items():
        if "#pragma code_page(65001)" not in text:
            wrong.append(f"Lang{code}.rc is not marked UTF-8 (#pragma code_page(65001))")
        if rc_language(text) != {table.get(code)}:
            wrong.append(f"Lang{code}.rc: LANGUAGE {sorted(rc_language(text))}, the language table says {table.get(code)}")
        numbers = [int(m.group(1)) for m in ENTRY.finditer(text)]
        if numbers != sorted(set(numbers)):
            wrong.append(f"Lang{code}.rc: string numbers out of order or repeated")
        dumped = run(WINDRES, "-i", BIN / f"Lang{code}.dll", "-O", "rc").stdout
        if rc_language(dumped) != {table.get(code)}:
            wrong.append(f"Lang{code}.dll: LANGUAGE {sorted(rc_language(dumped))}")
        source, built = rc_strings(text), rc_strings(dumped)
        if sorted(built) != sorted(source):
            wrong.append(f"Lang{code}.dll: numbers differ from its source: {sorted(set(built) ^ set(source))}")
        for number, raw in source.items():
            if number in built and unescape(built[number]) != unescape(raw):
                wrong.append(f"Lang{code}.dll {number}: {built[number]!r} instead of {raw!r}")
        for m in re.finditer(r'^\s*(\d+),\s+"(.*)"\s*$', text, re.M):
            # every quote doubled, every backslash one of \n \r \\
            if '"' in m.group(2).replace('""', "") or "\\" in re.sub(r"\\[nr\\]", "", m.group(2)):
                wrong.append(f"Lang{code}.rc {m.group(1)}: a lone quote or an escape other than \\n \\r \\\\")
    assert not wrong, "\n".join(wrong)


@checks.case
def every_library_has_what_the_program_relies_on_in_every_text():
    written = sources()
    english, allowed = rc_strings(written["ENG"]), same_as_english()
    assert len(english) > 500
    wrong = []
    for code, text in written.items():
        wrong += text_problems(code, rc_strings(text), english, allowed)
    assert not wrong, f"{len(wrong)} faults:\n" + "\n".join(wrong)


def tool_output(*args):
    """Runs zlang-tool with an output file as its last argument; that file's
    lines, each text unescaped."""
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "out.txt"
        wine("zlang-tool.exe", *args, windows_path(out))
        return [unescape(line) for line in out.read_text(encoding="utf-8").split("\n")[:-1]]


@checks.case
def the_language_service_reads_every_text_of_every_library():
    # What the program shows: CMultilangSupport::LoadStringIn through
    # Wine's resource lookup, for every number a library could hold.
    indexes = {code: i for i, code in enumerate(language_table())}
    wrong = []
    for code, text in sources().items():
        if code not in indexes:
            continue  # the further libraries no slot loads: lang_further_tests reads them
        read = dict(line.split("\t", 1) for line in tool_output("strings", windows_path(BIN), indexes[code]))
        read = {int(number): value for number, value in read.items()}
        source = {number: unescape(raw) for number, raw in rc_strings(text).items()}
        if sorted(read) != sorted(source):
            wrong.append(f"{code}: numbers read {sorted(set(read) ^ set(source))} differ from the source")
        wrong += [f"{code} {n}: {read.get(n)!r} instead of {t!r}" for n, t in source.items() if read.get(n) != t]
    assert not wrong, "\n".join(wrong[:40])


@checks.case
def a_german_error_text_is_the_german_message_filled_and_the_windows_line():
    german = sources().get("DEU")
    assert german, "no German library"
    index = list(language_table()).index("DEU")
    name, reason = "C:\\Daten\\bookmarks.html", "Datei gesperrt"
    text, system = tool_output("error", windows_path(BIN), index, 513, 5, name, reason)
    assert system.startswith("system\t") and len(system) > len("system\t"), system
    # Python's own printf fills the German format (string 429).
    message = unescape(rc_strings(german)[429]) % (name, reason)
    assert message.startswith("Lesezeichen-Synchronisation bei Datei „C:\\Daten\\bookmarks.html“"), message
    assert text == message + "\nWindows (0x00000005): " + system[len("system\t"):], (text, message)


@checks.case
def the_text_rules_catch_what_would_break_a_message():
    # A library that fails the rules must be caught: each case is one English
    # text and a translation that breaks it.
    english = {1: r"Exit", 2: r"Copy ""%s"" to %s?", 3: r"%.2f GB free", 4: r"Security\nSettings",
               5: r"Lost && Found", 6: r"Error %08lX\n%1 at %d%%"}
    english = {n: t.replace('""', '"') for n, t in english.items()}
    good = {1: "Beenden", 2: "„%s“ nach %s kopieren?", 3: "%.2f GB frei", 4: r"Sicherheits-\nEinstellungen",
            5: "Fundsachen && Verlust", 6: r"Fehler %08lX\n%1 bei %d%%"}
    assert text_problems("XXX", good, english, set()) == []
    bad = [
        ({2: "„%s“ nach %d kopieren?"}, "conversions"),      # another type
        ({2: "„%s“ kopieren?"}, "conversions"),              # nor one fewer
        ({3: "%.2f GB frei %"}, "conversions"),              # a stray percent sign
        ({3: "%2f GB frei"}, "conversions"),
        ({6: r"Fehler %08lX\n%2 bei %d%%"}, "conversions"),
        ({5: "Fundsachen & Verlust"}, "mnemonics"),
        ({4: "Sicherheitseinstellungen"}, "line break"),
        ({1: "Exit"}, "still English"),
        ({1: "  "}, "empty"),
        ({}, "no text"),
        ({7: "Mehr"}, "English does not have"),
    ]
    for change, fault in bad:
        table = {**good, **change} if change else {n: t for n, t in good.items() if n != 1}
        problems = text_problems("XXX", table, english, set())
        assert any(fault in p for p in problems), (change, problems)
    assert text_problems("XXX", {**good, 1: "Exit"}, english, {("*", "Exit")}) == []
    assert text_problems("XXX", {**good, 1: "Exit"}, english, {("XXX", "Exit")}) == []
    assert text_problems("XXX", {**good, 1: "Exit"}, english, {("YYY", "Exit")}) != []


if __name__ == "__main__":
    checks.run()
