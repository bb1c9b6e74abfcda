#pragma once
// A device profile: personal folders files in the device folder opened
// through a temporary MAPI profile that lives only as long as its session.
#include "outlook/mapi/MProfile.h"
#include "outlook/mapi/MapiLoader.h"

class MDeviceStorage;

class MPrivateMsgStoreInfo : public MMsgStoreInfo {
public:
    // A null store file is the device folder (the reader appends the name).
    MPrivateMsgStoreInfo(const std::wstring& deviceFolder, IQJOlkProfile* profile, const wchar_t* displayName,
                         const wchar_t* storeFile, const wchar_t* serviceName, bool isDefault, MEntryID* entryId,
                         int side);
    bool IsUnicodePst() const;
    // The settings of the store's personal folders service: its file
    // (narrowFile keeps the 8-bit form), display name in the call's width,
    // compressible encryption, and the UTF-16 path for a Unicode file when
    // MAPI speaks Unicode; the number of values set.
    ULONG ServiceProps(mmapi_utils::MapiText& display, bool width, bool unicode, std::string& narrowFile,
                       SPropValue values[4]) const;
    // The store record of privpstg.ppi (display name, file name, service
    // name, entry identifier); the file is read into the device folder.
    static MPrivateMsgStoreInfo* ReadRecord(MMPrivateStream& stream, const std::wstring& deviceFolder,
                                            IQJOlkProfile* profile, int* result);
    int Write(MMPrivateStream& stream);
    // The tree's MAPI folders and the session go; the objects stay.
    void CloseMapi();

private:
    static std::wstring FileOrFolder(const std::wstring& folder, const wchar_t* file);
};

class MPrivateProfile : public MProfile {
public:
    // The temporary MAPI profile's name is the device profile's with this
    // marker, so that no profile of the user's is ever touched.
    static constexpr const wchar_t* kMapiProfileMarker = L" (Zentavo device profile)";
    static constexpr const wchar_t* kDefaultStoreName = L"Private Folders";

    // The folder ends with a backslash (one is added when missing).
    MPrivateProfile(const wchar_t* deviceFolder, const wchar_t* name, int reserved, int outlookVersion);

    int GetStoreCount() override { return static_cast<int>(Stores().size()); }
    IQJOlkMsgStoreInfo* GetStore(int index) override;
    IQJOlkMsgStoreInfo* CreateStore(const wchar_t* displayName) override;
    bool OpenStorage(const wchar_t* folder, const wchar_t* password, bool strong, bool useExtension,
                     const wchar_t* extension) override;

    // -1 (removed, not built or not logged on), 1 (already open), else 0 or
    // the first error of opening a store.
    int OpenMapiProfile();
    int CloseMapiProfile();
    int RemoveStore(IQJOlkMsgStoreInfo* store);
    int DeleteStoreFiles();
    // Takes a store read from the device profile file.
    void AddStore(MPrivateMsgStoreInfo* store) { Stores().push_back(store); }

    void SetStorage(MDeviceStorage* storage) { m_storage = storage; }
    MDeviceStorage* GetStorage() const { return m_storage; }
    void MarkRemoved() { m_removed = true; }
    bool IsRemoved() const { return m_removed; }
    bool IsMapiProfileCreated() const { return m_mapiProfileCreated; }
    const std::wstring& GetDeviceFolder() const { return m_deviceFolder; }
    std::wstring GetMapiProfileName() const { return std::wstring(GetNameText()) + kMapiProfileMarker; }

    // The device profile record of privpstg.ppi; Write is -1 for a removed
    // profile.
    int Read(MMPrivateStream& stream);
    int Write(MMPrivateStream& stream);

    static int FindServiceUid(IMsgServiceAdmin* admin, bool unicode, const std::wstring& serviceName,
                              MEntryID** uid);
    static int FindProviderInstanceKey(IMsgServiceAdmin* admin, bool unicode, const MEntryID& uid, MEntryID** key);
    static int FindStoreEntryId(IMAPISession* session, bool unicode, const MEntryID& key, MEntryID** id);

protected:
    ~MPrivateProfile() override;

private:
    const wchar_t* GetNameText() const { return const_cast<MPrivateProfile*>(this)->GetName(); }
    // A free "ppstf_N.pst" of the device folder, or empty.
    std::wstring NextStoreFile();
    void ReleaseMapi();

    std::wstring m_deviceFolder;
    bool m_mapiProfileCreated = false;
    int m_nextFileNumber = 0;
    IProfAdmin* m_profileAdmin = nullptr;
    IMsgServiceAdmin* m_serviceAdmin = nullptr;
    IMAPISession* m_session = nullptr;
    bool m_removed = false;
    MDeviceStorage* m_storage = nullptr;
    MDeviceStorage* m_ownStorage = nullptr;
};
