// Drives the real vantrel.exe for tools/screenshots: a list with a mix of
// programs, a program of the Windows folder kept as part of Windows, the
// confirmation dialog, the outcomes of an end run, a run with survivors, a
// run that leaves a program with its question, the dialog that starts again
// what a fourth run ended, the countdown of a run from a script, and the
// About box. For each
// picture it prints "NAME LEFT TOP WIDTH HEIGHT" (the
// window's screen rectangle) and waits until the script has taken the
// shot and created NAME.done in the folder.
//     screenshots.exe FOLDER\   (vantrel.exe, its settings and the helpers in it)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"

namespace {

const DWORD cWait = 20000;
// The hidden helper's name in the system folder.
const char cAgent[] = "sysagent.exe";

std::string gDir;

void Fail(const char* what) {
    std::fprintf(stderr, "screenshots: %s\n", what);
    std::exit(1);
}

// Takes the window's picture. A dialog opens on its owner, which steps
// aside for the shot: the window manager's frame is narrower than the
// window's rectangle, and the strip between shows what lies behind.
void Shoot(const char* name, HWND window, HWND owner = nullptr) {
    RECT ownerRect{};
    const UINT quiet = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (owner) {
        ::GetWindowRect(owner, &ownerRect);
        ::SetWindowPos(owner, nullptr, -4 * ::GetSystemMetrics(SM_CXSCREEN), ownerRect.top, 0, 0,
                       quiet);
    }
    // Drawn, and with nothing of the last picture's highlight left.
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(700);
    RECT r;
    ::GetWindowRect(window, &r);
    std::printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    std::string done = gDir + name + ".done";
    if (!WaitUntil([&] { return ::GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; },
                   60000))
        Fail("the shot was not taken");
    if (owner) ::SetWindowPos(owner, nullptr, ownerRect.left, ownerRect.top, 0, 0, quiet);
}

// The screen's bottom-right corner, where no window of the run reaches
// at any DPI.
POINT OffWindow() {
    return POINT{::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1};
}

HWND WaitOwned(DWORD pid, HWND owner) {
    HWND found = nullptr;
    if (!WaitUntil(
            [&] {
                found = remote::FindOwnedWindow(pid, owner);
                return found && ::IsWindowVisible(found);
            },
            cWait))
        Fail("no dialog opened");
    return found;
}

// Moves the pointer down the list's Status column until the status bar's
// text begins with the words.
void PointAtStatus(HWND list, HWND status, const std::string& words) {
    RECT top, listRect;
    ::GetWindowRect(remote::FindChild(list, "SysHeader32"), &top);
    ::GetWindowRect(list, &listRect);
    for (LONG y = top.bottom + 2; y < listRect.bottom; y += 3) {
        remote::MoveMouse(POINT{listRect.left + 30, y});
        ::Sleep(150);
        if (remote::StatusBarText(status).rfind(words, 0) == 0) return;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: screenshots.exe FOLDER\\");
    gDir = argv[1];
    std::string system = OwnSystemFolder();

    // Targets: two of Wine's programs and two helpers, one without a window
    // on the screen; Notepad is protected by the settings file. A copy of
    // that helper in the system folder is part of Windows.
    std::vector<TProcess> targets;
    std::string agent = system + "\\" + cAgent;
    if (!::CopyFileA((gDir + "hidden.exe").c_str(), agent.c_str(), FALSE))
        Fail("cannot copy the helper into the system folder");
    targets.emplace_back(agent, std::vector<std::string>{gDir + "agent.log"}, gDir);
    for (const char* program : {"notepad", "winemine", "clock"})
        targets.emplace_back(system + "\\" + program + ".exe", std::vector<std::string>{}, gDir);
    targets.emplace_back(gDir + "hidden.exe", std::vector<std::string>{gDir + "hidden.log"}, gDir);
    targets.emplace_back(gDir + "stubborn.exe", std::vector<std::string>{gDir + "stubborn.log"},
                         gDir);
    for (auto& target : targets)
        if (!target.WaitForWindow(cWait)) Fail("a target did not start");

    TProcess vantrel(gDir + "vantrel.exe", {}, gDir);
    HWND main = nullptr;
    if (!WaitUntil(
            [&] {
                main = remote::FindTopWindow(vantrel.Id(), "VantrelForm");
                HWND list = main ? remote::FindChild(main, "SysListView32") : nullptr;
                return list && remote::TRemoteListView(list).Count() >= 6;
            },
            cWait))
        Fail("Vantrel did not list the targets");
    HWND list = remote::FindChild(main, "SysListView32");
    remote::MoveMouse(remote::ScreenCentre(remote::FindChild(main, "Button", "&Protect")));
    remote::PostKey(list, VK_HOME);
    Shoot("main", main);

    // The Windows-folder helper's row, pointed at by a message alone: the
    // pointer stays off the window, so that no hint takes the status bar.
    remote::MoveMouse(OffWindow());
    ::Sleep(500);
    HWND status = remote::FindChild(main, "msctls_statusbar32");
    int y = remote::FindListY(list, status, 200, [](const std::string& path) {
        return path.size() > sizeof cAgent && path.substr(path.size() - sizeof cAgent + 1) == cAgent;
    });
    if (y < 0) Fail("no row for the Windows-folder helper");
    std::vector<remote::TListRow> rows = remote::TRemoteListView(list).Rows();
    remote::PostKey(list, VK_HOME);
    for (size_t i = 0; i < rows.size() && rows[i].SubItems[0] != "Sysagent"; ++i)
        remote::PostKey(list, VK_DOWN);
    ::Sleep(300);
    remote::StatusAtListPoint(list, status, 5, y);
    Shoot("windows-part", main);

    HWND bar = ::GetParent(remote::FindChild(main, "Button", "&Help"));
    HWND endButton = ::GetWindow(bar, GW_CHILD);
    while (endButton && !remote::WindowText(endButton).empty())
        endButton = ::GetWindow(endButton, GW_HWNDNEXT);
    if (!endButton) Fail("no end button");
    remote::Click(endButton);
    HWND confirm = WaitOwned(vantrel.Id(), main);
    Shoot("confirm", confirm, main);
    remote::Click(remote::FindChild(confirm, "Button", "Yes"));
    if (!WaitUntil([&] { return remote::WindowText(main) == "Vantrel - done"; }, 60000))
        Fail("the end run did not finish");
    Shoot("after-end", main);

    // A second run: a program restarted by its watchdog, one that runs on
    // without its window, and one that Vantrel may not open.
    std::vector<TProcess> survivors;
    survivors.emplace_back(gDir + "watchdog.exe", std::vector<std::string>{gDir + "watchdog.log"},
                           gDir);
    survivors.emplace_back(gDir + "lingers.exe",
                           std::vector<std::string>{gDir + "lingers.log", "--windowless",
                                                    "--delay", "60000"},
                           gDir);
    survivors.emplace_back(gDir + "guarded.exe", std::vector<std::string>{gDir + "guarded.log"},
                           gDir);
    for (size_t i = 1; i < survivors.size(); ++i)
        if (!survivors[i].WaitForWindow(cWait)) Fail("a target did not start");
    ::Sleep(1000); // the watchdog's child
    remote::PostKey(list, VK_F5);
    remote::Click(endButton);
    confirm = WaitOwned(vantrel.Id(), main);
    remote::Click(remote::FindChild(confirm, "Button", "Yes"));
    if (!WaitUntil([&] { return remote::WindowText(main) == "Vantrel - done"; }, 60000))
        Fail("the second end run did not finish");
    PointAtStatus(list, status, "Termination may have failed - its");
    Shoot("survivors", main);
    remote::MoveMouse(OffWindow());
    for (TProcess& survivor : survivors) survivor.Kill();
    // The watchdog's last child.
    remote::PostKey(list, VK_F5);

    // A third run: a program that asks before it closes is left with its
    // question, which comes to the front when the run is done.
    TProcess asks(gDir + "asks.exe", {gDir + "asks.log"}, gDir);
    if (!asks.WaitForWindow(cWait)) Fail("the asking target did not start");
    ::Sleep(500);
    remote::PostKey(list, VK_F5);
    remote::Click(endButton);
    confirm = WaitOwned(vantrel.Id(), main);
    remote::Click(remote::FindChild(confirm, "Button", "Yes"));
    if (!WaitUntil([&] { return remote::WindowText(main) == "Vantrel - done"; }, 60000))
        Fail("the third end run did not finish");
    PointAtStatus(list, status, "Termination may have failed - waiting");
    Shoot("question", main);
    remote::MoveMouse(OffWindow());
    asks.Kill();
    remote::PostKey(list, VK_F5);

    // A fourth run, whose programs the Start again dialog offers back.
    std::vector<TProcess> again;
    for (const char* program : {"winemine", "clock"})
        again.emplace_back(system + "\\" + program + ".exe", std::vector<std::string>{}, gDir);
    again.emplace_back(gDir + "visible.exe", std::vector<std::string>{gDir + "visible.log"}, gDir);
    for (TProcess& target : again)
        if (!target.WaitForWindow(cWait)) Fail("a target did not start");
    ::Sleep(500);
    remote::PostKey(list, VK_F5);
    remote::Click(endButton);
    confirm = WaitOwned(vantrel.Id(), main);
    remote::Click(remote::FindChild(confirm, "Button", "Yes"));
    if (!WaitUntil([&] { return remote::WindowText(main) == "Vantrel - done"; }, 60000))
        Fail("the fourth end run did not finish");
    HWND startAgain = remote::FindChild(main, "Button", "Start again...");
    if (!WaitUntil([&] { return startAgain && ::IsWindowEnabled(startAgain); }, cWait))
        Fail("nothing to start again");
    remote::Click(startAgain);
    HWND dialog = WaitOwned(vantrel.Id(), main);
    Shoot("startagain", dialog, main);
    remote::Click(remote::FindChild(dialog, "Button", "Cancel"));
    ::Sleep(500);
    for (TProcess& target : again) target.Kill();

    // A run from a script that warns the person at the desk first: its
    // countdown, put off with Later.
    std::vector<TProcess> desk;
    desk.emplace_back(system + "\\winemine.exe", std::vector<std::string>{}, gDir);
    for (const char* helper : {"visible", "stubborn", "hidden"})
        desk.emplace_back(gDir + helper + ".exe",
                          std::vector<std::string>{gDir + helper + "-desk.log"}, gDir);
    for (TProcess& target : desk)
        if (!target.WaitForWindow(cWait)) Fail("a target did not start");
    // Its lines to a file: the driver's own output is the script's.
    TProcess script(gDir + "vantrel.exe",
                    {"/end", "/countdown:300", "/later", "/report:" + gDir + "countdown.txt"}, gDir);
    HWND countdown = nullptr;
    if (!WaitUntil(
            [&] {
                countdown = remote::FindTopWindow(script.Id(), "VantrelForm", "Vantrel");
                HWND rows = countdown ? remote::FindChild(countdown, "SysListView32") : nullptr;
                return rows && ::IsWindowVisible(countdown) &&
                       remote::TRemoteListView(rows).Count() >= 3;
            },
            cWait))
        Fail("the countdown did not show");
    Shoot("countdown", countdown);
    remote::Click(remote::FindChild(countdown, "Button", "Later"));
    if (!script.Wait(cWait) || script.ExitCode() != 1602) Fail("Later did not put the run off");
    for (TProcess& target : desk) target.Kill();

    remote::Click(remote::FindChild(main, "Button", "&About"));
    HWND about = WaitOwned(vantrel.Id(), main);
    Shoot("about", about, main);
    remote::PostKey(remote::FindChild(about, "Button", "OK"), VK_ESCAPE);
    ::Sleep(500);
    remote::Click(remote::FindChild(main, "Button", "E&xit"));
    vantrel.Wait(10000);
    for (auto& target : targets) target.Kill();
    targets.clear();
    ::DeleteFileA(agent.c_str());
    return 0;
}
