#pragma once
// Registry snapshots (".reg2"): one key with everything below it, stored in
// the class library's object archive as RegistryKey and RegistryValue
// objects, and written back under another key, perhaps on another PC. A
// snapshot is written beside its file, flushed and renamed into place; an
// import reads and checks the whole file before it writes anything.
#include "platform/objarchive/ObjectArchive.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RegistryItem : public objarchive::Serializable {
public:
    const char* ClassName() const override { return "RegistryItem"; }
    void Store(objarchive::ArchiveWriter& archive) const override { archive.WriteString(m_name); }
    void Load(objarchive::ArchiveReader& archive) override { m_name = archive.ReadString(); }

    void SetName(const std::wstring& name) { m_name = name; }
    const std::wstring& GetName() const { return m_name; }

private:
    std::wstring m_name;
};

class RegistryValue : public RegistryItem {
public:
    const char* ClassName() const override { return "RegistryValue"; }
    void Store(objarchive::ArchiveWriter& archive) const override;
    void Load(objarchive::ArchiveReader& archive) override;

    void SetType(DWORD type) { m_type = type; }
    DWORD GetType() const { return m_type; }
    void SetData(std::vector<std::uint8_t> data) { m_data = std::move(data); }
    const std::vector<std::uint8_t>& GetData() const { return m_data; }
    DWORD GetLength() const { return static_cast<DWORD>(m_data.size()); }

private:
    DWORD m_type = 0;
    std::vector<std::uint8_t> m_data;
};

class RegistryKey : public RegistryItem {
public:
    // Called with each block of bytes before it goes to the file; may throw
    // objarchive::ArchiveIoError to stand for a failed write.
    using WriteFilter = std::function<void(const void* data, std::size_t size)>;

    const char* ClassName() const override { return "RegistryKey"; }
    void Store(objarchive::ArchiveWriter& archive) const override;
    // Throws ArchiveFormatError for a value where a key belongs or the reverse.
    void Load(objarchive::ArchiveReader& archive) override;

    void AddSubKey(std::unique_ptr<RegistryKey> key) { m_subKeys.push_back(std::move(key)); }
    void AddValue(std::unique_ptr<RegistryValue> value) { m_values.push_back(std::move(value)); }
    void ResetSubKeys() { m_subKeyCursor = 0; }
    RegistryKey* NextSubKey() { return m_subKeyCursor < m_subKeys.size() ? m_subKeys[m_subKeyCursor++].get() : nullptr; }
    void ResetValues() { m_valueCursor = 0; }
    RegistryValue* NextValue() { return m_valueCursor < m_values.size() ? m_values[m_valueCursor++].get() : nullptr; }

    // Stores root\subKey in file. False when the key cannot be opened or the
    // file cannot be written; an earlier file then stays as it was.
    static bool ExportToFile(HKEY root, const std::wstring& subKey, const std::wstring& file,
                             const WriteFilter& filter = nullptr);
    // Writes the snapshot's sub-keys and values under root\subKey, which must
    // exist. True when the file is missing (nothing to import) or every item
    // was written; false for a file that cannot be opened or read, is not a
    // well-formed snapshot (then nothing is written), or a failed write.
    static bool ImportFromFile(const std::wstring& file, HKEY root, const std::wstring& subKey);
    // Reads the whole file without writing anything: Missing (nothing to
    // import), Whole (an import would write all of it) or Unreadable (cannot
    // be opened or read, or damaged; the cause is left in GetLastError(),
    // ERROR_INVALID_DATA for a damaged file).
    enum class FileState { Missing, Whole, Unreadable };
    static FileState CheckFile(const std::wstring& file);

private:
    static FileState LoadFile(const std::wstring& file, RegistryKey& tree);
    void ReadFrom(HKEY key, int depth);
    bool WriteInto(HKEY key) const;

    std::vector<std::unique_ptr<RegistryKey>> m_subKeys;
    std::vector<std::unique_ptr<RegistryValue>> m_values;
    std::size_t m_subKeyCursor = 0, m_valueCursor = 0;
};

// The classes a snapshot may name, schema 1.
const objarchive::ClassRegistry& RegistrySnapshotClasses();
