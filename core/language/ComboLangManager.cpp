/*
 * Keeps a combo box in step with the language service. Each item carries its language index as
 * item data, and lookups go by that, not by position. A choice goes through SelectLanguage, which
 * calls Relabel here along with the other listeners, and then the list is emptied and filled
 * again, since filling only appends.
 */
#include "core/language/ComboLangManager.h"

ComboLangManager::ComboLangManager(CMultilangSupport& service, HWND combo, LanguageTest languageShown)
    : m_service(service), m_combo(combo), m_languageShown(std::move(languageShown))
{
    // The service keeps a plain pointer, so the destructor must take it out again.
    m_service.AddListener(this);
}

ComboLangManager::~ComboLangManager()
{
    m_service.RemoveListener(this);
}

void ComboLangManager::FillLanguageCombo()
{
    for (int index : kComboLanguageOrder) {
        const LanguageInfo& language = kLanguages[index];
        // A language whose library is missing is offered too; it shows the
        // English texts.
        if (!m_languageShown(language.primaryLanguage, language.subLanguage))
            continue;
        // The returned position is used because a sorted combo box may insert anywhere. Negative
        // values are errors, and then there is no item to tag.
        const LRESULT position = ::SendMessageW(m_combo, CB_ADDSTRING, 0,
                                                reinterpret_cast<LPARAM>(language.displayName));
        if (position >= 0)
            ::SendMessageW(m_combo, CB_SETITEMDATA, static_cast<WPARAM>(position), index);
    }
    ::SendMessageW(m_combo, CB_SETCURSEL, 0, 0);
    // Item 0, selected just before, stays selected when the current language is not in the list.
    Relabel();
}

void ComboLangManager::Relabel()
{
    const int current = m_service.GetSecondMember();
    const int count = static_cast<int>(::SendMessageW(m_combo, CB_GETCOUNT, 0, 0));
    for (int position = 0; position < count; ++position) {
        if (LanguageAt(position) == current) {
            ::SendMessageW(m_combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
            return;
        }
    }
}

int ComboLangManager::LanguageAt(int position) const
{
    if (position < 0)
        return -1;
    const LRESULT language = ::SendMessageW(m_combo, CB_GETITEMDATA, static_cast<WPARAM>(position), 0);
    return language == CB_ERR || !IsLanguageIndex(static_cast<int>(language)) ? -1 : static_cast<int>(language);
}

void ComboLangManager::OnLanguageSelected(bool force)
{
    const int position = static_cast<int>(::SendMessageW(m_combo, CB_GETCURSEL, 0, 0));
    // With nothing selected, position and language are both -1, SelectLanguage refuses, and the
    // list stays as it is.
    if (!m_service.SelectLanguage(LanguageAt(position), false, force))
        return;
    ::SendMessageW(m_combo, CB_RESETCONTENT, 0, 0);
    FillLanguageCombo();
    ::SendMessageW(m_combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}
