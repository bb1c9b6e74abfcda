/*
 * Loads the address book library named in the registry, opens an address book through it and
 * copies the contacts of the personal container to an export file or creates contacts from one.
 * The calls build on each other: Open fills the two root interfaces, OpenPersonalContainer needs
 * both, and Export and Import return false without a container. Import takes a record through
 * CreateEntry, ReadNewEntryId and SetEntryProperty, which share the remembered entry id. Release
 * drops what belongs to the container, Close also the root interfaces, and the library goes last.
 */
#include "mailbackup/addressbook/WabAddressBook.h"

#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "mailbackup/addressbook/WabExportFile.h"
#include "storage/ReplacementFile.h"
#include "platform/win32/RegKey.h"

#include <cstring>
#include <string>

namespace {

// The low 16 bits of a tag are its type, on which AppendProperty and Decode switch: 0x001F is
// Unicode text, 0x101F a list of such texts.
constexpr ULONG kTagDisplayName = 0x3001001F;
constexpr ULONG kTagContactEmails = 0x3A56101F;
constexpr ULONG kTagEntryId = 0x0FFF0102;
constexpr ULONG kTagObjectType = 0x0FFE0003;

// The export's columns, in file order; the last is read, never written.
constexpr ULONG kExportColumns[] = {
    0x3001001F, 0x3A11001F, 0x3A06001F, 0x3A44001F, 0x3A4F001F, 0x3A4D0002, 0x3A16001F, 0x3A08001F,
    0x3A09001F, 0x3A17001F, 0x3A18001F, 0x3A19001F, 0x3A1C001F, 0x3A21001F, 0x3A24001F, 0x3A25001F,
    0x3A26001F, 0x3A27001F, 0x3A28001F, 0x3A29001F, 0x3A2A001F, 0x3A51001F, 0x3A59001F, 0x3A5A001F,
    0x3A5B001F, 0x3A5C001F, 0x3A5D001F, 0x3A50001F, 0x3002001F, 0x3003001F, 0x3A56101F, 0x3004001F,
    0x30080040, 0x30070040, 0x300B0102, 0x0FFE0003, 0x0FFF0102,
};
constexpr ULONG kExportColumnCount = sizeof(kExportColumns) / sizeof(kExportColumns[0]);
// Export writes one column fewer than it reads, so a full row gives 36 entries, a number that has
// to fit the record's single count byte.
static_assert(kExportColumnCount == 37);

// Clears the pointer after releasing it, so that a repeated Release or Close finds null and does
// nothing.
template <class T>
void ReleaseInterface(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// The export file read front to back; nothing is read past its end, so
// sizes taken from the file are checked against BytesLeft first.
class ExportFileReader {
public:
    // A handle whose size query failed stays in m_file for the destructor to close; m_left is then
    // still 0, so a later Read of any byte fails.
    bool Open(const wchar_t* path)
    {
        m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        LARGE_INTEGER size{};
        if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size))
            return false;
        m_left = static_cast<std::uint64_t>(size.QuadPart);
        return true;
    }
    ~ExportFileReader()
    {
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
    }

    std::uint64_t BytesLeft() const { return m_left; }

    // All size bytes or false.
    bool Read(void* out, std::uint32_t size)
    {
        if (size > m_left)
            return false;
        auto* bytes = static_cast<std::uint8_t*>(out);
        while (size) {
            // ReadFile may deliver fewer bytes than asked, so the loop runs until size is used up.
            // Success with zero bytes means the end of the file and has to stop it, or it would
            // never finish.
            DWORD done = 0;
            if (!ReadFile(m_file, bytes, size, &done, nullptr) || done == 0)
                return false;
            bytes += done;
            size -= done;
            m_left -= done;
        }
        return true;
    }
    bool ReadU32(std::uint32_t& value)
    {
        std::uint8_t bytes[4];
        if (!Read(bytes, sizeof(bytes)))
            return false;
        // The bytes 1F 00 01 30 give 0x3001001F. The top byte is made unsigned before the shift
        // because 0x80 or more shifted by 24 does not fit an int.
        value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        return true;
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::uint64_t m_left = 0;
};

// The address book takes its file name in the ANSI code page; a name that
// does not fit it goes by its short form.
bool AnsiFileName(const wchar_t* path, std::string& out)
{
    // The first conversion only measures and reports loss. WC_NO_BEST_FIT_CHARS makes a character
    // without an exact match count as lost; a look-alike put in its place would name a different
    // file.
    auto convert = [&out](const wchar_t* text) {
        BOOL lossy = FALSE;
        const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &lossy);
        if (size <= 0 || lossy)
            return false;
        out.assign(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out.data(), size, nullptr, nullptr);
        // The length of -1 makes size include the terminator: ten single-byte characters give 11,
        // and the string keeps 10.
        out.resize(static_cast<size_t>(size - 1));
        return true;
    };
    if (convert(path))
        return true;
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(path, shortPath, MAX_PATH);
    // The result is 0 on failure and the size needed, above MAX_PATH, when the buffer is too
    // small; in both cases shortPath holds no usable name.
    return length > 0 && length < MAX_PATH && convert(shortPath);
}

} // namespace

