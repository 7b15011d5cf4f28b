// The About box of the real vantrel.exe: opened by its button, it shows the
// version from the executable's own record and closes with Esc, leaving the
// main window usable.
#include <doctest.h>

#include <windows.h>

#include <string>

#include "process.h"
#include "remote.h"

TEST_CASE("About shows the version line and closes with Esc") {
    std::string dir = NewTempDir("about");
    std::string exe = dir + "vantrel.exe";
    REQUIRE(::CopyFileA(ProductPath().c_str(), exe.c_str(), FALSE));
    TProcess vantrel(exe, {}, dir);
    HWND main = nullptr;
    REQUIRE(WaitUntil(
        [&] {
            main = remote::FindTopWindow(vantrel.Id(), "VantrelForm");
            return main && ::IsWindowVisible(main);
        },
        15000));

    for (int opening = 1; opening <= 2; ++opening) {
        CAPTURE(opening);
        remote::Click(remote::FindChild(main, "Button", "&About"));
        HWND about = nullptr;
        REQUIRE(WaitUntil(
            [&] {
                about = remote::FindOwnedWindow(vantrel.Id(), main);
                return about && ::IsWindowVisible(about);
            },
            10000));
        CHECK(remote::WindowText(about) == "About Vantrel");
        CHECK(remote::FindChild(about, "Static", "Vantrel - version 1.0.0.33"));
        CHECK(remote::FindChild(about, "Static", "Copyright \xA9 2026 Kelvarn"));
        CHECK_FALSE(::IsWindowEnabled(main)); // modal

        remote::PostKey(remote::FindChild(about, "Button", "OK"), VK_ESCAPE);
        CHECK(WaitUntil([&] { return !::IsWindowVisible(about) || !::IsWindow(about); }, 5000));
        CHECK(WaitUntil([&] { return ::IsWindowEnabled(main) != FALSE; }, 5000));
    }

    remote::Click(remote::FindChild(main, "Button", "E&xit"));
    CHECK(vantrel.Wait(10000));
}
