#pragma once
// The warning asked before Zentavo closes every window of a browser.

constexpr int kBrowserInternetExplorer = 1;
constexpr int kBrowserFirefox = 2;

// Asks (Yes/No) whether every window of the browser may be closed; true only
// for Yes. With the device gone nothing is asked and the answer is true; an
// unknown browser gives false without a box. Any thread.
bool ConfirmCloseBrowserWindows(int browser);
