#include <doctest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "inventory/inventory.h"
#include "process.h"
#include "shell/cmdline.h"
#include "shell/cmdrun.h"
#include "shell/report.h"

namespace {

std::string Joined(const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items) all += "[" + item + "]";
    return all;
}

} // namespace

TEST_CASE("The command line is split as the C runtime splits it, the program name apart") {
    struct {
        const char* Line;
        const char* Arguments;
    } cases[] = {
        {"vantrel.exe", ""},
        {"\"C:\\Program Files\\Vantrel\\vantrel.exe\" /list", "[/list]"},
        {"vantrel.exe  \t /end   /quiet ", "[/end][/quiet]"},
        {"vantrel.exe /report:\"C:\\My Logs\\end run.txt\"", "[/report:C:\\My Logs\\end run.txt]"},
        {"vantrel.exe \"/report:C:\\My Logs\\a.txt\" /end", "[/report:C:\\My Logs\\a.txt][/end]"},
        {"vantrel.exe /report:\"C:\\dir\\\\\"", "[/report:C:\\dir\\]"},    // \\" : one \, quote ends
        {"vantrel.exe a\\\"b", "[a\"b]"},                                   // \" : a literal quote
        {"vantrel.exe a\\\\b", "[a\\\\b]"},                                 // backslashes alone stay
        {"vantrel.exe \"a\"\"b\"", "[a\"b]"},                               // "" inside quotes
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
    struct {
        const char* Line;
        TRunMode Mode;
        bool Quiet;
        const char* Report; // null: none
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
        {"v.exe /end /protect:notepad.exe -Protect:\"C:\\Program Files\\My App\\App.exe\"",
         rmEnd, false, nullptr, "[NOTEPAD.EXE][APP.EXE]", ""},
        {"v.exe /list /protect:C:/Tools/x.exe /protect:d:y.exe", rmList, false, nullptr,
         "[X.EXE][Y.EXE]", ""},
        {"v.exe /?", rmUsage, false, nullptr, "", ""},
        {"v.exe /end -? /bogus", rmUsage, false, nullptr, "", ""},

        {"v.exe /bogus", rmInvalid, false, nullptr, "", "\"/bogus\" is not a valid switch"},
        {"v.exe /end /bogus /quiet", rmInvalid, true, nullptr, "", "\"/bogus\" is not"},
        {"v.exe list", rmInvalid, false, nullptr, "", "\"list\" is not a switch"},
        {"v.exe /end \"\"", rmInvalid, false, nullptr, "", "\"\" is not a switch"},
        {"v.exe /", rmInvalid, false, nullptr, "", "\"/\" is not a valid switch"},
        {"v.exe /end /report:", rmInvalid, false, nullptr, "", "\"/report:\" needs a value: /report:FILE"},
        {"v.exe /end /report", rmInvalid, false, nullptr, "", "\"/report\" needs a value"},
        {"v.exe /end /report:\"\"", rmInvalid, false, nullptr, "", "\"/report:\" needs a value"},
        {"v.exe /end /protect:", rmInvalid, false, nullptr, "", "\"/protect:\" needs a value"},
        {"v.exe /end /protect:C:\\Tools\\", rmInvalid, false, nullptr, "", "\"/protect:C:\\Tools\\\" names a folder"},
        {"v.exe /list:all", rmInvalid, false, nullptr, "", "\"/list:all\" takes no value"},
        {"v.exe /end /report:a /report:b", rmInvalid, false, nullptr, "", "\"/report:b\" is given twice"},
        {"v.exe /list /end", rmInvalid, false, nullptr, "", "\"/end\" cannot be used with /list"},
        {"v.exe -END -list", rmInvalid, false, nullptr, "", "\"-list\" cannot be used with -END"},
        {"v.exe /quiet", rmInvalid, true, nullptr, "", "\"/quiet\" needs /list or /end"},
        {"v.exe /protect:a.exe /report:r.txt", rmInvalid, false, nullptr, "", "\"/protect:a.exe\" needs /list"},
        {"v.exe /end /quiet:yes", rmInvalid, false, nullptr, "", "\"/quiet:yes\" takes no value"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Line));
        const TCommandLine command = ParseCommandLine(c.Line);
        CHECK(command.Mode == c.Mode);
        CHECK(command.Quiet == c.Quiet);
        CHECK(command.HasReport == (c.Report != nullptr));
        if (c.Report) CHECK(command.ReportFile == c.Report);
        if (c.Mode != rmInvalid) CHECK(Joined(command.Protects) == c.Protects);
        CHECK(command.Problem.rfind(c.Problem, 0) == 0);
        CHECK(command.Problem.empty() == (c.Mode != rmInvalid));
    }
}

