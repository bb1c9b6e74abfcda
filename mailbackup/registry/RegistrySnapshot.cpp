/*
 * Copies a registry key with everything below it into an object archive file, and writes such a
 * file back under a key. On export, ReadFrom builds a tree of objects from the live key, and the
 * Store methods send it through the archive writer and the filter to a replacement file that is
 * committed last. On import, LoadFile rebuilds the whole tree through the Load methods before
 * WriteInto touches the registry. Store and Load must stay mirror images, because the fields are
 * written without names and are told apart by their order.
 */
#include "mailbackup/registry/RegistrySnapshot.h"

#include "core/security/DeviceSecurity.h"
#include "platform/win32/File.h"
#include "storage/ReplacementFile.h"

using objarchive::ArchiveFormatError;
using objarchive::ArchiveReader;
using objarchive::ArchiveWriter;

namespace {

// The registry nests keys at most 512 deep.
constexpr int kMaxKeyDepth = 512;
// Without any write right in the mask, an export also works on keys the user may only read.
constexpr REGSAM kReadRights = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// A file sink that shows every block to the filter first.
class FilteredSink : public objarchive::ByteSink {
public:
    // Keeps references only, so the file sink and the filter must outlive this object, as they do
    // inside ExportToFile.
    FilteredSink(objarchive::FileSink& file, const RegistryKey::WriteFilter& filter) : m_file(file), m_filter(filter) {}
    void Write(const void* data, std::size_t size) override
    {
        // The filter runs before the write, so a block it throws on never reaches the file. An
        // empty std::function must be skipped, since calling it throws.
        if (m_filter)
            m_filter(data, size);
        m_file.Write(data, size);
    }

private:
    objarchive::FileSink& m_file;
    const RegistryKey::WriteFilter& m_filter;
};

} // namespace

void RegistryValue::Store(ArchiveWriter& archive) const
{
    // The base class part, the name, goes first, then type, length and bytes; Load reads in the
    // same order.
    RegistryItem::Store(archive);
    archive.WriteDword(m_type);
    archive.WriteDword(GetLength());
    for (std::uint8_t byte : m_data)
        archive.WriteByte(byte);
}

void RegistryValue::Load(ArchiveReader& archive)
{
    RegistryItem::Load(archive);
    m_type = archive.ReadDword();
    const DWORD length = archive.ReadDword();
    // The length comes from the file, so it is checked before the resize: a length refused here
    // costs no allocation. The 1 is the least space an element takes, one byte.
    archive.CheckCount(length, 1);
    m_data.resize(length);
    for (DWORD i = 0; i < length; ++i)
        m_data[i] = archive.ReadByte();
}

void RegistryKey::Store(ArchiveWriter& archive) const
{
    RegistryItem::Store(archive);
    // Each list is preceded by its own count, sub-keys before values; Load relies on both.
    archive.WriteDword(static_cast<DWORD>(m_subKeys.size()));
    for (const auto& key : m_subKeys)
        archive.WriteObject(*key);
    archive.WriteDword(static_cast<DWORD>(m_values.size()));
    for (const auto& value : m_values)
        archive.WriteObject(*value);
}

void RegistryKey::Load(ArchiveReader& archive)
{
    RegistryItem::Load(archive);
    // Every object takes at least a two-byte class reference.
    const DWORD keys = archive.ReadDword();
    archive.CheckCount(keys, 2);
    for (DWORD i = 0; i < keys; ++i) {
        std::unique_ptr<objarchive::Serializable> item = archive.ReadObject();
        // The reader can return any registered class, so the class is checked before the cast;
        // otherwise a value stored here would be used as a key. The std::string makes this a
        // comparison of text, not of pointers.
        if (std::string(item->ClassName()) != "RegistryKey")
            throw ArchiveFormatError("a sub-key position holds something else");
        m_subKeys.emplace_back(static_cast<RegistryKey*>(item.release()));
    }
    const DWORD values = archive.ReadDword();
    archive.CheckCount(values, 2);
    for (DWORD i = 0; i < values; ++i) {
        std::unique_ptr<objarchive::Serializable> item = archive.ReadObject();
        if (std::string(item->ClassName()) != "RegistryValue")
            throw ArchiveFormatError("a value position holds something else");
        m_values.emplace_back(static_cast<RegistryValue*>(item.release()));
    }
}

