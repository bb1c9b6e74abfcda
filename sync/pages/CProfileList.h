#pragma once
// The list of folder pairs on the Folder Synchronization page (control
// 1086): one row per profile .ini of the profiles folder, with the pair's
// name, the time and date of its last run and its computer folder, and a
// tick for the pairs that take part in the next run. The list owns the rows'
// profiles and keeps the run object's pairs in step with the ticks. UI
// thread only, except RefreshRowOf during a run (the UI thread is then
// inside the modal progress dialog and leaves the list alone).
#include "ui/treelist/CTreeListCtrl.h"

#include <functional>
#include <memory>
#include <string>

class CryptEngine;
class CProfile;
class CSyncProfile;
class FolderEntry;

class CProfileList : public CTreeListCtrl {
public:
    CProfileList() = default;
    ~CProfileList() override;

    // Also takes the user section from QVX_UNIQUE_USER_ID.
    void SetRunObject(CSyncProfile* run);
    // Whether data encryption is on (settings row 12), asked before each
    // pair joins the run.
    void SetEncryptionSource(std::function<bool()> source) { m_encryptionOn = std::move(source); }
    bool IsEncryptionOn() const { return m_encryptionOn && m_encryptionOn(); }
    // The add result of a plain pair whose encrypted container would not
    // open while encryption is on.
    static constexpr int kEncryptionRefused = 4;

    // Style, row icons, columns and font; once the window exists.
    void Setup();
    void RelabelColumns();

    // A row for every .ini file of the folder; true when the search found any.
    // A file whose name cannot name a folder inside My Folders (the pair
    // dialog's rule, CProfile::IsUsableProfileFile) gets no row: it is
    // neither loaded nor ever deleted, and one message names every such
    // file.
    bool LoadProfiles(const std::wstring& folder, bool quiet);
    CTreeListItem* AddProfileRow(const std::wstring& iniPath, bool quiet);
    // Writes the new pair's profile, adds its ticked row and registers it.
    CTreeListItem* AddNewProfile(FolderEntry& entry);
    void RefreshRow(CTreeListItem* item, bool tick);
    void RefreshRowOf(CProfile* profile);
    // Deletes the profile's .ini, its row and its pair.
    void DeleteProfile(CTreeListItem* item);
    // A tick changed on screen: the pair joins or leaves the run. False when
    // the tick was taken back.
    bool OnCheckChanged(CTreeListItem* item, bool ticked);

    bool ToggleCompression(FolderEntry& entry, CProfile& profile);
    void DetectCompressed(FolderEntry& entry) const;
    // False when encryption is on and the container would not open.
    bool OpenEncryptedIfNeeded(const FolderEntry& entry, CProfile& profile);

    bool AnyChecked() const;
    bool HasDesktopProfile() const { return m_desktop; }
    CTreeListItem* FindRow(const CProfile* profile) const;

private:
    int AddPair(CProfile& profile);
    // Tells why a pair could not join; a failed listing names its folder
    // and the Windows error.
    void TellAddFailure(int result) const;
    void Untick(CTreeListItem* item, CProfile& profile);
    void SetTick(CTreeListItem* item, bool tick);
    void WriteRowTexts(CTreeListItem* item, CProfile& profile);
    std::wstring PathText(CProfile& profile) const;
    static bool IsDesktop(const std::wstring& name);
    // The engine that decrypts a device folder before it is compressed and
    // encrypts one again, under an IoProgressDlg.
    static std::unique_ptr<CryptEngine> MakeCryptEngine();
    void TellCryptFailure(CryptEngine& engine) const;

    fw::ImageList m_images;
    CSyncProfile* m_run = nullptr;
    std::wstring m_folder;
    std::wstring m_userSection;
    bool m_desktop = false;
    std::function<bool()> m_encryptionOn;
    // Ticks set by the list itself are not the user's.
    bool m_settingTick = false;
};
