/*
 * Follows a command line from raw text to exit code: it is split into arguments, parsed into a
 * TCommandLine, and the run's records are then turned into report lines, outcomes and a file. Most
 * cases are tables of an input beside the result expected, and each parse returns a new
 * TCommandLine, so rows do not affect one another. Messages are mostly compared by their start
 * alone. The file cases write real files in temporary folders.
 */
#include <doctest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "process.h"
#include "shell/cmdline.h"
#include "shell/cmdrun.h"
#include "shell/report.h"

namespace {

// The brackets keep the bounds of the arguments visible: no argument gives "", one empty argument
// gives "[]", and a blank inside an argument cannot pass for a split.
std::string Joined(const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items)
        all += "[" + item + "]";
    return all;
}

} // namespace

TEST_CASE("The command line is split as the C runtime splits it, the program name apart") {
    // Quotes may open in the middle of an argument and are dropped, so /report:"C:\My Logs\a.txt"
    // and "/report:C:\My Logs\a.txt" come out alike. An unclosed quote runs to the end of the
    // line; in the program name it swallows the switches too, leaving no arguments.
    struct {
        const char* Line;
        const char* Arguments;
    } cases[] = {
        {"vantrel.exe", ""},
        {"\"C:\\Program Files\\Vantrel\\vantrel.exe\" /list", "[/list]"},
        {"vantrel.exe  \t /end   /quiet ", "[/end][/quiet]"},
        {"vantrel.exe /report:\"C:\\My Logs\\end run.txt\"", "[/report:C:\\My Logs\\end run.txt]"},
        {"vantrel.exe \"/report:C:\\My Logs\\a.txt\" /end", "[/report:C:\\My Logs\\a.txt][/end]"},
        {"vantrel.exe /report:\"C:\\dir\\\\\"", "[/report:C:\\dir\\]"}, // \\" : one \, quote ends
        {"vantrel.exe a\\\"b", "[a\"b]"},                               // \" : a literal quote
        {"vantrel.exe a\\\\b", "[a\\\\b]"},                             // backslashes alone stay
        {"vantrel.exe \"a\"\"b\"", "[a\"b]"},                           // "" inside quotes
        {"vantrel.exe \"unclosed /end", "[unclosed /end]"},
        {"vantrel.exe \"\"", "[]"},
        {"\"unclosed program name /list", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Line));
        CHECK(Joined(SplitArguments(c.Line)) == c.Arguments);
    }
}

