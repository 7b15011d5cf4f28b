// The end button of the real vantrel.exe against real target programs: the
// confirmation, the close requests, the forced exits and the outcome of
// every program in its row. These tests end every unprotected program in
// their Wine prefix, so the names of Wine's own programs that are running
// when a test starts are protected in its settings file.
#include <doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "skip.h"
#include "vantrel_run.h"

namespace {

// Phase 0 may wait 30 s for one window to answer (twice, where programs
// that ask are forced); phase 1 up to 5.5 s for each program it forces.
const DWORD cSequenceTime = 90000;
// Wine counts a thread as hung once it has read no message for about 5 s.
const DWORD cHungAfter = 6000;

const char cDone[] = "Vantrel - done";
const char cNoConfirmKey[] = "Do not confirm visible applications";

// The helpers that a test starts; never protected by the running-names rule.
const std::set<std::string> cTargetNames = {
    "VISIBLE.EXE", "STUBBORN.EXE", "HIDDEN.EXE",   "HUNG.EXE",    "DISABLED.EXE",
    "MULTI.EXE",   "SLOWEXIT.EXE", "LINGERS.EXE",  "SPAWNER.EXE", "PAIR.EXE",
    "NOTEPAD.EXE", "VANTREL.EXE",  "EXPLORER.EXE", "VISIBLE64.EXE", "STUBBORN64.EXE",
    "WATCHDOG.EXE", "HANGEXIT.EXE", "GUARDED.EXE",
    "BITNESS32.EXE", "BITNESS64.EXE", "STUBBORN1.EXE", "STUBBORN2.EXE", "STUBBORN3.EXE",
    "ASKS.EXE", "ASKPOSTED.EXE", "ASKLATE.EXE", "ASKSLOW.EXE", "ASKUNOWNED.EXE",
    "ASKHIDDEN.EXE", "ASKQUEUE.EXE", "SAVES.EXE", "REFUSES.EXE", "ASKSTOLD.EXE", "QUITONLY.EXE",
};

// What one target's log says: its windows, in the order it made them, and
// the messages each received.
struct TTargetLog {
    std::vector<std::string> Windows;
    std::map<std::string, std::vector<std::string>> Messages;
    std::vector<std::string> Lines;

    explicit TTargetLog(const std::string& path) {
        std::string text = ReadTextFile(path);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 2;
            Lines.push_back(line);
            if (line.rfind("window ", 0) == 0) {
                Windows.push_back(line.substr(7, 8));
            } else if (line.size() > 9 && line[8] == ' ' && line.find("WM_") == 9) {
                Messages[line.substr(0, 8)].push_back(line.substr(9));
            }
        }
    }
    bool Has(const std::string& line) const {
        return std::find(Lines.begin(), Lines.end(), line) != Lines.end();
    }
    int CountOf(const std::string& message) const {
        int n = 0;
        for (const auto& [window, messages] : Messages)
            n += static_cast<int>(std::count(messages.begin(), messages.end(), message));
        return n;
    }
};

// One run of vantrel.exe beside the targets it is to end, with the names of
// Wine's own programs that own windows protected.
struct TSession : TVantrelRun {
    std::map<std::string, TProcess> Targets;

    explicit TSession(const std::vector<std::string>& protects, bool noConfirm = false)
        : TVantrelRun(NewTempDir("endseq")) {
        ::WritePrivateProfileStringA("Settings", cNoConfirmKey, noConfirm ? "1" : "0",
                                     IniName.c_str());
        for (const std::string& name : RunningWindowOwners(cTargetNames))
            ::WritePrivateProfileStringA("Protects", name.c_str(), "T", IniName.c_str());
        for (const std::string& name : protects)
            ::WritePrivateProfileStringA("Protects", name.c_str(), "T", IniName.c_str());
    }

    TTargetLog Log(const std::string& name) const { return TTargetLog(Dir + name + ".log"); }

    // Starts the helper under the file name name.exe, logging to name.log.
    TProcess& StartTarget(const std::string& name, const std::string& helper,
                          std::vector<std::string> args = {}) {
        return Targets[name] = StartHelper(Dir, name, helper, args);
    }
    TProcess& StartTarget(const std::string& name) { return StartTarget(name, name); }
    // Once its list shows more than itself.
    void StartVantrel() { Start(2); }

