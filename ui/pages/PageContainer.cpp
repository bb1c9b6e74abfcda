/*
 * Owns dialog pages by id and switches between them. AddPage creates a page hidden, ShowPage makes
 * it current, and removal destroys and deletes it. A current id of 0 means no page, so a page
 * stored under 0 gets no forwarded activation.
 */
#include "ui/pages/PageContainer.h"

PageContainer::~PageContainer()
{
    if (!m_pages.empty())
        RemoveAllPages();
}

PageDialog* PageContainer::AddPage(PageDialog* page, UINT pageId)
{
    // A page already held under this id is closed and deleted, not lost.
    if (const PageDialog* old = FindPage(pageId); old != nullptr && old != page)
        RemovePage(static_cast<int>(pageId));
    page->Create(pageId);
    if (page->Hwnd())
        page->ShowWindow(SW_HIDE);
    // Stored even when no window came into being, so users of the map test for one first.
    m_pages[static_cast<int>(pageId)] = page;
    return page;
}

PageDialog* PageContainer::FindPage(UINT pageId) const
{
    const auto found = m_pages.find(static_cast<int>(pageId));
    return found == m_pages.end() ? nullptr : found->second;
}

// An id that is not held hides the other pages and still becomes current.
void PageContainer::ShowPage(int pageId)
{
    if (pageId == m_current)
        return;
    for (const auto& [id, page] : m_pages) {
        if (HasWindow(page))
            page->ShowWindow(id == pageId ? SW_SHOW : SW_HIDE);
    }
    m_current = pageId;
}

void PageContainer::RemovePage(int pageId)
{
    const auto found = m_pages.find(pageId);
    if (found == m_pages.end())
        return;
    PageDialog* page = found->second;
    // Taken out of the map before it is destroyed, so a call arriving during destruction cannot
    // find the dying page.
    m_pages.erase(found);
    fw::Window::DestroyAndDelete(page);
    if (pageId == m_current)
        m_current = 0;
}

void PageContainer::RemoveAllPagesExcept(int keepPageId)
{
    for (;;) {
        // Starts over after each removal, because RemovePage invalidates the iterator.
        auto it = m_pages.begin();
        while (it != m_pages.end() && it->first == keepPageId)
            ++it;
        if (it == m_pages.end())
            return;
        RemovePage(it->first);
    }
}

void PageContainer::ForwardActivate(UINT state, HWND other, BOOL minimized)
{
    if (m_current == 0)
        return;
    const PageDialog* page = FindPage(static_cast<UINT>(m_current));
    if (HasWindow(page))
        ::SendMessageW(page->Hwnd(), WM_ACTIVATE, MAKEWPARAM(state, minimized ? 1 : 0),
                       reinterpret_cast<LPARAM>(other));
}
