// The real vantrel.exe started as a deployment system's service starts it:
// in a window station of its own that is not interactive
// (helpers/station.exe, through STARTUPINFO.lpDesktop), while the user's
// programs run on the user's desktop. On the NT family it carries the run
// to that desktop through a copy of itself, and reports and exits as a run
// there would; where it cannot, it ends nothing and says why. The 9x family
// has no window stations: there it runs as it always has.
//
// Wine's WTSQueryUserToken answers with the caller's own token and its
// WTSEnumerateSessions lists no session, so the console's session is the
// one reached, with the test's own rights (docs/toolchain.md).
#include <doctest.h>

#include <windows.h>

#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

// The relay's copy starts, lists, ends and answers; room for a slow machine.
const DWORD cRunTime = 120000;

const std::set<std::string> cTargetNames = {"VISIBLE.EXE", "STUBBORN.EXE", "AGAIN.EXE",
                                            "VANTREL.EXE"};

const char cCannotReach[] =
    "Vantrel runs in a service's session, where the signed-in user's programs cannot be seen, "
    "and could not reach the user's desktop: ";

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

// The values of the log's lines that start with the key, in order.
std::vector<std::string> Logged(const std::string& log, const std::string& key) {
    std::vector<std::string> values;
    for (const std::string& line : Split(ReadTextFile(log), "\r\n"))
        if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
    return values;
}

void EndProcess(DWORD id) {
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        ::TerminateProcess(process, 0);
        ::WaitForSingleObject(process, 10000);
        ::CloseHandle(process);
    }
}

// The report's lines after its header, each split at its tabs.
std::vector<std::vector<std::string>> Rows(const std::string& report) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines = Split(report, "\r\n");
    for (size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) rows.push_back(Split(lines[i], "\t"));
    return rows;
}

std::vector<std::string> Row(const std::string& report, const std::string& program) {
    for (const auto& row : Rows(report))
        if (row.size() > 2 && row[2] == program) return row;
    return {};
}

struct TWindowSearch {
    const char* ClassName;
    bool Found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TWindowSearch*>(param);
    char name[64] = "";
    ::GetClassNameA(window, name, sizeof name);
    if (::IsWindowVisible(window) && ::lstrcmpA(name, search->ClassName) == 0) search->Found = true;
    return TRUE;
}

// Whether a window of the class shows on this (the user's) desktop.
bool Shows(const char* className) {
    TWindowSearch search{className, false};
    ::EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

struct TCountdownSearch {
    HWND Window;
};

BOOL CALLBACK FindCountdown(HWND window, LPARAM param) {
    char name[64] = "";
    ::GetClassNameA(window, name, sizeof name);
    if (!::IsWindowVisible(window) || ::lstrcmpA(name, "VantrelForm") != 0) return TRUE;
    if (!remote::FindChild(window, "Button", "Close programs now")) return TRUE;
    reinterpret_cast<TCountdownSearch*>(param)->Window = window;
    return FALSE;
}

// The countdown's window on this (the user's) desktop, of any process;
// null for none.
HWND CountdownWindow() {
    TCountdownSearch search{nullptr};
    ::EnumWindows(FindCountdown, reinterpret_cast<LPARAM>(&search));
    return search.Window;
}

// vantrel.exe in a folder of its own, its settings protecting Wine's own
// programs, and the targets beside it on the user's desktop.
struct TService : TVantrelRun {
    std::list<TProcess> Targets;

    TService() : TVantrelRun(NewTempDir("service")) {
        for (const std::string& name : RunningWindowOwners(cTargetNames))
            ::WritePrivateProfileStringA("Protects", name.c_str(), "T", IniName.c_str());
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, IniName.c_str());
        CopyHelper(Dir, "station", "station");
    }

    TProcess& Target(const std::string& name, const std::string& helper) {
        Targets.push_back(StartHelper(Dir, name, helper));
        return Targets.back();
    }

    struct TResult {
        DWORD ExitCode = STILL_ACTIVE;
        std::string Output, Errors;
        bool WindowShown = false; // a Vantrel window on the user's desktop
    };
    // Runs vantrel.exe in a service's window station (helper options first,
    // then Vantrel's switches), this test program protected where the
    // command ends programs; meanwhile plays the user, as often as it looks.
    TResult Run(std::vector<std::string> args, std::vector<std::string> options = {},
                const std::function<void()>& user = {}) {
        if (args.at(0).rfind("/restart:", 0) != 0) args.push_back("/protect:" + OwnExe());
        options.push_back(Exe);
        options.insert(options.end(), args.begin(), args.end());
        TResult result;
        TProcess run(Dir + "station.exe", options, Dir, Dir + "output.txt", Dir + "errors.txt");
        REQUIRE(WaitUntil(
            [&] {
                if (Shows("VantrelForm")) result.WindowShown = true;
                if (user) user();
                return !run.Running();
            },
            cRunTime));
        result.ExitCode = run.ExitCode();
        result.Output = ReadTextFile(Dir + "output.txt");
        result.Errors = ReadTextFile(Dir + "errors.txt");
        return result;
    }
};

} // namespace

