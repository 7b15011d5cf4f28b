// Help from the real vantrel.exe: F1 and the Help button open the compiled
// help file beside it in the HTML Help viewer, and without any help file
// the standard error box names the file that is missing.
#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

// The viewer's frame, found among the process's top-level windows.
HWND WaitForHelpWindow(const TVantrelRun& v) {
    HWND help = nullptr;
    WaitUntil(
        [&] {
            help = remote::FindTopWindow(v.Process.Id(), "HH Parent");
            return help && ::IsWindowVisible(help);
        },
        cStartTime);
    return help;
}

} // namespace

TEST_CASE("F1 in the list opens the help file's contents, titled from the file") {
    TVantrelRun v(NewTempDir("help"));
    REQUIRE(::CopyFileA((BuildDir() + "Vantrel.chm").c_str(), (v.Dir + "Vantrel.chm").c_str(),
                        FALSE));
    v.Start();

    remote::PostKey(v.List(), VK_F1);
    HWND help = WaitForHelpWindow(v);
    REQUIRE(help);
    CHECK(remote::WindowText(help) == "Vantrel Help");
    // The contents tree holds one entry per topic. The page beside it stays
    // blank where no HTML engine is installed.
    if (HWND tree = remote::FindChild(help, "SysTreeView32")) {
        CHECK(::SendMessageA(tree, TVM_GETCOUNT, 0, 0) == 10);
    } else {
        MESSAGE("the viewer shows no contents tree here; its window and title were checked");
    }
    // The button asks again; the viewer keeps one window.
    remote::Click(v.Button("&Help"));
    ::Sleep(500);
    CHECK(remote::FindTopWindow(v.Process.Id(), "HH Parent") == help);
    // No error box came with either (among all the windows the main window
    // owns, the viewer's frame perhaps one of them).
    CHECK_FALSE(remote::FindOwnedWindow(v.Process.Id(), v.Main, "#32770"));

    // Exit closes the viewer with the program.
    remote::Click(v.Button("E&xit"));
    CHECK(v.Exits());
}

TEST_CASE("without a help file the error box names the missing file") {
    TVantrelRun v(NewTempDir("nohelp"));
    v.Start();

    remote::Click(v.Button("&Help"));
    HWND box = nullptr;
    REQUIRE(WaitUntil(
        [&] {
            box = remote::FindOwnedWindow(v.Process.Id(), v.Main);
            return box && ::IsWindowVisible(box);
        },
        10000));
    CHECK(remote::WindowText(box) == "Vantrel");
    std::string expected = "Help file not found: " + v.Dir + "vantrel.chm.";
    CHECK(remote::FindChild(box, "Static", expected));
    CHECK_FALSE(remote::FindTopWindow(v.Process.Id(), "HH Parent"));

    remote::PostKey(remote::FindChild(box, "Button", "OK"), VK_RETURN);
    CHECK(WaitUntil([&] { return !::IsWindow(box); }, 5000));
    remote::Click(v.Button("E&xit"));
    CHECK(v.Exits());
}
