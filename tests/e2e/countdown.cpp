// The real vantrel.exe warning the person at the desk before a scripted
// run: /end /countdown: shows its window with the programs it will close
// and the time left, follows what the user closes, and then runs as /end
// /quiet does; "Close programs now" goes on at once, "Later" ends nothing
// and exits with 1602, and without a visible program there is no window.
// Wine's own programs that own windows are protected in the settings file,
// and this test program by /protect:, since /end ends everything else.
#include <doctest.h>

#include <windows.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

// The countdown's window shows within this after the start.
const DWORD cShowTime = cStartTime;
// A row leaves the list within a second of its program closing; the
// slack is for a slow machine.
const DWORD cFollowTime = 5000;
// The end run after the countdown, with room for a slow machine.
const DWORD cRunTime = 120000;

const std::set<std::string> cTargetNames = {"POLITE.EXE", "STUBBORN.EXE", "CLOSER.EXE",
                                            "HIDDEN.EXE", "VANTREL.EXE"};

std::string OwnExe() {
    char path[MAX_PATH] = "";
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return parts;
        at = end + separator.size();
    }
}

// The report's line for the program, its fields; empty where it has none.
std::vector<std::string> ReportRow(const std::string& report, const std::string& program) {
    for (const std::string& line : Split(report, "\r\n")) {
        std::vector<std::string> fields = Split(line, "\t");
        if (fields.size() == 7 && fields[2] == program) return fields;
    }
    return {};
}

struct TWindows {
    DWORD ProcessId;
    std::set<HWND> Visible;
};

BOOL CALLBACK CollectVisible(HWND window, LPARAM param) {
    auto* windows = reinterpret_cast<TWindows*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == windows->ProcessId && ::IsWindowVisible(window)) windows->Visible.insert(window);
    return TRUE;
}

BOOL CALLBACK FindTimeText(HWND window, LPARAM param) {
    std::string text = remote::WindowText(window);
    if (text.rfind("Time left: ", 0) != 0) return TRUE;
    *reinterpret_cast<std::string*>(param) = text;
    return FALSE;
}

// A copy of vantrel.exe in a folder of its own, whose settings protect
// Wine's own programs, with the targets beside it.
struct TDesk : TVantrelRun {
    std::list<TProcess> Targets;
    TProcess Run;
    std::set<HWND> Shown; // every window of the run seen visible
    HWND Countdown = nullptr;
    DWORD StartedAt = 0, ShownAfter = 0;

    TDesk() : TVantrelRun(NewTempDir("countdown")) {
        for (const std::string& name : RunningWindowOwners(cTargetNames))
            ::WritePrivateProfileStringA("Protects", name.c_str(), "T", IniName.c_str());
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, IniName.c_str());
    }

    TProcess& Target(const std::string& name, const std::string& helper) {
        Targets.push_back(StartHelper(Dir, name, helper));
        return Targets.back();
    }

    // Starts vantrel.exe with the arguments, this test program protected,
    // its lines to the report file.
    void Start(std::vector<std::string> args) {
        args.push_back("/report:" + Dir + "report.txt");
        args.push_back("/protect:" + OwnExe());
        StartedAt = ::GetTickCount();
        Run = TProcess(Exe, args, Dir, Dir + "output.txt", Dir + "errors.txt");
    }
    void Watch() {
        TWindows windows{Run.Id(), {}};
        ::EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&windows));
        Shown.insert(windows.Visible.begin(), windows.Visible.end());
    }
    // Waits for the countdown's window.
    bool WaitForCountdown() {
        const bool shown = WaitUntil(
            [&] {
                Watch();
                Countdown = remote::FindTopWindow(Run.Id(), "VantrelForm", "Vantrel");
                return Countdown && ::IsWindowVisible(Countdown) && !TimeText().empty();
            },
            cShowTime);
        ShownAfter = ::GetTickCount() - StartedAt;
        return shown;
    }
    // Waits for the run to end; its exit code.
    DWORD Finish(DWORD milliseconds = cRunTime) {
        const bool ended = WaitUntil(
            [&] {
                Watch();
                return !Run.Running();
            },
            milliseconds);
        REQUIRE(ended);
        return Run.ExitCode();
    }

    // The Program column of each row of the countdown's list.
    std::vector<std::string> Programs() const {
        std::vector<std::string> names;
        HWND list = remote::FindChild(Countdown, "SysListView32");
        if (!list) return names;
        for (const remote::TListRow& row : remote::TRemoteListView(list).Rows(1))
            names.push_back(row.Caption);
        return names;
    }
    std::string TimeText() const {
        std::string text;
        if (Countdown) ::EnumChildWindows(Countdown, FindTimeText, reinterpret_cast<LPARAM>(&text));
        return text;
    }
    std::string Report() const { return ReadTextFile(Dir + "report.txt"); }
    std::string Errors() const { return ReadTextFile(Dir + "errors.txt"); }
};

bool Lists(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

} // namespace