// Calls itself for each sub-key, starting at depth 0 for the exported key. A key at depth 512
// still has its values read, but its sub-keys are no longer entered, which bounds the recursion.
void RegistryKey::ReadFrom(HKEY key, int depth)
{
    DWORD subKeyCount = 0, valueCount = 0, longestData = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeyCount, nullptr, nullptr, &valueCount, nullptr,
                           &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        subKeyCount = valueCount = 0;
    for (DWORD index = 0; index < subKeyCount && depth < kMaxKeyDepth; ++index) {
        // 255 characters and the terminator: the longest name a key may have.
        wchar_t name[256];
        // Must be set again on each round: the call replaces the buffer size with the length of
        // the name it found, without the terminator.
        DWORD length = 256;
        if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        HKEY child = nullptr;
        if (::RegOpenKeyExW(key, name, 0, kReadRights, &child) != ERROR_SUCCESS)
            continue;
        auto sub = std::make_unique<RegistryKey>();
        sub->SetName(std::wstring(name, length));
        sub->ReadFrom(child, depth + 1);
        ::RegCloseKey(child);
        m_subKeys.push_back(std::move(sub));
    }
    // A value name has at most 16383 characters, which leaves room for the terminator.
    std::vector<wchar_t> name(16384);
    // Sized for the key's largest value and shared by all of them, so that one query per value is
    // normally enough.
    std::vector<std::uint8_t> data(longestData);
    for (DWORD index = 0; index < valueCount; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (::RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        auto value = std::make_unique<RegistryValue>();
        value->SetName(std::wstring(name.data(), length));
        // A value that grew since the size query is read again at its new size.
        for (int attempt = 0; attempt < 8; ++attempt) {
            DWORD type = 0, size = static_cast<DWORD>(data.size());
            const LONG result = ::RegQueryValueExW(key, value->GetName().c_str(), nullptr, &type,
                                                   data.empty() ? nullptr : data.data(), &size);
            // With longestData 10 and a value grown to 24 bytes, the query answers ERROR_MORE_DATA
            // and size 24; the buffer grows and the next attempt reads it. An empty buffer is
            // passed as null, and then the query succeeds but reports only the size, so that case
            // needs another attempt too.
            if (result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && data.empty() && size > 0)) {
                data.resize(size);
                continue;
            }
            if (result == ERROR_SUCCESS) {
                value->SetType(type);
                // Only the first size bytes belong to this value; the shared buffer may be longer
                // and still hold bytes of an earlier one.
                value->SetData(std::vector<std::uint8_t>(data.begin(), data.begin() + size));
            }
            break;
        }
        m_values.push_back(std::move(value));
    }
}

// Merges into the key: sub-keys that exist are opened, values of the same name are overwritten,
// and whatever the snapshot does not name stays. A failure is remembered, but the remaining items
// are still written.
bool RegistryKey::WriteInto(HKEY key) const
{
    bool ok = true;
    for (const auto& sub : m_subKeys) {
        HKEY child = nullptr;
        if (::RegCreateKeyExW(key, sub->GetName().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &child, nullptr) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        // The recursive call stands first, so an earlier failure cannot short-circuit it and leave
        // this branch unwritten.
        ok = sub->WriteInto(child) && ok;
        ::RegCloseKey(child);
    }
    for (const auto& value : m_values) {
        const auto& data = value->GetData();
        if (::RegSetValueExW(key, value->GetName().c_str(), 0, value->GetType(), data.empty() ? nullptr : data.data(),
                             value->GetLength()) != ERROR_SUCCESS)
            ok = false;
    }
    return ok;
}

bool RegistryKey::ExportToFile(HKEY root, const std::wstring& subKey, const std::wstring& file,
                               const WriteFilter& filter)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, kReadRights, &key) != ERROR_SUCCESS)
        return false;
    RegistryKey tree;
    // The tree is named after the last path component: "Software\Test" gives "Test", and a path
    // without a backslash is used whole.
    const std::size_t slash = subKey.find_last_of(L'\\');
    tree.SetName(slash == std::wstring::npos ? subKey : subKey.substr(slash + 1));
    tree.ReadFrom(key, 0);
    ::RegCloseKey(key);

    ReplacementFile output(file);
    if (!output.Create())
        return false;
    try {
        objarchive::FileSink sink(output.File().Get());
        FilteredSink filtered(sink, filter);
        ArchiveWriter writer(filtered);
        writer.WriteObject(tree);
        // Flushing inside the try block lets a late write error end the export before Commit puts
        // the new file in place.
        sink.Flush();
    } catch (const objarchive::ArchiveIoError& error) {
        ::SetLastError(error.osError);
        return false;
    }
    if (!output.Commit())
        return false;
    DeviceSecurity::Instance().ApplyNullDacl(file.c_str());
    return true;
}

