// zolkstate-tool: reads and writes the Outlook state files for the check
// scripts, which compare them with files built from the format tables.
//   mappings <in> <out> <dump>         privpmstg.ppi: read, dump, write again
//   mappings-rewrite <in> <out> <rounds>   writes the pairings of in to out again and
//                                      again, every second time without the last one
//   profiles <in> <out> <dump>         privpstg.ppi with name, store and account records
//   accounts <in> <version> <out> <dump>   account records at a stream version
//   account-reg-write <HKCU key> <Outlook version> <write zeros 0|1> <records, version 2>
//   account-reg-read <HKCU key> <Outlook version> <dump>
//   settings-save <folder> <max message> <max attachment> <after> <date high> <date low> <conflict>
//   settings-load <folder>             prints the six values and the result
//   crc <file>                         records of a 32-bit length and bytes; one checksum a line
//   identity <in> <out>                identity records described one a line (UTF-8, tabs)
//   storage enc|dec <path> <password> <temporary folder> <extension or ->
//   storage-checked enc|dec <path> <password> <temporary folder> <extension or -> <settings row 6 text>
// Files on E: get the device's security, as they will once the start-up
// knows the device's drive letters. Dumps and texts are UTF-8. Exit 0 on success, 1 on failure, 2 for bad
// arguments.
#include "core/security/DeviceSecurity.h"
#include "core/files/HtmlEscape.h"
#include "outlook/state/DeviceProfilesFile.h"
#include "outlook/state/MAccountList.h"
#include "outlook/state/MAccountPOP3.h"
#include "outlook/state/MCrc32.h"
#include "outlook/state/MDeviceStorage.h"
#include "outlook/state/ManagerSettings.h"
#include "outlook/state/MappingsFile.h"
#include "outlook/state/MessageIdentity.h"
#include "outlook/state/StateFile.h"
#include "outlook/state/tools/ToolFiles.h"
#include "security/encryption/EncryptionPasswordSettings.h"
#include "storage/filesystem/DataPasswordCheck.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

// Converts in two calls: the first has no buffer and returns the number of UTF-16 units, the
// second fills a string of that size. The length is passed along, so no terminator is counted.
// Empty text makes the first call return 0 and gives an empty string.
std::wstring Wide(const std::string& text)
{
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), chars);
    return out;
}

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" split at the comma gives "a", "" and
// "b". Empty text gives one empty part, so the result is never empty and IdentityText can read its
// first field unchecked.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return parts;
        start = end + 1;
    }
}

// Two lowercase digits a byte, so the bytes 1 and 0xAB give 01ab. A null or empty identifier gives
// a dash, which keeps its column from being blank.
std::wstring Hex(const MEntryID* id)
{
    if (!id || id->GetSize() == 0)
        return L"-";
    std::wstring text;
    wchar_t digits[4];
    for (std::int32_t i = 0; i < id->GetSize(); ++i) {
        std::swprintf(digits, 4, L"%02x", id->GetData()[i]);
        text += digits;
    }
    return text;
}

// The wide parameter keeps unsigned 32-bit values positive: 0xFFFFFFFF prints as 4294967295, not
// -1.
std::wstring Number(long long value)
{
    return std::to_wstring(value);
}

// --- privpmstg.ppi

void DumpItem(std::wstring& out, const SyncItemId& item)
{
    // Begins with a tab because it continues a line the caller has started; the caller also ends
    // the line.
    out += L"\t" + Hex(item.id.get()) + L"\t" + Number(item.modificationTimeLow) + L"\t" +
           Number(item.modificationTimeHigh) + L"\t" + Number(item.readFlag);
}

