// The real vantrel.exe measured from outside, as a user meets it:
//     outside.exe end   [ROUNDS [N...]]   the end button to "Vantrel - done",
//                                         next to taskkill /F and the floor
//     outside.exe start [ROUNDS [N...]]   process start to the filled list,
//                                         and the peak working set, next to
//                                         the plain program
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "benchlib.h"
#include "remote.h"

namespace {

const char cDoneCaption[] = "Vantrel - done";

const char cSettings[] =
    "[Settings]\r\n"
    "Do not confirm visible applications=1\r\n";
// Wine's own background programs, which the 9x family lists by bare file
// names: ending them would take the prefix down. On the NT family their
// paths lie in C:\windows and Vantrel keeps them as part of Windows. This
// program is listed on the 9x family too.
const char cProtects9x[] =
    "[Protects]\r\n"
    "SERVICES.EXE=T\r\nWINEDEVICE.EXE=T\r\nPLUGPLAY.EXE=T\r\nSVCHOST.EXE=T\r\n"
    "RPCSS.EXE=T\r\nCONHOST.EXE=T\r\nWINEBOOT.EXE=T\r\nSTART.EXE=T\r\nCMD.EXE=T\r\n"
    "TABTIP.EXE=T\r\nOUTSIDE.EXE=T\r\n";

void WriteSettings(const std::string& exe) {
    WriteTextFile(exe.substr(0, exe.size() - 4) + ".INI",
                  std::string(cSettings) + (Family9x() ? cProtects9x : ""));
}

// The end sequence's two timer waits, which no way of ending programs
// one after another with a pause between the phases can skip.
const double cTimerWaits = 2 * 500.0;
// How long after it was told that the session ends a program may yet end
// by itself, or ask: it is forced no sooner. (The grace after a close
// request's answer ends before: the program is told after it.)
const double cQuestionGrace = 2000.0;

// A copy of the product in a folder of its own, so that the settings file
// it reads, and writes when it ends, is the benchmark's.
std::string ProductCopy() {
    std::string dir = BuildDir() + "bench\\run\\";
    ::CreateDirectoryA(dir.c_str(), nullptr);
    std::string exe = dir + "vantrel.exe";
    ::CopyFileA(ProductPath().c_str(), exe.c_str(), FALSE);
    return exe;
}

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Rows of the list view in the top-level window of the class; -1 while it
// is not there or does not answer.
int RowCount(const TProcess& process, const char* className) {
    HWND main = remote::FindTopWindow(process.Id(), className);
    HWND list = main ? remote::FindChild(main, WC_LISTVIEWA) : nullptr;
    DWORD_PTR count = 0;
    if (!list || !::SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 10000, &count))
        return -1;
    return static_cast<int>(count);
}

// Starts the program and polls from outside until its list holds at least
// rows rows; the time from the start, in ms.
double TimeToList(TProcess& process, const std::string& exe,
                  const std::vector<std::string>& args, const char* className, int rows) {
    // With VANTREL_BENCH_TRACE set, the steps on the way: the program
    // started, its window made, shown, and its list filled.
    const bool trace = std::getenv("VANTREL_BENCH_TRACE") != nullptr;
    double start = bench::NowMs();
    process = TProcess(exe, args, bench::TargetsDir());
    if (trace) std::fprintf(stderr, "%8.1f ms  started\n", bench::NowMs() - start);
    bool made = false, shown = false;
    while (RowCount(process, className) < rows) {
        if (bench::NowMs() - start > 60000) Fail("no list within a minute");
        if (trace && !shown) {
            HWND main = remote::FindTopWindow(process.Id(), className);
            if (main && !made) {
                made = true;
                std::fprintf(stderr, "%8.1f ms  window made\n", bench::NowMs() - start);
            }
            if (main && ::IsWindowVisible(main)) {
                shown = true;
                std::fprintf(stderr, "%8.1f ms  window shown\n", bench::NowMs() - start);
            }
        }
        ::Sleep(2);
    }
    if (trace) std::fprintf(stderr, "%8.1f ms  %d rows\n", bench::NowMs() - start, rows);
    return bench::NowMs() - start;
}

