// The real vantrel.exe run from a script: /list and /end with their lines,
// exit codes and messages, the window shown or never, the settings file
// left as it was, and a run beside an interactive copy. The names of Wine's
// own programs that own windows are protected in the settings file, and
// this test program by /protect:, since /end ends everything else.
#include <doctest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

// Phase 0, phase 1 for each forced program, and the wait for programs that
// have closed their windows, with room for a slow machine.
const DWORD cRunTime = 120000;

const std::set<std::string> cTargetNames = {"VISIBLE.EXE", "STUBBORN.EXE", "HIDDEN.EXE",
                                            "KEEPER.EXE",  "GUARD.EXE",    "LINGERS.EXE",
                                            "VANTREL.EXE"};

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

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    return ::lstrcmpiA(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

struct TWindowSearch {
    DWORD ProcessId;
    bool Found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TWindowSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == search->ProcessId && ::IsWindowVisible(window)) search->Found = true;
    return TRUE;
}

// Whether a window of the process is visible now.
bool ShowsWindow(DWORD processId) {
    TWindowSearch search{processId, false};
    ::EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The lines of a report: a header, then one row of tab-separated fields
// per program; every line ends in CR LF.
struct TReport {
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::string> Header;
    bool WellFormed = true;

    explicit TReport(const std::string& text) {
        std::vector<std::string> lines = Split(text, "\r\n");
        WellFormed = !lines.empty() && lines.back().empty();
        if (WellFormed) lines.pop_back();
        for (size_t i = 0; i < lines.size(); ++i) {
            WellFormed = WellFormed && lines[i].find_first_of("\r\n") == std::string::npos;
            if (i == 0)
                Header = Split(lines[i], "\t");
            else
                Rows.push_back(Split(lines[i], "\t"));
        }
        for (const auto& row : Rows)
            WellFormed = WellFormed && row.size() == Header.size();
    }
    // The row whose Program column shows the name.
    std::vector<std::string> Row(const std::string& program) const {
        for (const auto& row : Rows)
            if (row.size() > 2 && row[2] == program) return row;
        FAIL("no line for " << program);
        return {};
    }
};

const std::vector<std::string> cListHeader = {"Status", "Process ID", "Program", "Description",
                                              "Full path"};
const std::vector<std::string> cEndHeader = {"Status",    "Process ID", "Program", "Description",
                                             "Full path", "Outcome",    "Reason"};

// A copy of vantrel.exe in a folder of its own, with a settings file that
// protects Wine's own programs and KEEPER.EXE and holds a placement, and
// the targets beside it.
struct TScript : TVantrelRun {
    std::list<TProcess> Targets; // a list: references to them stay valid
    std::string Settings;        // the file's bytes before any run

    TScript() : TVantrelRun(NewTempDir("cmdline")) {
        for (const std::string& name : RunningWindowOwners(cTargetNames))
            ::WritePrivateProfileStringA("Protects", name.c_str(), "T", IniName.c_str());
        ::WritePrivateProfileStringA("Protects", "KEEPER.EXE", "T", IniName.c_str());
        ::WritePrivateProfileStringA("Settings", "Do not confirm visible applications", "0",
                                     IniName.c_str());
        ::WritePrivateProfileStringA("VantrelForm Settings", "Left", "40", IniName.c_str());
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, IniName.c_str());
        Settings = ReadTextFile(IniName);
        REQUIRE(Settings.find("KEEPER.EXE") != std::string::npos);
    }

    TProcess& Target(const std::string& name, const std::string& helper,
                     std::vector<std::string> args = {}) {
        Targets.push_back(StartHelper(Dir, name, helper, args));
        return Targets.back();
    }

    struct TResult {
        DWORD ExitCode = STILL_ACTIVE;
        std::string Output; // what it wrote to the output it was given
        std::string Errors; // what it wrote to the error output
        bool ShowedWindow = false;
        DWORD ProcessId = 0;
    };
    // Runs vantrel.exe (or another copy of it) with the arguments and this
    // test program protected, its output and error output to files, watching
    // for a visible window of its own.
    TResult Run(std::vector<std::string> args, const std::string& exe = "") {
        args.push_back("/protect:" + OwnExe());
        const std::string output = Dir + "output.txt";
        const std::string errors = Dir + "errors.txt";
        TResult result;
        TProcess run(exe.empty() ? Exe : exe, args, Dir, output, errors);
        result.ProcessId = run.Id();
        bool ended = WaitUntil(
            [&] {
                if (ShowsWindow(run.Id())) result.ShowedWindow = true;
                return !run.Running();
            },
            cRunTime);
        REQUIRE(ended);
        result.ExitCode = run.ExitCode();
        result.Output = ReadTextFile(output);
        result.Errors = ReadTextFile(errors);
        return result;
    }

    bool SettingsUnchanged() const { return ReadTextFile(IniName) == Settings; }
};

