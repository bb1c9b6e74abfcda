#include "outlook/mapi/MPrivateProfileExplorer.h"

#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/state/DeviceProfilesFile.h"
#include "outlook/state/MDeviceStorage.h"
#include "outlook/state/MappingsFile.h"
#include "outlook/state/StateFile.h"
#include "platform/win32/File.h"
#include "storage/ReplacementFile.h"

#include <cstring>

namespace {

// The whole file; false when it cannot be read (or is missing).
bool ReadWhole(const std::wstring& path, std::string& data)
{
    win32::File file;
    std::uint64_t size = 0;
    if (!file.OpenRead(path) || !file.GetSize(size) || size > 0x7FFFFFFF)
        return false;
    data.assign(static_cast<std::size_t>(size), '\0');
    DWORD done = 0;
    return size == 0 || (file.Read(data.data(), static_cast<DWORD>(size), done) && done == size);
}

// A state file in the clear begins with its signature: "QJPPISTG" for the
// profiles, "QJPPMISTG" (perhaps after a four-digit version) for the
// mappings.
bool BeginsWithSignature(const std::string& data)
{
    auto at = [&](std::size_t offset, const char* signature) {
        return data.compare(offset, std::strlen(signature), signature) == 0;
    };
    return at(0, "QJPPISTG") || at(0, "QJPPMISTG") || (data.size() >= 13 && at(4, "QJPPMISTG"));
}

// Puts the bytes back under the name, whole or not at all.
bool PutBack(const std::wstring& path, const std::string& data)
{
    ReplacementFile out(path);
    return out.Create() && out.File().Write(data.data(), static_cast<DWORD>(data.size())) && out.Commit();
}

std::wstring WithBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// The device profiles of a list as privpstg.ppi sees them: those not
// removed when written, new ones appended when read.
class ProfileRecords : public IDeviceProfileRecords {
public:
    ProfileRecords(IQJOlkProfileList* list, const std::wstring& folder, int outlookVersion)
        : m_list(list), m_folder(folder), m_outlookVersion(outlookVersion)
    {
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* profile = dynamic_cast<MPrivateProfile*>(list->GetAt(i));
            if (profile && !profile->IsRemoved())
                m_written.push_back(profile);
        }
    }
    int GetRecordCount() override { return static_cast<int>(m_written.size()); }
    int WriteRecord(MMPrivateStream& stream, int index) override { return m_written[index]->Write(stream); }
    void ClearRecords() override
    {
        for (MPrivateProfile* profile : m_read)
            profile->Release();
        m_read.clear();
    }
    int ReadRecord(MMPrivateStream& stream) override
    {
        auto* profile = new MPrivateProfile(m_folder.c_str(), nullptr, 0, m_outlookVersion);
        const int result = profile->Read(stream);
        if (result != 0) {
            profile->Release();
            return result;
        }
        m_read.push_back(profile);
        return 0;
    }
    void HandOver()
    {
        for (MPrivateProfile* profile : m_read)
            m_list->Add(profile);
        m_read.clear();
    }
    ~ProfileRecords() { ClearRecords(); }

private:
    IQJOlkProfileList* m_list;
    std::wstring m_folder;
    int m_outlookVersion;
    std::vector<MPrivateProfile*> m_written;
    std::vector<MPrivateProfile*> m_read;
};

} // namespace

MPrivateProfileExplorer::MPrivateProfileExplorer(const wchar_t* profilesFolder, MDeviceStorage* storage,
                                                 int outlookVersion)
    : m_profilesFolder(WithBackslash(profilesFolder ? profilesFolder : L"")), m_storage(storage),
      m_outlookVersion(outlookVersion)
{
}

MPrivateProfileExplorer::~MPrivateProfileExplorer()
{
    if (!m_storage)
        return;
    m_storage->EncryptFile(ProfilesPath());
    if (!m_mappingsFolder.empty())
        m_storage->EncryptFile(m_mappingsFolder + kMappingsFileName);
}

std::wstring MPrivateProfileExplorer::ProfilesPath() const
{
    return m_profilesFolder + kProfilesFileName;
}

bool MPrivateProfileExplorer::Decrypt(const std::wstring& path)
{
    if (!m_storage || !m_storage->HasPassword())
        return !m_storage || m_storage->DecryptFile(path);
    // The storage decrypts with any password. A file that a decryption
    // changed into something without a state file's signature was
    // encrypted with another password: it is put back as it lay and counts
    // as one the storage cannot decrypt, so that it is neither read as an
    // empty list nor replaced.
    std::wstring lying = path;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        m_storage->AddExtension(lying);
    std::string before;
    const bool had = ReadWhole(lying, before);
    if (!m_storage->DecryptFile(path))
        return false;
    std::string after;
    if (!had || !ReadWhole(path, after) || after == before || BeginsWithSignature(after))
        return true;
    if (PutBack(lying, before) && lying != path)
        DeleteFileW(path.c_str());
    return false;
}

int MPrivateProfileExplorer::LoadProfiles(IQJOlkProfileList** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!Decrypt(ProfilesPath()))
        return -1;
    auto* list = new MProfileList();
    ProfileRecords records(list, m_profilesFolder, m_outlookVersion);
    // A damaged file is an error and stays as it lies: a list read up to the
    // damage would be saved over it and orphan the stores of the rest.
    const int result = ReadDeviceProfilesFile(ProfilesPath(), records);
    if (result != 0) {
        list->Release();
        return result;
    }
    records.HandOver();
    *out = list;
    return 0;
}

int MPrivateProfileExplorer::SaveProfiles(IQJOlkProfileList* list)
{
    if (!Decrypt(ProfilesPath()))
        return -1;
    ProfileRecords records(list, m_profilesFolder, m_outlookVersion);
    return WriteDeviceProfilesFile(ProfilesPath(), records);
}

int MPrivateProfileExplorer::LoadMappings(const wchar_t* folder, MProfileFolderMappingList** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    m_mappingsFolder = WithBackslash(folder ? folder : L"");
    const std::wstring path = m_mappingsFolder + kMappingsFileName;
    if (!Decrypt(path))
        return -1;
    std::unique_ptr<MProfileFolderMappingList> list;
    const int result = ReadMappingsFile(path, list);
    if (result == 0)
        *out = list.release();
    // A damaged file goes aside under its own name and ".corrupted" (the one
    // a former damage left there is replaced), so that the pairings saved
    // next do not overwrite what may still be recovered.
    if (result == kStateFileDamaged &&
        !::MoveFileExW(path.c_str(), (path + kCorruptedSuffix).c_str(), MOVEFILE_REPLACE_EXISTING))
        return -1;
    return result;
}

int MPrivateProfileExplorer::SaveMappings(const wchar_t* folder, MProfileFolderMappingList* list)
{
    if (folder)
        m_mappingsFolder = WithBackslash(folder);
    if (!list || m_mappingsFolder.empty())
        return -1;
    const std::wstring path = m_mappingsFolder + kMappingsFileName;
    if (!Decrypt(path))
        return -1;
    return WriteMappingsFile(path, *list);
}
