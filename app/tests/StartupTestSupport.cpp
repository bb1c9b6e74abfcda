/*
 * Opens and closes a start-up window for tests. The two calls belong together: opening sets the
 * program-wide host and the notifier switch, and closing resets both.
 */
#include "app/tests/StartupTestSupport.h"

#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageStartup.h"
#include "app/tests/AppTestSupport.h"
#include "device/facade/SharedNotifier.h"
#include "ui/host/AppUiHost.h"
#include "ui/tests/SkinTestHost.h"

std::unique_ptr<QuietStartup> OpenQuietStartup()
{
    EnsureSkin();
    SetUseSharedDeviceNotifier(true);
    auto startup = std::make_unique<QuietStartup>();
    if (!startup->Create())
        return nullptr;
    SetAppUiHost(startup.get());
    startup->GetEnvironment().LoadDefaults(false);
    LoadLanguageLibraries(CMultilangSupport::Instance(), BinFolder());
    CMultilangSupport::Instance().SelectLanguage(0, true, true);
    return startup;
}

void CloseQuietStartup(std::unique_ptr<QuietStartup>& startup)
{
    // The host is withdrawn before its window goes. A null startup, as after a failed Create,
    // still resets the switch.
    SetAppUiHost(nullptr);
    if (startup)
        startup->DestroyWindow();
    startup.reset();
    SetUseSharedDeviceNotifier(false);
}