TEST_CASE("From a service's window station, /end /quiet ends the programs on the user's "
          "desktop, and the report and exit code say so") {
    if (Family9x()) return; // no window stations: below
    TService s;
    TProcess& visible = s.Target("visible", "visible");
    TProcess& stubborn = s.Target("stubborn", "stubborn");
    const std::string reportFile = s.Dir + "report.txt";

    auto result = s.Run({"/end", "/quiet", "/report:" + reportFile});
    CHECK(result.ExitCode == 0);
    CHECK(result.Errors == "");
    CHECK(result.Output == "");
    CHECK_FALSE(result.WindowShown);
    const std::string report = ReadTextFile(reportFile);
    CAPTURE(report);
    CHECK(report.rfind("Status\tProcess ID\tProgram\tDescription\tFull path\tOutcome\tReason\r\n",
                       0) == 0);
    const auto closed = Row(report, "Visible");
    REQUIRE(closed.size() == 7);
    CHECK(closed[1] == std::to_string(visible.Id()));
    CHECK(closed[5] == "Closed");
    const auto terminated = Row(report, "Stubborn");
    REQUIRE(terminated.size() == 7);
    CHECK(terminated[5] == "Terminated");
    CHECK(visible.Wait(5000));
    CHECK(stubborn.Wait(5000));
}

TEST_CASE("From a service's window station, /list lists the user's programs and ends none") {
    if (Family9x()) return;
    TService s;
    TProcess& visible = s.Target("visible", "visible");
    TProcess& stubborn = s.Target("stubborn", "stubborn");

    auto result = s.Run({"/list"});
    CHECK(result.ExitCode == 0);
    CHECK(result.Errors == "");
    CHECK(result.Output.rfind("Status\tProcess ID\tProgram\tDescription\tFull path\r\n", 0) == 0);
    for (const auto& [name, process] :
         {std::pair<const char*, TProcess*>{"Visible", &visible}, {"Stubborn", &stubborn}}) {
        CAPTURE(std::string(name));
        const auto row = Row(result.Output, name);
        REQUIRE(row.size() == 5);
        CHECK(row[0] == "Running");
        CHECK(row[1] == std::to_string(process->Id()));
        CHECK(process->Running());
    }
}

TEST_CASE("From a service's window station, /end with its window shows that window on the "
          "user's desktop, in the copy that runs as the user") {
    if (Family9x()) return;
    TService s;
    TProcess& visible = s.Target("visible", "visible");
    const std::string reportFile = s.Dir + "report.txt";

    auto result = s.Run({"/end", "/report:" + reportFile});
    CHECK(result.ExitCode == 0);
    CHECK(result.Errors == "");
    CHECK(result.WindowShown);
    const auto row = Row(ReadTextFile(reportFile), "Visible");
    REQUIRE(row.size() == 7);
    CHECK(row[5] == "Closed");
    CHECK(visible.Wait(5000));
}