TEST_CASE("Switches: each one, with / or -, in any case, and what is wrong with a bad one") {
    // A plain switch may be repeated, one with a value may not: /end /end is valid, /report:a
    // /report:b is not. Help wins over a bad switch after it.
    struct {
        const char* Line;
        TRunMode Mode;
        // Parsing goes on after the first fault: in /end /bogus /quiet the problem names /bogus,
        // yet Quiet is still set. A refused /quiet:yes leaves it false.
        bool Quiet;
        const char* Report; // null: none
        // Each protected program is kept as a bare file name in capitals. A slash, a backslash or
        // a drive's colon ends the folder part, so C:/Tools/x.exe gives X.EXE and d:y.exe gives
        // Y.EXE; a value that ends in a backslash leaves no name and is refused.
        const char* Protects;
        const char* Problem; // the start of the message
    } cases[] = {
        {"v.exe", rmWindow, false, nullptr, "", ""},
        {"v.exe /list", rmList, false, nullptr, "", ""},
        {"v.exe -LIST", rmList, false, nullptr, "", ""},
        {"v.exe /End", rmEnd, false, nullptr, "", ""},
        {"v.exe /end /quiet", rmEnd, true, nullptr, "", ""},
        {"v.exe -Quiet /list", rmList, true, nullptr, "", ""},
        {"v.exe /end /end", rmEnd, false, nullptr, "", ""},
        {"v.exe /end /report:out.txt", rmEnd, false, "out.txt", "", ""},
        {"v.exe /end /REPORT:\"C:\\My Logs\\r.txt\"", rmEnd, false, "C:\\My Logs\\r.txt", "", ""},
        {"v.exe /end /report:C:r.txt", rmEnd, false, "C:r.txt", "", ""},
        {"v.exe /end /protect:notepad.exe -Protect:\"C:\\Program Files\\My App\\App.exe\"", rmEnd,
         false, nullptr, "[NOTEPAD.EXE][APP.EXE]", ""},
        {"v.exe /list /protect:C:/Tools/x.exe /protect:d:y.exe", rmList, false, nullptr,
         "[X.EXE][Y.EXE]", ""},
        {"v.exe /?", rmUsage, false, nullptr, "", ""},
        {"v.exe /end -? /bogus", rmUsage, false, nullptr, "", ""},

        {"v.exe /bogus", rmInvalid, false, nullptr, "", "\"/bogus\" is not a valid switch"},
        {"v.exe /end /bogus /quiet", rmInvalid, true, nullptr, "", "\"/bogus\" is not"},
        {"v.exe list", rmInvalid, false, nullptr, "", "\"list\" is not a switch"},
        {"v.exe /end \"\"", rmInvalid, false, nullptr, "", "\"\" is not a switch"},
        {"v.exe /", rmInvalid, false, nullptr, "", "\"/\" is not a valid switch"},
        {"v.exe /end /report:", rmInvalid, false, nullptr, "",
         "\"/report:\" needs a value: /report:FILE"},
        {"v.exe /end /report", rmInvalid, false, nullptr, "", "\"/report\" needs a value"},
        {"v.exe /end /report:\"\"", rmInvalid, false, nullptr, "", "\"/report:\" needs a value"},
        {"v.exe /end /protect:", rmInvalid, false, nullptr, "", "\"/protect:\" needs a value"},
        {"v.exe /end /protect:C:\\Tools\\", rmInvalid, false, nullptr, "",
         "\"/protect:C:\\Tools\\\" names a folder"},
        {"v.exe /list:all", rmInvalid, false, nullptr, "", "\"/list:all\" takes no value"},
        {"v.exe /end /report:a /report:b", rmInvalid, false, nullptr, "",
         "\"/report:b\" is given twice"},
        {"v.exe /list /end", rmInvalid, false, nullptr, "", "\"/end\" cannot be used with /list"},
        {"v.exe -END -list", rmInvalid, false, nullptr, "", "\"-list\" cannot be used with -END"},
        {"v.exe /quiet", rmInvalid, true, nullptr, "",
         "\"/quiet\" needs /list, /end or /restart beside it"},
        {"v.exe /protect:a.exe /report:r.txt", rmInvalid, false, nullptr, "",
         "\"/protect:a.exe\" needs /list"},
        {"v.exe /end /quiet:yes", rmInvalid, false, nullptr, "", "\"/quiet:yes\" takes no value"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Line));
        const TCommandLine command = ParseCommandLine(c.Line);
        CHECK(command.Mode == c.Mode);
        CHECK(command.Quiet == c.Quiet);
        CHECK(command.HasReport == (c.Report != nullptr));
        if (c.Report) CHECK(command.ReportFile == c.Report);
        // Only a valid line has a settled list; what a bad line had gathered before its fault is
        // not checked.
        if (c.Mode != rmInvalid) CHECK(Joined(command.Protects) == c.Protects);
        // rfind with position 0 can match only at the start, so this means "begins with". An empty
        // expectation matches any text, which is why the next check ties an empty problem to a
        // valid mode.
        CHECK(command.Problem.rfind(c.Problem, 0) == 0);
        CHECK(command.Problem.empty() == (c.Mode != rmInvalid));
    }
}

