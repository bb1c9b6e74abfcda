#pragma once
// The child-page switcher of a host window: holds the host's pages under
// their template ids, shows one of them and hides the others, and closes
// and deletes the pages it removes. UI thread only.
#include "platform/framework/dialogs/Dialog.h"

#include <map>

// Pages are skinned dialogs; any dialog of the framework serves.
using PageDialog = fw::Dialog;

class PageContainer {
public:
    PageContainer() = default;
    PageContainer(const PageContainer&) = delete;
    PageContainer& operator=(const PageContainer&) = delete;
    ~PageContainer();

    void SetHostWindow(fw::Window* host) { m_host = host; }
    fw::Window* GetHostWindow() const { return m_host; }

    // Takes ownership of page, creates its window modeless from template
    // pageId (the page's own parent applies) and hides it.
    PageDialog* AddPage(PageDialog* page, UINT pageId);
    PageDialog* FindPage(UINT pageId) const;
    void ShowPage(int pageId);
    void RemovePage(int pageId);
    void RemoveAllPagesExcept(int keepPageId);
    void RemoveAllPages() { RemoveAllPagesExcept(0); }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetCurrentPageId() const { return m_current; }
    // The host's activation, passed on to the current page.
    void ForwardActivate(UINT state, HWND other, BOOL minimized);
    // The hosts call it before they switch pages from a selection box; there
    // is nothing to draw above the pages, so it draws nothing. Always TRUE.
    BOOL PaintTopStrip() const { return TRUE; }

private:
    static bool HasWindow(const PageDialog* page) { return page && page->Hwnd() && ::IsWindow(page->Hwnd()); }

    int m_current = 0;
    fw::Window* m_host = nullptr;
    std::map<int, PageDialog*> m_pages;
};
