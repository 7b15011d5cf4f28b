// What a command-line run writes: one line per listed program, fields
// separated by tabs, and where those lines and its messages go.
#pragma once

#include <windows.h>

#include <string>

#include "engine/endseq.h"
#include "inventory/reobjs.h"

// /list: Status, Process ID, Program, Description, Full path.
std::string ListHeader();
std::string ListLine(TProcWinObj& record);
// /end: the same columns, the status being the one the program was listed
// with, then Outcome and Reason.
std::string EndHeader();
std::string EndLine(TProcWinObj& record, int listedStatus, const TOutcome& outcome);

// Creates or replaces the file with the text: ASCII as it is; other text
// as UTF-8 after a byte-order mark on the NT family, in the ANSI code page on
// the 9x family. Written in full to a new file in the same folder, which
// then takes the old one's place: an old report is never left cut short, a
// write that fails leaves it as it was and removes the new file. Where no
// such replacement can be made (a folder where no new file can be made, a
// file held open without delete sharing), the file is written where it
// stands if it can be. A device (NUL, CON, COM1, a pipe) is written as a
// stream, as standard output is; CON, where Vantrel has no console, is the
// console it was started from. False with the system's reason, naming the
// file and what it is for ("the report", "the restart list"), when it
// cannot be written.
bool WriteReportFile(const std::string& path, const std::string& text, std::string& problem,
                     const char* what = "the report");

// Where the lines go without a report file (STD_OUTPUT_HANDLE), and where
// messages go (STD_ERROR_HANDLE): the output the starting program handed
// over (a file or a pipe), else, where the console may be used, the console
// of the program that started Vantrel (XP and later), else nowhere. A
// stdHandle of 0 asks for that console alone.
class TConsoleOutput {
  public:
    TConsoleOutput(DWORD stdHandle, bool useConsole);
    // A stream opened for writing (a device, a pipe), taken over.
    explicit TConsoleOutput(HANDLE stream);
    ~TConsoleOutput();
    TConsoleOutput(const TConsoleOutput&) = delete;
    TConsoleOutput& operator=(const TConsoleOutput&) = delete;

    bool Present() const { return FHandle != nullptr; }
    // A console gets the text through its wide output on the NT family and
    // in its own code page on the 9x family; a file or pipe gets UTF-8 on
    // the NT family (so ASCII as it is) and the ANSI code page on the 9x one.
    // False where not all of it could be written.
    bool Write(const std::string& text);

  private:
    HANDLE FHandle = nullptr;
    bool FOwned = false;   // CONOUT$ opened here
    bool FConsole = false; // a console, not a file or pipe
};