// Writes the folder's line, then its item pairs, then each child with everything below it. Since a
// parent comes before its children and the depth grows by one a level, depth and position are
// enough to rebuild the tree from the flat lines.
void DumpFolder(std::wstring& out, const MFolderMapping& mapping, int depth)
{
    std::wstring computerPath, devicePath;
    // The mapping keeps ownership of both identifiers; they are only read here and not freed.
    MEntryID *computerId = nullptr, *deviceId = nullptr;
    mapping.GetComputerFolder(computerPath, &computerId);
    mapping.GetDeviceFolder(devicePath, &deviceId);
    out += L"folder\t" + Number(depth) + L"\t" + computerPath + L"\t" + Hex(computerId) + L"\t" + devicePath + L"\t" +
           Hex(deviceId) + L"\t" + Number(mapping.GetSyncRule()) + L"\t" + Number(mapping.HasChildMappings()) + L"\t" +
           Number(static_cast<long long>(mapping.GetItemPairs().size())) + L"\n";
    for (const auto& pair : mapping.GetItemPairs()) {
        out += L"pair";
        DumpItem(out, *pair.computer);
        DumpItem(out, *pair.device);
        out += L"\n";
    }
    for (const auto& [path, child] : mapping.GetChildren())
        DumpFolder(out, *child, depth + 1);
}

int Mappings(wchar_t** argv)
{
    std::unique_ptr<MProfileFolderMappingList> list;
    const int result = ReadMappingsFile(argv[2], list);
    // A failed read ends the command before the output or the dump is written.
    if (result != 0) {
        std::printf("read %d\n", result);
        return 1;
    }
    std::wstring dump;
    for (int i = 0; i < list->GetCount(); ++i) {
        const MProfileFolderMapping& profile = *list->GetAt(i);
        dump += L"profile\t" + profile.GetComputerProfile() + L"\t" + profile.GetDeviceProfile() + L"\t" +
                Number(profile.GetMappingCount()) + L"\n";
        for (int m = 0; m < profile.GetMappingCount(); ++m)
            DumpFolder(dump, *profile.GetMapping(m), 0);
    }
    const int written = WriteMappingsFile(argv[3], *list);
    std::printf("read 0 write %d\n", written);
    // WriteAll stands first so that the dump is written even when the mappings file could not be.
    return WriteAll(argv[4], dump) && written == 0 ? 0 : 1;
}

// Reads the same file into two lists, because removing a profile changes the list it is taken
// from. Even rounds write the full list and odd rounds the shortened one, so 3 rounds end with the
// full list and 4 with the shortened one. Each save after the first therefore replaces a file with
// other contents.
int MappingsRewrite(wchar_t** argv)
{
    std::unique_ptr<MProfileFolderMappingList> all, fewer;
    // An empty list has to be refused here, since the last profile is looked up next at index
    // count - 1.
    if (ReadMappingsFile(argv[2], all) != 0 || ReadMappingsFile(argv[2], fewer) != 0 || fewer->GetCount() == 0)
        return 1;
    fewer->RemoveByDeviceProfile(fewer->GetAt(fewer->GetCount() - 1)->GetDeviceProfile());
    const int rounds = _wtoi(argv[4]);
    for (int i = 0; i < rounds; ++i)
        if (WriteMappingsFile(argv[3], i % 2 ? *fewer : *all) != 0)
            return 1;
    return 0;
}

// --- accounts