// A copy of the script's vantrel.exe, with its settings file, under a name
// of its own, so that Wine's per-program settings for it (library load
// orders) touch no other test's runs; the family the prefix gives
// vantrel.exe holds for it too. The settings go with the object.
class TOwnCopy {
public:
    TOwnCopy(const TScript& s, const std::string& name,
             std::initializer_list<std::pair<const char*, const char*>> overrides)
        : Exe(s.Dir + name + ".exe"), FKey("Software\\Wine\\AppDefaults\\" + name + ".exe") {
        REQUIRE(::CopyFileA(s.Exe.c_str(), Exe.c_str(), FALSE));
        REQUIRE(::CopyFileA(s.IniName.c_str(), (s.Dir + name + ".ini").c_str(), FALSE));
        char version[32] = "";
        DWORD size = sizeof version - 1;
        HKEY key = nullptr;
        const bool hasVersion =
            ::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\vantrel.exe", 0,
                            KEY_READ, &key) == ERROR_SUCCESS &&
            ::RegQueryValueExA(key, "Version", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(version), &size) == ERROR_SUCCESS;
        if (key) ::RegCloseKey(key);
        if (hasVersion) Set(FKey, "Version", version);
        for (const auto& entry : overrides) Set(FKey + "\\DllOverrides", entry.first, entry.second);
    }
    ~TOwnCopy() {
        ::RegDeleteKeyA(HKEY_CURRENT_USER, (FKey + "\\DllOverrides").c_str());
        ::RegDeleteKeyA(HKEY_CURRENT_USER, FKey.c_str());
    }
    TOwnCopy(const TOwnCopy&) = delete;
    TOwnCopy& operator=(const TOwnCopy&) = delete;

    const std::string Exe;

private:
    static void Set(const std::string& path, const char* name, const char* value) {
        HKEY key = nullptr;
        REQUIRE(::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr) == ERROR_SUCCESS);
        ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>(std::strlen(value) + 1));
        ::RegCloseKey(key);
    }

    const std::string FKey;
};

// A console of the test's own for the life of the object, its standard
// handles left as they were (the test's output goes where ctest reads it).
class TOwnConsole {
  public:
    TOwnConsole() {
        for (DWORD which : cStd) FHandles.push_back(::GetStdHandle(which));
        // Wine gives a test started from ctest a console it cannot open.
        ::FreeConsole();
        FMade = ::AllocConsole() != FALSE;
        for (size_t i = 0; i < std::size(cStd); ++i) ::SetStdHandle(cStd[i], FHandles[i]);
    }
    ~TOwnConsole() {
        if (FMade) ::FreeConsole();
    }
    TOwnConsole(const TOwnConsole&) = delete;
    TOwnConsole& operator=(const TOwnConsole&) = delete;
    bool Made() const { return FMade; }
    // The text of the console's screen buffer, row after row.
    std::string Screen() const {
        HANDLE out = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        if (out == INVALID_HANDLE_VALUE) return "";
        CONSOLE_SCREEN_BUFFER_INFO info{};
        std::string text;
        if (::GetConsoleScreenBufferInfo(out, &info)) {
            std::string row(info.dwSize.X, ' ');
            for (SHORT y = 0; y < info.dwSize.Y; ++y) {
                DWORD read = 0;
                if (::ReadConsoleOutputCharacterA(out, row.data(), info.dwSize.X, COORD{0, y},
                                                  &read))
                    text += row.substr(0, read) + "\n";
            }
        }
        ::CloseHandle(out);
        return text;
    }

  private:
    static constexpr DWORD cStd[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    std::vector<HANDLE> FHandles;
    bool FMade = false;
};

} // namespace