// Fills tree only when the result is Whole; on any other result the caller's tree is unchanged.
RegistryKey::FileState RegistryKey::LoadFile(const std::wstring& file, RegistryKey& tree)
{
    win32::File input;
    // Sharing for reading alone keeps others from opening the file for writing while it is being
    // read.
    if (!input.Create(file, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN)) {
        // A missing snapshot is nothing to import; one that is there but
        // cannot be opened is a failure, not an empty tree.
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileState::Missing
                                                                              : FileState::Unreadable;
    }
    try {
        objarchive::FileSource source(input.Get());
        ArchiveReader reader(source, RegistrySnapshotClasses(), kMaxKeyDepth);
        std::unique_ptr<objarchive::Serializable> item = reader.ReadObject();
        if (std::string(item->ClassName()) != "RegistryKey") {
            ::SetLastError(ERROR_INVALID_DATA);
            return FileState::Unreadable;
        }
        auto* key = static_cast<RegistryKey*>(item.get());
        // Only the contents are taken over. The stored name of the top key is dropped, because the
        // caller of the import chooses the key that receives them.
        tree.m_subKeys = std::move(key->m_subKeys);
        tree.m_values = std::move(key->m_values);
    } catch (const objarchive::ArchiveFormatError&) {
        ::SetLastError(ERROR_INVALID_DATA);
        return FileState::Unreadable;
    } catch (const objarchive::ArchiveIoError& error) {
        // A file cut short reads as damaged, not as a device error.
        ::SetLastError(error.osError ? error.osError : ERROR_INVALID_DATA);
        return FileState::Unreadable;
    } catch (const std::bad_alloc&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FileState::Unreadable;
    }
    return FileState::Whole;
}

// Uses the same loader as the import, so both judge a file alike; the tree is thrown away.
RegistryKey::FileState RegistryKey::CheckFile(const std::wstring& file)
{
    RegistryKey tree;
    return LoadFile(file, tree);
}

bool RegistryKey::ImportFromFile(const std::wstring& file, HKEY root, const std::wstring& subKey)
{
    RegistryKey tree;
    // The whole file is loaded before the target key is opened, so a damaged file changes nothing
    // in the registry.
    switch (LoadFile(file, tree)) {
    case FileState::Missing:
        return true;
    case FileState::Unreadable:
        return false;
    case FileState::Whole:
        break;
    }
    HKEY key = nullptr;
    // Registry calls return their error instead of setting the thread's last error, so the code is
    // copied there for the caller.
    const LSTATUS opened = ::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_WRITE, &key);
    if (opened != ERROR_SUCCESS) {
        ::SetLastError(static_cast<DWORD>(opened));
        return false;
    }
    const bool ok = tree.WriteInto(key);
    ::RegCloseKey(key);
    return ok;
}

const objarchive::ClassRegistry& RegistrySnapshotClasses()
{
    // Built once on first use; the initialization of a local static is thread-safe.
    static const objarchive::ClassRegistry registry = [] {
        objarchive::ClassRegistry classes;
        // The names must equal what ClassName() returns, because Load compares the class of each
        // object it reads with the same texts.
        classes.Register("RegistryItem", 1, [] { return std::make_unique<RegistryItem>(); });
        classes.Register("RegistryKey", 1, [] { return std::make_unique<RegistryKey>(); });
        classes.Register("RegistryValue", 1, [] { return std::make_unique<RegistryValue>(); });
        return classes;
    }();
    return registry;
}