TEST_CASE("/force forces programs that ask, only beside /list or /end") {
    // The order of switches does not matter and /force may be repeated. Unlike Quiet, Force stays
    // false on a line refused for lack of a mode: /force alone gives false, where /quiet alone
    // keeps its true.
    struct {
        const char* Line;
        TRunMode Mode;
        bool Force;
        const char* Problem;
    } cases[] = {
        {"v.exe /end", rmEnd, false, ""},
        {"v.exe /end /force", rmEnd, true, ""},
        {"v.exe -FORCE /end /quiet /force", rmEnd, true, ""},
        {"v.exe /force", rmInvalid, false, "\"/force\" needs /list or /end"},
        {"v.exe /end /force:yes", rmInvalid, false, "\"/force:yes\" takes no value"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Line));
        const TCommandLine command = ParseCommandLine(c.Line);
        CHECK(command.Mode == c.Mode);
        CHECK(command.Force == c.Force);
        CHECK(command.Problem.rfind(c.Problem, 0) == 0);
    }
}

TEST_CASE("/restartlist: goes with /end alone; /restart: with /quiet and /report: alone") {
    // /restart:FILE is a mode of its own, while /restartlist:FILE is an addition to /end. In a
    // conflict between a mode and an option the option is named, even when it comes first, as in
    // /force /restart:l.txt; between two modes the later one is named. The mode is quoted as
    // typed, with its value.
    struct {
        const char* Line;
        TRunMode Mode;
        const char* RestartList; // null: none
        const char* Restart;
        const char* Problem;
    } cases[] = {
        {"v.exe /end /restartlist:\"C:\\My Lists\\ended.txt\"", rmEnd, "C:\\My Lists\\ended.txt", "",
         ""},
        {"v.exe /RESTARTLIST:l.txt /end /quiet", rmEnd, "l.txt", "", ""},
        {"v.exe /restart:l.txt", rmRestart, nullptr, "l.txt", ""},
        {"v.exe -Restart:l.txt /quiet /report:r.txt", rmRestart, nullptr, "l.txt", ""},
        {"v.exe /restartlist:l.txt", rmInvalid, nullptr, "",
         "\"/restartlist:l.txt\" needs /end beside it"},
        {"v.exe /list /restartlist:l.txt", rmInvalid, nullptr, "",
         "\"/restartlist:l.txt\" cannot be used with /list"},
        {"v.exe /end /restartlist:", rmInvalid, nullptr, "", "\"/restartlist:\" needs a value"},
        {"v.exe /end /restartlist:a /restartlist:b", rmInvalid, nullptr, "",
         "\"/restartlist:b\" is given twice"},
        {"v.exe /restart", rmInvalid, nullptr, "", "\"/restart\" needs a value: /restart:FILE"},
        {"v.exe /restart:l.txt /end", rmInvalid, nullptr, "",
         "\"/end\" cannot be used with /restart:l.txt"},
        {"v.exe /restart:l.txt /protect:a.exe", rmInvalid, nullptr, "",
         "\"/protect:a.exe\" cannot be used with /restart:l.txt"},
        {"v.exe /force /restart:l.txt", rmInvalid, nullptr, "",
         "\"/force\" cannot be used with /restart:l.txt"},
        {"v.exe /restart:l.txt /restartlist:m.txt", rmInvalid, nullptr, "",
         "\"/restartlist:m.txt\" cannot be used with /restart:l.txt"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Line));
        const TCommandLine command = ParseCommandLine(c.Line);
        CHECK(command.Mode == c.Mode);
        CHECK(command.Problem.rfind(c.Problem, 0) == 0);
        // The file values of a refused line are left open, so only its mode and message count.
        if (c.Mode == rmInvalid) continue;
        CHECK(command.HasRestartList == (c.RestartList != nullptr));
        if (c.RestartList) CHECK(command.RestartListFile == c.RestartList);
        // For the /end rows this also shows that /restartlist: does not fill the file meant for
        // /restart:.
        CHECK(command.RestartFile == c.Restart);
    }
}

