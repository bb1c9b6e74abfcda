#pragma once
// The language service: the seventeen language libraries, the current
// language, texts by string number with English as fallback, and the windows
// that relabel themselves on a switch.
#include "core/language/IMultilang.h"
#include "core/language/LanguageTable.h"
#include "platform/win32/Handle.h"

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CMultilangSupport final : public IMultilang {
public:
    CMultilangSupport() = default;
    CMultilangSupport(const CMultilangSupport&) = delete;
    CMultilangSupport& operator=(const CMultilangSupport&) = delete;
    // Frees the libraries; the registered windows are not told.
    ~CMultilangSupport();

    // The one service of the program.
    static CMultilangSupport& Instance();

    // Where a switch saves the language (settings row 4, as decimal text).
    // Set once by the start-up before the first switch.
    void SetLanguageSaver(std::function<void(int index)> saver);

    // Loads the library as a data file into an empty slot; an index out of
    // range, a slot in use or a library that fails to load changes nothing.
    // Start-up only, before any worker asks for texts.
    void LoadLanguageLibrary(int index, const wchar_t* path);
    bool IsLanguageLoaded(int index) const;
    // Frees every library; texts are empty afterwards. Exit only.
    void UnloadAll();

    // Makes `index` the current language: sets the C-library locale (its
    // number formatting stays "C", so numbers written to files do not depend
    // on the language), relabels every registered window and, unless noSave,
    // saves the index. False, with nothing changed, for an index out of range
    // or the current one unless forced. User-interface thread only.
    bool SelectLanguage(int index, bool noSave, bool force);

    std::wstring GetString(UINT stringId) const override;
    int GetSecondMember() const override { return m_current.load(); }
    int GetPreviousLanguage() const { return m_previous; }
    // The text in one given language, with the English fallback. Any thread.
    std::wstring LoadStringIn(int languageIndex, UINT stringId) const;

    // Relabel helpers: the window whose controls the following calls set
    // (borrowed; may be null).
    CMultilangSupport& SetTargetWindow(HWND window);
    CMultilangSupport& SetItemText(UINT controlId, UINT stringId);
    // Replaces the control's text only while it still equals the text of the
    // previous language, so that what the user typed stays.
    CMultilangSupport& SetItemTextIfDefault(UINT controlId, UINT stringId);

    // Window constructors and destructors, user-interface thread.
    void AddListener(IMultilangSupport* listener);
    void RemoveListener(IMultilangSupport* listener);
    void NotifyListeners();

private:
    std::wstring LoadFrom(int index, UINT stringId) const;

    std::atomic<int> m_current{-1};
    int m_previous = -1;
    std::array<win32::ModuleHandle, kLanguageCount> m_libraries;
    HWND m_target = nullptr;
    std::vector<IMultilangSupport*> m_listeners;
    // The next position of each listener walk under way (a relabel may
    // switch the language again).
    std::vector<size_t*> m_walks;
    std::function<void(int)> m_saver;
};