    // The end button: the one without a caption.
    HWND EndButton() const {
        HWND bar = ::GetParent(Button("&Help"));
        for (HWND c = ::GetWindow(bar, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            if (remote::ClassName(c) == "Button" && remote::WindowText(c).empty()) return c;
        return nullptr;
    }
    // Read without a message, so that it can be watched while a phase runs.
    std::string Caption() const {
        char text[256] = "";
        ::GetWindowTextA(Main, text, sizeof text);
        return text;
    }
    // The row whose Program column shows the name.
    remote::TListRow Row(const std::string& program) const {
        for (const remote::TListRow& row : Rows())
            if (row.SubItems.size() > 0 && row.SubItems[0] == program) return row;
        FAIL("no row for " << program);
        return {};
    }
    HWND Dialog() const { return remote::FindOwnedWindow(Process.Id(), Main); }

    void PressEnd() { remote::Click(EndButton()); }
    // Waits for the confirmation and presses one of its buttons.
    void Answer(const char* button) {
        HWND dialog = nullptr;
        REQUIRE(WaitUntil([&] { return (dialog = Dialog()) != nullptr; }, cStartTime));
        CHECK(remote::WindowText(dialog) == "Vantrel");
        HWND target = remote::FindChild(dialog, "Button", button);
        REQUIRE(target);
        remote::Click(target);
    }
    bool WaitDone(DWORD milliseconds = cSequenceTime) {
        return WaitUntil([&] { return Caption() == cDone && ::IsWindowEnabled(EndButton()); },
                         milliseconds);
    }
};

// The capital-first file name that the Program column shows.
struct TExpect {
    const char* Program;
    const char* Caption;
    int Image;
    bool Alive;
};

void CheckOutcomes(TSession& s, std::initializer_list<TExpect> expected) {
    for (const TExpect& e : expected) {
        CAPTURE(std::string(e.Program));
        remote::TListRow row = s.Row(e.Program);
        CHECK(row.Caption == e.Caption);
        CHECK(row.Image == e.Image);
        std::string name = e.Program;
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
        if (auto it = s.Targets.find(name); it != s.Targets.end())
            CHECK(it->second.Running() == e.Alive);
    }
}

// Waits until the hung target's thread has stopped reading messages for
// long enough that Wine treats its window as hung.
void WaitHung(const TSession& s, DWORD startedAt) {
    REQUIRE(WaitUntil([&] { return s.Log("hung").Has("hung"); }, cStartTime));
    DWORD since = ::GetTickCount() - startedAt;
    if (since < cHungAfter) ::Sleep(cHungAfter - since);
}

// Whether the process runs under WOW64; bound by name, as the build's
// headers are of systems that lack the function.
bool UnderWow64(HANDLE process) {
    using TIsWow64 = BOOL(WINAPI*)(HANDLE, BOOL*);
    auto isWow64 = reinterpret_cast<TIsWow64>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    REQUIRE(static_cast<bool>(isWow64));
    REQUIRE(isWow64(process, &wow64));
    return wow64 != FALSE;
}

// Far from Vantrel's window, so that no hint reaches its status bar.
const POINT cMouseAway{1000, 700};

// The text on the clipboard in the ANSI format; empty for none.
std::string ClipboardText() {
    std::string text;
    if (!::OpenClipboard(nullptr)) return text;
    if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const char* bytes = static_cast<const char*>(::GlobalLock(data)))
            text.assign(bytes, strnlen(bytes, ::GlobalSize(data)));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text;
}

// Presses Ctrl+C in Vantrel's window as the user would, and returns what it
// put on the clipboard: one row of tab-separated fields per line, the
// header first.
std::vector<std::vector<std::string>> CopiedRows(const TSession& s) {
    REQUIRE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    ::CloseClipboard();
    ::SetForegroundWindow(s.Main);
    REQUIRE(WaitUntil([&] { return ::GetForegroundWindow() == s.Main; }, cStartTime));
    ::keybd_event(VK_CONTROL, 0, 0, 0);
    ::keybd_event('C', 0, 0, 0);
    ::keybd_event('C', 0, KEYEVENTF_KEYUP, 0);
    ::keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    std::string text;
    REQUIRE(WaitUntil([&] { return !(text = ClipboardText()).empty(); }, cStartTime));
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        REQUIRE(end != std::string::npos); // every line ends in CR LF
        std::vector<std::string> fields;
        size_t field = at;
        for (;;) {
            size_t tab = text.find('\t', field);
            if (tab == std::string::npos || tab > end) break;
            fields.push_back(text.substr(field, tab - field));
            field = tab + 1;
        }
        fields.push_back(text.substr(field, end - field));
        rows.push_back(fields);
        at = end + 2;
    }
    return rows;
}

// The copied row whose Program column shows the name.
std::vector<std::string> CopiedRow(const std::vector<std::vector<std::string>>& rows,
                                   const std::string& program) {
    for (const auto& row : rows)
        if (row.size() > 1 && row[1] == program) return row;
    FAIL("no copied row for " << program);
    return {};
}

// The identifiers the watchdog's log names, in the order it started them.
std::vector<DWORD> Spawned(const TTargetLog& log) {
    std::vector<DWORD> ids;
    for (const std::string& line : log.Lines)
        if (line.rfind("spawned ", 0) == 0) ids.push_back(std::stoul(line.substr(8)));
    return ids;
}

bool StillRunning(DWORD id) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return false;
    const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
}

void EndProcessById(DWORD id) {
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        ::TerminateProcess(process, 0);
        ::WaitForSingleObject(process, 5000);
        ::CloseHandle(process);
    }
}

// Wine's Notepad of the build's own bitness (which the listing of the NT
// family sees) with text it has not saved, so that a close request makes
// it ask whether to save.
TProcess StartNotepadUnsaved(const TSession& s) {
    TProcess notepad(OwnSystemFolder() + "\\notepad.exe", {}, s.Dir);
    REQUIRE(notepad.WaitForWindow(cStartTime));
    HWND edit = nullptr;
    REQUIRE(WaitUntil(
        [&] {
            for (HWND w : notepad.Windows())
                if ((edit = remote::FindChild(w, "Edit"))) return true;
            return false;
        },
        cStartTime));
    ::SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("unsaved"));
    ::SendMessageA(edit, EM_SETMODIFY, TRUE, 0);
    REQUIRE(::SendMessageA(edit, EM_GETMODIFY, 0, 0) != 0);
    return notepad;
}