std::wstring DumpAccount(MAccountPOP3& account)
{
    // The order of the two tables below is the order of the dump's lines. A field added to the
    // account shows up in the dump only when it gets a row here.
    const Pop3AccountFields& f = account.Fields();
    std::wstring out = L"name=" + account.GetName() + L"\n";
    const std::pair<const wchar_t*, std::wstring> texts[] = {
        {L"accountName", f.accountName}, {L"displayName", f.displayName}, {L"pop3Server", f.pop3Server},
        {L"smtpServer", f.smtpServer}, {L"pop3User", f.pop3User}, {L"smtpUser", f.smtpUser},
        {L"emailAddress", f.emailAddress}, {L"replyEmail", f.replyEmail}, {L"organization", f.organization}};
    for (const auto& [name, value] : texts)
        out += std::wstring(name) + L"=" + value + L"\n";
    // One wide number type lets a single loop print fields of different widths.
    const std::pair<const wchar_t*, long long> numbers[] = {
        {L"smtpAuthMethod", f.smtpAuthMethod}, {L"timeout", f.timeout}, {L"leaveOnServer", f.leaveOnServer},
        {L"connectionFlags", f.connectionFlags}, {L"connectionType", f.connectionType},
        {L"expireDays", f.expireDays}, {L"imapDirty", f.imapDirty}, {L"pop3PromptPassword", f.pop3PromptPassword},
        {L"smtpPromptPassword", f.smtpPromptPassword}, {L"pop3SkipAccount", f.pop3SkipAccount},
        {L"smtpTimeout", f.smtpTimeout}, {L"removeWhenDeleted", f.removeWhenDeleted},
        {L"removeWhenExpired", f.removeWhenExpired}, {L"smtpSplitMessages", f.smtpSplitMessages},
        {L"smtpUseSpa", f.smtpUseSpa}, {L"smtpUseAuth", f.smtpUseAuth}, {L"pop3UseSpa", f.pop3UseSpa},
        {L"pop3UseSsl", f.pop3UseSsl}, {L"smtpUseSsl", f.smtpUseSsl}, {L"pop3Port", f.pop3Port},
        {L"smtpPort", f.smtpPort}};
    for (const auto& [name, value] : numbers)
        out += std::wstring(name) + L"=" + Number(value) + L"\n";
    return out;
}

// The cast to MAccountPOP3 isn't checked at run time, so each entry of the list has to be of that
// type.
std::wstring DumpAccounts(MAccountList& list)
{
    std::wstring out;
    for (int i = 0; i < list.GetCount(); ++i)
        out += L"account\n" + DumpAccount(*static_cast<MAccountPOP3*>(list.GetAt(i)));
    return out;
}

// Reads the whole file as one account list. The stream version comes from the caller and is set
// before the first record is read.
int ReadAccountsFile(const wchar_t* path, int version, MAccountList& list)
{
    win32::File file;
    if (!OpenStateFile(path, file))
        return -1;
    MMPrivateStream stream(file.Get(), version);
    const int result = list.Read(stream, 10);
    // Bytes left over turn a good read into a failure. This catches trailing data, and also a
    // wrong version that happens to read without an error but ends too early.
    return result == 0 && stream.BytesLeft() != 0 ? -1 : result;
}

int Accounts(wchar_t** argv)
{
    const int version = _wtoi(argv[3]);
    MAccountList list;
    const int result = ReadAccountsFile(argv[2], version, list);
    if (result != 0) {
        std::printf("read %d\n", result);
        return 1;
    }
    const int written = WriteStateFile(argv[4], [&](MMPrivateStream& stream) {
        // The version has to be set before the first record, so that the accounts are written at
        // the version they were read with.
        stream.SetVersion(version);
        return list.Write(stream);
    });
    std::printf("read 0 write %d\n", written);
    return WriteAll(argv[5], DumpAccounts(list)) && written == 0 ? 0 : 1;
}

// Takes a file with exactly one account, copies its fields into a new account built for the given
// Outlook version, and writes that one under the key. The copy is needed because the Outlook
// version is given when the account is constructed, and the list has already constructed its own.
int AccountRegistryWrite(wchar_t** argv)
{
    MAccountList list;
    if (ReadAccountsFile(argv[5], 2, list) != 0 || list.GetCount() != 1)
        return 1;
    auto* account = static_cast<MAccountPOP3*>(list.GetAt(0));
    MAccountPOP3 target(account->Fields().accountName.c_str(), _wtoi(argv[3]));
    target.Fields() = account->Fields();
    HKEY key = nullptr;
    // Opens the key if it is there and creates it if not, unlike AccountRegistryRead, which fails
    // on a missing key.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 1;
    const int result = target.WriteToRegistry(key, _wtoi(argv[4]) != 0);
    ::RegCloseKey(key);
    std::printf("write %d\n", result);
    return result == 0 ? 0 : 1;
}

