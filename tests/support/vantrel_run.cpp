/*
 * Prepares and starts the programs of an end-to-end test from copies in the test's own folder, and
 * lists the programs that own windows. A TVantrelRun copies the product when constructed; Start
 * then runs it and sets Main, from which the run's window lookups begin, so it has to come before
 * them. Setup steps are checked with REQUIRE, so a failed one ends the test case there.
 */
#include "vantrel_run.h"

#include <doctest.h>

#include <tlhelp32.h>

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The colon counts as a separator too, so C:a.exe gives a.exe. A bare name comes back whole.
std::string FileNamePart(const std::string& path) {
    size_t slash = path.find_last_of("\\:/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

BOOL CALLBACK CollectOwner(HWND window, LPARAM param) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    reinterpret_cast<std::set<DWORD>*>(param)->insert(pid);
    return TRUE;
}

} // namespace

TVantrelRun::TVantrelRun(const std::string& dir)
    : Dir(dir), Exe(dir + "vantrel.exe"), IniName(dir + "vantrel.INI") {
    REQUIRE(CopyFileTo(ProductPath(), Exe));
}

void TVantrelRun::Start(int minRows) {
    Process = TProcess(Exe, {}, Dir);
    // Main is looked up afresh at each poll, and rows are counted only once it is visible.
    REQUIRE(WaitUntil(
        [&] {
            Main = remote::FindTopWindow(Process.Id(), "VantrelForm");
            if (!Main || !::IsWindowVisible(Main)) return false;
            if (minRows == 0) return true;
            HWND list = List();
            return list && remote::TRemoteListView(list).Count() >= minRows;
        },
        cStartTime));
}

std::string CopyHelper(const std::string& dir, const std::string& name, const std::string& helper) {
    std::string exe = dir + name + ".exe";
    REQUIRE(CopyFileTo(HelperPath(helper), exe));
    return exe;
}

TProcess StartHelper(const std::string& dir, const std::string& name, const std::string& helper,
                     std::vector<std::string> args) {
    std::string exe = CopyHelper(dir, name, helper);
    // The log path goes in front, so the caller's arguments start at the helper's second one.
    args.insert(args.begin(), dir + name + ".log");
    TProcess process(exe, args, dir);
    // If no window comes, leaving by REQUIRE destroys process, which ends the helper.
    REQUIRE(process.WaitForWindow(cStartTime));
    return process;
}

std::set<std::string> RunningWindowOwners(const std::set<std::string>& except) {
    // Gathers ids first, so a program with several windows counts once, then turns them into names
    // through the process list.
    std::set<DWORD> owners;
    ::EnumWindows(CollectOwner, reinterpret_cast<LPARAM>(&owners));
    std::set<std::string> names;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry))
        if (owners.count(entry.th32ProcessID)) {
            std::string name = Upper(FileNamePart(entry.szExeFile));
            // Names are compared in upper case, so the exceptions must be given that way.
            if (!except.count(name)) names.insert(name);
        }
    ::CloseHandle(snapshot);
    return names;
}
