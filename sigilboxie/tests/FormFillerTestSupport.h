#pragma once
// Shared by the form filler tests: a folder of its own holding a copy of
// sigilbox.dll, English and a scratch database named by sigilbox.ini; a
// binding of that copy; SQL on the database; and a watcher thread that
// acts as the user on every dialog and message box the test thread opens.
#include "platform/sqlite/CppSQLite3.h"
#include "sigilbox/SigilboxLibrary.h"
#include "sigilbox/VaultCipher.h"
#include "sigilbox/tests/SigilboxTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sigilboxie::test {

inline std::string Utf8(const std::wstring& text)
{
    std::string out(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr,
                                                                nullptr)),
                    '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.pop_back();
    return out;
}

inline std::wstring WindowText(HWND window)
{
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

inline std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// Dispatches this thread's messages for about `ms` milliseconds.
inline void PumpFor(DWORD ms)
{
    const DWORD end = ::GetTickCount() + ms;
    do {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(10);
    } while (static_cast<LONG>(end - ::GetTickCount()) > 0);
}

// The store as the form filler finds it beside itself.
class StoreFolder {
public:
    explicit StoreFolder(const wchar_t* name)
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring bin = sigilbox::test::BinDir();
        for (const wchar_t* file : {L"sigilbox.dll", L"LangENG.dll"})
            EXPECT_TRUE(::CopyFileW((bin + file).c_str(), (folder + file).c_str(), FALSE)) << Utf8(file);
        database = folder + L"logins.db";
        EXPECT_TRUE(::CopyFileW((bin + L"sigilbox.db").c_str(), database.c_str(), FALSE));
        const std::wstring ini = folder + L"sigilbox.ini";
        ::WritePrivateProfileStringW(L"Settings", L"DBPath", database.c_str(), ini.c_str());
        const std::wstring password = L"vault password";
        const std::wstring secret = sigilbox::ProtectSecret(reinterpret_cast<const std::uint8_t*>(password.data()),
                                                            password.size() * sizeof(wchar_t));
        EXPECT_FALSE(secret.empty());
        ::WritePrivateProfileStringW(L"Settings", L"Secret", secret.c_str(), ini.c_str());
    }

    void Exec(const std::string& sql) const
    {
        CppSQLite3DB db;
        db.open(Utf8(database).c_str(), SQLITE_OPEN_READWRITE);
        db.execDML(sql.c_str());
    }
    int Scalar(const std::string& sql) const
    {
        CppSQLite3DB db;
        db.open(Utf8(database).c_str(), SQLITE_OPEN_READWRITE);
        return db.execScalar(sql.c_str());
    }
    // Rows of a query, columns joined by '|'.
    std::vector<std::string> Rows(const std::string& sql) const
    {
        CppSQLite3DB db;
        db.open(Utf8(database).c_str(), SQLITE_OPEN_READWRITE);
        CppSQLite3Query query = db.execQuery(sql.c_str());
        std::vector<std::string> rows;
        for (; !query.eof(); query.nextRow()) {
            std::string row;
            for (int i = 0; i < query.numFields(); ++i)
                row += (i ? "|" : "") + std::string(query.getStringField(i, ""));
            rows.push_back(row);
        }
        return rows;
    }
    // A login of `url` (host `host`, match type 1) whose text field "user"
    // holds `account`: what an earlier save leaves.
    int Site(const std::string& host, const std::string& url, const std::string& account) const
    {
        Exec("insert into site (profile_id, domain, url, title, match_type, ignore) values (1, '" + host + "', '" +
             url + "', 't', 1, 0)");
        const int id = Scalar("select max(id) from site");
        Exec("insert into item (site_id, form_name, item_name, item_id, item_type, item_value) values (" +
             std::to_string(id) + ", 'login', 'user', '', 'text', '" + account + "')");
        return id;
    }

    std::wstring folder;
    std::wstring database;
};

// One window the watcher met: caption, the message text (a message box's
// static 0xFFFF) and whether it was the store's list dialog.
struct SeenWindow {
    std::wstring caption;
    std::wstring text;
    bool storeDialog = false;
};

// Acts as the user on every visible dialog of the test thread while it
// lives: the store's dialogs get `act` (default: Cancel), message boxes
// OK. What it met is read after Stop. Nothing can hang: each window is
// answered at once.
class Watcher {
public:
    using Act = std::function<void(HWND dialog)>;
    explicit Watcher(Act act = {}) : m_act(std::move(act)), m_uiThread(::GetCurrentThreadId())
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~Watcher() { Stop(); }
    const std::vector<SeenWindow>& Stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_seen;
    }
    // Each caption met, in order.
    std::vector<std::wstring> Captions()
    {
        Stop();
        std::vector<std::wstring> out;
        for (const SeenWindow& w : m_seen)
            out.push_back(w.caption);
        return out;
    }

private:
    static BOOL CALLBACK Collect(HWND window, LPARAM list)
    {
        wchar_t name[32] = {};
        ::GetClassNameW(window, name, 32);
        if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window))
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
    }
    void Run()
    {
        std::vector<HWND> answered;
        while (!m_done) {
            std::vector<HWND> shown;
            ::EnumThreadWindows(m_uiThread, Collect, reinterpret_cast<LPARAM>(&shown));
            for (HWND window : shown) {
                if (std::find(answered.begin(), answered.end(), window) != answered.end() && ::IsWindow(window))
                    continue;
                answered.push_back(window);
                ::Sleep(100);   // let the dialog fill its controls
                SeenWindow seen{WindowText(window), WindowText(::GetDlgItem(window, 0xFFFF)),
                                ::GetDlgItem(window, 1007) != nullptr};
                m_seen.push_back(seen);
                if (seen.storeDialog && m_act)
                    m_act(window);
                else
                    ::PostMessageW(window, WM_COMMAND, seen.storeDialog ? IDCANCEL : IDOK, 0);
            }
            ::Sleep(30);
        }
    }

    Act m_act;
    DWORD m_uiThread;
    std::atomic<bool> m_done{false};
    std::vector<SeenWindow> m_seen;
    std::thread m_thread;
};

// A test suite on its own store folder, bound to its copy of the library;
// every test starts with an empty database.
class StoreSuite : public ::testing::Test {
protected:
    static void SetUpStore(const wchar_t* name)
    {
        ::CoInitialize(nullptr);
        s_store = new StoreFolder(name);
        s_library = new sigilbox::SigilboxLibrary;
        ASSERT_TRUE(s_library->Load(s_store->folder));
    }
    static void TearDownTestSuite()
    {
        delete s_library;
        s_library = nullptr;
        delete s_store;
        s_store = nullptr;
        ::CoUninitialize();
    }
    void SetUp() override { s_store->Exec("delete from site; delete from item;"); }

    static inline StoreFolder* s_store = nullptr;
    static inline sigilbox::SigilboxLibrary* s_library = nullptr;
};

} // namespace sigilboxie::test
