// What a command-line run writes: one line per listed program, fields
// separated by tabs, and where those lines and its messages go.
#pragma once

#include <windows.h>

#include <string>

#include "inventory/reobjs.h"

// What became of one program of an end run.
struct TOutcome {
    std::string Text;   // the row caption: "Closed", "Running", "Out of reach", ...
    std::string Reason; // why it still runs; empty for one that ended
    bool Survived = false;
};

// /list: Status, Process ID, Program, Description, Full path.
std::string ListHeader();
std::string ListLine(TProcWinObj& record);
// /end: the same columns, the status being the one the program was listed
// with, then Outcome and Reason.
std::string EndHeader();
std::string EndLine(TProcWinObj& record, int listedStatus, const TOutcome& outcome);

// Creates or replaces the file with the text: ASCII as it is; other text
// as UTF-8 after a byte-order mark on the NT family, in the ANSI code page on
// the 9x family. False with the system's reason, naming the file, when it
// cannot be written.
bool WriteReportFile(const std::string& path, const std::string& text, std::string& problem);

// Where the lines go without a report file, and where messages go: the
// output the starting program handed over (a file or a pipe), else the
// console of the program that started Vantrel (XP and later), else nowhere.
class TConsoleOutput {
  public:
    TConsoleOutput();
    ~TConsoleOutput();
    TConsoleOutput(const TConsoleOutput&) = delete;
    TConsoleOutput& operator=(const TConsoleOutput&) = delete;

    bool Present() const { return FHandle != nullptr; }
    // A console gets the text through its wide output on the NT family and
    // in its own code page on the 9x family; a file or pipe gets UTF-8 on
    // the NT family (so ASCII as it is) and the ANSI code page on the 9x one.
    void Write(const std::string& text);

  private:
    HANDLE FHandle = nullptr;
    bool FOwned = false;   // CONOUT$ opened here
    bool FConsole = false; // a console, not a file or pipe
};