TEST_CASE("/list writes a line for each program, in the list's columns, and ends none") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    TProcess& hidden = s.Target("hidden", "hidden");
    TProcess& keeper = s.Target("keeper", "visible");

    for (bool toFile : {false, true}) {
        CAPTURE(toFile);
        const std::string reportFile = s.Dir + "list.txt";
        auto result = toFile ? s.Run({"/list", "/report:" + reportFile}) : s.Run({"-LIST"});
        CHECK(result.ExitCode == 0);
        CHECK_FALSE(result.ShowedWindow);
        const std::string text = toFile ? ReadTextFile(reportFile) : result.Output;
        if (toFile) CHECK(result.Output.empty());
        TReport report(text);
        CHECK(report.WellFormed);
        CHECK(report.Header == cListHeader);
        struct {
            const char* Program;
            const char* Status;
            DWORD Id;
        } expected[] = {
            {"Visible", "Running", visible.Id()},
            {"Hidden", "Running", hidden.Id()},
            {"Keeper", "Protected", keeper.Id()},
            {"Vantrel", "Protected", result.ProcessId},
        };
        for (const auto& e : expected) {
            CAPTURE(std::string(e.Program));
            auto row = report.Row(e.Program);
            REQUIRE(row.size() == 5);
            CHECK(row[0] == e.Status);
            CHECK(row[1] == std::to_string(e.Id));
            CHECK_FALSE(row[3].empty());
            // The 9x family lists bare file names.
            CHECK(EndsWithNoCase(row[4], std::string(e.Program) + ".exe"));
        }
    }
    CHECK(visible.Running());
    CHECK(hidden.Running());
    CHECK(keeper.Running());
    CHECK(s.SettingsUnchanged());
}

TEST_CASE("/end /report: ends polite and stubborn programs, leaves protected ones, exit code 0") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    TProcess& stubborn = s.Target("stubborn", "stubborn");
    TProcess& hidden = s.Target("hidden", "hidden");
    TProcess& keeper = s.Target("keeper", "visible");
    TProcess& guard = s.Target("guard", "visible");
    const std::string reportFile = s.Dir + "end run.txt";
    WriteTextFile(reportFile, "an older report, longer than the new one will be ......\r\n");

    auto result = s.Run({"/End", "/report:" + reportFile, "-protect:C:\\Elsewhere\\Guard.exe"});
    CHECK(result.ExitCode == 0);
    // Shown as in a normal run, for a person at the machine.
    CHECK(result.ShowedWindow);
    CHECK(result.Output.empty());

    TReport report(ReadTextFile(reportFile));
    CHECK(report.WellFormed);
    CHECK(report.Header == cEndHeader);
    struct {
        const char* Program;
        const char* Status;
        const char* Outcome;
    } expected[] = {
        {"Visible", "Running", "Closed"},    {"Stubborn", "Running", "Terminated"},
        {"Hidden", "Running", "Terminated"}, {"Keeper", "Protected", "Protected"},
        {"Guard", "Protected", "Protected"}, {"Vantrel", "Protected", "Protected"},
    };
    for (const auto& e : expected) {
        CAPTURE(std::string(e.Program));
        auto row = report.Row(e.Program);
        REQUIRE(row.size() == 7);
        CHECK(row[0] == e.Status);
        CHECK(row[5] == e.Outcome);
        CHECK(row[6].empty());
    }
    CHECK_FALSE(visible.Running());
    CHECK_FALSE(stubborn.Running());
    CHECK_FALSE(hidden.Running());
    CHECK(keeper.Running());
    CHECK(guard.Running());
    CHECK(s.SettingsUnchanged());
}

TEST_CASE("/end /quiet: a program that closes its window but runs on makes exit code 1") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    // Drops its window at the close request and runs on for a minute.
    TProcess& lingers = s.Target("lingers", "slowexit", {"--windowless", "--delay", "60000"});

    auto result = s.Run({"/end", "/quiet"});
    CHECK(result.ExitCode == 1);
    CHECK_FALSE(result.ShowedWindow);
    TReport report(result.Output);
    CHECK(report.WellFormed);
    CHECK(report.Header == cEndHeader);
    auto closed = report.Row("Visible");
    REQUIRE(closed.size() == 7);
    CHECK(closed[5] == "Closed");
    auto survivor = report.Row("Lingers");
    REQUIRE(survivor.size() == 7);
    CHECK(survivor[5] == "Running");
    CHECK(survivor[6] ==
          "Termination may have failed - its windows closed, its process still runs");
    CHECK_FALSE(visible.Running());
    CHECK(lingers.Running());
    CHECK(s.SettingsUnchanged());
}

