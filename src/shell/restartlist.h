// The list of programs an end run ended, kept in a file for /restart: one
// line per program, fields separated by tabs (full path, working folder,
// command line), each line ending in CR LF, written as a report is. An
// empty folder or command line means it was not read: the program starts
// in its executable's folder, by its path alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/startagain.h"

// The file's text. A field that holds a tab or a line break (or any other
// control character) cannot be written: a program whose path holds one is
// left out, one whose folder or command line holds one is written by its
// path alone. A program that registered a command line to be started again
// with is written with it; one that registered not to be started again
// after an update is left out.
std::string RestartListText(const std::vector<TStartInfo>& programs);

// One line of a list file: the program to start, or what is wrong with it.
struct TRestartLine {
    int Number = 0; // from 1
    TStartInfo Program;
    // The user it ran for, as a SID: a fourth field, which a run from a
    // service's session writes where it ended the programs of more than
    // one user. Empty: whoever starts the list.
    std::string User;
    std::string Problem; // empty for a line that can be started
};

// The lines of a list file's bytes: UTF-8 or UTF-16 after its byte-order
// mark; without one, UTF-8 where the bytes are valid UTF-8 beyond ASCII,
// else the ANSI code page. Empty lines are passed over; a line with other
// than three fields (or four, the fourth a user's SID), a control
// character in a field, an empty path, a path or working folder that is
// not a full path, or a command line longer than the system takes is
// malformed. No line gets more rights than a program started by the user:
// none is elevated.
std::vector<TRestartLine> ParseRestartList(std::string_view bytes);

// The bytes of a list file; false with the reason, naming the file, when
// it cannot be read or is larger than any list of programs could be.
bool ReadRestartListFile(const std::string& path, std::string& bytes, std::string& problem);

// /restart's report: a header, then per line of the file "Started", "Not
// started" or "Skipped", the path (or "line N" for a malformed line), and
// the reason. Starts each program as it goes; true when every line started.
// A line that names another user than Vantrel's is not started.
bool RestartFromList(const std::vector<TRestartLine>& lines, std::string& report);

// The report's header, and its line for one line of the list: "Skipped"
// with the line's number for a malformed one, else the outcome with the
// path and the reason.
std::string RestartReportHeader();
std::string RestartReportLine(const TRestartLine& line, const char* outcome,
                              const std::string& reason);
extern const char cStarted[];
extern const char cNotStarted[];
extern const char cSkipped[];
