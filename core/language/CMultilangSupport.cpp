/*
 * Keeps the language libraries and answers text requests from the current one, with English as the
 * fallback. SelectLanguage drives a switch: it stores the new index, remembers the former one,
 * sets the locale and then calls the listeners, which can set their controls through
 * SetTargetWindow and the item methods. The current index is atomic so that other threads can ask
 * for texts; the listener list, target window and previous index have no such protection.
 * Libraries must be loaded before the first lookup and stay loaded until the last.
 */
#include "core/language/CMultilangSupport.h"

#include <algorithm>
#include <clocale>

CMultilangSupport::~CMultilangSupport()
{
    UnloadAll();
}

CMultilangSupport& CMultilangSupport::Instance()
{
    static CMultilangSupport service;
    return service;
}

void CMultilangSupport::SetLanguageSaver(std::function<void(int)> saver)
{
    m_saver = std::move(saver);
}

void CMultilangSupport::LoadLanguageLibrary(int index, const wchar_t* path)
{
    if (!IsLanguageIndex(index) || m_libraries[index])
        return;
    // As a data file the library serves only its resources; none of its code runs.
    m_libraries[index].Reset(::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

bool CMultilangSupport::IsLanguageLoaded(int index) const
{
    return IsLanguageIndex(index) && m_libraries[index].IsValid();
}

void CMultilangSupport::UnloadAll()
{
    for (win32::ModuleHandle& library : m_libraries)
        library.Reset();
}

bool CMultilangSupport::SelectLanguage(int index, bool noSave, bool force)
{
    if (!IsLanguageIndex(index))
        return false;
    // The index starts at -1, so the first valid choice passes without force.
    if (index == m_current.load() && !force)
        return false;
    // Must come before the listeners run, because their GetString calls read m_current. A forced
    // switch to the same language makes both indexes equal.
    m_previous = m_current.exchange(index);

    // Texts, sorting and dates follow the language; numbers keep the C form
    // because settings files and profiles store them with printf and strtod.
    std::setlocale(LC_ALL, kLanguages[index].localeName);
    // Must follow the LC_ALL call, which sets the number format too.
    std::setlocale(LC_NUMERIC, "C");

    NotifyListeners();
    if (!noSave && m_saver)
        m_saver(index);
    return true;
}

std::wstring CMultilangSupport::LoadFrom(int index, UINT stringId) const
{
    if (!IsLanguageIndex(index) || !m_libraries[index])
        return {};
    const wchar_t* text = nullptr;
    // Length 0 asks for a pointer into the resource itself: no length limit.
    const int length = ::LoadStringW(m_libraries[index].Get(), stringId,
                                     reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text)
        return {};
    // Resource strings have no terminator, so the length is needed. The copy stays valid after the
    // library is freed.
    return std::wstring(text, static_cast<size_t>(length));
}

std::wstring CMultilangSupport::LoadStringIn(int languageIndex, UINT stringId) const
{
    // Before the first switch the index is -1, and texts then come from English.
    if (languageIndex < 0)
        languageIndex = kEnglish;
    std::wstring text = LoadFrom(languageIndex, stringId);
    if (text.empty() && languageIndex != kEnglish)
        text = LoadFrom(kEnglish, stringId);
    return text;
}

std::wstring CMultilangSupport::GetString(UINT stringId) const
{
    return LoadStringIn(m_current.load(), stringId);
}

CMultilangSupport& CMultilangSupport::SetTargetWindow(HWND window)
{
    m_target = window;
    return *this;
}

CMultilangSupport& CMultilangSupport::SetItemText(UINT controlId, UINT stringId)
{
    if (m_target && ::IsWindow(m_target))
        ::SetDlgItemTextW(m_target, static_cast<int>(controlId), GetString(stringId).c_str());
    return *this;
}

CMultilangSupport& CMultilangSupport::SetItemTextIfDefault(UINT controlId, UINT stringId)
{
    // With no previous language there is no old text to compare with, so the control is left
    // alone.
    if (!m_target || !::IsWindow(m_target) || m_previous < 0)
        return *this;
    HWND control = ::GetDlgItem(m_target, static_cast<int>(controlId));
    if (!control)
        return *this;
    // One extra character for the terminator, which GetWindowTextW writes but does not count. The
    // resize then cuts the string to what was really copied.
    std::wstring current(static_cast<size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    current.resize(static_cast<size_t>(
        ::GetWindowTextW(control, current.data(), static_cast<int>(current.size()))));
    if (current == LoadStringIn(m_previous, stringId))
        ::SetWindowTextW(control, GetString(stringId).c_str());
    return *this;
}

void CMultilangSupport::AddListener(IMultilangSupport* listener)
{
    m_listeners.push_back(listener);
}

void CMultilangSupport::RemoveListener(IMultilangSupport* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    // Taken before the erase, which invalidates the iterator. If A of A, B, C removes itself while
    // it relabels, next is 1 and removed is 0, so next drops to 0, where B now stands.
    const size_t removed = static_cast<size_t>(it - m_listeners.begin());
    m_listeners.erase(it);
    // A walk under way keeps its place: the entries after the removed one
    // moved down by one.
    for (size_t* next : m_walks)
        if (removed < *next)
            --*next;
}

void CMultilangSupport::NotifyListeners()
{
    // By position, with the position kept right when a window leaves (itself
    // or another one) while it relabels; windows registered meanwhile are
    // reached too.
    size_t next = 0;
    m_walks.push_back(&next);
    // Takes the pointer to the local next off the list even when a Relabel throws. Nested walks
    // end in reverse order, so the last element is this walk's own.
    struct WalkEnd {
        std::vector<size_t*>& walks;
        ~WalkEnd() { walks.pop_back(); }
    } walkEnd{m_walks};
    while (next < m_listeners.size()) {
        // The position moves on before the call, so that RemoveListener can correct it when this
        // listener leaves.
        IMultilangSupport* listener = m_listeners[next++];
        listener->Relabel();
    }
}
