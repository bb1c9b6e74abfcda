#pragma once
// The folder tree of the My Documents page (control 1119): the folders of
// the user's My Documents on the computer (side 0) or on the device
// (side 1), with the size of their files, and a tick per folder that is
// kept on disk as the folder's archive attribute on the side shown. Each
// ticked folder is one non-recursive pair (kind 4) of the main window's run
// object, so a subfolder takes part only when it is ticked itself. The
// control owns the storage of the My Documents area (plain, archive or
// encrypted on the device) and switches its compression.
//
// UI thread, except Scan (any thread, while the UI thread leaves the
// storage alone inside a modal dialog) and OnSyncFinished (the sync thread;
// it posts the rebuild here).
#include "platform/framework/threads/ThreadQueue.h"
#include "storage/filesystem/FileSystemManager.h"
#include "sync/engine/run/ISyncNotification.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CProfile;
class CSyncProfile;

// One folder as a scan found it.
struct MyDocumentsFolder {
    std::wstring name;
    bool ticked = false;
    bool hasTime = false;
    FILETIME lastWrite{};
    // Bytes of the files below the folder, subfolders included.
    std::uint64_t total = 0;
    std::vector<MyDocumentsFolder> children;
};

// The tree of one side, read without touching the window.
struct MyDocumentsScan {
    int side = 0;
    // The device storage could not be opened while encryption is on.
    bool refused = false;
    MyDocumentsFolder root;
};

// Runs routine(parameter) on a worker thread under a modal progress dialog
// (no parent) titled with the string, 100 steps; UI thread. False when the
// worker could not start.
bool RunUnderProgress(UINT titleString, unsigned (*routine)(void*), void* parameter);

class CMyDocumentsListCtrl : public CTreeListCtrl, public ISyncNotification {
public:
    static constexpr int kComputer = 0;
    static constexpr int kDevice = 1;

    CMyDocumentsListCtrl();
    ~CMyDocumentsListCtrl() override;

    // Whether data encryption is on (settings row 12) and whether the device
    // is a controller device; set before Attach.
    void SetEncryptionSource(std::function<bool()> source) { m_encryptionOn = std::move(source); }
    void SetControllerDevice(bool controller) { m_controller = controller; }
    void SetBusyHandler(std::function<void(bool)> handler) { m_busy = std::move(handler); }

    // Works out the computer's My Documents and joins the run's kind-4
    // listeners.
    void Attach(CSyncProfile* run);
    // Style, pictures, columns and font; once the window exists.
    void SetupColumns();
    void Relabel();

    // Rebuilds the tree for a side: the old rows' pairs go first.
    void ShowSide(int side);
    MyDocumentsScan Scan(int side);
    void Fill(const MyDocumentsScan& scan);
    int GetSide() const { return m_side; }
    void EnableMenuCommand(UINT id, bool enable);

    // Switches the area between its folder and its archive on the device;
    // false when refused or failed (the area stays as it was).
    bool SetCompression(bool compress);
    bool IsCompressed() const { return m_storage.IsCompressed(); }

    // Removes every row and its pair.
    void OnClose();

    // The selected row's commands.
    void OnOpen();
    void OnDelete();
    // Deletes the selected row's device folder on a worker under the
    // progress dialog, then removes the row and its pairs; refused (false,
    // the row kept) for anything but a folder inside the device's My
    // Documents shown in the device view, and false with the row and its
    // pairs kept when the folder could not be deleted completely.
    bool DeleteSelected();

    // Paths of a row.
    std::wstring RelativePath(CTreeListItem* item) const;
    std::wstring ShownPath(CTreeListItem* item) const;
    std::wstring ComputerPath(CTreeListItem* item) const;
    std::wstring DevicePath(CTreeListItem* item) const;
    // The row's folder as the Manage Encrypted Data page names it:
    // "My Documents\Music\Rock".
    std::wstring EncryptedFolderName(CTreeListItem* item) const;
    CTreeListItem* FindRow(const std::wstring& relativePath) const;
    FileSystemManager& Storage() { return m_storage; }
    const std::wstring& ComputerFolder() const { return m_computerFolder; }
    static std::wstring DeviceFolder();

    // ISyncNotification, on the sync thread.
    void OnSyncFinished() override;
    void OnProfileSynced(CProfile*) override {}

protected:
    void OnLButtonDblClkHandler(UINT flags, POINT point);
    void OnRButtonDownHandler(UINT flags, POINT point);

private:
    FW_DECLARE_MESSAGE_MAP()

    bool OnCheckChangedNotify(NMHDR* header, LRESULT& result);
    bool OnDeleteItemNotify(NMHDR* header, LRESULT& result);
    void OnCloseMessage();
    // What the delete worker is given and hands back.
    struct FolderDeleteJob {
        std::wstring path;
        bool deleted = false;
    };
    static unsigned DeleteWorker(void* job);

    bool OpenStorage();
    bool EncryptionOn() const { return m_encryptionOn && m_encryptionOn(); }
    void SetBusy(bool busy)
    {
        if (m_busy)
            m_busy(busy);
    }
    std::uint64_t ScanFolder(IFileSystem& fs, const std::wstring& path, MyDocumentsFolder& folder);
    void AddRows(const MyDocumentsFolder& folder, CTreeListItem* parent);
    void WriteTimes(CTreeListItem* item, const MyDocumentsFolder& folder);
    bool AddFolderToSync(CTreeListItem* item);
    void RemoveFolderFromSync(CTreeListItem* item);
    // The row's pair and those of every row below it.
    void RemoveSubtreeFromSync(CTreeListItem* top);
    bool SetArchiveBit(CTreeListItem* item, bool on);
    void SetTick(CTreeListItem* item, bool tick);
    void RemoveAllRows();
    void RebuildAfterRun();

    FileSystemManager m_storage;
    int m_side = kComputer;
    fw::ImageList m_images;
    CSyncProfile* m_run = nullptr;
    std::wstring m_computerFolder;
    std::wstring m_computerParent;
    std::wstring m_computerName;
    std::wstring m_viewBase;
    HMENU m_menu = nullptr;
    CTreeListItem* m_rootRow = nullptr;
    std::function<bool()> m_encryptionOn;
    std::function<void(bool)> m_busy;
    bool m_controller = false;
    bool m_storageOpen = false;
    bool m_refusalShown = false;
    // Ticks set by the control itself write nothing to disk.
    bool m_settingTick = false;
    fw::ThreadQueue m_ui;
};