TEST_CASE("/countdown: goes with /end but not /quiet; /later and /message: need it") {
    // Missing partners are asked for in order: /later alone asks for /end, and only /end /later
    // asks for /countdown:SECONDS. /quiet and /countdown: exclude each other in either order, and
    // the message names the countdown each time.
    struct {
        const char* Line;
        TRunMode Mode;
        // Only decimal digits from 1 to 86400 count, so 060 is 60, not an octal 48, and a sign,
        // blank or unit is refused. 4294967297 is 2^32 + 1, which would pass as 1 if it wrapped in
        // 32 bits. As 0 is refused, a valid line with 0 here has no countdown.
        unsigned Countdown;
        bool Later;
        // The text is kept byte for byte: "&", "<b>" and "%s" have no meaning to the parser.
        const char* Message;
        const char* Problem; // the start of the message
    } cases[] = {
        {"v.exe /end /countdown:300", rmEnd, 300, false, "", ""},
        {"v.exe -COUNTDOWN:060 /end /report:r.txt", rmEnd, 60, false, "", ""},
        {"v.exe /end /countdown:1 /later /message:\"Save & close <b>now</b> %s\"", rmEnd, 1, true,
         "Save & close <b>now</b> %s", ""},
        {"v.exe /end /countdown:86400 /Later /later", rmEnd, 86400, true, "", ""},
        // Any script's text: the command line comes to the parser as UTF-8.
        {"v.exe /end /countdown:5 \"/message:Zapisz prac\xC4\x99 \xE2\x80\x93 \xE6\x9D\xB1\"",
         rmEnd, 5, false, "Zapisz prac\xC4\x99 \xE2\x80\x93 \xE6\x9D\xB1", ""},
        {"v.exe /end", rmEnd, 0, false, "", ""},

        {"v.exe /countdown:60", rmInvalid, 0, false, "", "\"/countdown:60\" needs /end beside it"},
        {"v.exe /list /countdown:60", rmInvalid, 0, false, "",
         "\"/countdown:60\" cannot be used with /list"},
        {"v.exe /end /countdown:60 /quiet", rmInvalid, 0, false, "",
         "\"/countdown:60\" cannot be used with /quiet"},
        {"v.exe -Quiet /end /countdown:60", rmInvalid, 0, false, "",
         "\"/countdown:60\" cannot be used with -Quiet"},
        {"v.exe /end /countdown:0", rmInvalid, 0, false, "",
         "\"/countdown:0\" needs a number of seconds from 1 to 86400"},
        {"v.exe /end /countdown:86401", rmInvalid, 0, false, "", "\"/countdown:86401\" needs a"},
        {"v.exe /end /countdown:4294967297", rmInvalid, 0, false, "", "\"/countdown:4294967297\""},
        {"v.exe /end /countdown:5m", rmInvalid, 0, false, "", "\"/countdown:5m\" needs a"},
        {"v.exe /end /countdown:-5", rmInvalid, 0, false, "", "\"/countdown:-5\" needs a"},
        {"v.exe /end /countdown:+5", rmInvalid, 0, false, "", "\"/countdown:+5\" needs a"},
        {"v.exe /end \"/countdown: 5\"", rmInvalid, 0, false, "", "\"/countdown: 5\" needs a"},
        {"v.exe /end /countdown:", rmInvalid, 0, false, "",
         "\"/countdown:\" needs a value: /countdown:SECONDS"},
        {"v.exe /end /countdown:5 /countdown:6", rmInvalid, 0, false, "",
         "\"/countdown:6\" is given twice"},
        {"v.exe /end /later", rmInvalid, 0, false, "",
         "\"/later\" needs /countdown:SECONDS beside it"},
        {"v.exe /end /message:hello", rmInvalid, 0, false, "",
         "\"/message:hello\" needs /countdown:SECONDS beside it"},
        {"v.exe /later", rmInvalid, 0, false, "", "\"/later\" needs /end beside it"},
        {"v.exe /list /later", rmInvalid, 0, false, "", "\"/later\" cannot be used with /list"},
        {"v.exe /end /countdown:5 /later:yes", rmInvalid, 0, false, "",
         "\"/later:yes\" takes no value"},
        {"v.exe /end /countdown:5 /message:", rmInvalid, 0, false, "",
         "\"/message:\" needs a value: /message:TEXT"},
        {"v.exe /end /countdown:5 /message:a /message:b", rmInvalid, 0, false, "",
         "\"/message:b\" is given twice"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Line));
        const TCommandLine command = ParseCommandLine(c.Line);
        CHECK(command.Mode == c.Mode);
        CHECK(command.Problem.rfind(c.Problem, 0) == 0);
        if (c.Mode == rmInvalid) continue;
        CHECK(command.Countdown == c.Countdown);
        CHECK(command.Later == c.Later);
        CHECK(command.Message == c.Message);
    }
    // This looks only for the words anywhere in the text; the form of the switch lines is checked
    // in the next case.
    const std::string usage = UsageText();
    for (const char* name : {"/countdown:SECONDS", "/later", "/message:TEXT", "1602"}) {
        CAPTURE(std::string(name));
        CHECK(usage.find(name) != std::string::npos);
    }
}

