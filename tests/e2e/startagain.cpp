// "Start again..." of the real vantrel.exe: a program the end button closed
// is started again from the dialog, with the command line and working
// folder it had, as its own log shows.
#include <doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "skip.h"
#include "vantrel_run.h"

namespace {

// Phase 0 may wait 30 s for a window to answer, phase 1 seconds per program.
const DWORD cSequenceTime = 90000;
// Far from Vantrel's window, so that no hint reaches its status bar.
const POINT cMouseAway{1000, 700};

const char cStartAgain[] = "Start again...";

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE,
                                                    a.data(), static_cast<int>(a.size()),
                                                    b.data(), static_cast<int>(b.size())) ==
                                       CSTR_EQUAL;
}

std::string WithoutClosingSlash(std::string folder) {
    if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

// How each start of the target went, as its log tells: "start PID", then
// "command LINE" and "folder PATH".
struct TStart {
    DWORD Id = 0;
    std::string Command, Folder;
};

std::vector<TStart> StartsIn(const std::string& logPath) {
    std::vector<TStart> starts;
    const std::string text = ReadTextFile(logPath);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.rfind("start ", 0) == 0) {
            starts.emplace_back();
            starts.back().Id = static_cast<DWORD>(std::stoul(line.substr(6)));
        } else if (!starts.empty() && line.rfind("command ", 0) == 0) {
            starts.back().Command = line.substr(8);
        } else if (!starts.empty() && line.rfind("folder ", 0) == 0) {
            starts.back().Folder = line.substr(7);
        }
    }
    return starts;
}

void EndProcessById(DWORD id) {
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        ::TerminateProcess(process, 0);
        ::WaitForSingleObject(process, 5000);
        ::CloseHandle(process);
    }
}

// A window function of user32 by name: the build's headers are of systems
// that lack the shell window's.
template <class TFunction> TFunction User32(const char* name) {
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("user32.dll"), name)));
}

// Vantrel that runs elevated starts a program that was not with the rights
// of the desktop shell, never its own. Wine's processes count as elevated,
// and its desktop has no shell window: a window of the test stands in for
// the shell, as Explorer's desktop window does on Windows.
struct TShellStandIn {
    HWND Window = nullptr;
    TShellStandIn() {
        if (Family9x() || User32<HWND(WINAPI*)()>("GetShellWindow")()) return;
        Window = ::CreateWindowExA(0, "STATIC", "shell stand-in", WS_POPUP, 0, 0, 1, 1, nullptr,
                                   nullptr, ::GetModuleHandleA(nullptr), nullptr);
        REQUIRE(Window);
        REQUIRE(User32<BOOL(WINAPI*)(HWND)>("SetShellWindow")(Window));
    }
    ~TShellStandIn() {
        if (Window) ::DestroyWindow(Window);
    }
    TShellStandIn(const TShellStandIn&) = delete;
    TShellStandIn& operator=(const TShellStandIn&) = delete;
};

// Vantrel beside a target of its own: the target's executable in one
// folder, its working folder another, and Vantrel's a third, so that each
// folder a start could take is told apart. Whatever else owns a window
// here is protected.
struct TSession : TVantrelRun {
    std::string ExeDir = NewTempDir("startagain-exe");
    std::string WorkDir = NewTempDir("startagain-work");
    std::string TargetExe, LogPath;
    std::vector<std::string> Args;
    TProcess Target;
    TShellStandIn Shell;

    TSession() : TVantrelRun(NewTempDir("startagain")) {
        for (const std::string& name : RunningWindowOwners({"VISIBLE.EXE", "VANTREL.EXE"}))
            ::WritePrivateProfileStringA("Protects", name.c_str(), "T", IniName.c_str());
        TargetExe = CopyHelper(ExeDir, "visible", "visible");
        LogPath = ExeDir + "visible.log";
        Args = {LogPath, "--log-start", "an argument with spaces", "say \"hi\""};
        Target = TProcess(TargetExe, Args, WorkDir);
        REQUIRE(Target.WaitForWindow(cStartTime));
    }
    ~TSession() {
        // The start that Vantrel made is the test's to end.
        for (const TStart& start : StartsIn(LogPath))
            if (start.Id != Target.Id()) EndProcessById(start.Id);
    }