// The question a program has open: a window owned by its main window.
HWND OpenQuestion(const TProcess& program, const std::string& mainClass) {
    HWND main = remote::FindTopWindow(program.Id(), mainClass);
    return main ? remote::FindOwnedWindow(program.Id(), main) : nullptr;
}

// The programs that ask in other ways than from inside the handler, owned
// by the window: each target's name and the asks helper's option.
struct TAsker {
    const char* Name;
    const char* Program; // its row's name
    std::vector<std::string> Args;
};
const TAsker cLateAskers[] = {
    {"askposted", "Askposted", {"--posted"}},
    {"asklate", "Asklate", {"--after", "300"}},
    {"askslow", "Askslow", {"--after", "1500"}},
    {"askunowned", "Askunowned", {"--unowned"}},
    {"askhidden", "Askhidden", {"--hidden-owner"}},
    // MessageBox(NULL, ...) from its queue after its answer: it disables
    // nothing, and is a dialog.
    {"askqueue", "Askqueue", {"--posted", "--unowned"}},
};

// The message box the program shows, whatever owns it.
HWND OpenBox(const TProcess& program) {
    HWND box = remote::FindTopWindow(program.Id(), "#32770");
    return box && ::IsWindowVisible(box) ? box : nullptr;
}

} // namespace

TEST_CASE("Yes ends every unprotected program and reports each one in its row") {
    TSession s({"MULTI.EXE"});
    DWORD hungAt = ::GetTickCount();
    s.StartTarget("hung");
    s.StartTarget("visible");
    s.StartTarget("stubborn");
    s.StartTarget("hidden");
    s.StartTarget("disabled");
    s.StartTarget("multi");
    s.StartTarget("explorer");
    s.StartVantrel();
    WaitHung(s, hungAt);
    remote::MoveMouse(cMouseAway);

    DWORD start = ::GetTickCount();
    s.PressEnd();
    s.Answer("Yes");
    // Refresh between the phases would drop the programs already gone.
    remote::PostKey(s.List(), VK_F5);
    REQUIRE(s.WaitDone());
    MESSAGE("sequence with 6 targets: " << (::GetTickCount() - start) << " ms");

    CheckOutcomes(s, {
                         {"Visible", "Closed", 3, false},
                         {"Stubborn", "Terminated", 4, false},
                         {"Hidden", "Terminated", 4, false},
                         {"Hung", "Terminated", 4, false},
                         {"Disabled", "Terminated", 4, false},
                         {"Multi", "Protected", 2, true},
                         {"Vantrel", "Protected", 2, true},
                     });
    CHECK(s.Process.Running());
    for (const remote::TListRow& row : s.Rows())
        if (row.SubItems[0] == "Explorer") CHECK(row.Caption == "Protected");
    CHECK(s.Targets["explorer"].Running());

    // Close requests only to visible, enabled windows of unprotected programs.
    CHECK(s.Log("visible").CountOf("WM_CLOSE") == 1);
    CHECK(s.Log("stubborn").CountOf("WM_CLOSE") == 1);
    CHECK(s.Log("hidden").CountOf("WM_CLOSE") == 0);
    CHECK(s.Log("multi").Messages.empty());
    TTargetLog disabled = s.Log("disabled");
    REQUIRE(disabled.Windows.size() == 2);
    const std::vector<std::string>& enabledGot = disabled.Messages[disabled.Windows[0]];
    const std::vector<std::string>& disabledGot = disabled.Messages[disabled.Windows[1]];
    CHECK(std::count(enabledGot.begin(), enabledGot.end(), "WM_CLOSE") == 1);
    CHECK(std::count(disabledGot.begin(), disabledGot.end(), "WM_CLOSE") == 0);

    // Explorer's two folder windows are told they are destroyed, then asked
    // to close (which destroys them for real); its other window hears nothing.
    TTargetLog explorer = s.Log("explorer");
    REQUIRE(explorer.Windows.size() == 3);
    const std::vector<std::string> told = {"WM_DESTROY", "WM_NCDESTROY", "WM_CLOSE"};
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string>& got = explorer.Messages[explorer.Windows[i]];
        CAPTURE(i);
        REQUIRE(got.size() >= 3);
        CHECK(std::vector<std::string>(got.begin(), got.begin() + 3) == told);
        CHECK(std::count(got.begin(), got.end(), "WM_CLOSE") == 1);
    }
    CHECK(explorer.Messages[explorer.Windows[2]].empty());

    // The window is handed back.
    CHECK(::IsWindowEnabled(s.EndButton()));
    CHECK(::IsWindowEnabled(s.Button("&Refresh")));
    CHECK(s.Status() == "Done: 1 closed, 4 terminated");
    CHECK(remote::TRemoteListView(s.List()).Selected() == static_cast<int>(s.Rows().size()) - 1);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    CHECK(cursor.x == cMouseAway.x);
    CHECK(cursor.y == cMouseAway.y);
}