TEST_CASE("a wrong switch gives exit code 87, names the switch and the valid ones, ends nothing") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    struct {
        std::vector<std::string> Args;
        const char* Named;
    } cases[] = {
        {{"/end", "/bogus"}, "\"/bogus\" is not a valid switch"},
        {{"/end", "/report:"}, "\"/report:\" needs a value"},
        {{"/end", "/list"}, "\"/list\" cannot be used with /end"},
        {{"end"}, "\"end\" is not a switch"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Named);
        auto result = s.Run(c.Args);
        CHECK(result.ExitCode == 87);
        CHECK_FALSE(result.ShowedWindow);
        CHECK(result.Errors.find(c.Named) != std::string::npos);
        CHECK(result.Errors.find("/protect:NAME") != std::string::npos);
        CHECK(result.Output.empty());
        CHECK(visible.Running());
    }
    CHECK(s.SettingsUnchanged());
}

TEST_CASE("a report file that cannot be written: exit code 2, the file and the reason named, "
          "the run done") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    const std::string reportFile = s.Dir + "no such folder\\end.txt";
    auto result = s.Run({"/end", "/quiet", "/report:" + reportFile});
    CHECK(result.ExitCode == 2);
    CAPTURE(result.Errors);
    const std::string named = "Unable to write the report to " + reportFile + ": ";
    CHECK(result.Errors.find(named) == 0);
    CHECK(result.Errors.size() > named.size() + 2);
    CHECK(result.Output.empty());
    CHECK_FALSE(visible.Running());
}