// Closes the program's window and waits for its end.
void CloseMain(TProcess& process, const char* className) {
    if (HWND main = remote::FindTopWindow(process.Id(), className))
        ::PostMessageA(main, WM_CLOSE, 0, 0);
    if (!process.Wait(20000)) Fail("the program did not close");
}

double PeakWorkingSetKB(const TProcess& process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(process.Handle(), &counters, sizeof counters)) return 0;
    return static_cast<double>(counters.PeakWorkingSetSize) / 1024.0;
}

// The end button: the one bitmap button of the window.
BOOL CALLBACK FindBitmapButton(HWND child, LPARAM param) {
    char name[16] = {};
    ::GetClassNameA(child, name, sizeof name);
    if (std::strcmp(name, "Button") != 0 || !(::GetWindowLongA(child, GWL_STYLE) & BS_BITMAP))
        return TRUE;
    *reinterpret_cast<HWND*>(param) = child;
    return FALSE;
}

HWND EndButton(HWND main) {
    HWND found = nullptr;
    ::EnumChildWindows(main, FindBitmapButton, reinterpret_cast<LPARAM>(&found));
    return found;
}

void CheckAllEnded(std::vector<TProcess>& targets) {
    for (auto& target : targets)
        if (!target.Wait(5000)) Fail("a target survived");
    targets.clear();
}

// The targets of one kind of end: stubborn ones ignore the close request
// and are forced, polite ones close when asked, hidden ones save and quit
// when told that the session ends.
enum TKind { kStubborn, kPolite, kHidden };

std::vector<TProcess> StartKind(int count, TKind kind) {
    return kind == kHidden ? bench::StartHiddenTargets(count)
                           : bench::StartTargets(count, kind == kPolite);
}

// Vantrel's end button with count targets of the kind.
double EndByVantrel(const std::string& exe, int count, TKind kind = kStubborn) {
    std::vector<TProcess> targets = StartKind(count, kind);
    WriteSettings(exe);
    TProcess vantrel;
    TimeToList(vantrel, exe, {}, "VantrelForm", count);
    HWND main = remote::FindTopWindow(vantrel.Id(), "VantrelForm");
    HWND button = EndButton(main);
    if (!button) Fail("no end button");
    char caption[64] = {};
    std::string last;
    const bool trace = std::getenv("VANTREL_BENCH_TRACE") != nullptr;
    double start = bench::NowMs();
    remote::Click(button);
    for (;;) {
        // For another process's window the caption is read without a
        // message, so the poll does not wait for the busy window.
        ::GetWindowTextA(main, caption, sizeof caption);
        if (trace && last != caption) {
            last = caption;
            std::fprintf(stderr, "%8.1f ms  %s\n", bench::NowMs() - start, caption);
        }
        if (std::strcmp(caption, cDoneCaption) == 0) break;
        if (bench::NowMs() - start > 120000) Fail("the end sequence did not finish");
        ::Sleep(5);
    }
    double elapsed = bench::NowMs() - start;
    CheckAllEnded(targets);
    CloseMain(vantrel, "VantrelForm");
    return elapsed;
}

// taskkill /F over the given targets, until all have ended.
double EndByTaskkill(std::vector<TProcess>& targets) {
    std::string line = "C:\\windows\\system32\\taskkill.exe /F";
    for (auto& target : targets) line += " /PID " + std::to_string(target.Id());
    double start = bench::NowMs();
    bench::RunQuiet(line);
    for (auto& target : targets) target.Wait(INFINITE);
    double elapsed = bench::NowMs() - start;
    CheckAllEnded(targets);
    return elapsed;
}

// The lParam the product tells a program the session ends with:
// ENDSESSION_CLOSEAPP from Vista on, ENDSESSION_LOGOFF before and on 9x.
LPARAM SessionEndFlags() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ::GetVersionExA(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 6
               ? 0x00000001
               : static_cast<LPARAM>(0x80000000);
}