TEST_CASE("No touches nothing; \"Yes, and don't ask again\" goes on and is kept") {
    TSession s({});
    s.StartTarget("visible");
    s.StartVantrel();

    s.PressEnd();
    s.Answer("No");
    REQUIRE(WaitUntil([&] { return !s.Dialog(); }, cStartTime));
    // Give a wrongly started sequence time to show itself.
    ::Sleep(1500);
    CHECK(s.Caption() == "Vantrel");
    CHECK(::IsWindowEnabled(s.EndButton()));
    CHECK(s.Targets["visible"].Running());
    CHECK(s.Log("visible").Messages.empty());
    CHECK(s.Row("Visible").Caption == "Running");

    s.PressEnd();
    s.Answer("Yes, and don't ask again");
    REQUIRE(s.WaitDone());
    CheckOutcomes(s, {{"Visible", "Closed", 3, false}});

    // No question the next time.
    s.StartTarget("stubborn");
    s.PressEnd();
    bool asked = false;
    REQUIRE(WaitUntil(
        [&] {
            asked = asked || s.Dialog();
            return !s.Targets["stubborn"].Running() && s.WaitDone(0);
        },
        cSequenceTime));
    CHECK_FALSE(asked);
    CheckOutcomes(s, {{"Stubborn", "Terminated", 4, false}});

    remote::Click(s.Button("E&xit"));
    REQUIRE(s.Exits(cStartTime));
    char value[16] = "";
    ::GetPrivateProfileStringA("Settings", cNoConfirmKey, "", value, sizeof value,
                               s.IniName.c_str());
    CHECK(std::string(value) == "1");
}

TEST_CASE("programs that end, vanish or multiply while they are closed") {
    TSession s({});
    // Still saving when phase 1 comes, so it ends by the forced exit. (Under
    // Wine without a window manager each window that closes holds phase 0
    // up for about 2 s, hence the long delays.)
    s.StartTarget("slowexit", "slowexit", {"--delay", "30000"});
    // Drops its window at once and runs on without one.
    s.StartTarget("lingers", "slowexit", {"--windowless", "--delay", "30000"});
    // Ends by itself before phase 1 looks.
    s.StartTarget("quick", "slowexit", {"--delay", "100"});
    // The spawner starts visible.exe from its own folder.
    CopyHelper(s.Dir, "visible", "visible");
    s.StartTarget("spawner");
    s.StartTarget("pair");
    s.StartVantrel();

    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());

    CheckOutcomes(s, {
                         {"Slowexit", "Terminated", 4, false},
                         // Its windows are gone, but its files are still in use.
                         {"Lingers", "Running", 5, true},
                         {"Quick", "Closed", 3, false},
                         {"Spawner", "Closed", 3, false},
                         {"Pair", "Closed", 3, false},
                     });
    // A program that runs on without its windows is not forced.
    CHECK(s.Log("lingers").Has("closing"));

    // The first of the pair's windows took the other with it; the second
    // got no close request.
    CHECK(s.Log("pair").CountOf("WM_CLOSE") == 1);

    // The child the spawner started while closing was not listed and is
    // left alone; the test ends it.
    TTargetLog spawner = s.Log("spawner");
    DWORD child = 0;
    for (const std::string& line : spawner.Lines)
        if (line.rfind("spawned ", 0) == 0) child = std::stoul(line.substr(8));
    REQUIRE(child != 0);
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child);
    REQUIRE(process);
    CHECK(::WaitForSingleObject(process, 0) == WAIT_TIMEOUT);
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
    CHECK(::IsWindowEnabled(s.EndButton()));
}

TEST_CASE("programs that ask before they close are asked once and left with their question") {
    TSession s({});
    s.StartTarget("asks");
    s.StartTarget("visible");
    s.StartTarget("stubborn");
    TProcess notepad = StartNotepadUnsaved(s);
    s.StartVantrel();

    DWORD start = ::GetTickCount();
    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());
    MESSAGE("sequence with two programs that ask: " << (::GetTickCount() - start) << " ms");

    CheckOutcomes(s, {
                         {"Asks", "Running", 5, true},
                         {"Notepad", "Running", 5, true},
                         {"Visible", "Closed", 3, false},
                         {"Stubborn", "Terminated", 4, false},
                     });
    CHECK(notepad.Running());
    // Each asked once, its question still open for the user.
    TTargetLog asks = s.Log("asks");
    CHECK(asks.CountOf("WM_CLOSE") == 1);
    CHECK(asks.Has("asked"));
    CHECK_FALSE(asks.Has("answered 6"));
    HWND question = OpenQuestion(s.Targets["asks"], "VantrelAsks");
    REQUIRE(question);
    CHECK(::IsWindowVisible(question));
    CHECK(remote::FindChild(question, "Static", "Save changes to the document?"));
    CHECK(OpenQuestion(notepad, "Notepad"));
    // Pointing at nothing, the status bar sums the run up; the copied list
    // says why each of the two still runs.
    CHECK(s.Status() == "Done: 1 closed, 1 terminated, 2 still running");
    const auto rows = CopiedRows(s);
    for (const char* program : {"Asks", "Notepad"}) {
        CAPTURE(program);
        CHECK(CopiedRow(rows, program).back() == "waiting for you to answer its question");
    }

    // The user answers: the program saves and closes.
    remote::Click(remote::FindChild(question, "Button", "&Yes"));
    CHECK(s.Targets["asks"].Wait(cStartTime));
    CHECK(s.Log("asks").Has("answered 6"));
}

