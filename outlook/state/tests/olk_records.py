"""The Outlook state records as the format tables give them, built with
Python's struct: the stream's encodings, POP3 account records of both
versions and privpstg.ppi. Shared by the state and the MAPI layer checks."""
import struct


# --- the stream's encodings

def i32(value):
    return struct.pack("<i", value)


def u32(value):
    return struct.pack("<I", value)


def string(text):
    data = text.encode("utf-16-le") + b"\0\0"
    return i32(len(data)) + data


def entry_id(data):
    return i32(len(data)) + data


def flag(value):
    return i32(1 if value else 0)


def code_units(text):
    return text.encode("utf-16-be")


# --- accounts

ACCOUNT = {
    "accountName": "Privat", "displayName": "Jörg Müller", "emailAddress": "joerg@example.org",
    "pop3Server": "pop.example.org", "smtpServer": "smtp.example.org", "pop3User": "joerg",
    "pop3UseSpa": 1, "pop3UseSsl": 0, "smtpUseAuth": 1, "smtpAuthMethod": 2, "smtpUser": "jm",
    "smtpUseSpa": 0, "smtpUseSsl": 1, "organization": "Vrokmar GmbH", "pop3Port": 995, "smtpPort": 587,
    "replyEmail": "antwort@example.org", "timeout": 60, "leaveOnServer": 1,
    "connectionFlags": 4, "connectionType": 3, "expireDays": 14, "imapDirty": 0, "pop3PromptPassword": 0,
    "pop3SkipAccount": 0, "removeWhenDeleted": 1, "removeWhenExpired": 0, "smtpPromptPassword": 0,
    "smtpSplitMessages": 0, "smtpTimeout": 0,
}
TEXTS = ["accountName", "displayName", "pop3Server", "smtpServer", "pop3User", "smtpUser", "emailAddress",
         "replyEmail", "organization"]
NUMBERS = ["smtpAuthMethod", "timeout", "leaveOnServer", "connectionFlags", "connectionType", "expireDays",
           "imapDirty", "pop3PromptPassword", "smtpPromptPassword", "pop3SkipAccount", "smtpTimeout",
           "removeWhenDeleted", "removeWhenExpired", "smtpSplitMessages", "smtpUseSpa", "smtpUseAuth", "pop3UseSpa",
           "pop3UseSsl", "smtpUseSsl", "pop3Port", "smtpPort"]
TAIL = ["connectionFlags", "connectionType", "expireDays", "imapDirty", "pop3PromptPassword", "pop3SkipAccount",
        "removeWhenDeleted", "removeWhenExpired", "smtpPromptPassword", "smtpSplitMessages", "smtpTimeout"]


def pop3_bytes(a, version, ports=None):
    pop3_port, smtp_port = ports or (a["pop3Port"], a["smtpPort"])
    data = (string(a["displayName"]) + string(a["emailAddress"]) + string(a["pop3Server"]) +
            string(a["smtpServer"]) + string(a["pop3User"]) + flag(a["pop3UseSpa"]) + flag(a["pop3UseSsl"]) +
            flag(a["smtpUseAuth"]) + i32(a["smtpAuthMethod"]) + string(a["smtpUser"]) + i32(a["smtpUseSpa"]) +
            flag(a["smtpUseSsl"]) + string(a["organization"]) + i32(pop3_port) + i32(smtp_port) +
            string(a["replyEmail"]) + i32(a["timeout"]) + i32(a["leaveOnServer"]))
    if version >= 2:
        data += string(a["accountName"]) + b"".join(i32(a[name]) for name in TAIL)
    return data


def accounts_bytes(accounts, version, ports=None):
    data = i32(len(accounts))
    for a in accounts:
        data += string(a["accountName"]) + i32(1) + pop3_bytes(a, version, ports)
    return data


# --- privpstg.ppi

def profiles_file(profiles, version):
    data = b"QJPPISTG" + i32(len(profiles))
    for name, stores, accounts in profiles:
        data += string(name) + i32(len(stores))
        for display, file, service, eid in stores:
            data += string(display) + string(file) + string(service) + entry_id(eid)
        data += accounts_bytes(accounts, version)
    return data
