#pragma once
// The folder tree of the Outlook create-and-sync page (control 1378): pair
// rows, their message stores and the folders of both sides merged by name.
// The last column shows each row's sync rule as a picture of bitmap 404; a
// click there opens the rule drop-down (a ComboBoxEx, id 1387) that sets
// the rule of the row and, for pairs and stores, of every row below it.
// The page fills the rows (COlkSubCreateDlg). UI thread only.
#include "outlook/manager/IQJOlkSyncProgress.h"
#include "outlook/mapi/OlkObjects.h"
#include "platform/framework/gdi/ImageList.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <cstdint>
#include <functional>
#include <string>

// A row whose rows below have different rules (never a mapping's rule).
inline constexpr int kOlkRuleDiffer = 6;

// Pictures of the rule column (bitmap 404).
enum OlkRulePicture : int {
    kRulePictureExport = 0,
    kRulePictureImport = 1,
    kRulePictureImportRefresh = 4,
    kRulePictureExportRefresh = 3,
    kRulePictureSynchronize = 5,
    kRulePictureNone = 6,
    kRulePictureDiffer = 7,
};

int RuleToImage(int rule);
int ImageToRule(int picture);
// Import when only the device side is there, Export when only the
// computer side is, Synchronize when both are.
int DefaultFolderRule(const void* computerSide, const void* deviceSide);

// Item data of a store row and of a folder row; owned by the row, either
// side may be null.
struct OlkStoreRowRecord {
    IQJOlkMsgStoreInfo* computer = nullptr;
    IQJOlkMsgStoreInfo* device = nullptr;
};
struct OlkFolderRowRecord {
    IQJOlkFolder* computer = nullptr;
    IQJOlkFolder* device = nullptr;
};

class COlkSyncTree : public CTreeListCtrl {
public:
    static constexpr UINT kRuleComboId = 1387;
    static constexpr int kRuleColumn = 3;

    COlkSyncTree();
    ~COlkSyncTree() override;

    // Called when a checked folder's rule changed: the page refreshes the
    // device's capacity gauge.
    void SetGaugeRefresh(std::function<void()> refresh) { m_refreshGauge = std::move(refresh); }
    void RefreshGauge() const
    {
        if (m_refreshGauge)
            m_refreshGauge();
    }

    // Style, columns, pictures and font; once, after subclassing.
    void Setup();
    // The headings in the language now chosen; the columns fit them.
    void Relabel();

    static std::wstring GetRuleText(int picture);
    int GetRulePicture(CTreeListItem* row) const { return GetSubItemImage(row, kRuleColumn); }
    void SetRulePicture(CTreeListItem* row, int picture) { SetSubItemImage(row, kRuleColumn, picture); }

    int AggregateRuleImage(CTreeListItem* row, bool topCall) const;
    void UpdateStoreAggregate(CTreeListItem* row);
    void UpdatePairAggregate(CTreeListItem* row);
    void SetItemRule(CTreeListItem* row, int picture, bool toDescendants);

    // The rule drop-down; HideRuleCombo destroys it.
    void ShowRuleCombo(CTreeListItem* row, RECT cell);
    void AddRuleChoice(int picture);
    void HideRuleCombo();
    HWND RuleCombo() const { return m_ruleCombo.Hwnd(); }
    // The choice of the open drop-down at that index, as a user makes it.
    void ChooseRule(int index);

    // "%1.f KB" of the byte count, or "n/a" for an absent side.
    static std::wstring SizeText(std::uint64_t bytes, bool present);

private:
    void FitHeadings();
    FW_DECLARE_MESSAGE_MAP()

    void OnLButtonDownRule(UINT flags, POINT point);
    void OnRuleSelected();
    void SetPictureBelow(CTreeListItem* row, int picture);
    int ChildrenValue(CTreeListItem* row) const;

    fw::ImageList m_itemPictures;
    fw::ImageList m_rulePictures;
    fw::Window m_ruleCombo;
    std::function<void()> m_refreshGauge;
};
