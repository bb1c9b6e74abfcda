#pragma once
// The start-up window without its start-up, for tests that drive its parts
// and the main window over it: bound to the light device adapter, installed
// as the program's host, its environment filled and English loaded.
#include "app/CAppBlindWindow.h"

#include <memory>

class QuietStartup : public CAppBlindWindow {
protected:
    bool OnInitDialog() override { return PlumeDialog::OnInitDialog(); }
};

std::unique_ptr<QuietStartup> OpenQuietStartup();
void CloseQuietStartup(std::unique_ptr<QuietStartup>& startup);