int AccountRegistryRead(wchar_t** argv)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, argv[2], 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 1;
    MAccountPOP3 account(L"", _wtoi(argv[3]));
    // The result is kept so that the key can be closed before success or failure is decided.
    const int result = account.ReadFromRegistry(key);
    ::RegCloseKey(key);
    return result == 0 && WriteAll(argv[4], DumpAccount(account)) ? 0 : 1;
}

// --- privpstg.ppi, with the device profile and store records as laid out
// for the file (the profiles themselves need MAPI)

struct StoreRecord {
    std::wstring displayName, fileName, serviceName;
    MEntryID entryId;
};

// One profile with its parts in file order. ProfileRecords holds it by pointer, so a growing
// vector doesn't move the account list inside.
struct ProfileRecord {
    std::wstring name;
    std::vector<std::unique_ptr<StoreRecord>> stores;
    MAccountList accounts;
};

// Gives the device profile file code access to the profiles: ReadRecord appends one and
// WriteRecord writes the one at an index. The two must keep the same order, because the record
// carries no field tags: the name, the number of stores, three strings and an identifier for each
// store, then the accounts.
class ProfileRecords : public IDeviceProfileRecords {
public:
    std::vector<std::unique_ptr<ProfileRecord>> profiles;

    int GetRecordCount() override { return static_cast<int>(profiles.size()); }
    void ClearRecords() override { profiles.clear(); }
    int WriteRecord(MMPrivateStream& stream, int index) override
    {
        // The index isn't checked and has to lie between 0 and GetRecordCount() - 1.
        ProfileRecord& profile = *profiles[static_cast<std::size_t>(index)];
        if (stream.WriteString(profile.name) != 0 || stream.WriteInt32(static_cast<int>(profile.stores.size())) != 0)
            return -1;
        for (const auto& store : profile.stores)
            if (stream.WriteString(store->displayName) != 0 || stream.WriteString(store->fileName) != 0 ||
                stream.WriteString(store->serviceName) != 0 || store->entryId.Write(stream) != 0)
                return -1;
        return profile.accounts.Write(stream);
    }
    int ReadRecord(MMPrivateStream& stream) override
    {
        auto profile = std::make_unique<ProfileRecord>();
        std::int32_t stores = 0;
        // The smallest store record takes 22 bytes: three empty strings of 6 bytes each and the
        // 4-byte count of an empty identifier. With 50 bytes left, 2 stores pass (44 bytes) and 3
        // are refused (66), before the loop creates any.
        if (stream.ReadString(profile->name) != 0 || stream.ReadCount(&stores, 22) != 0)
            return -1;
        for (std::int32_t i = 0; i < stores; ++i) {
            auto store = std::make_unique<StoreRecord>();
            if (stream.ReadString(store->displayName) != 0 || stream.ReadString(store->fileName) != 0 ||
                stream.ReadString(store->serviceName) != 0 || store->entryId.Read(stream) != 0)
                return -1;
            profile->stores.push_back(std::move(store));
        }
        const int result = profile->accounts.Read(stream, 10);
        // The profile joins the list only once its accounts are read too. After a failure it is
        // freed on return, so no half-read profile stays.
        if (result == 0)
            profiles.push_back(std::move(profile));
        return result;
    }
};

// Goes on after a failed read, unlike Mappings: it dumps and writes the records that are there and
// prints both results. The exit code is 0 only if the read, the write and the dump all succeeded.
int Profiles(wchar_t** argv)
{
    ProfileRecords records;
    const int result = ReadDeviceProfilesFile(argv[2], records);
    std::wstring dump;
    for (const auto& profile : records.profiles) {
        dump += L"profile\t" + profile->name + L"\n";
        for (const auto& store : profile->stores)
            dump += L"store\t" + store->displayName + L"\t" + store->fileName + L"\t" + store->serviceName + L"\t" +
                    Hex(&store->entryId) + L"\n";
        dump += DumpAccounts(profile->accounts);
    }
    const int written = WriteDeviceProfilesFile(argv[3], records);
    std::printf("read %d write %d\n", result, written);
    return WriteAll(argv[4], dump) && result == 0 && written == 0 ? 0 : 1;
}

