// The About box of the real vantrel.exe: opened by its button, it shows the
// version from the executable's own record and closes with Esc, leaving the
// main window usable.
#include <doctest.h>

#include <windows.h>

#include <string>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

TEST_CASE("About shows the version line and closes with Esc") {
    TVantrelRun v(NewTempDir("about"));
    v.Start();

    for (int opening = 1; opening <= 2; ++opening) {
        CAPTURE(opening);
        remote::Click(v.Button("&About"));
        HWND about = nullptr;
        REQUIRE(WaitUntil(
            [&] {
                about = remote::FindOwnedWindow(v.Process.Id(), v.Main);
                return about && ::IsWindowVisible(about);
            },
            10000));
        CHECK(remote::WindowText(about) == "About Vantrel");
        CHECK(remote::FindChild(about, "Static", "Vantrel - version 1.0.0.33"));
        CHECK(remote::FindChild(about, "Static", "Copyright \xA9 2026 Kelvarn"));
        CHECK_FALSE(::IsWindowEnabled(v.Main)); // modal

        remote::PostKey(remote::FindChild(about, "Button", "OK"), VK_ESCAPE);
        CHECK(WaitUntil([&] { return !::IsWindowVisible(about) || !::IsWindow(about); }, 5000));
        CHECK(WaitUntil([&] { return ::IsWindowEnabled(v.Main) != FALSE; }, 5000));
    }

    remote::Click(v.Button("E&xit"));
    CHECK(v.Exits());
}
