"""Readers of the registry snapshot classes for scripts/objarchive.py: a
snapshot decodes into {"name", "keys", "values"} and {"name", "type", "data"}."""


def key_reader(d):
    name = d.string()
    keys = [d.obj() for _ in range(d.u("I"))]
    values = [d.obj() for _ in range(d.u("I"))]
    return {"name": name, "keys": keys, "values": values}


def value_reader(d):
    name, kind, length = d.string(), d.u("I"), d.u("I")
    return {"name": name, "type": kind, "data": d.take(length)}


READERS = {"RegistryKey": key_reader, "RegistryValue": value_reader}