TEST_CASE("a report that cannot replace the last one leaves it whole: exit code 2, nothing left "
          "behind") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    const std::string reportFile = s.Dir + "list.txt";
    auto first = s.Run({"/list", "/report:" + reportFile});
    REQUIRE(first.ExitCode == 0);
    const std::string firstReport = ReadTextFile(reportFile);
    REQUIRE(TReport(firstReport).Rows.size() >= 2);

    // The folder made read-only, and the report held open by another program
    // without sharing: Wine lets root write read-only files.
    REQUIRE(::SetFileAttributesA(s.Dir.c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE held =
        ::CreateFileA(reportFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    auto second = s.Run({"/list", "/report:" + reportFile});
    ::CloseHandle(held);
    ::SetFileAttributesA(s.Dir.c_str(), FILE_ATTRIBUTE_NORMAL);

    CHECK(second.ExitCode == 2);
    CHECK(second.Errors.find("Unable to write the report to " + reportFile + ": ") == 0);
    CHECK(second.Output.empty());
    CHECK(ReadTextFile(reportFile) == firstReport);
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((s.Dir + "*.tmp").c_str(), &found);
    CHECK(search == INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
    CHECK(visible.Running());
}

TEST_CASE("a report goes wherever it is pointed: a device, a report a viewer holds open") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    auto result = s.Run({"/list", "/report:NUL"});
    CHECK(result.ExitCode == 0);
    CHECK(result.Errors.empty());
    CHECK(result.Output.empty());

    // CON: the console the run was started from, though its output goes to
    // a file. This test makes a console of its own for it, and reads the
    // lines back from its screen.
    {
        TOwnConsole console;
        REQUIRE(console.Made());
        result = s.Run({"/list", "/report:CON"});
        CAPTURE(result.Errors);
        CHECK(result.ExitCode == 0);
        CHECK(result.Errors.empty());
        CHECK(result.Output.empty());
        const std::string screen = console.Screen();
        CHECK(screen.find("Process ID") != std::string::npos);
        CHECK(screen.find("Vantrel target with a visible window") != std::string::npos);
    }

    // A viewer reads the report and lets others write it, but not replace
    // it: it is written where it stands.
    const std::string reportFile = s.Dir + "list.txt";
    WriteTextFile(reportFile, "an older report\r\n");
    HANDLE viewer = ::CreateFileA(reportFile.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    REQUIRE(viewer != INVALID_HANDLE_VALUE);
    result = s.Run({"/list", "/report:" + reportFile});
    ::CloseHandle(viewer);
    CHECK(result.ExitCode == 0);
    CHECK(result.Errors.empty());
    TReport report(ReadTextFile(reportFile));
    CHECK(report.WellFormed);
    CHECK(report.Header == cListHeader);
    CHECK(report.Row("Visible")[0] == "Running");
    CHECK(visible.Running());
}

TEST_CASE("libraries planted beside vantrel.exe under system names are never used") {
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    for (const char* name : {"version.dll", "psapi.dll"})
        REQUIRE(::CopyFileA((BuildDir() + "helpers\\planted.dll").c_str(),
                            (s.Dir + name).c_str(), FALSE));
    // Wine told to take a library from beside the program first, as Windows
    // does for any library it does not keep to its system folder.
    TOwnCopy copy(s, "plantedlist", {{"version", "native,builtin"}, {"psapi", "native,builtin"}});
    auto result = s.Run({"/list", "/quiet"}, copy.Exe);
    CHECK(result.ExitCode == 0);
    CHECK(result.Errors.empty());
    TReport report(result.Output);
    CHECK(report.WellFormed);
    const std::vector<std::string> row = report.Row("Visible");
    REQUIRE(row.size() == 5);
    CHECK(row[0] == "Running");
    // Wine's own user32 imports version.dll by name, so the planted one is
    // in the process all the same (Windows' user32 has no such import); the
    // planted functions read no version resource, the system's do.
    CHECK(row[3] == "Vantrel target with a visible window");
    CHECK(::GetFileAttributesA((s.Dir + "psapi.dll.loaded").c_str()) == INVALID_FILE_ATTRIBUTES);
    CHECK(visible.Running());
}

TEST_CASE("a run that fails gives exit code 4 with the cause on the error output, and ends "
          "nothing") {
    if (Family9x()) return; // the 9x family lists processes without psapi
    TScript s;
    TProcess& visible = s.Target("visible", "visible");
    REQUIRE(::CopyFileA((BuildDir() + "helpers\\planted.dll").c_str(),
                        (s.Dir + "psapi.dll").c_str(), FALSE));
    // The system's psapi.dll cannot be loaded, and the one beside Vantrel,
    // which lacks its functions, is not taken instead: the listing fails.
    TOwnCopy copy(s, "nopsapi", {{"psapi", ""}});
    for (std::string mode : {"/list", "/end"}) {
        CAPTURE(mode);
        auto result = s.Run({mode, "/quiet"}, copy.Exe);
        CHECK(result.ExitCode == 4);
        CAPTURE(result.Errors);
        CHECK(result.Errors.find("PSAPI.DLL") != std::string::npos);
        CHECK(result.Output.find("PSAPI") == std::string::npos);
        TReport report(result.Output);
        CHECK(report.WellFormed);
        CHECK(report.Rows.empty());
        CHECK(visible.Running());
    }
}

TEST_CASE(
    "a command-line run beside an interactive copy leaves that copy's window and list alone") {
    TScript interactive;
    interactive.Target("visible", "visible");
    interactive.Start(3);
    const std::vector<remote::TListRow> rows = interactive.Rows();
    const std::string caption = remote::WindowText(interactive.Main);

    TScript script;
    auto result = script.Run({"/end", "/quiet"});
    CHECK(result.ExitCode == 0);
    TReport report(result.Output);
    bool listedTheCopy = false;
    for (const auto& row : report.Rows)
        if (row.size() == 7 && row[1] == std::to_string(interactive.Process.Id())) {
            listedTheCopy = true;
            CHECK(row[5] == "Protected");
        }
    CHECK(listedTheCopy);
    CHECK(report.Row("Visible")[5] == "Closed");

    CHECK(interactive.Process.Running());
    CHECK(::IsWindowVisible(interactive.Main));
    CHECK(remote::WindowText(interactive.Main) == caption);
    const std::vector<remote::TListRow> after = interactive.Rows();
    REQUIRE(after.size() == rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        CAPTURE(i);
        CHECK(after[i].Caption == rows[i].Caption);
        CHECK(after[i].SubItems == rows[i].SubItems);
    }
}
