#pragma once
// The language combo box of the main window and the device configuration
// dialog: lists the languages that can be shown and switches on a choice.
// User-interface thread only.
#include "core/language/CMultilangSupport.h"

#include <functional>

class ComboLangManager final : public IMultilangSupport {
public:
    // Whether Windows can show a language (primary / sub language id).
    using LanguageTest = std::function<bool(WORD primary, WORD sub)>;

    // combo is borrowed and must outlive this object's use of it. Registers
    // with the service for language switches.
    ComboLangManager(CMultilangSupport& service, HWND combo, LanguageTest languageShown);
    ComboLangManager(const ComboLangManager&) = delete;
    ComboLangManager& operator=(const ComboLangManager&) = delete;
    ~ComboLangManager();

    // Adds, in the combo's order, every language which Windows can show,
    // loaded or not; selects the current language.
    void FillLanguageCombo();
    // Switches to the selected item's language and saves it.
    void OnLanguageSelected(bool force);
    // The language of a combo position (kept as the item's data, so that
    // positions may move), -1 for none.
    int LanguageAt(int position) const;

    // Selects the item of the current language.
    void Relabel() override;

private:
    CMultilangSupport& m_service;
    HWND m_combo;
    LanguageTest m_languageShown;
};