TEST_CASE("The usage text shows each switch once, as it is typed, and only switches that work") {
    const std::string usage = UsageText();
    REQUIRE(usage.size() > 2);
    // The loop below collects only lines that end in CR LF, so this check makes sure that no last
    // line is missed.
    CHECK(usage.compare(usage.size() - 2, 2, "\r\n") == 0);
    std::vector<std::string> lines;
    // Each pass takes the text up to the next line end, then steps over its two characters.
    for (size_t at = 0, end; (end = usage.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(usage.substr(at, end - at));
    REQUIRE(lines.size() > 2);
    std::vector<std::string> shown;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        CAPTURE(line);
        // Two blanks, the switch as it is typed, blanks, what it does.
        REQUIRE(line.rfind("  /", 0) == 0);
        // The search starts after the two leading blanks, so it finds the end of the switch. In "
        // /later  text" it stops at 8, and six characters from 2 give "/later".
        const size_t blank = line.find(' ', 2);
        REQUIRE(blank != std::string::npos);
        const std::string written = line.substr(2, blank - 2);
        CHECK(line.find_first_not_of(' ', blank) != std::string::npos);
        // Looked up before it is added, so a switch is compared only with those on earlier lines.
        CHECK(std::find(shown.begin(), shown.end(), written) == shown.end());
        shown.push_back(written);
        // Help is a mode without a problem message, so the checks on values below do not fit it.
        if (written == "/?") {
            CHECK(ParseCommandLine("v.exe /?").Mode == rmUsage);
            continue;
        }
        // The parser knows it, and asks for its value as the text shows it,
        // or refuses one it does not take.
        const size_t colon = written.find(':');
        // Without a colon the position is npos and substr takes the whole switch.
        // "/countdown:SECONDS" gives the name "/countdown", and typing that alone must bring back
        // the full form as the value asked for. A fault in the value must be reported ahead of a
        // missing partner, as these lines hold no /end.
        const std::string name = written.substr(0, colon);
        if (colon != std::string::npos)
            CHECK(ParseCommandLine("v.exe " + name).Problem ==
                  "\"" + name + "\" needs a value: " + written);
        else
            CHECK(ParseCommandLine("v.exe " + name + ":x").Problem ==
                  "\"" + name + ":x\" takes no value");
        // With - and in capitals it is the same switch, as the first line says.
        std::string other = "-" + name.substr(1);
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        for (char& c : other)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Other problems are allowed here: the bare name may still lack its value or the mode it
        // goes with. Only being unknown is a failure.
        CHECK(ParseCommandLine("v.exe " + other).Problem.find("is not a valid switch") ==
              std::string::npos);
    }
    CHECK(std::find(shown.begin(), shown.end(), "/?") != shown.end());
}

TEST_CASE("Report lines keep their columns whatever a program's file says") {
    TProcWinObj record(420, "C:\\Apps\\My Tool.exe");
    record.FStatus = psVisible;
    // A tab or line end in the description would break the columns, so each such character becomes
    // one blank; CR LF therefore leaves two. The full path keeps its capitals, while the program
    // column shows "My tool".
    record.FDescription = "Tab\there\r\nand a line end";
    CHECK(ListHeader() == "Status\tProcess ID\tProgram\tDescription\tFull path\r\n");
    CHECK(ListLine(record) ==
          "Running\t420\tMy tool\tTab here  and a line end\tC:\\Apps\\My Tool.exe\r\n");

    // The reason gets a tab as well, since it is the last column and needs the same treatment.
    record.SetStatus(psFailed, "a\treason");
    CHECK(EndHeader() ==
          "Status\tProcess ID\tProgram\tDescription\tFull path\tOutcome\tReason\r\n");
    // The first column takes the status passed as psVisible, the one the program was listed with,
    // not the record's present psFailed. What became of it stands in the outcome columns.
    CHECK(EndLine(record, psVisible, EndOutcome(record, psVisible)) ==
          "Running\t420\tMy tool\tTab here  and a line end\tC:\\Apps\\My Tool.exe\tRunning\t"
          "Termination may have failed - a reason\r\n");
}

TEST_CASE("An end run's outcome: only a process that has ended counts as ended") {
    const std::string failed = "Termination may have failed";
    struct {
        // Listed is the status before the run, Status the one the run left. When they are equal
        // and not protected, as with psVisible twice, the program was never dealt with and counts
        // as a survivor.
        int Listed, Status;
        const char* Reason;
        bool StillRuns;
        const char* Text;
        std::string Told;
        // Protected programs do not count as survivors, since leaving them running is intended. A
        // restarted one does count, although the ended process is gone.
        bool Survived;
    } cases[] = {
        {psProtected, psProtected, "", true, "Protected", "", false},
        {psProtected, psClosed, "", false, "Closed", "", false},
        {psVisible, psProtected, "", true, "Protected", "", false}, // protected during the run
        {psVisible, psClosed, "", false, "Closed", "", false},
        {psHidden, psTerminated, "", false, "Terminated", "", false},
        {psVisible, psFailed, cReasonWindowsClosed, true, "Running",
         failed + " - " + cReasonWindowsClosed, true},
        {psVisible, psFailed, cReasonWindowsClosed, false, "Closed", "", false}, // ended since
        {psVisible, psFailed, cReasonStillExiting, false, "Terminated", "", false},
        // Not forced, as it could not be checked; gone since.
        {psVisible, psFailed, cReasonUnchecked, false, "Closed", "", false},
        {psVisible, psFailed, cReasonUnchecked, true, "Running", failed + " - " + cReasonUnchecked,
         true},
        {psVisible, psFailed, "", true, "Running", failed, true},
        {psOutOfReach, psOutOfReach, cReasonMoreRights, true, "Out of reach",
         std::string("Out of reach - ") + cReasonMoreRights, true},
        {psVisible, psRestarted, "", false, "Restarted", "Restarted", true},
        {psVisible, psVisible, "", true, "Running", "the run stopped before this program was ended",
         true},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Listed);
        CAPTURE(c.Status);
        CAPTURE(c.StillRuns);
        TProcWinObj record(7, "C:\\x.exe");
        record.SetStatus(c.Status, c.Reason);
        // What the run's last look (TEndRun::Settle) makes of a failed end.
        if (c.Status == psFailed) {
            // For a failed end that has gone since, the reason decides the word:
            // cReasonStillExiting gives psTerminated, while cReasonWindowsClosed and
            // cReasonUnchecked give psClosed. If it still runs, the status stays psFailed.
            const int status = FinalStatus(record, c.StillRuns);
            // Set only when it changed, so a program that still runs keeps the reason that its
            // outcome must quote.
            if (status != psFailed) record.SetStatus(status);
        }
        const TOutcome outcome = EndOutcome(record, c.Listed);
        CHECK(outcome.Text == c.Text);
        CHECK(outcome.Reason == c.Told);
        CHECK(outcome.Survived == c.Survived);
    }
}

