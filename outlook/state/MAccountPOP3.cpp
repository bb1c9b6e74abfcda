/*
 * Holds one account in m_fields and moves it between two registry forms and a stream record. The
 * Outlook version given at construction picks the registry form for both reading and writing,
 * while the stream's version decides how long the record is. Registry reads turn missing values
 * into empty text or 0, and RegistryWriter passes over such values unless told otherwise. The
 * stream record has no item names, so Read and Write must keep exactly the same order of items.
 * Fields that a form does not carry keep the value they had.
 */
#include "outlook/state/MAccountPOP3.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// --- profile form: strings as REG_BINARY UTF-16LE with their terminator

std::wstring ReadBinaryString(HKEY key, const wchar_t* name)
{
    // Asks for the size first, then for the data. A value that is missing, or that grew between
    // the two calls, reads as empty.
    DWORD type = 0, bytes = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    // The two spare zero bytes end the text even when the stored value has no terminator.
    std::vector<BYTE> buffer(bytes + 2, 0);
    if (::RegQueryValueExW(key, name, nullptr, &type, buffer.data(), &bytes) != ERROR_SUCCESS)
        return {};
    std::wstring text(buffer.size() / 2, L'\0');
    std::memcpy(text.data(), buffer.data(), text.size() * 2);
    // Cuts at the first terminator, stored or spare: "abc" stored with its terminator is 8 bytes,
    // the buffer 10, the text 5 characters, and 3 remain.
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    return text;
}

// The size is in bytes and counts the terminator: 3 characters are stored as 3 * 2 + 2 = 8 bytes.
bool WriteBinaryString(HKEY key, const wchar_t* name, const std::wstring& text)
{
    return ::RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() * 2 + 2)) == ERROR_SUCCESS;
}

// --- Outlook 2000 form: strings as REG_SZ in the ANSI code page. They are
// written with their terminator: a REG_SZ without one makes readers that
// trust the stored length (reg.exe among them) read past the text.

std::string Narrow(const std::wstring& text)
{
    // The length is passed explicitly, so the result counts no terminator. Empty text makes the
    // call return 0 and gives an empty string. Characters that the ANSI code page lacks are
    // replaced, so such text does not come back unchanged.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr,
                              nullptr);
    return narrow;
}