// When the registry value, the library or its WABOpen is missing, m_wabOpen stays null. Open then
// returns false, and IsLibraryLoaded tells the caller why.
WabAddressBook::WabAddressBook()
{
    win32::RegKey key;
    std::wstring path;
    if (!key.Open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\WAB\\DLLPath") || !key.QueryString(nullptr, path) ||
        path.empty())
        return;
    key.Close();
    m_library = LoadLibraryW(path.c_str());
    if (m_library)
        m_wabOpen = reinterpret_cast<LPWABOPEN>(reinterpret_cast<void*>(GetProcAddress(m_library, "WABOpen")));
}

WabAddressBook::~WabAddressBook()
{
    // The code behind the interfaces lives in the library, so they have to be released before it
    // is unloaded.
    Close();
    if (m_library)
        FreeLibrary(m_library);
}

bool WabAddressBook::Open(const wchar_t* fileName)
{
    Close();
    if (!m_wabOpen)
        return false;
    std::string ansiName;
    if (fileName && !AnsiFileName(fileName, ansiName))
        return false;
    WAB_PARAM param{};
    param.cbSize = sizeof(WAB_PARAM);
    param.hwnd = nullptr;
    param.szFileName = fileName ? ansiName.data() : nullptr;
    param.ulFlags = fileName ? 0 : WAB_ENABLE_PROFILES;
    m_openResult = m_wabOpen(&m_addrBook, &m_wabObject, &param, 0);
    // Success codes other than S_OK count as failure too. Whichever pointer was filled is
    // released, so after Open both interfaces are set or both are null.
    if (m_openResult == S_OK && m_addrBook && m_wabObject)
        return true;
    ReleaseInterface(m_addrBook);
    ReleaseInterface(m_wabObject);
    return false;
}

bool WabAddressBook::OpenPersonalContainer()
{
    if (!m_wabObject || !m_addrBook)
        return false;
    // Frees the container, table and ids of an earlier call, which the calls below would otherwise
    // overwrite and leak.
    Release();
    ULONG objectType = 0;
    IUnknown* container = nullptr;
    // GetPAB allocates the entry id, which Release hands back through FreeBuffer. The object type
    // is checked because OpenEntry returns a plain IUnknown; only MAPI_ABCONT makes the cast to
    // IABContainer valid.
    if (FAILED(m_addrBook->GetPAB(&m_pabIdSize, &m_pabId)) || !m_pabId ||
        FAILED(m_addrBook->OpenEntry(m_pabIdSize, m_pabId, nullptr, MAPI_BEST_ACCESS, &objectType, &container)) ||
        !container || objectType != MAPI_ABCONT) {
        ReleaseInterface(container);
        Release();
        return false;
    }
    m_container = static_cast<IABContainer*>(container);
    return true;
}

