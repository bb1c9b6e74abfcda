#pragma once
// The Windows Address Book of this PC: opens it through the library that
// HKLM\Software\Microsoft\WAB\DLLPath names and moves every contact of its
// personal container into an export file (WabExportFile.h) and back.
// One object per use, on one thread (the backup worker's), which catches
// the std::bad_alloc its calls may throw; the library stays loaded until
// the object goes.
#include "platform/mapi/WabApi.h"

#include <cstdint>
#include <vector>

class WabAddressBook {
public:
    WabAddressBook();
    ~WabAddressBook();
    WabAddressBook(const WabAddressBook&) = delete;
    WabAddressBook& operator=(const WabAddressBook&) = delete;

    // fileName null: the address book of the current identity; else that
    // address book file. Releases whatever an earlier open left.
    bool Open(const wchar_t* fileName);
    bool OpenPersonalContainer();
    // Writes every contact of the personal container into a file beside
    // path, renamed over it once complete; false, an earlier file at path
    // left as it was, when a contact could not be read or the file not
    // written whole.
    bool Export(const wchar_t* path);
    // Creates a contact for every record of the file; false for a file
    // that is not an export file or ends inside a record.
    bool Import(const wchar_t* path);
    // Remembers the identifier of a contact just saved; false unless the
    // entry has one and is a mail user.
    bool ReadNewEntryId(IMAPIProp* entry);
    // Sets one property on the remembered contact and saves it.
    bool SetEntryProperty(const SPropValue& value);
    void Release();
    void Close();

    bool IsLibraryLoaded() const { return m_wabOpen != nullptr; }
    HRESULT LastOpenResult() const { return m_openResult; }

private:
    LPWABOPEN m_wabOpen = nullptr;
    IAddrBook* m_addrBook = nullptr;
    IWABObject* m_wabObject = nullptr;
    IABContainer* m_container = nullptr;
    IMAPITable* m_table = nullptr;
    std::vector<std::uint8_t> m_newEntryId;   // capacity grows, never shrinks until Release
    ULONG m_newEntryIdSize = 0;
    ULONG m_pabIdSize = 0;
    LPENTRYID m_pabId = nullptr;              // memory of the address book object
    HMODULE m_library = nullptr;
    HRESULT m_openResult = S_OK;
};
