"""Reads the 41-byte header of an encrypted file of the storage layer.

Layout (little-endian, packed): u16 headerSize (41), u16 cipherKind
(1 = CryptoAPI 3DES-112, 2 = AES-128, 3 = AES-256, 0 = other), u32 plainSize,
u32 plainAttributes, three FILETIMEs (creation, last access, last write),
the marker "----" and a zero byte. The encrypted body follows at offset 41.
"""
import struct

FORMAT = "<HHII QQQ 4s B"
SIZE = struct.calcsize(FORMAT)
assert SIZE == 41


def read_header(data):
    (size, kind, plain_size, attributes, created, accessed, written,
     marker, terminator) = struct.unpack_from(FORMAT, data)
    return {"headerSize": size, "cipherKind": kind, "plainSize": plain_size,
            "plainAttributes": attributes, "creationTime": created,
            "lastAccessTime": accessed, "lastWriteTime": written,
            "marker": marker, "terminator": terminator}


def make_header(kind, plain_size, attributes=0x80, times=(0, 0, 0)):
    return struct.pack(FORMAT, SIZE, kind, plain_size, attributes, *times, b"----", 0)


def password_row(password, iterations=1000, salt=bytes(range(16))):
    """Settings row 6 for a data password: "pbkdf2-sha256$<count>$<salt>$<key>",
    PBKDF2-HMAC-SHA256 of the password's UTF-16LE code units (hashlib)."""
    import hashlib
    key = hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), salt, iterations)
    return f"pbkdf2-sha256${iterations}${salt.hex()}${key.hex()}"