TEST_CASE("From a service's window station, the countdown shows on the user's desktop, and its "
          "Later comes back as exit code 1602 with nothing ended") {
    if (Family9x()) return;
    TService s;
    TProcess& visible = s.Target("visible", "visible");
    const std::string reportFile = s.Dir + "report.txt";

    HWND countdown = nullptr;
    bool clicked = false;
    auto result = s.Run({"/end", "/countdown:600", "/later", "/report:" + reportFile}, {}, [&] {
        // Only the copy on the user's desktop can show it here: the
        // service's own windows are on a desktop of their own.
        if (clicked || !(countdown = CountdownWindow())) return;
        remote::Click(remote::FindChild(countdown, "Button", "Later"));
        clicked = true;
    });
    CHECK(clicked);
    CHECK(result.ExitCode == 1602);
    CHECK(result.Errors == "");
    const auto row = Row(ReadTextFile(reportFile), "Visible");
    REQUIRE(row.size() == 7);
    CHECK(row[5] == "Running");
    CHECK(row[6] == "the user chose Later");
    CHECK(visible.Running());
}

TEST_CASE("From a service's window station, /restart: starts the programs again on the user's "
          "desktop") {
    if (Family9x()) return;
    TService s;
    // Wine gives every program an elevated token, so the copy, as Vantrel
    // here, starts a program of the list as a child of the desktop shell.
    const std::string shellLog = s.Dir + "deskshell.log";
    TProcess shell(CopyHelper(s.Dir, "deskshell", "deskshell"), {shellLog});
    REQUIRE(shell.WaitForWindow(cStartTime));
    const std::string exe = CopyHelper(s.Dir, "again", "visible");
    const std::string log = s.Dir + "again.log";
    TProcess first(exe, {log}, s.Dir);
    REQUIRE(first.WaitForWindow(cStartTime));

    const std::string list = s.Dir + "ended.txt";
    auto ended = s.Run({"/end", "/quiet", "/restartlist:" + list, "/protect:deskshell.exe"});
    CHECK(ended.ExitCode == 0);
    CHECK(first.Wait(10000));
    const std::string text = ReadTextFile(list);
    CAPTURE(text);
    // Its command line too where it could be read (not from an emulated
    // program): restart.cpp shows that part.
    REQUIRE(text.rfind(exe + "\t", 0) == 0);

    auto restarted = s.Run({"/restart:" + list});
    CHECK(restarted.ExitCode == 0);
    CHECK(restarted.Errors == "");
    CHECK(restarted.Output == "Outcome\tFull path\tReason\r\nStarted\t" + exe + "\t\r\n");
    // The program is back: its second start.
    REQUIRE(WaitUntil([&] { return Logged(log, "start").size() == 2; }, cStartTime));
    EndProcess(std::stoul(Logged(log, "start").at(1)));
}

TEST_CASE("From a service's window station, a copy that cannot start: nothing ended, exit code "
          "4, and why on standard error and in the report") {
    if (Family9x()) return;
    TService s;
    TProcess& visible = s.Target("visible", "visible");
    const std::string reportFile = s.Dir + "report.txt";

    // vantrel.exe is renamed once the first copy has started: no copy of it
    // can start on the user's desktop.
    auto result = s.Run({"/end", "/quiet", "/report:" + reportFile}, {"--hide-exe"});
    CHECK(result.ExitCode == 4);
    CAPTURE(result.Errors);
    const std::string why = std::string(cCannotReach) + "the copy of Vantrel for session 1";
    CHECK(result.Errors.rfind(why, 0) == 0);
    CHECK(result.Errors.find("could not start: ") != std::string::npos);
    const std::vector<std::string> lines = Split(ReadTextFile(reportFile), "\r\n");
    REQUIRE(lines.size() == 3);
    CHECK(lines[1].rfind(why, 0) == 0);
    CHECK(visible.Running());
}

TEST_CASE("The 9x family has no window stations: from one, the run is what it always was") {
    if (!Family9x()) return;
    TService s;
    TProcess& visible = s.Target("visible", "visible");
    auto result = s.Run({"/list"});
    CHECK(result.ExitCode == 0);
    CHECK(result.Errors == "");
    // No copy on the user's desktop: the station's own programs alone.
    CHECK(Row(result.Output, "Visible").empty());
    CHECK(Row(result.Output, "Vantrel").size() == 5);
    CHECK(visible.Running());
}
