// The real vantrel.exe ends a program started with arguments in a folder of
// its own and writes what it ended (/end /restartlist:); /restart: then
// starts it again with the same command line in the same folder. On the 9x
// family, which keeps no command line, it comes back by its path alone, in
// its executable's folder.
#include <doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "process.h"
#include "skip.h"
#include "vantrel_run.h"

namespace {

const DWORD cRunTime = 120000;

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

bool SameText(const std::string& a, const std::string& b) {
    return ::lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// Whether the text holds the part, ignoring case as paths do.
bool HoldsText(const std::string& text, const std::string& part) {
    for (size_t at = 0; at + part.size() <= text.size(); ++at)
        if (SameText(text.substr(at, part.size()), part)) return true;
    return false;
}

struct TRun {
    DWORD ExitCode = STILL_ACTIVE;
    std::string Output, Errors;
};

TRun RunVantrel(const TVantrelRun& v, const std::vector<std::string>& args) {
    TRun result;
    TProcess run(v.Exe, args, v.Dir, v.Dir + "output.txt", v.Dir + "errors.txt");
    REQUIRE(run.Wait(cRunTime));
    result.ExitCode = run.ExitCode();
    result.Output = ReadTextFile(v.Dir + "output.txt");
    result.Errors = ReadTextFile(v.Dir + "errors.txt");
    return result;
}

void EndProcess(DWORD id) {
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        ::TerminateProcess(process, 0);
        ::WaitForSingleObject(process, 10000);
        ::CloseHandle(process);
    }
}

// On the NT family Wine gives every program, Vantrel too, an elevated
// token, so the programs of a list, which says nothing of rights, start as
// children of the desktop shell: a stand-in serves as that shell.
TProcess StartShell(const TVantrelRun& v) {
    if (Family9x()) return TProcess();
    const std::string log = v.Dir + "deskshell.log";
    TProcess shell(CopyHelper(v.Dir, "deskshell", "deskshell"), {log});
    REQUIRE(WaitUntil([&] { return !Logged(log, "shell").empty(); }, cStartTime));
    REQUIRE(Logged(log, "shell").at(0).rfind("failed", 0) != 0);
    return shell;
}

} // namespace

TEST_CASE("natively: /end /restartlist: writes what it ended; /restart: starts it again as "
          "it was started") {
    TVantrelRun v(NewTempDir("restart"));
    for (const std::string& name : RunningWindowOwners({"AGAIN.EXE", "VANTREL.EXE"}))
        ::WritePrivateProfileStringA("Protects", name.c_str(), "T", v.IniName.c_str());
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, v.IniName.c_str());

    const std::string work = MakeFolder(v.Dir + "work folder");
    const std::string exe = CopyHelper(v.Dir, "again", "visible");
    const std::string log = v.Dir + "again.log";
    TProcess first(exe, {log, "--log-start", "two words", "a \"quoted\" one"}, work);
    REQUIRE(first.WaitForWindow(cStartTime));
    REQUIRE(WaitUntil([&] { return Logged(log, "folder").size() == 1; }, cStartTime));
    const std::string commandLine = Logged(log, "command").at(0);

    const std::string list = v.Dir + "ended programs.txt";
    TRun ended = RunVantrel(v, {"/end", "/quiet", "/restartlist:" + list, "/protect:" + OwnExe()});
    CHECK(ended.ExitCode == 0);
    CHECK(ended.Errors == "");
    CHECK(first.Wait(10000));

    const std::string text = ReadTextFile(list);
    if (Family9x()) {
        // Wine's 9x family lists a program by its bare file name, which
        // names no program to start: the list leaves it out. A list by path
        // alone, as the real 9x family gives it, then starts it in its
        // executable's folder.
        CHECK(text == "");
        WriteTextFile(list, exe + "\t\t\r\n");
    }
    // One line, CR LF, three fields.
    std::vector<std::string> lines = Split(ReadTextFile(list), "\r\n");
    REQUIRE(lines.size() == 2);
    CHECK(lines[1] == "");
    const std::vector<std::string> fields = Split(lines[0], "\t");
    REQUIRE(fields.size() == 3);
    CHECK(SameText(fields[0], exe));
    std::string expectedFolder = work;
    while (!expectedFolder.empty() && expectedFolder.back() == '\\') expectedFolder.pop_back();
    const bool read = !fields[2].empty();
    if (read) {
        CHECK(fields[2] == commandLine);
        CHECK(SameText(fields[1], expectedFolder));
    } else {
        // The reader refuses a memory it cannot trust; only the emulator
        // shifts it.
        CHECK((Family9x() || Emulated()));
        CHECK(fields[1] == "");
    }

    TProcess shell = StartShell(v);
    TRun again = RunVantrel(v, {"/restart:" + list, "/quiet"});
    CHECK(again.ExitCode == 0);
    CHECK(again.Errors == "");
    CHECK(again.Output == "Outcome\tFull path\tReason\r\nStarted\t" + fields[0] + "\t\r\n");
    REQUIRE(WaitUntil([&] { return Logged(log, "folder").size() == 2; }, cStartTime));
    const std::vector<std::string> starts = Logged(log, "start");
    REQUIRE(starts.size() == 2);
    const std::string secondCommand = Logged(log, "command").at(1);
    const std::string secondFolder = Logged(log, "folder").at(1);
    EndProcess(std::stoul(starts[1]));
    if (read) {
        CHECK(secondCommand == commandLine);
        CHECK(SameText(secondFolder, expectedFolder));
    } else {
        CHECK(secondCommand == "\"" + fields[0] + "\"");
        std::string exeFolder = v.Dir;
        while (!exeFolder.empty() && exeFolder.back() == '\\') exeFolder.pop_back();
        CHECK(SameText(secondFolder, exeFolder));
        if (!Family9x()) SkipCase("the command line of an emulated 32-bit program is not readable "
                                  "under this emulator: it came back by its path alone");
    }
}

