// What the measuring programs share: a millisecond clock, medians and
// pairwise ratios, the target programs, and the rows of the result table.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "process.h"

namespace bench {

// Milliseconds from an arbitrary start, by QueryPerformanceCounter.
double NowMs();

// Two figures taken alternately, A B A B ..., so that a slow moment of a
// shared machine falls on both.
struct TPairs {
    std::vector<double> Ours;
    std::vector<double> Other;
    void Add(double ours, double other) {
        Ours.push_back(ours);
        Other.push_back(other);
    }
};

double Median(std::vector<double> values);

// One line of the result table: the medians of both series and the median
// of the pairwise ratios ours / other. goalRatio 0 means no goal.
void PrintRow(const std::string& measure, int count, const TPairs& pairs,
              const std::string& otherName, double goalRatio = 0, const char* unit = "ms");
// The same for two figures that are not timed in pairs (sizes).
void PrintFigure(const std::string& measure, int count, double ours, const std::string& otherName,
                 double other, double goalRatio, const char* unit);

std::string Family();

// build\bench\targets\ : the target executables, and the folder every
// measured program runs in (on the 9x family a process is listed by its
// bare file name, found only from there).
std::string TargetsDir();

// Starts count targets, cycling through the distinct executables, and
// waits until every one shows its window.
std::vector<TProcess> StartTargets(int count, bool polite = false);
// The same with the hidden ones, which save and quit when told that the
// session ends, and have their window by then.
std::vector<TProcess> StartHiddenTargets(int count);
// Ends those that still run and waits for them.
void StopTargets(std::vector<TProcess>& targets);

// Runs a program with no window of its own and output thrown away; its
// wall time in ms, or a negative number when it could not start.
double RunQuiet(const std::string& commandLine);

// The counts of target programs and the number of rounds, from the command
// line: NAME.exe ROUNDS N...
struct TArgs {
    int Rounds = 5;
    std::vector<int> Counts{10, 50, 100};
};
TArgs ParseArgs(int argc, char** argv);

} // namespace bench
