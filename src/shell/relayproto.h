// What a relay (Vantrel in a service's session) and the copies it starts on
// the users' desktops say to each other, over the pipes the relay made.
// Everything is a record: a name of lower-case letters, a blank, the length
// of what follows in decimal, a line feed, then exactly that many bytes.
//
// A copy says "ready", with the number of programs and of their visible
// windows its run may have to wait for; once every copy is ready, the relay
// says "go" (for /restart:, with the lines the copy is to start). The copy
// then answers: "exit", "report", "restartlist", any number of "message"s,
// and "done". A copy that cannot begin (its listing failed) answers at
// once, without "ready".
//
// What a copy says is outside input: a copy in a user's session runs with
// that user's rights, and the user may have changed it. Every length is
// checked against a bound before anything is kept, and an answer counts only
// whole and well-formed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/cmdline.h"

// How long a relay gives a copy from its start to its "ready": its start-up
// and one listing. A copy waits for the go twice as long, so that it never
// gives up on a relay that still waits for another copy.
constexpr unsigned long cReadyTime = 60000;
constexpr unsigned long cGoWait = 2 * cReadyTime;
// How often either side looks at its pipe while it waits.
constexpr unsigned long cPipeLook = 20;

// More than the answer of any run: every program's line with the longest
// paths, and the restart list's command lines.
constexpr size_t cLargestAnswer = 16 * 1024 * 1024;

// What a copy's run may have to wait for.
struct TReady {
    unsigned Programs = 0; // unprotected programs: each may be asked and forced
    unsigned Windows = 0;  // their visible windows: each is asked to close
};

// A copy's result, as a run from the command line would write it.
struct TCopyAnswer {
    int ExitCode = 0;
    std::string Report;      // the lines, header first
    std::string RestartList; // /end: what it ended, as RestartListText writes it
    std::vector<std::string> Messages;
};

std::string RecordBytes(std::string_view name, std::string_view payload);
std::string ReadyBytes(const TReady& ready);
std::string GoBytes(std::string_view input);
std::string AnswerBytes(const TCopyAnswer& answer);

enum TTake {
    tkRecord,     // one record taken off the front
    tkIncomplete, // no whole record yet
    tkMalformed,  // none will come: the problem says why
};
// Takes the first record off the front of the bytes.
TTake TakeRecord(std::string& bytes, std::string& name, std::string& payload, std::string& problem);

// What the relay hears from one copy, as its bytes come.
class TCopyListener {
  public:
    enum TState {
        lsStarting, // nothing whole yet
        lsReady,    // said it is ready
        lsAnswered, // a whole answer came ("done")
        lsMalformed,
    };
    // Takes what came next; nothing more once answered or malformed.
    void Take(std::string_view bytes);
    TState State() const { return FState; }
    // Whether it said "ready" before its answer.
    bool WasReady() const { return FWasReady; }
    const TReady& Ready() const { return FReady; }
    const TCopyAnswer& Answer() const { return FAnswer; }
    const std::string& Problem() const { return FProblem; }

  private:
    void Record(const std::string& name, const std::string& payload);
    void Malformed(std::string problem);

    TState FState = lsStarting;
    bool FWasReady = false;
    // The answer's records come in this order; the next one expected.
    int FNext = 0;
    size_t FTaken = 0;
    std::string FBytes;
    TReady FReady;
    TCopyAnswer FAnswer;
    std::string FProblem;
};

// The header of the report a run of the mode writes.
std::string ReportHeader(TRunMode mode);

// Checks a whole answer of a copy that ran the mode: an exit code such a
// run gives (a copy writes no file, so never the report's bit); the mode's
// report, each line with the header's fields, none holding a control
// character, the process identifiers numbers; a restart list only after
// /end, each line one that /restart: takes (of no named user). Text that is
// no UTF-8 is made so. False with what is wrong.
bool CheckAnswer(TRunMode mode, TCopyAnswer& answer, std::string& problem);

// The lines of a report after its header, each without its line end.
std::vector<std::string> ReportLines(const std::string& report);
