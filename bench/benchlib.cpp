/*
 * Timing, statistics, table output and process control for the benchmarks. Raw figures from the
 * clock or a child's run are collected in pairs, reduced to medians and printed as one table row
 * through a shared line printer. Targets are started by a few threads that each fill their own
 * slots of one vector, and that vector goes back to the caller once each target has a window. The
 * caller keeps it for the measurement, then hands it to the stopping function.
 */
#include "benchlib.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // Scaled as a double, so fractions of a millisecond survive: 25000 ticks at 10000000 per
    // second give 2.5.
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Sorts its own copy, so the caller's series keeps its order and its pairing. An even count
// averages the middle two: 10, 1, 3, 2 gives 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

void PrintLine(const std::string& measure, int count, double ours, const std::string& otherName,
               double other, double ratio, double goalRatio, const char* unit) {
    char goal[64] = "";
    // A goal of 0 leaves the cell empty; 1.15 with a ratio of 1.10 prints "<= 1.15: met".
    if (goalRatio > 0)
        std::snprintf(goal, sizeof goal, "<= %.2f: %s", goalRatio,
                      ratio <= goalRatio ? "met" : "MISSED");
    std::printf("| %s | %s | %d | %.1f %s | %s | %.1f %s | %.2f | %s |\n", Family().c_str(),
                measure.c_str(), count, ours, unit, otherName.c_str(), other, unit, ratio, goal);
    std::fflush(stdout);
}

} // namespace

void PrintRow(const std::string& measure, int count, const TPairs& pairs,
              const std::string& otherName, double goalRatio, const char* unit) {
    std::vector<double> ratios;
    // Ratios are taken pair by pair, so the last figure can differ from the quotient of the two
    // medians: 10, 20, 30 against 10, 10, 60 has medians 20 and 10, but ratios 1, 2, 0.5 and so
    // 1.00. A pair whose other figure is zero or negative, such as a failed run, gives no ratio.
    for (size_t i = 0; i < pairs.Ours.size(); ++i)
        if (pairs.Other[i] > 0) ratios.push_back(pairs.Ours[i] / pairs.Other[i]);
    PrintLine(measure, count, Median(pairs.Ours), otherName, Median(pairs.Other),
              Median(ratios), goalRatio, unit);
}

void PrintFigure(const std::string& measure, int count, double ours, const std::string& otherName,
                 double other, double goalRatio, const char* unit) {
    PrintLine(measure, count, ours, otherName, other, other > 0 ? ours / other : 0, goalRatio,
              unit);
}

std::string Family() { return Family9x() ? "9x" : "nt"; }

std::string TargetsDir() { return BuildDir() + "bench\\targets\\"; }

namespace {

// A share of the targets to start, on a thread of its own.
struct TStartSlice {
    std::vector<TProcess>* Targets;
    const char* Name; // of the executables, before their number
    bool Polite;
    int First;
    int Step;
    std::string Failure; // the last start that failed twice, and why
};

DWORD WINAPI StartSlice(LPVOID param) {
    auto& slice = *static_cast<TStartSlice*>(param);
    auto& targets = *slice.Targets;
    // Strides keep the threads on separate elements, so no lock is needed: with 4 starters and 10
    // targets, the second takes 1, 5 and 9.
    for (size_t i = slice.First; i < targets.size(); i += slice.Step) {
        std::string exe = TargetsDir() + slice.Name + std::to_string(i % BENCH_TARGET_COUNT + 1) +
                          ".exe";
        // Under load Wine now and then fails a start that works at once
        // when tried again.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                std::vector<std::string> args{""};
                if (slice.Polite) args.push_back("--polite");
                targets[i] = TProcess(exe, args, TargetsDir());
                break;
            } catch (const std::exception& error) {
                // An exception must not leave the thread function, so the text is kept for the
                // starting thread to report.
                if (attempt == 2) slice.Failure = error.what();
                ::Sleep(100);
            }
        }
    }
    return 0;
}

std::vector<TProcess> Start(const char* name, int count, bool polite) {
    // Wine's CreateProcess waits for the new process to come up, so one
    // thread starting them in turn keeps one core busy: a few threads share
    // the starts out.
    const int cStarters = 4;
    // Sized before the threads start, since growing it would move the elements they write to.
    std::vector<TProcess> targets(count);
    std::vector<TStartSlice> slices;
    // All slices are in place before a thread gets the address of one.
    for (int i = 0; i < cStarters; ++i) slices.push_back({&targets, name, polite, i, cStarters, {}});
    HANDLE threads[cStarters];
    for (int i = 0; i < cStarters; ++i)
        threads[i] = ::CreateThread(nullptr, 0, StartSlice, &slices[i], 0, nullptr);
    ::WaitForMultipleObjects(cStarters, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) ::CloseHandle(thread);
    for (auto& slice : slices)
        if (!slice.Failure.empty()) {
            std::fprintf(stderr, "a target did not start: %s\n", slice.Failure.c_str());
            std::exit(1);
        }
    for (auto& target : targets)
        if (!target.WaitForWindow(30000)) {
            std::fprintf(stderr, "a target showed no window\n");
            std::exit(1);
        }
    return targets;
}

} // namespace

std::vector<TProcess> StartTargets(int count, bool polite) { return Start("target", count, polite); }

std::vector<TProcess> StartHiddenTargets(int count) { return Start("hidden", count, false); }

void StopTargets(std::vector<TProcess>& targets) {
    // All are killed before the first wait, so their exits overlap.
    for (auto& target : targets) target.Kill();
    for (auto& target : targets) target.Wait(10000);
    targets.clear();
}

double RunQuiet(const std::string& commandLine) {
    // The child can use the sink only if the handle is inheritable.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE sink = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = sink;
    si.hStdOutput = sink;
    si.hStdError = sink;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    double start = NowMs();
    BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                    CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // The child holds its own inherited handle, so this one can go at once.
    if (sink != INVALID_HANDLE_VALUE) ::CloseHandle(sink);
    if (!started) return -1;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    double elapsed = NowMs() - start;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return elapsed;
}

TArgs ParseArgs(int argc, char** argv) {
    // Each row reaches the log when it is made, also when a later count fails.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    TArgs args;
    // Text that is no number reads as 0 and is raised to one round.
    if (argc > 1) args.Rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) {
        // Given counts replace the defaults: arguments 3 20 40 mean three rounds with 20, then 40
        // targets.
        args.Counts.clear();
        for (int i = 2; i < argc; ++i) args.Counts.push_back(std::atoi(argv[i]));
    }
    return args;
}

} // namespace bench