// --- mgrsstg.ppi

int SettingsSave(wchar_t** argv)
{
    ManagerSettings settings;
    // Base 0 accepts decimal numbers as well as hexadecimal ones with 0x.
    settings.SetMaxMessageSize(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 0)));
    settings.SetMaxAttachmentSize(static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 0)));
    // SetDateFilter takes the low half first, while the command line gives the high half first, so
    // argv[7] comes before argv[6].
    settings.SetDateFilter(static_cast<DWORD>(std::wcstoul(argv[7], nullptr, 0)),
                           static_cast<DWORD>(std::wcstoul(argv[6], nullptr, 0)),
                           static_cast<BYTE>(_wtoi(argv[5])));
    settings.SetConflictMode(_wtoi(argv[8]));
    // Without a storage the file is written plain.
    const int result = settings.SaveManagerState(argv[2], nullptr);
    std::printf("save %d\n", result);
    return result == 0 ? 0 : 1;
}

int SettingsLoad(wchar_t** argv)
{
    ManagerSettings settings;
    settings.SetMaxMessageSize(11);   // marks what a short file leaves as it was
    settings.SetMaxAttachmentSize(22);
    settings.SetDateFilter(33, 44, 1);
    settings.SetConflictMode(55);
    const int result = settings.LoadManagerState(argv[2], nullptr);
    FILETIME date{};
    BYTE after = 0;
    settings.GetDateFilter(&date, &after);
    // Prints in the argument order of settings-save, the high half of the date before the low one.
    // If the load changes nothing, the line begins 11 22 1 44 33 55.
    std::printf("%lu %lu %u %lu %lu %d result %d\n", settings.GetMaxMessageSize(), settings.GetMaxAttachmentSize(),
                after, date.dwHighDateTime, date.dwLowDateTime, settings.GetConflictMode(), result);
    return 0;
}

// --- checksums and identities

int Crc(wchar_t** argv)
{
    std::string data;
    if (!ReadAll(argv[2], data))
        return 1;
    MCrc32 crc;
    std::size_t at = 0;
    // Each round takes one record, and fewer than 4 bytes at the end stop the loop. Checksums
    // printed before a bad record stay in the output.
    while (at + 4 <= data.size()) {
        std::uint32_t length = 0;
        // Copied rather than read through a pointer, because a record can start at an unaligned
        // position.
        std::memcpy(&length, data.data() + at, 4);
        at += 4;
        // Compares with what is left instead of adding length to at, a sum that could wrap where
        // size_t has 32 bits. The subtraction can't go below zero, as the loop condition has made
        // sure of the 4 bytes just passed.
        if (length > data.size() - at)
            return 1;
        std::uint32_t value = 0;
        if (crc.Compute(data.data() + at, length, &value) != 0)
            return 1;
        std::printf("%08x\n", value);
        at += length;
    }
    return 0;
}