    HWND Dialog() const { return remote::FindOwnedWindow(Process.Id(), Main); }
    HWND EndButton() const {
        HWND bar = ::GetParent(Button("&Help"));
        for (HWND c = ::GetWindow(bar, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            if (remote::ClassName(c) == "Button" && remote::WindowText(c).empty()) return c;
        return nullptr;
    }
    std::string Caption() const {
        char text[256] = "";
        ::GetWindowTextA(Main, text, sizeof text);
        return text;
    }
    // Waits for the dialog with the caption and presses its button.
    HWND Answer(const std::string& caption, const std::string& button) {
        HWND dialog = nullptr;
        REQUIRE(WaitUntil(
            [&] { return (dialog = Dialog()) != nullptr && remote::WindowText(dialog) == caption; },
            cStartTime));
        HWND target = remote::FindChild(dialog, "Button", button);
        REQUIRE(target);
        remote::Click(target);
        return dialog;
    }

    // Ends the target with the end button; whether Start again... then
    // has something to start.
    bool EndRun() {
        Start(2);
        remote::MoveMouse(cMouseAway);
        remote::Click(EndButton());
        Answer("Vantrel", "Yes");
        REQUIRE(WaitUntil([&] { return Caption() == "Vantrel - done"; }, cSequenceTime));
        REQUIRE(Target.Wait(cStartTime));
        HWND button = Button(cStartAgain);
        REQUIRE(button);
        // Enabled at the window's next idle moment.
        return WaitUntil([&] { return ::IsWindowEnabled(button) != FALSE; }, 3000);
    }
    // Opens the dialog: its one row, which is the target's.
    remote::TListRow OpenDialog() {
        remote::Click(Button(cStartAgain));
        HWND dialog = nullptr;
        REQUIRE(WaitUntil(
            [&] {
                return (dialog = Dialog()) != nullptr && remote::WindowText(dialog) == "Start again";
            },
            cStartTime));
        std::vector<remote::TListRow> rows =
            remote::TRemoteListView(remote::FindChild(dialog, "SysListView32")).Rows(2);
        REQUIRE(rows.size() == 1);
        REQUIRE(rows[0].SubItems.size() == 2);
        return rows[0];
    }
    // Presses Start and waits for what the status bar says of it.
    std::string StartChecked() {
        Answer("Start again", "Start");
        std::string status;
        REQUIRE(WaitUntil([&] { return (status = Status()).rfind("Started ", 0) == 0; },
                          cStartTime));
        return status;
    }
    // Waits for the second start's lines in the log.
    TStart SecondStart() const {
        std::vector<TStart> starts;
        REQUIRE(WaitUntil(
            [&] {
                starts = StartsIn(LogPath);
                return starts.size() == 2 && !starts[1].Folder.empty();
            },
            cStartTime));
        return starts[1];
    }
};

} // namespace

TEST_CASE("a program the run ended starts again from the dialog, as the dialog says") {
    TSession s;
    const bool offered = s.EndRun();
    if (Family9x() && !offered) {
        // Wine's 9x family lists a program by its bare file name, which
        // names no program to start: the run may leave it out.
        MESSAGE("the 9x listing gave a bare file name, and the run left it out");
        return;
    }
    REQUIRE(offered);
    const remote::TListRow row = s.OpenDialog();
    const std::vector<TStart> first = StartsIn(s.LogPath);
    REQUIRE(first.size() == 1);
    CHECK(SameText(first[0].Folder, WithoutClosingSlash(s.WorkDir)));

    // Wine's processes count as elevated, where the reader can tell.
    CHECK((SameText(row.Caption, "visible.exe") || SameText(row.Caption, "visible.exe (elevated)")));
    const std::string commandShown = row.SubItems[0], folderShown = row.SubItems[1];
    if (Family9x()) {
        CHECK(commandShown == "(path alone: Windows 9x keeps no command line)");
        if (folderShown.empty()) {
            // Offered by its bare file name (Wine's 9x listing), it has no
            // folder to start in: it is refused, and stays.
            CHECK(s.StartChecked() ==
                  "Started 0 of 1 program. Not started: visible.exe (the path is not a full path).");
            ::Sleep(1000);
            CHECK(StartsIn(s.LogPath).size() == 1);
            CHECK(::IsWindowEnabled(s.Button(cStartAgain)));
            return;
        }
    }
    CHECK(s.StartChecked() == "Started 1 program.");
    const TStart second = s.SecondStart();
    if (commandShown == first[0].Command) {
        // Read: started exactly as it was.
        CHECK(second.Command == first[0].Command);
        CHECK(second.Folder == first[0].Folder);
        CHECK(folderShown == first[0].Folder);
    } else {
        // The path alone, in the executable's folder.
        CHECK(commandShown != "");
        CHECK(commandShown[0] == '(');
        CHECK(SameText(second.Command, "\"" + s.TargetExe + "\""));
        CHECK(SameText(second.Folder, WithoutClosingSlash(s.ExeDir)));
        CHECK(SameText(folderShown, second.Folder));
    }
    // Everything started: nothing is left to start.
    CHECK(WaitUntil([&] { return !::IsWindowEnabled(s.Button(cStartAgain)); }, cStartTime));
}

TEST_CASE("natively: on the NT family the command line and folder read are those it starts with") {
    if (Family9x()) {
        MESSAGE("the 9x family keeps no command line: the case above covers it");
        return;
    }
    TSession s;
    REQUIRE(s.EndRun());
    const remote::TListRow row = s.OpenDialog();
    const TStart first = StartsIn(s.LogPath).at(0);
    if (row.SubItems[0] != first.Command && Emulated()) {
        SkipCase("the target runs under the emulator, and its command line was not read: " +
                 row.SubItems[0]);
        s.Answer("Start again", "Cancel");
        return;
    }
    CHECK(row.SubItems[0] == first.Command);
    CHECK(row.SubItems[1] == first.Folder);
    CHECK(s.StartChecked() == "Started 1 program.");
    const TStart second = s.SecondStart();
    CHECK(second.Command == first.Command);
    CHECK(second.Folder == first.Folder);
}