// Tells each target that the session ends, as the product does before it
// forces it: WM_QUERYENDSESSION to each of its top-level windows, hidden
// ones too, then WM_ENDSESSION to each, every send bounded as the
// product's; one target after the other. When each was told, in ms.
std::vector<double> TellSessionEnds(std::vector<TProcess>& targets) {
    const LPARAM flags = SessionEndFlags();
    std::vector<double> toldAt;
    for (auto& target : targets) {
        const std::vector<HWND> windows = target.Windows();
        DWORD_PTR reply = 0;
        for (HWND w : windows)
            ::SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, flags, SMTO_ABORTIFHUNG, 5000, &reply);
        for (HWND w : windows)
            ::SendMessageTimeoutA(w, WM_ENDSESSION, TRUE, flags, SMTO_ABORTIFHUNG, 5000, &reply);
        toldAt.push_back(bench::NowMs());
    }
    return toldAt;
}

// The floor: the two timer waits plus each target's exit, one after
// another, by the family's own means (a remote ExitProcess on the NT
// family, TerminateProcess on the 9x family, as the product forces them).
// Before it, and timed apart into closeMs, what the sequence does to each
// visible window: raise it without waiting, then send the close request,
// which the target answers before the next window's turn; after the first
// timer wait, and timed into sessionMs, each target told that the session
// ends. A target that was told is not forced before its grace has passed
// since: what that holds the exits up, all graces running side by side,
// goes into graceMs.
double EndFloor(std::vector<TProcess>& targets, double& closeMs, double& sessionMs,
                double& graceMs) {
    auto exitProcess = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32"), "ExitProcess")));
    std::vector<std::vector<HWND>> windows;
    for (auto& target : targets) {
        windows.emplace_back();
        for (HWND w : target.Windows())
            if (::IsWindowVisible(w) && ::IsWindowEnabled(w)) windows.back().push_back(w);
    }
    double start = bench::NowMs();
    for (const auto& own : windows) {
        for (HWND w : own) {
            ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
            DWORD_PTR reply = 0;
            ::SendMessageTimeoutA(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 30000, &reply);
        }
    }
    closeMs = bench::NowMs() - start;
    start = bench::NowMs();
    const std::vector<double> toldAt = TellSessionEnds(targets);
    sessionMs = bench::NowMs() - start;
    graceMs = 0;
    start = bench::NowMs();
    for (size_t i = 0; i < targets.size(); ++i) {
        TProcess& target = targets[i];
        const double early = toldAt[i] + cQuestionGrace - bench::NowMs();
        if (early > 0) {
            ::Sleep(static_cast<DWORD>(early + 0.5));
            graceMs += early;
        }
        if (Family9x()) {
            ::TerminateProcess(target.Handle(), 0);
        } else {
            HANDLE thread = ::CreateRemoteThread(target.Handle(), nullptr, 0, exitProcess, nullptr,
                                                 0, nullptr);
            if (thread) ::CloseHandle(thread);
        }
        ::WaitForSingleObject(target.Handle(), INFINITE);
    }
    double elapsed = bench::NowMs() - start - graceMs + cTimerWaits;
    CheckAllEnded(targets);
    return elapsed;
}

// The floor of the end of hidden targets that save and quit when told
// that the session ends: the two messages to each as the product sends
// them, then the wait until every process has ended, and the two timer
// waits.
double EndHiddenFloor(std::vector<TProcess>& targets) {
    double start = bench::NowMs();
    TellSessionEnds(targets);
    for (auto& target : targets) target.Wait(INFINITE);
    double elapsed = bench::NowMs() - start + cTimerWaits;
    CheckAllEnded(targets);
    return elapsed;
}

// The floor of the end of targets that close when asked: the close
// requests as the sequence sends them, each answered by a target that
// closes, then the wait until every process has ended, and the two timer
// waits. No grace: a program that shows no window any more is not asking.
double EndPoliteFloor(std::vector<TProcess>& targets) {
    std::vector<HWND> windows;
    for (auto& target : targets)
        for (HWND w : target.Windows())
            if (::IsWindowVisible(w) && ::IsWindowEnabled(w)) windows.push_back(w);
    double start = bench::NowMs();
    for (HWND w : windows) {
        ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
        DWORD_PTR reply = 0;
        ::SendMessageTimeoutA(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 30000, &reply);
    }
    for (auto& target : targets) target.Wait(INFINITE);
    double elapsed = bench::NowMs() - start + cTimerWaits;
    CheckAllEnded(targets);
    return elapsed;
}