TEST_CASE("with ForceProgramsThatAsk=1 programs that ask are waited for and terminated") {
    TSession s({});
    ::WritePrivateProfileStringA("Settings", "ForceProgramsThatAsk", "1", s.IniName.c_str());
    s.StartTarget("asks");
    TProcess notepad = StartNotepadUnsaved(s);
    s.StartVantrel();

    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());
    CheckOutcomes(s, {{"Asks", "Terminated", 4, false}, {"Notepad", "Terminated", 4, false}});
    CHECK(notepad.Wait(5000));
    CHECK_FALSE(s.Log("asks").Has("answered 6"));
}

TEST_CASE("programs that ask late, unowned or from a hidden owner are asked once and left with "
          "their question") {
    TSession s({});
    for (const TAsker& a : cLateAskers) s.StartTarget(a.Name, "asks", a.Args);
    s.StartTarget("visible");
    s.StartTarget("stubborn");
    s.StartVantrel();

    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());

    CheckOutcomes(s, {{"Visible", "Closed", 3, false}, {"Stubborn", "Terminated", 4, false}});
    for (const TAsker& a : cLateAskers) {
        CAPTURE(a.Name);
        CheckOutcomes(s, {{a.Program, "Running", 5, true}});
        TTargetLog log = s.Log(a.Name);
        CHECK(log.CountOf("WM_CLOSE") == 1);
        CHECK(log.Has("asked"));
        CHECK(OpenBox(s.Targets[a.Name]));
    }
    CHECK(s.Status() == "Done: 1 closed, 1 terminated, 6 still running");
    const auto rows = CopiedRows(s);
    for (const TAsker& a : cLateAskers)
        CHECK(CopiedRow(rows, a.Program).back() == "waiting for you to answer its question");
}

TEST_CASE("with ForceProgramsThatAsk=1 programs that ask late or unowned are forced") {
    TSession s({});
    ::WritePrivateProfileStringA("Settings", "ForceProgramsThatAsk", "1", s.IniName.c_str());
    // The hidden owner is waited for as the unowned one is: one 30 s wait
    // is enough.
    for (const TAsker& a : cLateAskers)
        if (std::string(a.Name) != "askhidden") s.StartTarget(a.Name, "asks", a.Args);
    s.StartTarget("stubborn");
    s.StartVantrel();

    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());
    CheckOutcomes(s, {{"Stubborn", "Terminated", 4, false}});
    for (const TAsker& a : cLateAskers) {
        if (std::string(a.Name) == "askhidden") continue;
        CAPTURE(a.Name);
        CheckOutcomes(s, {{a.Program, "Terminated", 4, false}});
        CHECK(s.Log(a.Name).CountOf("WM_CLOSE") == 1);
        CHECK_FALSE(s.Log(a.Name).Has("answered 6"));
    }
}

TEST_CASE("before it is forced each program is told that the session ends: one that saves and "
          "quits closes, one that refuses or asks is left, the others are forced") {
    TSession s({});
    const DWORD hungAt = ::GetTickCount();
    s.StartTarget("hung");
    // Each with one hidden window, as a program of the notification area.
    s.StartTarget("saves", "session");
    s.StartTarget("refuses", "session", {"--refuse"});
    s.StartTarget("askstold", "session", {"--ask"});
    s.StartTarget("quitonly", "session", {"--quit-only"});
    s.StartTarget("stubborn");
    s.StartTarget("visible");
    s.StartVantrel();
    WaitHung(s, hungAt);
    remote::MoveMouse(cMouseAway);

    const DWORD start = ::GetTickCount();
    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());
    MESSAGE("sequence with programs told that the session ends: " << (::GetTickCount() - start)
                                                                 << " ms");

    CheckOutcomes(s, {
                         {"Saves", "Closed", 3, false},
                         {"Refuses", "Running", 5, true},
                         {"Askstold", "Running", 5, true},
                         // Its message loop ended, its process did not.
                         {"Quitonly", "Terminated", 4, false},
                         {"Stubborn", "Terminated", 4, false},
                         {"Hung", "Terminated", 4, false},
                         {"Visible", "Closed", 3, false},
                     });
    // Windows Vista and later know the restart machinery's flag; Windows
    // 98 is told the user's session ends.
    const std::string flags = Family9x() ? "80000000" : "00000001";
    TTargetLog saves = s.Log("saves");
    CHECK(saves.Has("told WM_QUERYENDSESSION 0 " + flags));
    CHECK(saves.Has("told WM_ENDSESSION 1 " + flags));
    CHECK(saves.Has("saved"));
    CHECK(saves.Has("exit"));
    CHECK_FALSE(saves.Has("thread")); // no forced exit
    TTargetLog refuses = s.Log("refuses");
    CHECK(refuses.Has("told WM_QUERYENDSESSION 0 " + flags));
    CHECK(refuses.CountOf("WM_ENDSESSION") == 0);
    CHECK(refuses.CountOf("WM_CLOSE") == 0);
    TTargetLog asks = s.Log("askstold");
    CHECK(asks.Has("asked"));
    CHECK(asks.CountOf("WM_QUERYENDSESSION") == 1);
    CHECK(OpenBox(s.Targets["askstold"]));
    CHECK(s.Log("quitonly").Has("quit"));
    // The stubborn one is told before it is forced (its remote exit thread
    // shows on the NT family); the polite one closed and heard nothing more.
    TTargetLog stubborn = s.Log("stubborn");
    const auto at = [&](const std::string& line) {
        return std::find(stubborn.Lines.begin(), stubborn.Lines.end(), line) - stubborn.Lines.begin();
    };
    REQUIRE(!stubborn.Windows.empty());
    const std::string key = stubborn.Windows[0];
    CHECK(stubborn.CountOf("WM_CLOSE") == 1);
    CHECK(at(key + " WM_QUERYENDSESSION") < at(key + " WM_ENDSESSION"));
    if (!Family9x()) CHECK(at(key + " WM_ENDSESSION") < at("thread"));
    CHECK(s.Log("visible").CountOf("WM_QUERYENDSESSION") == 0);

    CHECK(s.Status() == "Done: 2 closed, 3 terminated, 2 still running");
    const auto rows = CopiedRows(s);
    CHECK(CopiedRow(rows, "Refuses").back() == "it refused to close when told the session ends");
    CHECK(CopiedRow(rows, "Askstold").back() == "waiting for you to answer its question");
}

