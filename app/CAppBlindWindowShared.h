#pragma once
// Values and helpers that the start-up window's source files share;
// included by app/CAppBlindWindow*.cpp only.

#include "app/CAppBlindWindow.h"

#include <atomic>
#include <string>

namespace blind_window {

constexpr UINT kPictureError = 331;
constexpr UINT kPictureDevice = 317;
constexpr uint32_t kSecurityPrivateArea = 0x02;

// Process-wide values of the start-up.
inline bool g_exiting = false;           // UI thread only

inline std::atomic<CAppBlindWindow::AgreementRunner> g_agreementRunner{nullptr};
inline std::atomic<CAppBlindWindow::PasswordPromptRunner> g_passwordPromptRunner{nullptr};

void ShowStartupBox(const wchar_t* text, bool topmost);
bool StartProgram(const std::wstring& path, const wchar_t* commandLine, const wchar_t* folder);

} // namespace blind_window