void BenchEnd(const bench::TArgs& args) {
    std::string exe = ProductCopy();
    for (int count : args.Counts) {
        bench::TPairs versusTaskkill, versusFloor, versusFloorAndClose, polite, hidden;
        // Ours, taskkill, floor, ours, ...: each of ours is paired with the
        // two that follow it.
        for (int round = 0; round < args.Rounds; ++round) {
            double ours = EndByVantrel(exe, count);
            // The targets of both others start in one batch, the starts
            // being most of a round's time; taskkill goes first, so that the
            // floor runs with its own targets alone.
            std::vector<TProcess> both = bench::StartTargets(2 * count);
            std::vector<TProcess> forFloor;
            for (int i = count; i < 2 * count; ++i) forFloor.push_back(std::move(both[i]));
            both.resize(count);
            versusTaskkill.Add(ours, EndByTaskkill(both));
            double closeMs = 0, sessionMs = 0, graceMs = 0;
            double floor = EndFloor(forFloor, closeMs, sessionMs, graceMs);
            versusFloor.Add(ours, floor);
            versusFloorAndClose.Add(ours, floor + closeMs + sessionMs + graceMs);
            // Targets that close when asked, then their floor.
            double oursPolite = EndByVantrel(exe, count, kPolite);
            std::vector<TProcess> politeTargets = bench::StartTargets(count, true);
            polite.Add(oursPolite, EndPoliteFloor(politeTargets));
            // Targets without a window to close, which save and quit when
            // told that the session ends, then their floor.
            double oursHidden = EndByVantrel(exe, count, kHidden);
            std::vector<TProcess> hiddenTargets = bench::StartHiddenTargets(count);
            hidden.Add(oursHidden, EndHiddenFloor(hiddenTargets));
        }
        bench::PrintRow("End", count, versusTaskkill, "taskkill /F");
        bench::PrintRow("End", count, versusFloor, "floor", count == 50 ? 1.5 : 0);
        bench::PrintRow("End", count, versusFloorAndClose,
                        "floor, raises, close requests, session's end and grace",
                        count == 50 ? 1.15 : 0);
        bench::PrintRow("End, closing when asked", count, polite, "floor and close requests");
        bench::PrintRow("End, programs without a window", count, hidden,
                        "floor: told the session ends, their exits", count == 50 ? 1.15 : 0);
    }
}

void BenchStart(const bench::TArgs& args) {
    std::string exe = ProductCopy();
    std::string plain = BuildDir() + "bench\\plain.exe";
    for (int count : args.Counts) {
        std::vector<TProcess> targets = bench::StartTargets(count);
        bench::TPairs start, memory;
        for (int round = 0; round < args.Rounds; ++round) {
            WriteSettings(exe);
            TProcess ours, other;
            double oursMs = TimeToList(ours, exe, {}, "VantrelForm", count);
            // Let both paint their rows before the peak is read.
            ::Sleep(300);
            double oursKB = PeakWorkingSetKB(ours);
            CloseMain(ours, "VantrelForm");
            double otherMs =
                TimeToList(other, plain, {std::to_string(count)}, "PlainList", count);
            ::Sleep(300);
            double otherKB = PeakWorkingSetKB(other);
            CloseMain(other, "PlainList");
            start.Add(oursMs, otherMs);
            memory.Add(oursKB, otherKB);
        }
        bench::PrintRow("Start", count, start, "plain list program");
        bench::PrintRow("Peak working set", count, memory, "plain list program",
                        count == 100 ? 1.5 : 0, "KB");
        bench::StopTargets(targets);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: outside.exe end|start [ROUNDS [N...]]");
    bench::TArgs args = bench::ParseArgs(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "end") == 0)
        BenchEnd(args);
    else if (std::strcmp(argv[1], "start") == 0)
        BenchStart(args);
    else
        Fail("usage: outside.exe end|start [ROUNDS [N...]]");
    return 0;
}