TEST_CASE("with /force a program that refuses when told the session ends is forced") {
    TSession s({});
    s.StartTarget("refuses", "session", {"--refuse"});
    s.StartTarget("saves", "session");
    const std::string report = s.Dir + "report.txt";
    char self[MAX_PATH] = "";
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    TProcess run(s.Exe,
                 {"/end", "/quiet", "/force", "/report:" + report, std::string("/protect:") + self},
                 s.Dir);
    REQUIRE(run.Wait(cSequenceTime));
    CHECK(run.ExitCode() == 0);
    CHECK(s.Targets["refuses"].Wait(5000));
    CHECK(s.Targets["saves"].Wait(5000));
    CHECK(s.Log("refuses").CountOf("WM_QUERYENDSESSION") == 1);
    CHECK(s.Log("refuses").CountOf("WM_ENDSESSION") == 0);
    CHECK(s.Log("saves").Has("saved"));
    // Each line ends in the program's path (a bare name on the 9x family),
    // its outcome and the reason.
    const std::string text = ReadTextFile(report);
    for (const char* line : {"refuses.exe\tTerminated\t\r\n", "saves.exe\tClosed\t\r\n"}) {
        CAPTURE(std::string(line));
        CHECK(text.find(line) != std::string::npos);
    }
}

TEST_CASE("a second start while the first copy ends programs hands over and ends promptly") {
    TSession s({}, true);
    // Each is forced by a remote exit thread that it holds for longer than
    // the first copy waits for it: the first copy's thread then spends three
    // of its 5.5 s waits in a row without reading a message. (The 9x family
    // terminates them at once; only the NT family can hold the first copy.)
    for (const char* name : {"stubborn1", "stubborn2", "stubborn3"})
        s.StartTarget(name, "stubborn", {"--hold-threads", "30000"});
    s.StartVantrel();
    // Minimized, the first copy must be restored: a hand-over that waited
    // for that would wait for the first copy's thread.
    ::ShowWindow(s.Main, SW_MINIMIZE);
    REQUIRE(::IsIconic(s.Main));

    s.PressEnd();
    REQUIRE(WaitUntil(
        [&] { return s.Log("stubborn1").Has("thread") || (Family9x() && s.WaitDone(0)); },
        cSequenceTime));

    TProcess second(s.Exe, {}, s.Dir);
    REQUIRE(second.Wait(cSequenceTime));
    // The later copy was gone while the first copy was still held up.
    CHECK_FALSE(s.Log("stubborn3").Has("thread"));
    CHECK(second.ExitCode() == 0);
    CHECK(second.Windows().empty());

    REQUIRE(s.WaitDone());
    CHECK_FALSE(::IsIconic(s.Main));
    CHECK(s.Process.Running());
}