TEST_CASE("/end /countdown: shows the programs and the time, follows the user, then ends the "
          "rest without a window") {
    TDesk desk;
    TProcess& polite = desk.Target("polite", "visible");
    TProcess& stubborn = desk.Target("stubborn", "stubborn");
    TProcess& closer = desk.Target("closer", "visible");
    desk.Start({"/end", "/countdown:10"});
    REQUIRE(desk.WaitForCountdown());
    MESSAGE("the countdown showed after " << desk.ShownAfter << " ms");
    const std::vector<std::string> listed = desk.Programs();
    CHECK(Lists(listed, "Polite"));
    CHECK(Lists(listed, "Stubborn"));
    CHECK(Lists(listed, "Closer"));
    CHECK_FALSE(Lists(listed, "Vantrel"));
    const std::string time = desk.TimeText();
    CAPTURE(time);
    CHECK(time.size() == std::string("Time left: 0:10").size());
    CHECK(time.rfind("Time left: 0:", 0) == 0);

    // The user closes one of them: its row goes.
    const std::vector<HWND> windows = closer.Windows();
    REQUIRE_FALSE(windows.empty());
    ::PostMessageA(windows.front(), WM_CLOSE, 0, 0);
    CHECK(WaitUntil([&] { return !Lists(desk.Programs(), "Closer"); }, cFollowTime));
    CHECK(Lists(desk.Programs(), "Polite"));

    CHECK(desk.Finish() == 0);
    // The countdown was the run's only window.
    CHECK(desk.Shown == std::set<HWND>{desk.Countdown});
    const std::string report = desk.Report();
    CAPTURE(report);
    CHECK(ReportRow(report, "Polite").at(5) == "Closed");
    CHECK(ReportRow(report, "Stubborn").at(5) == "Terminated");
    CHECK(ReportRow(report, "Closer").empty());
    CHECK_FALSE(polite.Running());
    CHECK_FALSE(stubborn.Running());
}

TEST_CASE("\"Close programs now\" goes on at once") {
    TDesk desk;
    TProcess& polite = desk.Target("polite", "visible");
    desk.Start({"/end", "/countdown:600"});
    REQUIRE(desk.WaitForCountdown());
    remote::Click(remote::FindChild(desk.Countdown, "Button", "Close programs now"));
    // Far sooner than the ten minutes.
    CHECK(desk.Finish(cRunTime) == 0);
    CHECK(ReportRow(desk.Report(), "Polite").at(5) == "Closed");
    CHECK_FALSE(polite.Running());
}

TEST_CASE("/later: \"Later\" ends nothing, reports every program running, exit code 1602") {
    TDesk desk;
    TProcess& polite = desk.Target("polite", "visible");
    TProcess& hidden = desk.Target("hidden", "hidden");
    desk.Start({"/end", "/countdown:600", "/later", "/message:Setup of the new mail program"});
    REQUIRE(desk.WaitForCountdown());
    CHECK(remote::FindChild(desk.Countdown, "Static", "Setup of the new mail program") != nullptr);
    remote::Click(remote::FindChild(desk.Countdown, "Button", "Later"));
    CHECK(desk.Finish() == 1602);
    CHECK(desk.Errors().empty());
    const std::string report = desk.Report();
    CAPTURE(report);
    for (const char* program : {"Polite", "Hidden"}) {
        CAPTURE(std::string(program));
        const std::vector<std::string> row = ReportRow(report, program);
        REQUIRE(row.size() == 7);
        CHECK(row[0] == "Running");
        CHECK(row[5] == "Running");
        CHECK(row[6] == "the user chose Later");
    }
    CHECK(ReportRow(report, "Vantrel").at(5) == "Protected");
    CHECK(polite.Running());
    CHECK(hidden.Running());
}

TEST_CASE("no visible program to close: no window, the run goes on at once") {
    TDesk desk;
    TProcess& hidden = desk.Target("hidden", "hidden");
    desk.Start({"/end", "/countdown:600", "/later"});
    CHECK(desk.Finish(cRunTime) == 0);
    CHECK(desk.Shown.empty());
    CHECK(ReportRow(desk.Report(), "Hidden").at(5) == "Terminated");
    CHECK_FALSE(hidden.Running());
}

TEST_CASE("a countdown switch in a wrong place gives exit code 87 and the valid switches, and ends "
          "nothing") {
    TDesk desk;
    TProcess& polite = desk.Target("polite", "visible");
    struct {
        std::vector<std::string> Args;
        const char* Named;
    } cases[] = {
        {{"/end", "/countdown:60", "/quiet"}, "\"/countdown:60\" cannot be used with /quiet"},
        {{"/end", "/countdown:86401"}, "\"/countdown:86401\" needs a number of seconds"},
        {{"/end", "/later"}, "\"/later\" needs /countdown:SECONDS beside it"},
        {{"/end", "/message:Save now"}, "\"/message:Save now\" needs /countdown:SECONDS"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Named);
        desk.Start(c.Args);
        CHECK(desk.Finish() == 87);
        CHECK(desk.Shown.empty());
        const std::string errors = desk.Errors();
        CHECK(errors.find(c.Named) != std::string::npos);
        CHECK(errors.find("/countdown:SECONDS") != std::string::npos);
        CHECK(polite.Running());
    }
}
