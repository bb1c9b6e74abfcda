"""A decoder of the class library's object archive, written apart from the
C++ reader: counted strings in every length form (UTF-16 behind FF FE FF,
cp1252 without), class tags in the new, short and long forms with one
counter for classes and objects. Each class's fields are read by a function
of the caller; `forms` records the tag forms met."""
import struct


class ArchiveDecoder:
    def __init__(self, data, readers):
        self.data, self.pos, self.readers = data, 0, readers
        self.numbers, self.forms = [None], set()

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("archive ends early")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]

    def string(self):
        wide = False
        n = self.u("B")
        if n == 0xFF:
            n = self.u("H")
            if n == 0xFFFE:
                wide = True
                n = self.u("B")
                if n == 0xFF:
                    n = self.u("H")
            if n == 0xFFFF:
                n = self.u("I")
                if n == 0xFFFFFFFF:
                    n = self.u("Q")
        return self.take(2 * n).decode("utf-16-le") if wide else self.take(n).decode("cp1252")

    def obj(self):
        tag = self.u("H")
        if tag == 0xFFFF:
            schema, length = self.u("H"), self.u("H")
            assert schema == 1, schema
            name = self.take(length).decode("ascii")
            self.numbers.append(name)
            self.forms.add("new")
        elif tag == 0x7FFF:
            big = self.u("I")
            assert big & 0x80000000
            name = self.numbers[big & 0x7FFFFFFF]
            self.forms.add("long")
        else:
            assert tag & 0x8000, f"object tag {tag:#x}"
            name = self.numbers[tag & 0x7FFF]
            self.forms.add("short")
        assert name is not None, "a class tag names an object"
        self.numbers.append(None)
        node = {"class": name}
        node.update(self.readers[name](self))
        return node


def decode_bytes(data, readers):
    """The root object of an archive that holds exactly one; (root, forms)."""
    decoder = ArchiveDecoder(data, readers)
    root = decoder.obj()
    assert decoder.pos == len(data), "bytes after the root"
    return root, decoder.forms


def encode_string(text):
    """The UTF-16 form every writer of ours uses; the length counts UTF-16 units."""
    n = len(text.encode("utf-16-le")) // 2
    if n < 0xFF:
        length = bytes([n])
    elif n < 0xFFFE:
        length = b"\xff" + struct.pack("<H", n)
    else:
        length = b"\xff\xff\xff" + struct.pack("<I", n)
    return b"\xff\xfe\xff" + length + text.encode("utf-16-le")