bool WabAddressBook::Export(const wchar_t* path)
{
    if (!m_container)
        return false;
    // A table left by an earlier Export would leak when GetContentsTable stores the new one.
    ReleaseInterface(m_table);
    // SPropTagArray ends in an array of variable length, so the block is sized for all the tags
    // and aligned for the struct placed in it.
    alignas(SPropTagArray) std::uint8_t columnBlock[CbNewSPropTagArray(kExportColumnCount)];
    auto* columns = reinterpret_cast<LPSPropTagArray>(columnBlock);
    columns->cValues = kExportColumnCount;
    std::memcpy(columns->aulPropTag, kExportColumns, sizeof(kExportColumns));
    if (FAILED(m_container->GetContentsTable(0, &m_table)) || !m_table ||
        FAILED(m_table->SetColumns(columns, 0)) || FAILED(m_table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr)))
        return false;

    // Written beside the file and renamed over it once complete: a failed
    // export leaves an earlier file as it was.
    ReplacementFile output(path);
    if (!output.Create())
        return false;
    const HANDLE file = output.File().Get();
    auto write = [file](const std::vector<std::uint8_t>& bytes) {
        DWORD done = 0;
        return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
               done == bytes.size();
    };
    bool ok = write({std::begin(WabExportFile::kMagic), std::end(WabExportFile::kMagic)});
    std::vector<std::uint8_t> record;
    while (ok) {
        LPSRowSet rows = nullptr;
        if (FAILED(m_table->QueryRows(1, 0, &rows))) {
            ok = false;
            break;
        }
        // No row set or an empty one is the normal end and leaves ok true. A failed query clears
        // ok, so neither the end marker nor the commit follows.
        if (!rows || rows->cRows == 0) {
            if (rows)
                m_wabObject->FreeBuffer(rows);
            break;
        }
        const SRow& row = rows->aRow[0];
        // The count byte holds cValues - 1: 37 columns give 36, and the upper limit of 256 gives
        // 255, the most a byte can hold. The loop below stops one short for the same reason,
        // leaving out the entry id.
        if (row.cValues == 0 || row.cValues > 256 || !row.lpProps) {
            ok = false;
        } else {
            record.assign({WabExportFile::kRecordMarker, static_cast<std::uint8_t>(row.cValues - 1)});
            for (ULONG i = 0; i + 1 < row.cValues; ++i)
                WabExportFile::AppendProperty(record, row.lpProps[i]);
            ok = write(record);
        }
        // Each row's property array is an allocation of its own, so it is freed before the row set
        // that points to it, also when the record was refused or not written.
        for (ULONG i = 0; i < rows->cRows; ++i)
            m_wabObject->FreeBuffer(rows->aRow[i].lpProps);
        m_wabObject->FreeBuffer(rows);
    }
    // The order matters: the file replaces the earlier one only after the end marker is written.
    ok = ok && write({WabExportFile::kEndMarker}) && output.Commit();
    if (ok)
        DeviceSecurity::Instance().ApplyNullDacl(path);
    return ok;
}

bool WabAddressBook::Import(const wchar_t* path)
{
    if (!m_container)
        return false;
    ExportFileReader reader;
    std::uint8_t magic[4];
    if (!reader.Open(path) || !reader.Read(magic, sizeof(magic)) ||
        std::memcmp(magic, WabExportFile::kMagic, sizeof(magic)) != 0)
        return false;

    bool ok = true;
    std::vector<std::uint8_t> buffer;
    IMAPIProp* entry = nullptr;
    for (;;) {
        std::uint8_t marker = 0, count = 0;
        // The end byte is read as a marker, but no count follows it, so the second read fails and
        // the loop ends with ok still true.
        if (!reader.Read(&marker, 1) || !reader.Read(&count, 1))
            break;
        // Properties of a record whose entry could not be created are read
        // over, never set on an earlier contact.
        bool created = false;
        if (SUCCEEDED(m_container->CreateEntry(0, nullptr, 0, &entry)) && entry) {
            // A placeholder name lets the entry be saved before its own
            // display name arrives.
            SPropValue name{};
            name.ulPropTag = kTagDisplayName;
            name.Value.lpszW = const_cast<LPWSTR>(L"ZZZ ");
            entry->SetProps(1, &name, nullptr);
            entry->SaveChanges(0);
            // The id is taken after the save and kept, because SetEntryProperty opens the contact
            // anew by it for each property.
            if (!ReadNewEntryId(entry))
                break;
            created = true;
        }
        ReleaseInterface(entry);
        for (std::uint8_t i = 0; i < count && ok; ++i) {
            std::uint32_t tag = 0, size = 0;
            if (!reader.ReadU32(tag) || !reader.ReadU32(size) || size > reader.BytesLeft()) {
                ok = false;
                break;
            }
            // AppendProperty writes size 0 for empty texts and for types it does not carry; there
            // is nothing to set for these.
            if (size == 0)
                continue;
            if (buffer.size() < size)
                buffer.resize(size);
            // Owns the memory that Value() points into, so it has to live until SetEntryProperty
            // has returned.
            WabExportFile::DecodedValue value;
            bool skipped = false;
            if (!reader.Read(buffer.data(), size) || !value.Decode(tag, buffer.data(), size, skipped)) {
                ok = false;
                break;
            }
            if (created && !skipped)
                SetEntryProperty(value.Value());
        }
        if (!ok)
            break;
    }
    // Does something only after the break that follows ReadNewEntryId; on the other ways out entry
    // is already null.
    ReleaseInterface(entry);
    std::vector<std::uint8_t>().swap(buffer);
    return ok;
}

