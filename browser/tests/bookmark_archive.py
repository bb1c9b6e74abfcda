"""The favourites archive in Python for the browser checks: the decoder of
the class library's object archive (scripts/objarchive.py, written apart
from the C++ reader), a writer of the same format, and the tool and scratch
folder helpers."""
import pathlib
import struct
import tempfile

from checks import windows_path, wine
from objarchive import decode_bytes, encode_string

FILE_FIELDS = ["url", "baseUrl", "shortcutUrl", "feedUrl", "iconFile", "lastCharset", "lastVisit"]


def common(d):
    node = {"title": d.string(), "addDate": d.string(), "lastModified": d.u("i")}
    node["description"], node["id"] = d.string(), d.string()
    return node


def bookmark_file(d):
    node = common(d)
    for field in FILE_FIELDS:
        node[field] = d.string()
    node["webPanel"], node["iconIndex"] = d.u("B"), d.u("i")
    return node


def bookmark_folder(d):
    node = common(d)
    node["children"] = [d.obj() for _ in range(d.u("I"))]
    node["toolbarFolder"] = d.u("B")
    return node


READERS = {"BookmarkHR": lambda d: {}, "BookmarkFile": bookmark_file, "BookmarkFolder": bookmark_folder}


def decode(path):
    return decode_bytes(pathlib.Path(path).read_bytes(), READERS)


def first_leaf(path):
    """(level, title, url) of the archive's item reached through first children."""
    node, level = decode(path)[0], 0
    while node.get("children"):
        node, level = node["children"][0], level + 1
    return level, node.get("title"), node.get("url")


def encode(node):
    """A Python writer of the same format (one class each, in order of first use)."""
    seen, counter = {}, [1]

    def obj(n):
        name = n["class"]
        if name in seen:
            out = struct.pack("<H", 0x8000 | seen[name])
        else:
            out = struct.pack("<HHH", 0xFFFF, 1, len(name)) + name.encode()
            seen[name] = counter[0]
            counter[0] += 1
        counter[0] += 1
        if name == "BookmarkHR":
            return out
        out += (encode_string(n.get("title", "")) + encode_string(n.get("addDate", "")) +
                struct.pack("<i", n.get("lastModified", 0)) + encode_string(n.get("description", "")) +
                encode_string(n.get("id", "")))
        if name == "BookmarkFile":
            out += b"".join(encode_string(n.get(field, "")) for field in FILE_FIELDS)
            out += struct.pack("<Bi", n.get("webPanel", 0), n.get("iconIndex", -1))
        else:
            out += struct.pack("<I", len(n["children"])) + b"".join(obj(c) for c in n["children"])
            out += struct.pack("<B", n.get("toolbarFolder", 0))
        return out

    return obj(node)


def tool(*args, check=True):
    """zbookmark-tool with Linux paths given as the Windows paths it sees."""
    return wine("zbookmark-tool.exe", *[windows_path(a) if isinstance(a, pathlib.Path) else a for a in args],
                check=check)


def work(prefix="zentavo-fav-"):
    return pathlib.Path(tempfile.mkdtemp(prefix=prefix))