namespace {

// The other bitness's helpers exist only beside a 32-bit build.
bool OtherBitnessBuilt() {
    std::string path = OtherBitnessHelperPath("visible");
    if (!path.empty() && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    SkipCase("this " + std::to_string(8 * sizeof(void*)) +
             "-bit test build has no programs of the other bitness");
    return false;
}

const char cBuiltFor32[] = "Vantrel target built for 32-bit Windows";
const char cBuiltFor64[] = "Vantrel target built for 64-bit Windows";

// A copy of the 64-bit helper started as name.exe, logging to name.log.
TProcess& StartTarget64(TSession& s, const std::string& name, const std::string& helper) {
    REQUIRE(::CopyFileA(OtherBitnessHelperPath(helper).c_str(), (s.Dir + name + ".exe").c_str(),
                        FALSE));
    TProcess& p = s.Targets[name] =
        TProcess(s.Dir + name + ".exe", {s.Dir + name + ".log"}, s.Dir);
    REQUIRE(p.WaitForWindow(cStartTime));
    REQUIRE_FALSE(UnderWow64(p.Handle())); // really 64-bit
    return p;
}

std::string WindowsFolder() {
    char windows[MAX_PATH] = "";
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    return windows;
}

// Waits until the list shows a row for each program (a refresh each time).
void WaitForRows(TSession& s, const std::vector<std::string>& programs) {
    REQUIRE(WaitUntil(
        [&] {
            remote::PostKey(s.List(), VK_F5);
            std::set<std::string> shown;
            for (const remote::TListRow& row : s.Rows())
                if (!row.SubItems.empty()) shown.insert(row.SubItems[0]);
            for (const std::string& program : programs)
                if (!shown.count(program)) return false;
            return true;
        },
        cStartTime));
}

} // namespace

TEST_CASE("across bitness: 32- and 64-bit programs side by side are described, closed or "
          "terminated with exit code 0") {
    if (!OtherBitnessBuilt()) return;
    REQUIRE(UnderWow64(::GetCurrentProcess()));
    TSession s({});
    s.StartTarget("visible");
    s.StartTarget("stubborn");
    s.StartTarget("bitness32", "bitness");
    StartTarget64(s, "visible64", "visible");
    StartTarget64(s, "stubborn64", "stubborn");
    StartTarget64(s, "bitness64", "bitness");
    // The Explorer stand-in of the other bitness, under Explorer's name.
    StartTarget64(s, "explorer", "explorer");
    // Wine's own 64-bit Notepad: a 32-bit program that starts system32's
    // gets the 32-bit copy, the Sysnative alias reaches the 64-bit one.
    TProcess& notepad = s.Targets["notepad"] =
        TProcess(WindowsFolder() + "\\Sysnative\\notepad.exe", {}, s.Dir);
    REQUIRE(notepad.WaitForWindow(cStartTime));
    REQUIRE_FALSE(UnderWow64(notepad.Handle()));

    s.StartVantrel();
    WaitForRows(s, {"Visible", "Stubborn", "Bitness32", "Visible64", "Stubborn64", "Bitness64",
                    "Explorer", "Notepad"});
    // Each described from its own file.
    CHECK(s.Row("Bitness32").SubItems[1] == cBuiltFor32);
    CHECK(s.Row("Bitness64").SubItems[1] == cBuiltFor64);
    CHECK(s.Row("Visible64").SubItems[1] == "Vantrel target with a visible window");

    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());

    CheckOutcomes(s, {
                         {"Visible", "Closed", 3, false},
                         {"Bitness32", "Closed", 3, false},
                         {"Stubborn", "Terminated", 4, false},
                         {"Visible64", "Closed", 3, false},
                         {"Bitness64", "Closed", 3, false},
                         {"Stubborn64", "Terminated", 4, false},
                         {"Notepad", "Closed", 3, false},
                     });
    CHECK(s.Targets["stubborn"].ExitCode() == 0);
    CHECK(s.Targets["stubborn64"].ExitCode() == 0);
    // Our own bitness is ended by a remote exit thread (on the NT family);
    // the other bitness never gets one: it would run whatever lies at our
    // ExitProcess address in a 64-bit process.
    CHECK(s.Log("stubborn").Has("thread") == !Family9x());
    CHECK_FALSE(s.Log("stubborn64").Has("thread"));
    CHECK(s.Log("visible64").CountOf("WM_CLOSE") == 1);

    // The 64-bit Explorer's folder windows get the close request alone, and
    // it stays.
    CHECK(s.Row("Explorer").Caption == "Protected");
    CHECK(s.Targets["explorer"].Running());
    TTargetLog explorer = s.Log("explorer");
    REQUIRE(explorer.Windows.size() == 3);
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string>& got = explorer.Messages[explorer.Windows[i]];
        CAPTURE(i);
        CHECK(got == std::vector<std::string>{"WM_CLOSE", "WM_DESTROY", "WM_NCDESTROY"});
    }
    CHECK(explorer.Messages[explorer.Windows[2]].empty());
}

TEST_CASE("across bitness: a 64-bit program in the system folder is described from its own "
          "file, not from the 32-bit one of the same name") {
    if (!OtherBitnessBuilt()) return;
    REQUIRE(UnderWow64(::GetCurrentProcess()));
    // Under WOW64 system32 shows this 32-bit process syswow64; Sysnative is
    // the real system32.
    const std::string windows = WindowsFolder();
    const std::string name = "vantrel-sysnative-" + std::to_string(::GetCurrentProcessId()) + ".exe";
    const std::string native = windows + "\\Sysnative\\" + name;
    const std::string wow64 = windows + "\\syswow64\\" + name;
    REQUIRE(::CopyFileA(OtherBitnessHelperPath("bitness").c_str(), native.c_str(), FALSE));
    REQUIRE(::CopyFileA(HelperPath("bitness").c_str(), wow64.c_str(), FALSE));
    struct TRemove {
        std::vector<std::string> Paths;
        ~TRemove() {
            for (const std::string& path : Paths) ::DeleteFileA(path.c_str());
        }
    } remove{{native, wow64}};

    TSession s({});
    // Its path is system32's, as a 64-bit process.
    TProcess& target = s.Targets["sysnative"] = TProcess(native, {s.Dir + "sysnative.log"}, s.Dir);
    REQUIRE(target.WaitForWindow(cStartTime));
    REQUIRE_FALSE(UnderWow64(target.Handle()));
    s.StartVantrel();
    std::string program = "V" + name.substr(1, name.size() - 5);
    WaitForRows(s, {program});
    if (Family9x()) {
        // The 9x listing names it by its bare file name, which no folder of
        // Vantrel's holds: the file name stands in.
        CHECK(s.Row(program).SubItems[1] == name);
    } else {
        CHECK(s.Row(program).SubItems[1] == cBuiltFor64);
    }

    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());
    CHECK(s.Row(program).Caption == "Closed");
    CHECK(target.Wait(5000));
}

