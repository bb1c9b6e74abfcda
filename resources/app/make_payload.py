#!/usr/bin/env python3
"""Packs the payload archive that the program carries as resource FILE 498.

    make_payload.py OUT.zip FILE...

Every file goes in under its own name, deflated, with one fixed time, so
the archive has the same bytes on every build. A folder goes in under its
own name with the files directly inside it ("folder/file").
"""
import os
import sys
import zipfile


def members(paths):
    """(name in the archive, file) for every file and every folder's files."""
    for path in paths:
        name = os.path.basename(os.path.normpath(path))
        if os.path.isdir(path):
            for child in sorted(os.listdir(path)):
                if os.path.isfile(os.path.join(path, child)):
                    yield name + '/' + child, os.path.join(path, child)
        else:
            yield name, path


def main(argv):
    out, paths = argv[1], argv[2:]
    tmp = out + '.tmp'
    with zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, path in sorted(members(paths)):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
            with open(path, 'rb') as f:
                archive.writestr(info, f.read())
    os.replace(tmp, out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