// Chooses the builder by the first field and the number of fields. A line that fits none gives a
// question mark and still gets its line in the output, so results stay in step with the non-empty
// input lines.
std::wstring IdentityText(const std::vector<std::wstring>& f)
{
    const std::wstring& kind = f[0];
    if (kind == L"mail" && f.size() >= 6) {
        MailIdentityValues values{f[1], f[2], f[3], f[4], f[5] == L"1", {}};
        // Recipients come in groups of four fields from index 6, and an incomplete last group is
        // left out. With 12 fields, i = 6 passes since 9 < 12, and i = 10 stops since 13 is not.
        for (std::size_t i = 6; i + 3 < f.size(); i += 4)
            values.recipients.push_back({_wtoi(f[i].c_str()), f[i + 1], f[i + 2], f[i + 3]});
        return BuildMailIdentityText(values);
    }
    if (kind == L"contact" && f.size() == 5)
        return BuildContactIdentityText({f[1], f[2], f[3], f[4]});
    if (kind == L"appointment" && f.size() == 3) {
        const unsigned long long value = std::wcstoull(f[2].c_str(), nullptr, 10);
        // Splits the 64-bit time into its halves: 4294967297 gives low 1 and high 1. An empty
        // field is passed on as a null pointer, which keeps "no start" apart from a start of 0.
        FILETIME start{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
        return BuildAppointmentIdentityText(f[1], f[2].empty() ? nullptr : &start);
    }
    if (kind == L"subject" && f.size() == 2)
        return BuildSubjectIdentityText(f[1]);
    return L"?";
}

int Identity(wchar_t** argv)
{
    std::string data;
    if (!ReadAll(argv[2], data))
        return 1;
    MCrc32 crc;
    std::wstring out;
    // Only line feeds end a line; a carriage return would stay in the last field and become part
    // of the text.
    for (const std::wstring& line : Split(Wide(data), L'\n')) {
        // The final line feed leaves an empty part behind, which must not get a checksum.
        if (line.empty())
            continue;
        const std::wstring text = IdentityText(Split(line, L'\t'));
        wchar_t value[16];
        std::swprintf(value, 16, L"%08x", IdentityValueOf(crc, text));
        out += std::wstring(value) + L"\t" + text + L"\n";
    }
    return WriteAll(argv[3], out) ? 0 : 1;
}

// --- encrypted device storage

int Storage(wchar_t** argv)
{
    // A dash on the command line stands for no extension; Init then gets a null pointer along with
    // the false flag.
    const bool useExtension = std::wcscmp(argv[6], L"-") != 0;
    MDeviceStorage storage;
    if (!storage.Init({argv[5], argv[4], false, useExtension, useExtension ? argv[6] : nullptr})) {
        std::printf("init failed\n");
        return 1;
    }
    // Only "enc" is compared, so another word in its place decrypts.
    const bool ok = std::wcscmp(argv[2], L"enc") == 0 ? storage.EncryptFile(argv[3]) : storage.DecryptFile(argv[3]);
    std::printf(ok ? "ok\n" : "failed\n");
    return ok ? 0 : 1;
}

// The same under the program's password check against a row 6 text.
int StorageChecked(wchar_t** argv)
{
    // The check is global, so it is set before Storage starts and replaced by an empty one
    // afterwards. The row text comes after the arguments Storage uses, argv[2] to argv[6], so argv
    // can be passed on unchanged.
    DataPasswordCheck::Set(MakeStoredPasswordCheck(argv[7]));
    const int result = Storage(argv);
    DataPasswordCheck::Set({});
    return result;
}

// One row of the command table. The functions index argv without checking its length, so the count
// has to cover the highest index they use: Storage reads up to argv[6] and needs 5.
struct Command {
    const wchar_t* name;
    int arguments;   // after the command's name
    int (*run)(wchar_t** argv);
};

constexpr Command kCommands[] = {
    {L"mappings", 3, Mappings},        {L"mappings-rewrite", 3, MappingsRewrite},
    {L"profiles", 3, Profiles},
    {L"accounts", 4, Accounts},        {L"account-reg-write", 4, AccountRegistryWrite},
    {L"account-reg-read", 3, AccountRegistryRead},
    {L"settings-save", 7, SettingsSave}, {L"settings-load", 1, SettingsLoad},
    {L"crc", 1, Crc},                  {L"identity", 2, Identity},
    {L"storage", 5, Storage},          {L"storage-checked", 6, StorageChecked},
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Has to come before the commands, which create files as soon as they run.
    DeviceSecurity::Instance().SetDataDriveLetter(L'E');
    for (const Command& command : kCommands)
        if (argc == command.arguments + 2 && std::wcscmp(argv[1], command.name) == 0)
            return command.run(argv);
    std::fwprintf(stderr, L"usage: see the head of OlkStateTool.cpp\n");
    return 2;
}