TEST_CASE("/restart: refuses what is no program, skips a malformed line, starts the rest") {
    TVantrelRun v(NewTempDir("restart-bad"));
    const std::string exe = CopyHelper(v.Dir, "good", "visible");
    const std::string log = v.Dir + "good.log";
    WriteTextFile(v.Dir + "notes.txt", "not a program");
    const std::string list = v.Dir + "list.txt";
    WriteTextFile(list, v.Dir + "notes.txt\t" + v.Dir + "\tnotes\r\n" +
                            "only two\tfields\r\n" +
                            v.Dir + "missing.exe\t\t\r\n" +
                            exe + "\t" + v.Dir + "\t\"" + exe + "\" \"" + log + "\" --log-start\r\n");
    TProcess shell = StartShell(v);
    TRun run = RunVantrel(v, {"/restart:" + list, "/quiet"});
    CHECK(run.ExitCode == 1);
    const std::vector<std::string> lines = Split(run.Output, "\r\n");
    REQUIRE(lines.size() == 6);
    CHECK(lines[1] == "Not started\t" + v.Dir + "notes.txt\tthe file is not a program");
    CHECK(lines[2].rfind("Skipped\tline 2\tthe line has 2 fields, not 3", 0) == 0);
    CHECK(lines[3].rfind("Not started\t" + v.Dir + "missing.exe\t", 0) == 0);
    CHECK(lines[4] == "Started\t" + exe + "\t");
    REQUIRE(WaitUntil([&] { return Logged(log, "start").size() == 1; }, cStartTime));
    EndProcess(std::stoul(Logged(log, "start").at(0)));

    TRun unreadable = RunVantrel(v, {"/restart:" + v.Dir + "no such list.txt", "/quiet"});
    CHECK(unreadable.ExitCode == 4);
    // Nothing started: the report's header alone, so that no older report
    // stands for this run.
    CHECK(unreadable.Output == "Outcome\tFull path\tReason\r\n");
    CHECK(unreadable.Errors.find("no such list.txt") != std::string::npos);
}

TEST_CASE("/restart: reads a list saved as UTF-8 without a byte-order mark") {
    TVantrelRun v(NewTempDir("restart-utf8"));
    // "Café": a letter of the code page, whose UTF-8 bytes read as the code
    // page are "CafÃ©".
    const std::string exe = CopyHelper(MakeFolder(v.Dir + "Caf\xC3\xA9"), "again", "visible");
    const std::string log = exe.substr(0, exe.size() - 4) + ".log"; // started bare, it logs there
    const std::string list = v.Dir + "list.txt";
    WriteTextFile(list, exe + "\t\t\r\n"); // as Notepad saves it today: no mark
    TProcess shell = StartShell(v);
    TRun run = RunVantrel(v, {"/restart:" + list, "/quiet"});
    CHECK(run.ExitCode == 0);
    CHECK(run.Errors == "");
    CHECK(run.Output.rfind("Outcome\tFull path\tReason\r\nStarted\t", 0) == 0);
    REQUIRE(WaitUntil([&] { return Logged(log, "start").size() == 1; }, cStartTime));
    EndProcess(std::stoul(Logged(log, "start").at(0)));
}

