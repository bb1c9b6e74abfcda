#!/usr/bin/env python3
"""demo-accept.py PREFIX: records this build's agreement as accepted in the
user's settings file of the Wine prefix, unless a record exists already."""
import pathlib
import sys

prefix = pathlib.Path(sys.argv[1])
users = [p for p in (prefix / "drive_c" / "users").iterdir() if p.name != "Public"]
settings = users[0] / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"
if not settings.exists():
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_bytes(b"\xff\xfe" + "[Eula]\r\nacceptedInVersions=3.0.3.0\r\n".encode("utf-16-le"))
