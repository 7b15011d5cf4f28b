// The entry: one copy at a time. A later copy hands over to the running
// one and ends; the first copy shows the main window until it is closed.
// A run with switches serves a script instead, beside any other copy.
#include <windows.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "framework/app.h"
#include "inventory/inventory.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "shell/cmdline.h"
#include "shell/cmdrun.h"
#include "shell/instance.h"
#include "shell/relay.h"
#include "ui/aboutbox.h"
#include "ui/mainform.h"

// An exception that escapes everything ends the program as abort() does.
// The library's own handler first writes the exception's type to standard
// error, where a window program shows nothing, and it brings the C++ name
// demangler along: about 45 KB of the executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
} // namespace __gnu_cxx

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before any library is loaded by name.
    SearchLibrariesInSystemFolderOnly();
    InitInventoryPlatform();
    InitAboutBox();
    const TCommandLine command =
        ParseCommandLine(WideCalls() ? Utf8Text(WIDE_FN("kernel32.dll", GetCommandLineW)())
                                     : TextFromAnsi(::GetCommandLineA()));
    // From a service's session the user's programs are out of sight: the
    // command is carried to the users' desktops.
    if (NeedsRelay(command)) return RunRelay(command);
    if (command.Mode != rmWindow) return RunCommandLine(command);

    TInstanceBlock block;
    // Create reports a block made by a copy that started at the same moment.
    if (block.Open() || !block.Create()) {
        block.HandOver();
        return 0;
    }

    Application.Initialize();
    Application.SetTitle(cAppTitle);
    std::unique_ptr<TVantrelForm> form;
    Application.Guard([&] {
        form = std::make_unique<TVantrelForm>();
        VantrelForm = form.get();
        Application.SetMainForm(form.get());
        // No hidden application window here: the main window is minimized,
        // restored and brought to the front as a whole.
        block.Publish(form->Handle(), form->Handle());
        Application.Run();
    });
    // The block goes first, so a copy started from now on runs as a first
    // copy; the window's destruction then writes the settings.
    block.Release();
    form.reset();
    VantrelForm = nullptr;
    return 0;
}