TEST_CASE("/restart: opens no pipe a line names, and every look at a listed path ends") {
    TVantrelRun v(NewTempDir("restart-pipe"));
    // A pipe of the test's own, with an instance waiting for a client: one
    // that connected and read would wait for bytes that never come.
    const std::string pipe = "\\\\.\\pipe\\vantrel-restart-" + std::to_string(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                       PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    REQUIRE(server != INVALID_HANDLE_VALUE);
    const std::string exe = CopyHelper(v.Dir, "good", "visible");
    const std::string log = v.Dir + "good.log";
    const std::string list = v.Dir + "list.txt";
    WriteTextFile(list, pipe + "\t\t\r\n" + exe + "\t" + pipe + "\t\"" + exe + "\"\r\n" + exe +
                            "\t" + v.Dir + "\t\"" + exe + "\" \"" + log + "\"\r\n");
    TProcess shell = StartShell(v);
    TProcess run(v.Exe, {"/restart:" + list, "/quiet"}, v.Dir, v.Dir + "output.txt",
                 v.Dir + "errors.txt");
    const bool ended = run.Wait(30000);
    ::CloseHandle(server);
    REQUIRE(ended);
    CHECK(run.ExitCode() == 1);
    const std::vector<std::string> lines = Split(ReadTextFile(v.Dir + "output.txt"), "\r\n");
    REQUIRE(lines.size() == 5);
    CHECK(lines[1] == "Skipped\tline 1\tthe line names a path that is not a full path");
    CHECK(lines[2] == "Skipped\tline 2\tthe line names a working folder that is not a full path");
    CHECK(lines[3] == "Started\t" + exe + "\t");
    REQUIRE(WaitUntil([&] { return Logged(log, "start").size() == 1; }, cStartTime));
    EndProcess(std::stoul(Logged(log, "start").at(0)));
}

TEST_CASE("/end /restartlist: leaves out a helper that the program it ended starts") {
    TVantrelRun v(NewTempDir("restart-helper"));
    for (const std::string& name : RunningWindowOwners({"SUITE.EXE", "HIDDEN.EXE", "VANTREL.EXE"}))
        ::WritePrivateProfileStringA("Protects", name.c_str(), "T", v.IniName.c_str());
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, v.IniName.c_str());
    const std::string exe = CopyHelper(v.Dir, "suite", "visible");
    const std::string helperExe = CopyHelper(v.Dir, "hidden", "hidden");
    const std::string log = v.Dir + "suite.log";
    TProcess suite(exe, {log, "--helper", "hidden.exe"}, v.Dir);
    REQUIRE(suite.WaitForWindow(cStartTime));
    // The helper's hidden windows, logged once it has made them.
    REQUIRE(WaitUntil([&] { return Logged(log, "window").size() == 3; }, cStartTime));

    const std::string list = v.Dir + "ended.txt";
    TRun ended = RunVantrel(v, {"/end", "/quiet", "/restartlist:" + list, "/protect:" + OwnExe()});
    CHECK(ended.ExitCode == 0);
    CHECK(suite.Wait(10000));
    const std::string text = ReadTextFile(list);
    CHECK_FALSE(HoldsText(text, helperExe));
    // The 9x family lists bare file names, which the list leaves out.
    if (!Family9x()) CHECK(HoldsText(text, exe + "\t"));
}

TEST_CASE("natively: a program whose parameters name a relative folder comes back by its path "
          "alone, in its executable's folder") {
    TVantrelRun v(NewTempDir("restart-relative"));
    for (const std::string& name : RunningWindowOwners({"RELATIVE.EXE", "VANTREL.EXE"}))
        ::WritePrivateProfileStringA("Protects", name.c_str(), "T", v.IniName.c_str());
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, v.IniName.c_str());
    const std::string exe = CopyHelper(v.Dir, "relative", "visible");
    const std::string log = v.Dir + "relative.log";
    TProcess first(exe, {log, "--relative-folder"}, MakeFolder(v.Dir + "work"));
    REQUIRE(first.WaitForWindow(cStartTime));
    REQUIRE(WaitUntil([&] { return !Logged(log, "folder").empty(); }, cStartTime));
    REQUIRE(Logged(log, "folder").at(0) == "rewritten");

    const std::string list = v.Dir + "ended.txt";
    TRun ended = RunVantrel(v, {"/end", "/quiet", "/restartlist:" + list, "/protect:" + OwnExe()});
    CHECK(ended.ExitCode == 0);
    CHECK(first.Wait(10000));
    if (Family9x()) {
        MESSAGE("the 9x family keeps no folder: the first case covers its path alone");
        return;
    }
    const std::vector<std::string> fields = Split(Split(ReadTextFile(list), "\r\n").at(0), "\t");
    REQUIRE(fields.size() == 3);
    CHECK(SameText(fields[0], exe));
    CHECK(fields[1] == "");
    CHECK(fields[2] == "");

    TProcess shell = StartShell(v);
    TRun again = RunVantrel(v, {"/restart:" + list, "/quiet"});
    CHECK(again.ExitCode == 0);
    // Started bare, it logs beside itself: here.
    REQUIRE(WaitUntil([&] { return Logged(log, "start").size() == 2; }, cStartTime));
    EndProcess(std::stoul(Logged(log, "start").at(1)));
    std::string exeFolder = v.Dir;
    while (!exeFolder.empty() && exeFolder.back() == '\\') exeFolder.pop_back();
    CHECK(SameText(Logged(log, "folder").back(), exeFolder));
}