TEST_CASE("Exit codes: an error stands for the survivors; a failed report adds its bit to any") {
    // Survivors give 1, a failed report 2 and an error 4. An error replaces the survivors' 1, so
    // all three together give 4 + 2 = 6, not 7; without an error, survivors and a failed report
    // give 1 + 2 = 3.
    struct {
        bool Failed, Survived, ReportFailed;
        int Code;
    } cases[] = {
        {false, false, false, 0}, {false, true, false, 1}, {false, false, true, 2},
        {false, true, true, 3},   {true, false, false, 4}, {true, true, false, 4},
        {true, false, true, 6},   {true, true, true, 6},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Code);
        CHECK(RunExitCode(c.Failed, c.Survived, c.ReportFailed) == c.Code);
    }
}

namespace {

// The names in a folder, but for "." and "..".
std::vector<std::string> FolderNames(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((dir + "*").c_str(), &found);
    std::vector<std::string> names;
    // A failed search gives an empty list, and its handle must not be passed to FindClose.
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled in the first entry, so it is handled before the next one
    // is asked for.
    do {
        if (found.cFileName[0] != '.') names.push_back(found.cFileName);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return names;
}

} // namespace

TEST_CASE("A report held open by another program is replaced, written where it stands, or left "
          "whole, as its sharing allows") {
    struct {
        const char* Name;
        // The sharing of a handle already open limits every later open: writing in place needs
        // FILE_SHARE_WRITE, and replacing the file needs FILE_SHARE_DELETE.
        DWORD Share; // of the other program's handle, which reads the report
        bool Written;
    } cases[] = {
        {"shared for deletion: replaced", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         true},
        // A viewer: it cannot be replaced in one step, but it can be written.
        {"shared for writing alone: written where it stands", FILE_SHARE_READ | FILE_SHARE_WRITE,
         true},
        {"shared for reading alone: left whole", FILE_SHARE_READ, false},
        {"not shared: left whole", 0, false},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        const std::string dir = NewTempDir("report");
        const std::string path = dir + "end.txt";
        // With its 28 bytes the old text is longer than the 8 of the new one, so a file written in
        // place without being cut short would show a leftover tail.
        const std::string older = "an older and longer report\r\n";
        WriteTextFile(path, older);
        HANDLE held =
            ::CreateFileA(path.c_str(), GENERIC_READ, c.Share, nullptr, OPEN_EXISTING, 0, nullptr);
        REQUIRE(held != INVALID_HANDLE_VALUE);
        std::string problem;
        CHECK(WriteReportFile(path, "Status\r\n", problem) == c.Written);
        ::CloseHandle(held);
        // Read only after the other handle is closed, because one that shares nothing would keep
        // this read out too.
        CHECK(ReadTextFile(path) == (c.Written ? "Status\r\n" : older));
        if (!c.Written) CHECK(problem.rfind("Unable to write the report to " + path + ": ", 0) == 0);
        // No new file of its own is left behind.
        CHECK(FolderNames(dir) == std::vector<std::string>{"end.txt"});
    }
}

TEST_CASE("A report goes to a device as a stream") {
    std::string problem;
    for (std::string device : {"NUL", "nul", "\\\\.\\NUL"}) {
        CAPTURE(device);
        CHECK(WriteReportFile(device, "Status\r\n", problem));
        CHECK(problem.empty());
        // The optional last argument, given for a restart list, must not change how a device is
        // handled.
        CHECK(WriteReportFile(device, "Status\r\n", problem, "the restart list"));
    }
}

TEST_CASE(
    "A report file is created or replaced; one that cannot be written is named with the reason") {
    const std::string dir = NewTempDir("report");
    const std::string path = dir + "end.txt";
    std::string problem;
    WriteTextFile(path, "an older and longer report\r\n");
    REQUIRE(WriteReportFile(path, "Status\r\n", problem));
    CHECK(ReadTextFile(path) == "Status\r\n");
    CHECK(problem.empty());

    // The writer is not expected to create folders, so a missing one is a failure with a message.
    const std::string missing = dir + "no such folder\\end.txt";
    CHECK_FALSE(WriteReportFile(missing, "Status\r\n", problem));
    CAPTURE(problem);
    CHECK(problem.rfind("Unable to write the report to " + missing + ": ", 0) == 0);
    // Something must follow the path and colon. The wording is left open, since the system's error
    // texts depend on its language.
    CHECK(problem.size() > ("Unable to write the report to " + missing + ": ").size());
}
