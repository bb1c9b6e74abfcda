"""The stand-in's personal folders files read with sqlite3, and changes made
to them through olkfixture, for the Outlook checks."""
import sqlite3

from checks import wine, windows_path

PR_SUBJECT_W = 0x0037001F
PR_DISPLAY_NAME_W = 0x3001001F
PR_BODY_W = 0x1000001F
PR_MESSAGE_FLAGS = 0x0E070003


def store_summary(pst):
    """Per item: (subject or name, body, read), sorted, and the numbers of
    recipients and attachments of the store."""
    with sqlite3.connect(f"file:{pst}?mode=ro", uri=True) as db:
        def values(tag):
            return dict(db.execute("select object, value from props where tag = ?", (tag,)).fetchall())
        subjects, names, bodies = values(PR_SUBJECT_W), values(PR_DISPLAY_NAME_W), values(PR_BODY_W)
        flags = values(PR_MESSAGE_FLAGS)
        messages = [row[0] for row in db.execute("select id from objects where kind = 'message'")]
        items = sorted((subjects.get(m) or names.get(m), bodies.get(m), bool((flags.get(m) or 0) & 1))
                       for m in messages)
        counts = dict(db.execute("select kind, count(*) from objects where kind in ('recipient', 'attachment') "
                                 "group by kind").fetchall())
    return items, counts


def apply_changes(script, lines, profile=None, store_file=None):
    """olkfixture's change lines, written to script (a Linux path), applied
    to the first store of the computer profile, or to the store file (a
    Windows path) that no profile holds."""
    script.write_text("\n".join(lines) + "\n", encoding="utf-8")
    if store_file:
        wine("olkfixture.exe", "applyfile", store_file, windows_path(script))
    else:
        wine("olkfixture.exe", "apply", profile, windows_path(script))