TEST_CASE("every survivor says why: windows closed, still exiting, restarted; and a summary") {
    TSession s({});
    // Drops its window at once and runs on without one for 30 s.
    s.StartTarget("lingers", "slowexit", {"--windowless", "--delay", "30000"});
    // Its exit by ExitProcess hangs for 20 s in a library's detach.
    s.StartTarget("hangexit", "hangexit", {"--dll", BuildDir() + "helpers\\hangdll.dll"});
    REQUIRE(s.Log("hangexit").Has("loaded"));
    s.StartTarget("stubborn");
    // Starts visible.exe again each time it ends.
    CopyHelper(s.Dir, "visible", "visible");
    TProcess watchdog(CopyHelper(s.Dir, "watchdog", "watchdog"), {s.Dir + "watchdog.log"}, s.Dir);
    // The child logs its window to the watchdog's log.
    REQUIRE(WaitUntil([&] { return !s.Log("watchdog").Windows.empty(); }, cStartTime));
    const DWORD firstChild = Spawned(s.Log("watchdog")).at(0);
    s.StartVantrel();
    remote::MoveMouse(cMouseAway);

    s.PressEnd();
    s.Answer("Yes");
    REQUIRE(s.WaitDone());

    const bool nt = !Family9x();
    CheckOutcomes(s, {
                         {"Lingers", "Running", 5, true},
                         {"Stubborn", "Terminated", 4, false},
                         {"Visible", "Restarted", 7, true},
                         // TerminateProcess, the 9x family's forced exit, runs no detach.
                         {"Hangexit", nt ? "Running" : "Terminated", nt ? 5 : 4, nt},
                     });
    CHECK(watchdog.Running());
    std::vector<DWORD> children = Spawned(s.Log("watchdog"));
    REQUIRE(children.size() >= 2);
    CHECK(children[0] == firstChild);
    // The copy the watchdog started when the first closed was never forced:
    // it still runs, and the watchdog has had no reason to start a third.
    CHECK(children.size() == 2);
    CHECK(StillRunning(children[1]));
    CHECK(s.Status() == (nt ? "Done: 1 terminated, 2 still running, 1 restarted"
                            : "Done: 2 terminated, 1 still running, 1 restarted"));
    CHECK(s.Caption() == cDone);

    auto rows = CopiedRows(s);
    REQUIRE_FALSE(rows.empty());
    CHECK(rows[0] == std::vector<std::string>{"Status", "Program", "Description", "Path",
                                              "Process ID", "Reason"});
    CHECK(s.Status() == "The list has been copied to the clipboard");
    std::vector<std::string> lingers = CopiedRow(rows, "Lingers");
    REQUIRE(lingers.size() == 6);
    CHECK(lingers[0] == "Running");
    CHECK(lingers[4] == std::to_string(s.Targets["lingers"].Id()));
    CHECK(lingers[5] == "its windows closed, its process still runs");
    std::vector<std::string> visible = CopiedRow(rows, "Visible");
    REQUIRE(visible.size() == 6);
    CHECK(visible[4] == std::to_string(firstChild));
    CHECK(visible[5] ==
          "process " + std::to_string(children[1]) + " runs the same program again");
    std::vector<std::string> hang = CopiedRow(rows, "Hangexit");
    REQUIRE(hang.size() == 6);
    if (nt)
        CHECK(hang[5].rfind("still exiting", 0) == 0);
    else
        CHECK(hang[5].empty());
    CHECK(CopiedRow(rows, "Vantrel")[0] == "Protected");

    // The watchdog first, then whatever it started last.
    watchdog.Kill();
    for (DWORD child : Spawned(s.Log("watchdog"))) EndProcessById(child);
}

TEST_CASE("a program Vantrel may not open is listed out of reach and never touched") {
    TSession s({});
    TProcess& guarded = s.StartTarget("guarded");
    REQUIRE(s.Log("guarded").Has("guarded"));
    if (Family9x()) {
        // The 9x family has no process security: it is listed and closed.
        s.StartVantrel();
        CHECK(s.Row("Guarded").Caption == "Running");
        s.PressEnd();
        s.Answer("Yes");
        REQUIRE(s.WaitDone());
        CheckOutcomes(s, {{"Guarded", "Closed", 3, false}});
        return;
    }
    // Whether Wine honours the process's DACL for an open by another process.
    HANDLE probe = ::OpenProcess(0x1F0FFF, FALSE, guarded.Id());
    if (probe) {
        ::CloseHandle(probe);
        MESSAGE("Wine grants full access whatever the DACL says: out of reach is tested with the "
                "fake platform only");
        return;
    }
    s.StartVantrel();
    remote::TListRow row = s.Row("Guarded");
    CHECK(row.Caption == "Out of reach");
    CHECK(row.Image == 6);
    CHECK(row.SubItems[1] == "guarded.exe"); // its file, read by the path less access gave

    // Nothing else to close: no question, and the run goes straight on.
    s.PressEnd();
    REQUIRE(s.WaitDone());
    CheckOutcomes(s, {{"Guarded", "Out of reach", 6, true}});
    CHECK(s.Log("guarded").Messages.empty());
    CHECK(s.Status() == "Done: 1 out of reach");
    auto rows = CopiedRows(s);
    CHECK(CopiedRow(rows, "Guarded")[5] ==
          "runs with more rights than Vantrel. Start Vantrel as administrator to end it.");
}