bool WabAddressBook::ReadNewEntryId(IMAPIProp* entry)
{
    if (!entry || !m_wabObject)
        return false;
    SizedSPropTagArray(2, tags) = {2, {kTagEntryId, kTagObjectType}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    bool ok = false;
    // GetProps can succeed and still return an error-typed tag in place of a property it lacks, so
    // both tags are compared before their values are read.
    if (SUCCEEDED(entry->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values)) && values &&
        count == 2 && values[0].ulPropTag == kTagEntryId && values[1].ulPropTag == kTagObjectType &&
        values[1].Value.l == MAPI_MAILUSER && values[0].Value.bin.cb && values[0].Value.bin.lpb) {
        const ULONG size = values[0].Value.bin.cb;
        if (m_newEntryId.size() < size)
            m_newEntryId.resize(size);
        // The id is copied since FreeBuffer below releases the memory it lies in. The vector may
        // be longer than the id, so m_newEntryIdSize is what counts.
        std::memcpy(m_newEntryId.data(), values[0].Value.bin.lpb, size);
        m_newEntryIdSize = size;
        ok = true;
    }
    if (values)
        m_wabObject->FreeBuffer(values);
    return ok;
}

bool WabAddressBook::SetEntryProperty(const SPropValue& value)
{
    if (!m_addrBook || m_newEntryIdSize == 0)
        return false;
    ULONG objectType = 0;
    IUnknown* opened = nullptr;
    if (FAILED(m_addrBook->OpenEntry(m_newEntryIdSize, reinterpret_cast<LPENTRYID>(m_newEntryId.data()), nullptr,
                                     MAPI_MODIFY, &objectType, &opened)) ||
        !opened) {
        ReleaseInterface(opened);
        return false;
    }
    auto* entry = static_cast<IMAPIProp*>(opened);
    SizedSPropTagArray(1, tags) = {1, {value.ulPropTag}};
    entry->DeleteProps(reinterpret_cast<LPSPropTagArray>(&tags), nullptr);
    // An empty address list arrives here as a count of 0. Deleting the property is then the whole
    // change, and it is saved without SetProps.
    if (value.ulPropTag == kTagContactEmails && value.Value.MVszW.cValues == 0) {
        entry->SaveChanges(FORCE_SAVE);
    } else if (SUCCEEDED(entry->SetProps(1, const_cast<LPSPropValue>(&value), nullptr))) {
        entry->SaveChanges(0);
    }
    entry->Release();
    return true;
}

void WabAddressBook::Release()
{
    std::vector<std::uint8_t>().swap(m_newEntryId);
    m_newEntryIdSize = 0;
    // The id is freed through m_wabObject, so this has to run while that interface is still held;
    // Close therefore calls Release first.
    if (m_pabId && m_wabObject)
        m_wabObject->FreeBuffer(m_pabId);
    m_pabId = nullptr;
    m_pabIdSize = 0;
    ReleaseInterface(m_table);
    ReleaseInterface(m_container);
}

void WabAddressBook::Close()
{
    Release();
    ReleaseInterface(m_addrBook);
    ReleaseInterface(m_wabObject);
}