std::wstring ReadAnsiString(HKEY key, const wchar_t* name)
{
    // The value names used here are plain ASCII, so narrowing them loses nothing.
    const std::string narrowName = Narrow(name);
    DWORD type = 0, bytes = 0;
    if (::RegQueryValueExA(key, narrowName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    // The spare zero byte matters because the conversion below is given length -1 and runs until
    // it meets a terminator.
    std::vector<char> buffer(bytes + 1, '\0');
    if (::RegQueryValueExA(key, narrowName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &bytes) != ERROR_SUCCESS)
        return {};
    // With -1 the returned length includes the terminator: "abc" gives 4 and is cut to 3 below. A
    // length of 1 is an empty text and 0 a failed conversion; both read as empty.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, buffer.data(), -1, nullptr, 0);
    if (length <= 1)
        return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, buffer.data(), -1, text.data(), length);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

bool WriteAnsiString(HKEY key, const wchar_t* name, const std::wstring& text)
{
    const std::string narrow = Narrow(text);
    return ::RegSetValueExA(key, Narrow(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow.c_str()),
                            static_cast<DWORD>(narrow.size() + 1)) == ERROR_SUCCESS;
}

// --- numbers and flags, both forms: REG_DWORD

DWORD ReadNumber(HKEY key, const wchar_t* name)
{
    // A missing value, a failed query and data longer than four bytes all give 0, so callers
    // cannot tell them from a stored 0.
    DWORD value = 0, type = 0, bytes = sizeof(value);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
        return 0;
    return value;
}

bool WriteNumber(HKEY key, const wchar_t* name, DWORD value)
{
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

// Writes values in order, passing over empty ones, until one fails.
class RegistryWriter {
public:
    // The ansi flag chooses only how strings are stored; numbers are REG_DWORD in both forms.
    RegistryWriter(HKEY key, bool writeZeros, bool ansi) : m_key(key), m_writeZeros(writeZeros), m_ansi(ansi) {}

    // Does nothing once a write has failed. With always set, an empty text is written too, as a
    // lone terminator.
    void String(const wchar_t* name, const std::wstring& text, bool always = false)
    {
        if (m_failed || (text.empty() && !always))
            return;
        Done(m_ansi ? WriteAnsiString(m_key, name, text) : WriteBinaryString(m_key, name, text));
    }
    // Passing over a 0 does not delete the value: if the key already holds 1 and the field is now
    // 0, the 1 stays unless writeZeros or always is set.
    void Number(const wchar_t* name, DWORD value, bool always = false)
    {
        if (m_failed || (value == 0 && !m_writeZeros && !always))
            return;
        Done(WriteNumber(m_key, name, value));
    }
    // 0 once something was written and nothing failed.
    int Result() const { return m_failed || !m_written ? -1 : 0; }

private:
    // Assigning m_failed afresh cannot hide an earlier failure, because String and Number return
    // before they get here once it is set.
    void Done(bool ok)
    {
        m_written = true;
        m_failed = !ok;
    }

    HKEY m_key;
    bool m_writeZeros;
    bool m_ansi;
    bool m_written = false;
    bool m_failed = false;
};

} // namespace

// A null name leaves accountName empty; Clone relies on this and copies the fields afterwards.
MAccountPOP3::MAccountPOP3(const wchar_t* accountName, int outlookVersion) : m_outlookVersion(outlookVersion)
{
    if (accountName)
        m_fields.accountName = accountName;
}

// MAccountList::Write stores this name ahead of the record, so for Outlook 2000 it may be the
// decorated one, while the record itself carries the bare accountName from version 2 on.
std::wstring MAccountPOP3::GetName()
{
    if (m_outlookVersion == kOutlook2000 && !m_fields.decoratedName.empty())
        return m_fields.decoratedName;
    return m_fields.accountName;
}

// The copy takes the decorated name along and so answers GetName alike. The caller owns it and
// frees it with Release.
IQJOlkAccount* MAccountPOP3::Clone()
{
    auto* copy = new MAccountPOP3(nullptr, m_outlookVersion);
    copy->m_fields = m_fields;
    return copy;
}

// Account "Work" with text "Office" becomes "Work (Office)". The result is built from accountName
// as it is now; a later change of accountName does not renew it. Even an empty text leaves a
// decorated name, "Work ()".
void MAccountPOP3::SetDecoratedName(const std::wstring& text)
{
    m_fields.decoratedName = m_fields.accountName + L" (" + text + L")";
}

int MAccountPOP3::ReadFromRegistry(HKEY key)
{
    if (m_outlookVersion == kOutlook2000)
        ReadOutlook2000Form(key);
    else
        ReadProfileForm(key);
    return 0;
}

// Fields without a value in this form, such as connectionFlags, expireDays and smtpTimeout, are
// left as they were. The value names must match those in WriteProfileForm.
void MAccountPOP3::ReadProfileForm(HKEY key)
{
    Pop3AccountFields& f = m_fields;
    f.accountName = ReadBinaryString(key, L"Account Name");
    f.displayName = ReadBinaryString(key, L"Display Name");
    f.pop3Server = ReadBinaryString(key, L"POP3 Server");
    f.smtpServer = ReadBinaryString(key, L"SMTP Server");
    f.pop3User = ReadBinaryString(key, L"POP3 User");
    f.smtpUser = ReadBinaryString(key, L"SMTP User");
    f.emailAddress = ReadBinaryString(key, L"Email");
    f.replyEmail = ReadBinaryString(key, L"Reply Email");
    f.organization = ReadBinaryString(key, L"Organization");
    // The signed fields keep the DWORD's bits: 0xFFFFFFFF is held as -1 and is written back as
    // 0xFFFFFFFF.
    f.smtpAuthMethod = static_cast<std::int32_t>(ReadNumber(key, L"SMTP Auth Method"));
    f.timeout = static_cast<std::int32_t>(ReadNumber(key, L"Timeout"));
    f.leaveOnServer = static_cast<std::int32_t>(ReadNumber(key, L"Leave on Server"));
    f.smtpUseSpa = static_cast<std::int32_t>(ReadNumber(key, L"SMTP Use SPA"));
    f.smtpUseAuth = ReadNumber(key, L"SMTP Use Auth") != 0;
    f.pop3UseSpa = ReadNumber(key, L"POP3 Use SPA") != 0;
    f.pop3UseSsl = ReadNumber(key, L"POP3 Use SSL") != 0;
    f.smtpUseSsl = ReadNumber(key, L"SMTP Use SSL") != 0;
    // Only the low 16 bits are kept: a stored 65646 becomes port 110.
    f.pop3Port = static_cast<WORD>(ReadNumber(key, L"POP3 Port"));
    f.smtpPort = static_cast<WORD>(ReadNumber(key, L"SMTP Port"));
}

void MAccountPOP3::ReadOutlook2000Form(HKEY key)
{
    Pop3AccountFields& f = m_fields;
    const std::wstring name = ReadAnsiString(key, L"Account Name");
    // If the key holds the decorated name, say "Work (Office)", accountName stays "Work". Taking
    // it over would make the next SetDecoratedName build "Work (Office) (Office)". Any other name
    // found replaces accountName, even an empty one.
    if (f.decoratedName.empty() || f.decoratedName != name)
        f.accountName = name;
    f.displayName = ReadAnsiString(key, L"SMTP Display Name");
    f.pop3Server = ReadAnsiString(key, L"POP3 Server");
    f.smtpServer = ReadAnsiString(key, L"SMTP Server");
    f.pop3User = ReadAnsiString(key, L"POP3 User Name");
    f.smtpUser = ReadAnsiString(key, L"SMTP User Name");
    f.emailAddress = ReadAnsiString(key, L"SMTP Email Address");
    f.replyEmail = ReadAnsiString(key, L"SMTP Reply To Email Address");
    f.organization = ReadAnsiString(key, L"SMTP Organization Name");
    f.timeout = static_cast<std::int32_t>(ReadNumber(key, L"POP3 Timeout"));
    f.leaveOnServer = static_cast<std::int32_t>(ReadNumber(key, L"Leave Mail On Server"));
    f.connectionFlags = static_cast<std::int32_t>(ReadNumber(key, L"Connection Flags"));
    f.connectionType = static_cast<std::int32_t>(ReadNumber(key, L"Connection Type"));
    f.expireDays = static_cast<std::int32_t>(ReadNumber(key, L"Expire Days"));
    f.imapDirty = static_cast<std::int32_t>(ReadNumber(key, L"IMAP Dirty"));
    f.pop3PromptPassword = static_cast<std::int32_t>(ReadNumber(key, L"POP3 Prompt for Password"));
    f.smtpPromptPassword = static_cast<std::int32_t>(ReadNumber(key, L"SMTP Prompt for Password"));
    f.pop3SkipAccount = static_cast<std::int32_t>(ReadNumber(key, L"POP3 Skip Account"));
    f.smtpTimeout = static_cast<std::int32_t>(ReadNumber(key, L"SMTP Timeout"));
    f.removeWhenDeleted = static_cast<std::int32_t>(ReadNumber(key, L"Remove When Deleted"));
    f.removeWhenExpired = static_cast<std::int32_t>(ReadNumber(key, L"Remove When Expired"));
    f.smtpSplitMessages = static_cast<std::int32_t>(ReadNumber(key, L"SMTP Split Messages"));
    f.smtpUseSpa = static_cast<std::int32_t>(ReadNumber(key, L"SMTP Use Sicily"));
    // This form has no separate value for SMTP authentication, so it counts as on whenever the
    // Sicily number is not 0. smtpAuthMethod has no value here either and is left alone.
    f.smtpUseAuth = f.smtpUseSpa != 0;
    f.pop3UseSpa = ReadNumber(key, L"POP3 Use Sicily") != 0;
    f.pop3UseSsl = ReadNumber(key, L"POP3 Secure Connection") != 0;
    f.smtpUseSsl = ReadNumber(key, L"SMTP Secure Connection") != 0;
    f.pop3Port = static_cast<WORD>(ReadNumber(key, L"POP3 Port"));
    f.smtpPort = static_cast<WORD>(ReadNumber(key, L"SMTP Port"));
}

// Both forms write into the key as it stands and delete nothing. After a failure, the values
// written before it remain in the key.
int MAccountPOP3::WriteToRegistry(HKEY key, bool writeZeros)
{
    return m_outlookVersion == kOutlook2000 ? WriteOutlook2000Form(key, writeZeros) : WriteProfileForm(key, writeZeros);
}

// Each value name must be the one ReadProfileForm reads. Nothing is written unconditionally here,
// so an account with only empty fields and writeZeros off gives -1.
int MAccountPOP3::WriteProfileForm(HKEY key, bool writeZeros)
{
    const Pop3AccountFields& f = m_fields;
    RegistryWriter w(key, writeZeros, false);
    w.String(L"Account Name", f.accountName);
    w.String(L"Display Name", f.displayName);
    w.String(L"Email", f.emailAddress);
    w.String(L"POP3 Server", f.pop3Server);
    w.String(L"SMTP Server", f.smtpServer);
    w.String(L"POP3 User", f.pop3User);
    w.Number(L"POP3 Use SPA", f.pop3UseSpa ? 1 : 0);
    w.Number(L"POP3 Use SSL", f.pop3UseSsl ? 1 : 0);
    w.Number(L"SMTP Use Auth", f.smtpUseAuth ? 1 : 0);
    w.Number(L"SMTP Auth Method", static_cast<DWORD>(f.smtpAuthMethod));
    w.String(L"SMTP User", f.smtpUser);
    w.Number(L"SMTP Use SPA", static_cast<DWORD>(f.smtpUseSpa));
    w.Number(L"SMTP Use SSL", f.smtpUseSsl ? 1 : 0);
    w.String(L"Organization", f.organization);
    w.Number(L"POP3 Port", f.pop3Port);
    w.Number(L"SMTP Port", f.smtpPort);
    w.String(L"Reply Email", f.replyEmail);
    w.Number(L"Timeout", static_cast<DWORD>(f.timeout));
    w.Number(L"Leave on Server", static_cast<DWORD>(f.leaveOnServer));
    return w.Result();
}

int MAccountPOP3::WriteOutlook2000Form(HKEY key, bool writeZeros)
{
    Pop3AccountFields& f = m_fields;
    RegistryWriter w(key, writeZeros, true);
    // Without an account name none is written, even if a decorated name is set.
    if (!f.accountName.empty())
        w.String(L"Account Name", f.decoratedName.empty() ? f.accountName : f.decoratedName);
    w.Number(L"Connection Flags", static_cast<DWORD>(f.connectionFlags));
    w.Number(L"Connection Type", static_cast<DWORD>(f.connectionType));
    w.Number(L"Expire Days", static_cast<DWORD>(f.expireDays));
    w.Number(L"IMAP Dirty", static_cast<DWORD>(f.imapDirty));
    w.Number(L"Leave Mail On Server", static_cast<DWORD>(f.leaveOnServer));
    w.Number(L"POP3 Port", f.pop3Port);
    // Writing changes the object too: the field is set to 1 whatever was read before, so a stream
    // record written afterwards carries 1. This is why the fields are not const here, unlike in
    // the profile form.
    f.pop3PromptPassword = 1;
    w.Number(L"POP3 Prompt for Password", 1, true);
    w.Number(L"POP3 Secure Connection", f.pop3UseSsl ? 1 : 0);
    w.String(L"POP3 Server", f.pop3Server);
    w.Number(L"POP3 Skip Account", static_cast<DWORD>(f.pop3SkipAccount));
    w.Number(L"POP3 Timeout", static_cast<DWORD>(f.timeout));
    w.Number(L"POP3 Use Sicily", f.pop3UseSpa ? 1 : 0);
    w.String(L"POP3 User Name", f.pop3User);
    w.Number(L"Remove When Deleted", static_cast<DWORD>(f.removeWhenDeleted));
    w.Number(L"Remove When Expired", static_cast<DWORD>(f.removeWhenExpired));
    w.String(L"SMTP Display Name", f.displayName);
    w.String(L"SMTP Email Address", f.emailAddress);
    w.String(L"SMTP Organization Name", f.organization);
    w.Number(L"SMTP Port", f.smtpPort);
    w.Number(L"SMTP Prompt for Password", static_cast<DWORD>(f.smtpPromptPassword));
    w.String(L"SMTP Reply To Email Address", f.replyEmail);
    w.Number(L"SMTP Secure Connection", f.smtpUseSsl ? 1 : 0);
    w.String(L"SMTP Server", f.smtpServer);
    w.Number(L"SMTP Split Messages", static_cast<DWORD>(f.smtpSplitMessages));
    w.Number(L"SMTP Timeout", static_cast<DWORD>(f.smtpTimeout));
    // smtpUseAuth is not written in this form; ReadOutlook2000Form derives it from this number.
    w.Number(L"SMTP Use Sicily", static_cast<DWORD>(f.smtpUseSpa));
    // Written even when empty. Together with the prompt number above, this means something is
    // always attempted, so -1 from here can only mean a failed write.
    w.String(L"SMTP User Name", f.smtpUser, true);
    return w.Result();
}

// Strings go straight into the fields, so a failed read can leave some of them replaced. The
// numbers wait in v until the whole first part is read. MAccountList::Read drops the account on
// failure.
int MAccountPOP3::Read(MMPrivateStream& stream)
{
    Pop3AccountFields& f = m_fields;
    std::int32_t v[10] = {};
    // The || operators run left to right and stop at the first failure, which fixes the order of
    // the items. These are items 1-18, and v is filled in stream order, not in the order of the
    // struct.
    if (stream.ReadString(f.displayName) != 0 || stream.ReadString(f.emailAddress) != 0 ||
        stream.ReadString(f.pop3Server) != 0 || stream.ReadString(f.smtpServer) != 0 ||
        stream.ReadString(f.pop3User) != 0 || stream.ReadInt32(&v[0]) != 0 || stream.ReadInt32(&v[1]) != 0 ||
        stream.ReadInt32(&v[2]) != 0 || stream.ReadInt32(&v[3]) != 0 || stream.ReadString(f.smtpUser) != 0 ||
        stream.ReadInt32(&v[4]) != 0 || stream.ReadInt32(&v[5]) != 0 || stream.ReadString(f.organization) != 0 ||
        stream.ReadInt32(&v[6]) != 0 || stream.ReadInt32(&v[7]) != 0 || stream.ReadString(f.replyEmail) != 0 ||
        stream.ReadInt32(&v[8]) != 0 || stream.ReadInt32(&v[9]) != 0)
        return -1;
    f.pop3UseSpa = v[0] != 0;
    f.pop3UseSsl = v[1] != 0;
    f.smtpUseAuth = v[2] != 0;
    f.smtpAuthMethod = v[3];
    f.smtpUseSpa = v[4];
    f.smtpUseSsl = v[5] != 0;
    f.pop3Port = static_cast<WORD>(v[6]);
    f.smtpPort = static_cast<WORD>(v[7]);
    f.timeout = v[8];
    f.leaveOnServer = v[9];
    // A short record ends here. The account name then stays the one given to the constructor, and
    // the tail fields keep their values, 0 in a new object.
    if (stream.GetVersion() < 2)
        return 0;
    // Item 19 is the account name and these eleven are items 20-30. The order must equal that of
    // the tail in Write; it differs from the order of the struct.
    std::int32_t* const tail[] = {&f.connectionFlags, &f.connectionType, &f.expireDays, &f.imapDirty,
                                  &f.pop3PromptPassword, &f.pop3SkipAccount, &f.removeWhenDeleted,
                                  &f.removeWhenExpired, &f.smtpPromptPassword, &f.smtpSplitMessages,
                                  &f.smtpTimeout};
    // Replaces the name from the list entry, which may be decorated, with the bare account name.
    if (stream.ReadString(f.accountName) != 0)
        return -1;
    for (std::int32_t* value : tail)
        if (stream.ReadInt32(value) != 0)
            return -1;
    // The SMTP timeout falls back on the common one: 0 with a timeout of 60 becomes 60, while a
    // nonzero SMTP timeout is kept.
    if (f.smtpTimeout == 0 && f.timeout != 0)
        f.smtpTimeout = f.timeout;
    return 0;
}

// An item added or moved here must be added or moved in Read as well, or each item after it is
// read from the wrong place.
int MAccountPOP3::Write(MMPrivateStream& stream) const
{
    const Pop3AccountFields& f = m_fields;
    if (stream.WriteString(f.displayName) != 0 || stream.WriteString(f.emailAddress) != 0 ||
        stream.WriteString(f.pop3Server) != 0 || stream.WriteString(f.smtpServer) != 0 ||
        stream.WriteString(f.pop3User) != 0 || stream.WriteInt32(f.pop3UseSpa ? 1 : 0) != 0 ||
        stream.WriteInt32(f.pop3UseSsl ? 1 : 0) != 0 || stream.WriteInt32(f.smtpUseAuth ? 1 : 0) != 0 ||
        stream.WriteInt32(f.smtpAuthMethod) != 0 || stream.WriteString(f.smtpUser) != 0 ||
        stream.WriteInt32(f.smtpUseSpa) != 0 || stream.WriteInt32(f.smtpUseSsl ? 1 : 0) != 0 ||
        stream.WriteString(f.organization) != 0 || stream.WriteInt32(f.pop3Port) != 0 ||
        stream.WriteInt32(f.smtpPort) != 0 || stream.WriteString(f.replyEmail) != 0 ||
        stream.WriteInt32(f.timeout) != 0 || stream.WriteInt32(f.leaveOnServer) != 0)
        return -1;
    // The version must be set on the stream before this call; WriteDeviceProfilesFile sets it
    // ahead of the signature.
    if (stream.GetVersion() < 2)
        return 0;
    const std::int32_t tail[] = {f.connectionFlags, f.connectionType, f.expireDays, f.imapDirty,
                                 f.pop3PromptPassword, f.pop3SkipAccount, f.removeWhenDeleted,
                                 f.removeWhenExpired, f.smtpPromptPassword, f.smtpSplitMessages, f.smtpTimeout};
    if (stream.WriteString(f.accountName) != 0)
        return -1;
    for (std::int32_t value : tail)
        if (stream.WriteInt32(value) != 0)
            return -1;
    return 0;
}