TEST_CASE("The list of valid switches names each one") {
    const std::string usage = UsageText();
    for (const char* name : {"/list", "/end", "/quiet", "/report:FILE", "/protect:NAME", "/?"}) {
        CAPTURE(std::string(name));
        CHECK(usage.find(name) != std::string::npos);
    }
}

TEST_CASE("Report lines keep their columns whatever a program's file says") {
    TProcWinObj record(420, "C:\\Apps\\My Tool.exe");
    record.FStatus = psVisible;
    record.FDescription = "Tab\there\r\nand a line end";
    CHECK(ListHeader() == "Status\tProcess ID\tProgram\tDescription\tFull path\r\n");
    CHECK(ListLine(record) ==
          "Running\t420\tMy tool\tTab here  and a line end\tC:\\Apps\\My Tool.exe\r\n");

    record.FStatus = psClosed;
    CHECK(EndHeader() ==
          "Status\tProcess ID\tProgram\tDescription\tFull path\tOutcome\tReason\r\n");
    CHECK(EndLine(record, psVisible, EndOutcome(record, psVisible, true)) ==
          "Running\t420\tMy tool\tTab here  and a line end\tC:\\Apps\\My Tool.exe\tRunning\t"
          "Its windows closed, but its process still runs\r\n");
}

TEST_CASE("An end run's outcome: only a process that has ended counts as ended") {
    struct {
        int Listed, Status;
        bool StillRuns;
        const char* Text;
        const char* Reason;
        bool Survived;
    } cases[] = {
        {psProtected, psProtected, true, "Protected", "", false},
        {psProtected, psClosed, false, "Closed", "", false},
        {psVisible, psProtected, true, "Protected", "", false}, // protected during the run
        {psVisible, psClosed, false, "Closed", "", false},
        {psVisible, psClosed, true, "Running", "Its windows closed, but its process still runs", true},
        {psHidden, psTerminated, false, "Terminated", "", false},
        {psHidden, psTerminated, true, "Running", "Its process still runs", true},
        {psVisible, psFailed, true, "Running", "Termination may have failed", true},
        {psVisible, psFailed, false, "Terminated", "", false}, // went after the wait
        {psVisible, psVisible, true, "Running", "The run stopped before this program was ended", true},
        {psHidden, psHidden, false, "Closed", "", false},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Listed);
        CAPTURE(c.Status);
        CAPTURE(c.StillRuns);
        TProcWinObj record(7, "C:\\x.exe");
        record.FStatus = c.Status;
        const TOutcome outcome = EndOutcome(record, c.Listed, c.StillRuns);
        CHECK(outcome.Text == c.Text);
        CHECK(outcome.Reason == c.Reason);
        CHECK(outcome.Survived == c.Survived);
    }
}

namespace {

// A process that has not ended until told so.
struct TWaitFake : TFakePlatform {
    DWORD WaitResult = WAIT_TIMEOUT;
    DWORD WaitForSingleObject(HANDLE, DWORD) override { return WaitResult; }
};

} // namespace

TEST_CASE("StillRuns: gone, ended, reused by another program, or out of reach") {
    TWaitFake fake;
    fake.Processes.push_back({.Id = 10, .ExePath = "C:\\Apps\\Tool.exe"});
    TPlatformScope scope(fake);
    const bool wasNT = IsWinNT;
    IsWinNT = true;
    TProcWinObj record(10, "C:\\APPS\\tool.exe");
    CHECK(StillRuns(record));
    fake.WaitResult = WAIT_OBJECT_0;
    CHECK_FALSE(StillRuns(record));
    fake.WaitResult = WAIT_TIMEOUT;
    fake.Processes[0].ExePath = "C:\\Setup\\setup.exe"; // the identifier went to a new program
    CHECK_FALSE(StillRuns(record));
    fake.Processes[0].CanOpen = false; // cannot be opened: nothing shows that it ended
    CHECK(StillRuns(record));
    TProcWinObj gone(11, "C:\\Apps\\Tool.exe");
    CHECK_FALSE(StillRuns(gone));
    IsWinNT = wasNT;
    CHECK(fake.OpenHandles() == 0);
}

TEST_CASE("A report file is created or replaced; one that cannot be written is named with the reason") {
    const std::string dir = NewTempDir("report");
    const std::string path = dir + "end.txt";
    std::string problem;
    WriteTextFile(path, "an older and longer report\r\n");
    REQUIRE(WriteReportFile(path, "Status\r\n", problem));
    CHECK(ReadTextFile(path) == "Status\r\n");
    CHECK(problem.empty());

    const std::string missing = dir + "no such folder\\end.txt";
    CHECK_FALSE(WriteReportFile(missing, "Status\r\n", problem));
    CAPTURE(problem);
    CHECK(problem.rfind("Unable to write the report to " + missing + ": ", 0) == 0);
    CHECK(problem.size() > ("Unable to write the report to " + missing + ": ").size());
}
