// The relay from a service's session: where Vantrel finds itself, the
// sessions it reaches, with which rights, what comes back from the copies
// (checked as outside input), the bounded wait, and the one report and exit
// code over all sessions.
#include <doctest.h>

#include <string>
#include <vector>

#include "engine_fake.h"
#include "platform/session.h"
#include "platform/text.h"
#include "relay_fake.h"
#include "shell/cmdline.h"
#include "shell/relay.h"
#include "shell/relaycopy.h"
#include "shell/relayproto.h"
#include "shell/report.h"
#include "shell/restartlist.h"

namespace {

// One line of an /end report: seven fields parted by tabs. The last field is empty, so the text
// ends in a tab, and appending "\textra" makes it the eight fields that a case below expects to be
// refused. It carries no line end, so used bare it stands for a report cut short.
const char cLine1[] = "Running\t12\tEditor\tAn editor\tC:\\Ed\\ed.exe\tClosed\t";
const char cLine2[] = "Running\t14\tMail\tA mail program\tC:\\Mail\\mail.exe\tTerminated\t";

// Takes the lines without their line ends and closes each with CR LF after the header. With no
// lines it gives the header alone, the report of a run that found nothing to list.
std::string EndReportOf(std::vector<std::string> lines) {
    std::string text = EndHeader();
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Encodes through AnswerBytes, the same encoder the copy's side uses, so a change of the format
// reaches the scripted copies too. Nothing is checked here: an answer that CheckAnswer must
// refuse, such as exit code 2, can be built and sent as well.
std::string Answer(int code, const std::string& report, const std::string& restart = "",
                   std::vector<std::string> messages = {}) {
    TCopyAnswer answer;
    answer.ExitCode = code;
    answer.Report = report;
    answer.RestartList = restart;
    answer.Messages = std::move(messages);
    return AnswerBytes(answer);
}

// The rid becomes the last part of the user's SID. A token error other than 0 makes
// WTSQueryUserToken fail for the session; the cases with such an error pass rid 0, since no token
// comes back to read it from.
TFakeSession Session(DWORD id, DWORD rid, WTS_CONNECTSTATE_CLASS state = WTSActive,
                     DWORD tokenError = 0) {
    TFakeSession session;
    session.Id = id;
    session.UserRid = rid;
    session.State = state;
    session.TokenError = tokenError;
    return session;
}

// Must keep the prefix the fake gives its users, as the tests compare this text with SIDs read
// from the fake's tokens: Sid(1002) is "S-1-5-21-7-8-9-1002".
std::string Sid(DWORD rid) {
    return "S-1-5-21-7-8-9-" + std::to_string(rid);
}

// A copy that is ready at once and answers the go with an /end of one line.
TFakeCopy PoliteCopy(int code = 0, const std::string& line = cLine1) {
    TFakeCopy copy;
    // One program and one window. These counts go into the bound on the relay's wait after the go,
    // so a test that checks that bound sets its own.
    copy.Early = ReadyBytes({1, 1});
    copy.Answer = Answer(code, EndReportOf({line}));
    return copy;
}

TSessionResult Answered(DWORD id, DWORD rid, int code, std::vector<std::string> lines,
                        const std::string& restart = "", std::vector<std::string> messages = {}) {
    TSessionResult result;
    result.Id = id;
    result.Sid = Sid(rid);
    result.User = "OFFICE\\user" + std::to_string(id);
    result.Answered = true;
    result.Answer.ExitCode = code;
    result.Answer.Report = EndReportOf(std::move(lines));
    result.Answer.RestartList = restart;
    result.Answer.Messages = std::move(messages);
    return result;
}

// Fills in no more than the id and the failure text. SID, user and answer stay empty, so the
// merged report has to name such a session through the failure text itself.
TSessionResult Unanswered(DWORD id, const std::string& failure) {
    TSessionResult result;
    result.Id = id;
    result.Failure = failure;
    return result;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs CarryOut over the fake's sessions.
struct TCarried {
    // False when a copy could not begin; Problem then says why. When it is true, Results holds an
    // entry for each session, answered or not.
    bool Reached = false;
    std::vector<TSessionResult> Results;
    std::string Problem;
};
// Needs a TPlatformScope alive in the caller. The sessions are local here, so their tokens are
// closed on return and a test can check OwnOpen() for 0 right after the call; the results must
// therefore stand without them.
TCarried Carry(const TCommandLine& command, const std::vector<std::string>& inputs = {}) {
    TCarried carried;
    std::vector<TSession> sessions;
    std::string problem;
    // A failure here ends the test case at once: with no sessions, what CarryOut does afterwards
    // would say nothing about the case being tested.
    REQUIRE(SignedInSessions(sessions, problem) == stSessions);
    carried.Reached = CarryOut(command, sessions, inputs, carried.Results, carried.Problem);
    return carried;
}

} // namespace

// The table fixes how the signs rank. An invisible window station is enough on any NT version.
// Session 0 counts from Vista on: major 10 in session 0 is a service, major 5 in session 0 is not.
// The 9x family is none even with an invisible station and session 0. What cannot be read counts
// as no sign of a service.
TEST_CASE("Where Vantrel finds itself: a service's window station, or session 0 from Vista on; "
          "never the 9x family") {
    struct {
        DWORD Platform, Major;
        bool Visible, StationUnreadable;
        DWORD Session; // 0xFFFFFFFF: cannot be read
        bool Service;
    } cases[] = {
        {VER_PLATFORM_WIN32_NT, 10, true, false, 1, false}, // the user's desktop
        {VER_PLATFORM_WIN32_NT, 10, false, false, 1, true}, // a service's station
        {VER_PLATFORM_WIN32_NT, 10, true, false, 0, true},  // session 0, as a service
        {VER_PLATFORM_WIN32_NT, 5, true, false, 0, false},  // XP: the console's session is 0
        {VER_PLATFORM_WIN32_NT, 5, false, false, 0, true},  // XP: a service's station
        {VER_PLATFORM_WIN32_NT, 10, false, true, 1, false}, // flags unreadable: as always
        {VER_PLATFORM_WIN32_NT, 10, true, false, 0xFFFFFFFF, false},
        {VER_PLATFORM_WIN32_WINDOWS, 4, false, false, 0, false}, // the 9x family
    };
    for (const auto& c : cases) {
        CAPTURE(c.Platform);
        CAPTURE(c.Major);
        CAPTURE(c.Visible);
        CAPTURE(c.Session);
        TRelayFake os;
        os.PlatformId = c.Platform;
        os.Major = c.Major;
        os.StationVisible = c.Visible;
        os.StationUnreadable = c.StationUnreadable;
        os.OwnSession = c.Session;
        // Declared after the fake, so it is destroyed first and the code under test is never left
        // with a fake that is gone.
        TPlatformScope scope(os);
        CHECK(InServiceSession() == c.Service);
        // With a command that does a run, the need for a relay has to equal the finding about the
        // session. The checks after it show which commands need none even where that finding is
        // true; a copy that relayed again would start copies without end.
        CHECK(NeedsRelay(ParseCommandLine("v.exe /end /quiet")) == c.Service);
        // Never a copy's own run, nor the window or a wrong switch.
        CHECK_FALSE(NeedsRelay(ParseCommandLine("v.exe /relayed /end /quiet")));
        CHECK_FALSE(NeedsRelay(ParseCommandLine("v.exe")));
        CHECK_FALSE(NeedsRelay(ParseCommandLine("v.exe /bogus")));
    }
}

// The order and the choice are both checked. With the console at 2 and the list 0, 5, 2, 3, the
// result is {2, 5}: the console's session moves to the front, the disconnected ones drop out.
// Token errors 1008 and 7022 mean that the session has no user and is passed over; a refusal such
// as ERROR_ACCESS_DENIED fails the whole table, so that no user is left out silently.
TEST_CASE("The sessions with a signed-in user: the console's, then each other active one; "
          "nobody; a refused token stops them all") {
    struct {
        const char* Name;
        DWORD Console;
        std::vector<TFakeSession> Sessions;
        DWORD EnumerateError;
        bool ConsoleFunctionMissing;
        TSessionTable Table;
        std::vector<DWORD> Ids;
        const char* Problem;
    } cases[] = {
        {"nobody signed in",
         1,
         {Session(0, 18, WTSDisconnected), Session(1, 0, WTSConnected, 1008)},
         0,
         false,
         stNobody,
         {},
         ""},
        {"no session at the console, none active",
         0xFFFFFFFF,
         {Session(0, 18, WTSDisconnected)},
         0,
         false,
         stNobody,
         {},
         ""},
        {"the console alone (Wine lists no session)", 1, {}, 0, false, stSessions, {1}, ""},
        {"the console and a remote user",
         2,
         {Session(0, 18, WTSDisconnected), Session(5, 1005), Session(2, 1002),
          Session(3, 1003, WTSDisconnected)},
         0,
         false,
         stSessions,
         {2, 5},
         ""},
        {"a remote user while the console switches",
         0xFFFFFFFF,
         {Session(4, 1004)},
         0,
         false,
         stSessions,
         {4},
         ""},
        {"a user signing out meanwhile",
         1,
         {Session(1, 1001), Session(3, 0, WTSActive, 7022)},
         0,
         false,
         stSessions,
         {1},
         ""},
        {"not the SYSTEM account",
         1,
         {Session(1, 0, WTSActive, ERROR_PRIVILEGE_NOT_HELD)},
         0,
         false,
         stFailed,
         {},
         "Vantrel does not run as the SYSTEM account"},
        {"one of two tokens refused",
         1,
         {Session(1, 1001), Session(2, 0, WTSActive, ERROR_ACCESS_DENIED)},
         0,
         false,
         stFailed,
         {},
         "Windows did not give the rights of the user signed in to session 2 "
         "(WTSQueryUserToken: "},
        {"the sessions not listed",
         1,
         {Session(1, 1001)},
         ERROR_ACCESS_DENIED,
         false,
         stFailed,
         {},
         "Windows did not list its sessions (WTSEnumerateSessionsW: "},
        {"Windows 2000",
         0,
         {Session(0, 1000)},
         0,
         true,
         stFailed,
         {},
         "this Windows cannot start a program as the signed-in user"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TRelayFake os;
        os.ConsoleSession = c.Console;
        // For an empty list, session 1 is added below in the state WTSConnected. It is not active,
        // so the expected {1} has to come from the rule for the console's session and not from the
        // one for active sessions.
        os.Sessions = c.Sessions;
        // The console's session, where the system lists none.
        if (c.Sessions.empty()) os.Sessions.push_back(Session(1, 1001, WTSConnected));
        os.EnumerateError = c.EnumerateError;
        // Takes the function away as if the system did not export it. The outcome must be a
        // failure with its own text, not a session table with nobody in it.
        if (c.ConsoleFunctionMissing) os.MissingFunctions.insert("WTSGetActiveConsoleSessionId");
        TPlatformScope scope(os);
        std::vector<TSession> sessions;
        std::string problem;
        CHECK(SignedInSessions(sessions, problem) == c.Table);
        std::vector<DWORD> ids;
        for (const TSession& session : sessions) {
            ids.push_back(session.Id);
            CHECK(session.Token);
            // Rests on a habit of the table: a session expected in the result has rid 1000 plus
            // its id, as 5 has 1005. A new case must keep to it, or this check fails although the
            // code is right.
            CHECK(session.Sid == Sid(1000 + session.Id));
        }
        CHECK(ids == c.Ids);
        // rfind(x, 0) == 0 asks whether the text begins with x. The expected texts stop where the
        // system's own error message would follow, as that is not fixed here. An empty expectation
        // matches any text, so the next check is needed to see that no problem was reported.
        CHECK(problem.rfind(c.Problem, 0) == 0);
        CHECK(problem.empty() == (*c.Problem == 0));
        // The sessions own their tokens, so they have to go before the handles are counted. The
        // counts hold for the failing cases as well: a table given up halfway must still return
        // the tokens and blocks it had taken.
        sessions.clear();
        CHECK(os.OwnOpen() == 0);
        CHECK(os.WtsBlocksLeft == 0);
    }
}

// SYSTEM's rights need three things together: no window, no program to start, and integrity
// levels. Each row that expects the user lacks at least one: "/end" lacks /quiet, "/restart:"
// starts programs even when quiet, and the last two run without integrity levels.
TEST_CASE("A copy runs as the user where it may show a window or starts programs, else as "
          "SYSTEM in the user's session where integrity levels wall it off") {
    struct {
        const char* Line;
        bool IntegrityLevels;
        TCopyRights Rights;
    } cases[] = {
        {"v.exe /list", true, crSystem},
        {"v.exe /end /quiet /force", true, crSystem},
        {"v.exe /end", true, crUser},                  // the window shows
        {"v.exe /restart:l.txt /quiet", true, crUser}, // programs start as their user
        {"v.exe /list", false, crUser},                // XP: a SYSTEM process there could be hooked
        {"v.exe /end /quiet", false, crUser},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Line));
        CHECK(CopyRights(ParseCommandLine(c.Line), c.IntegrityLevels) == c.Rights);
    }
}

TEST_CASE("What a copy writes is outside input: a record cut short waits, anything malformed, "
          "too large or out of order is no answer") {
    // A ready record and a full answer, used whole, cut by three bytes and with one byte too many.
    // The cut one has to stay at lsReady: an answer counts only once its last byte has come.
    const std::string whole = ReadyBytes({2, 3}) + Answer(1, EndReportOf({cLine1}), "", {"m"});
    // A record is a name, a space, a decimal length, a line feed and that many bytes. "ready 3"
    // with no line feed must wait, since more digits may follow. The eight digits of 99999999 are
    // read and refused as too large; the nine of 123456789 are refused before they become a
    // number, so a length cannot overflow.
    struct {
        const char* Name;
        std::string Bytes;
        TCopyListener::TState State;
        const char* Problem;
    } cases[] = {
        {"whole", whole, TCopyListener::lsAnswered, ""},
        {"cut short", whole.substr(0, whole.size() - 3), TCopyListener::lsReady, ""},
        {"cut inside a length", "ready 3", TCopyListener::lsStarting, ""},
        {"garbage", "hello, relay\n", TCopyListener::lsMalformed, "it wrote what is no record"},
        {"a name too long", "readyreadyreadyready 1\nx", TCopyListener::lsMalformed,
         "it wrote what is no record"},
        {"no length", "ready \nx", TCopyListener::lsMalformed, "it wrote a record of no length"},
        {"a length beyond any answer", "report 99999999\n", TCopyListener::lsMalformed,
         "it wrote a record larger than any answer"},
        {"a length too long to read", "report 123456789\n", TCopyListener::lsMalformed,
         "it wrote a record of no length"},
        {"out of order", ReadyBytes({1, 1}) + RecordBytes("report", EndHeader()),
         TCopyListener::lsMalformed, "it wrote \"report\" where \"exit\" belongs"},
        {"ready twice", ReadyBytes({1, 1}) + ReadyBytes({1, 1}), TCopyListener::lsMalformed,
         "it wrote \"ready\" where \"exit\" belongs"},
        {"no count", RecordBytes("ready", "many"), TCopyListener::lsMalformed,
         "its ready record is no count"},
        {"an exit code of words", RecordBytes("exit", "fine"), TCopyListener::lsMalformed,
         "its exit code is no number"},
        {"more after its answer", whole + "x", TCopyListener::lsMalformed,
         "it wrote on after its answer"},
        {"an answer at once, without ready", Answer(4, EndHeader(), "", {"PSAPI.DLL: gone."}),
         TCopyListener::lsAnswered, ""},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        // Whole, and a byte at a time: the pipe may part it anywhere.
        for (bool bytewise : {false, true}) {
            CAPTURE(bytewise);
            // A new listener for each pass, since its state builds up from the bytes taken. Both
            // ways of feeding must end in the same state with the same problem; in the bytewise
            // pass, bytes that come after the record was found malformed must not replace the
            // first finding.
            TCopyListener listener;
            // The view points at a loop variable that lives for one Take, so this pass also shows
            // that the listener copies the bytes it has to keep.
            if (bytewise)
                for (char b : c.Bytes)
                    listener.Take(std::string_view(&b, 1));
            else
                listener.Take(c.Bytes);
            CHECK(listener.State() == c.State);
            CHECK(listener.Problem().rfind(c.Problem, 0) == 0);
        }
    }
    // The table looks at states and problems; this reads the values back. The ready record's 2 and
    // 3 must land as programs and windows in that order, since the bound on the wait is worked out
    // from them.
    TCopyListener listener;
    listener.Take(whole);
    CHECK(listener.WasReady());
    CHECK(listener.Ready().Programs == 2);
    CHECK(listener.Ready().Windows == 3);
    CHECK(listener.Answer().ExitCode == 1);
    CHECK(listener.Answer().Report == EndReportOf({cLine1}));
    CHECK(listener.Answer().Messages == std::vector<std::string>{"m"});

    // More than any answer, in records each small enough.
    TCopyListener flood;
    // 1 << 20 is 1,048,576 bytes, a size accepted for a single record. Seventeen of them make
    // 17,825,792 bytes, so what is refused has to be the sum.
    const std::string message = RecordBytes("message", std::string(1 << 20, 'x'));
    // The records have a fixed order, so these must come before the first message; without them
    // the listener would refuse the message as out of order and the limit on the sum would not be
    // reached.
    flood.Take(ReadyBytes({1, 1}) + RecordBytes("exit", "0") + RecordBytes("report", EndHeader()) +
               RecordBytes("restartlist", ""));
    // Stops at the first refusal, and after 17 messages at the latest, so a listener without a
    // limit fails the check below instead of running on.
    for (int i = 0; i < 17 && flood.State() != TCopyListener::lsMalformed; ++i)
        flood.Take(message);
    CHECK(flood.State() == TCopyListener::lsMalformed);
    CHECK(flood.Problem() == "it wrote more than any answer holds");
}

// The listener judges the form of the records; CheckAnswer judges what is in them against the mode
// of the run. The same exit code may pass for one mode and not for another: 1602 is a user's Later
// after /end, but a listing asks nobody and cannot give it.
TEST_CASE("An answer counts only as one a run of its mode gives") {
    // Three fields: the program, its folder and its command line, closed by CR LF. A copy may not
    // add the fourth field with a user's SID; the relay adds that itself when it merges, so a copy
    // cannot name another account, as the case with S-1-5-18 tries to.
    const std::string restartLine = "C:\\Ed\\ed.exe\tC:\\Docs\t\"C:\\Ed\\ed.exe\" a.txt\r\n";
    // Exit code 2 is the bit for a report that could not be written. A copy is not told of any
    // report file, so it has no way to come by that bit, and an answer with it is refused.
    struct {
        const char* Name;
        TRunMode Mode;
        int Code;
        std::string Report, Restart;
        const char* Problem;
    } cases[] = {
        {"an end run", rmEnd, 1, EndReportOf({cLine1, cLine2}), restartLine, ""},
        {"the user's Later", rmEnd, cExitLater, EndReportOf({cLine1}), "", ""},
        {"a listing", rmList, 0, ListHeader() + "Running\t12\tEditor\tAn editor\tC:\\e.exe\r\n", "",
         ""},
        {"a restart", rmRestart, 1, RestartReportHeader() + "Not started\tC:\\e.exe\tgone\r\n", "",
         ""},
        {"the report's bit", rmEnd, 2, EndReportOf({}), "", "its exit code 2 is none"},
        {"Later from a listing", rmList, cExitLater, ListHeader(), "", "its exit code 1602"},
        {"another header", rmEnd, 0, ListHeader(), "", "its report does not begin with the header"},
        {"a line cut short", rmEnd, 0, EndHeader() + cLine1, "", "its report is cut short"},
        {"a field too many", rmEnd, 0, EndReportOf({std::string(cLine1) + "\textra"}), "",
         "a line of its report has 8 fields, not 7"},
        {"a control character", rmEnd, 0,
         EndReportOf({"Running\t12\tEd\x07\tX\tC:\\e.exe\tClosed\t"}), "",
         "a line of its report holds a control character"},
        {"no process id", rmEnd, 0, EndReportOf({"Running\tx12\tEd\tX\tC:\\e.exe\tClosed\t"}), "",
         "a line of its report is not one of Vantrel's"},
        {"an outcome of its own", rmRestart, 0, RestartReportHeader() + "Erased\tC:\\e.exe\t\r\n",
         "", "a line of its report is not one of Vantrel's"},
        {"a restart list from a listing", rmList, 0, ListHeader(), restartLine,
         "it gave a restart list for a run that ends nothing"},
        {"a restart list cut short", rmEnd, 0, EndReportOf({}), "C:\\e.exe\t\t",
         "its restart list is cut short"},
        {"a restart line that names a user", rmEnd, 0, EndReportOf({}),
         "C:\\e.exe\t\t\tS-1-5-18\r\n", "a line of its restart list is not one /restart: takes"},
        {"a relative path to start", rmEnd, 0, EndReportOf({}), "e.exe\t\t\r\n",
         "a line of its restart list is not one /restart: takes"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TCopyAnswer answer;
        answer.ExitCode = c.Code;
        answer.Report = c.Report;
        answer.RestartList = c.Restart;
        std::string problem;
        // The return value and the problem text must agree: true exactly where no problem is
        // expected. The answer is passed to be changed, too, as the checks after the table show.
        CHECK(CheckAnswer(c.Mode, answer, problem) == (*c.Problem == 0));
        CHECK(problem.rfind(c.Problem, 0) == 0);
    }
    // Text that is no UTF-8 is made so; a message keeps its lines, loses
    // its other control characters.
    TCopyAnswer answer;
    // The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD, while the line
    // around it stays. In the message the escape character turns into a space, giving "two [31m".
    // A report is stricter: there a control character refuses the whole answer, since its tabs and
    // line ends carry the structure.
    answer.Report = EndReportOf({"Running\t12\tEd\xFF\tX\tC:\\e.exe\tClosed\t"});
    answer.Messages = {"one\r\ntwo\x1b[31m"};
    std::string problem;
    REQUIRE(CheckAnswer(rmEnd, answer, problem));
    CHECK(Contains(answer.Report, "Ed\xEF\xBF\xBD\t"));
    CHECK(answer.Messages[0] == "one\r\ntwo [31m");
}

// The order of rank is 4, then 1602, then 1, then 0. A lost report adds 2 to what was found: {1,
// 0} gives 1 | 2 = 3 and {0} gives 2. A session without an answer weighs as much as a failed run,
// so {1602, -1} gives 4 although one user chose Later.
TEST_CASE("The exit code over sessions: an error decides, then a user's Later, then survivors; "
          "a failed report adds its bit") {
    struct {
        const char* Name;
        std::vector<int> Codes; // -1: the session gave no answer
        bool ReportFailed;
        int Exit;
    } cases[] = {
        {"one session, all ended", {0}, false, 0},
        {"two sessions, all ended", {0, 0}, false, 0},
        {"a survivor in one", {0, 1}, false, 1},
        {"a survivor, the report lost", {1, 0}, true, 3},
        {"all ended, the report lost", {0}, true, 2},
        {"one user put it off", {1602, 0}, false, cExitLater},
        {"one put it off, a survivor in the other", {1, 1602}, false, cExitLater},
        {"one put it off, the other's run failed", {1602, 4}, false, 4},
        {"one put it off, the other gave no answer", {1602, -1}, false, 4},
        {"a session without an answer", {0, -1}, false, 4},
        {"a copy's run failed", {4}, false, 4},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        std::vector<TSessionResult> results;
        // Session ids count from 1 in the order of the codes. All share one rid, which has no part
        // in the exit code.
        for (size_t i = 0; i < c.Codes.size(); ++i)
            results.push_back(
                c.Codes[i] < 0 ? Unanswered(static_cast<DWORD>(i + 1), "gone")
                               : Answered(static_cast<DWORD>(i + 1), 1001, c.Codes[i], {cLine1}));
        const TRelayOutput output = MergeSessions(rmEnd, results);
        const int exit = RelayExitCode(output, c.ReportFailed);
        // The report's bit stands beside a failed run where the code keeps it.
        CHECK((exit == c.Exit || (c.Exit == 4 && exit == (4 | (c.ReportFailed ? 2 : 0)))));
    }
    // The two ways of having no session differ: being unable to reach the desktop is a failed run,
    // while nobody signed in is a success, as there is nothing to end.
    CHECK(RelayExitCode(Unreachable(rmEnd, "x"), false) == cExitRunFailed);
    CHECK(RelayExitCode(NobodySignedIn(rmEnd), false) == cExitEnded);
}

TEST_CASE("One session's report is the copy's; with several, each line names its session, each "
          "restart line its user, and a session without an answer says so") {
    const std::string restart1 = "C:\\Ed\\ed.exe\tC:\\Docs\t\"C:\\Ed\\ed.exe\" a.txt\r\n";
    const std::string restart2 = "C:\\Mail\\mail.exe\t\t\r\n";

    // With a single session nothing is added: no Session column, no SID in the restart list, no
    // prefix on the message. Whoever reads the output sees the same as from a run in that session.
    const TRelayOutput one =
        MergeSessions(rmEnd, {Answered(1, 1001, 0, {cLine1}, restart1, {"A message."})});
    CHECK(one.Report == EndReportOf({cLine1}));
    CHECK(one.RestartList == restart1);
    CHECK(one.Messages == std::vector<std::string>{"A message."});

    const TRelayOutput several = MergeSessions(
        rmEnd, {Answered(1, 1001, 0, {cLine1}, restart1),
                Answered(3, 1003, 1, {cLine2}, restart2, {"A message."}),
                Unanswered(4, "The copy of Vantrel in session 4 ended without an answer")});
    // The header ends in CR LF, so its last two bytes are cut to put the new column's name before
    // the line end. The lines end in an empty field, and the session goes after one more tab as
    // the eighth. The failure of session 4 stands as plain text after the lines, without columns.
    CHECK(several.Report == EndHeader().substr(0, EndHeader().size() - 2) + "\tSession\r\n" +
                                cLine1 + "\t1 (OFFICE\\user1)\r\n" + cLine2 +
                                "\t3 (OFFICE\\user3)\r\n" +
                                "The copy of Vantrel in session 4 ended without an answer\r\n");
    // The SID goes into the fourth field, so empty fields before it have to stay: the mail program
    // has neither folder nor command line and therefore three tabs in a row.
    CHECK(several.RestartList == "C:\\Ed\\ed.exe\tC:\\Docs\t\"C:\\Ed\\ed.exe\" a.txt\t" +
                                     Sid(1001) + "\r\nC:\\Mail\\mail.exe\t\t\t" + Sid(1003) +
                                     "\r\n");
    // A copy's message gets its session and user put before it, as several copies may say the same
    // thing. A failure names its session already and goes in unchanged.
    CHECK(several.Messages ==
          std::vector<std::string>{"Session 3 (OFFICE\\user3): A message.",
                                   "The copy of Vantrel in session 4 ended without an answer"});
    // Both hold at once: session 4 gave no answer, and session 3 answered with exit code 1. The
    // exit code later lets the failure win.
    CHECK(several.Failed);
    CHECK(several.Survived);
    // The restart list reads back with each line's user.
    const std::vector<TRestartLine> lines = ParseRestartList("\xEF\xBB\xBF" + several.RestartList);
    REQUIRE(lines.size() == 2);
    CHECK(lines[0].Problem == "");
    CHECK(lines[0].User == Sid(1001));
    CHECK(lines[1].User == Sid(1003));

    // Nobody signed in still gives a report with the header and a line that says why it is empty,
    // and it does not count as failed.
    const TRelayOutput nobody = NobodySignedIn(rmList);
    CHECK(nobody.Report == ListHeader() + "Nobody is signed in: no user's programs run.\r\n");
    CHECK_FALSE(nobody.Failed);
    const TRelayOutput unreachable =
        Unreachable(rmList, "the copy could not start: Access is denied");
    // The reason is put into the report as well as into a message, so it is not lost where one of
    // the two is not looked at.
    CHECK(unreachable.Report ==
          ListHeader() + "Vantrel runs in a service's session, where the signed-in user's programs "
                         "cannot be seen, and could not reach the user's desktop: the copy could "
                         "not start: Access is denied\r\n");
    CHECK(unreachable.Messages.size() == 1);
}

// Run once quiet and once not, because that decides the rights of the copies: quiet /end runs them
// with SYSTEM's token moved into the session, without /quiet they get the user's token and
// environment.
TEST_CASE("A relay starts a suspended copy per session on WinSta0\\Default with the command's "
          "switches but where the report goes, and gives the go once every copy is ready") {
    for (bool quiet : {true, false}) {
        CAPTURE(quiet);
        TRelayFake os;
        os.Sessions = {Session(1, 1001), Session(2, 1002)};
        os.Copies = {PoliteCopy(), PoliteCopy(1, cLine2)};
        // Counted from when the copy is resumed. The fake's clock starts at 1000, so this copy is
        // ready at 4000 at the earliest. The first one is ready at once, yet its go must not come
        // before 4000 either; that is what the check on GoAt below asks of both.
        os.Copies[1].EarlyAfter = 3000; // the go waits for this one
        TPlatformScope scope(os);
        const TCommandLine command = ParseCommandLine(
            std::string("v.exe /end ") + (quiet ? "/quiet " : "") +
            "/report:\"C:\\Logs\\end run.txt\" \"/protect:C:\\My Tools\\setup.exe\" "
            "/restartlist:C:\\Logs\\l.txt");
        const TCarried carried = Carry(command);
        REQUIRE(carried.Reached);
        REQUIRE(carried.Results.size() == 2);
        for (size_t i = 0; i < 2; ++i) {
            CAPTURE(i);
            const TFakeCopy& copy = os.Copies[i];
            CHECK(carried.Results[i].Answered);
            CHECK(copy.Desktop == L"WinSta0\\Default");
            CHECK((copy.Flags & CREATE_SUSPENDED) != 0);
            CHECK((copy.Flags & 0x00080000) != 0); // a list of the handles it inherits
            const std::string line = Utf8Text(copy.CommandLine);
            // The switches are passed on in their order behind /relayed, and the one with a space
            // in its path is quoted again as a whole. /report and /restartlist are held back,
            // since the relay itself writes one report and one list for all sessions.
            CHECK(Contains(line, " /relayed /end " + std::string(quiet ? "/quiet " : "") +
                                     "\"/protect:C:\\My Tools\\setup.exe\""));
            CHECK_FALSE(Contains(line, "/report"));
            CHECK_FALSE(Contains(line, "/restartlist"));
            // No window of a SYSTEM process on a user's desktop.
            CHECK(copy.UserEnvironment == !quiet);
            CHECK(copy.GoAt >= 4000);
            // An /end go carries no lines; what goes into it is used for /restart:.
            CHECK(copy.Input == GoBytes(""));
        }
        CHECK(carried.Results[1].Answer.ExitCode == 1);
        // A copy of SYSTEM's token belongs to the service's session until its session id is set,
        // so the quiet run sets it; 2 is left from the second session. A user's token belongs to
        // its session already, and the value stays at -1.
        CHECK(os.TokensSetToSession == (quiet ? 2 : -1));
        // WTSQueryUserToken needs SeTcbPrivilege; the other two are what CreateProcessAsUserW asks
        // of its caller.
        CHECK(os.Enabled == std::vector<std::string>{"SeAssignPrimaryTokenPrivilege",
                                                     "SeIncreaseQuotaPrivilege", "SeTcbPrivilege"});
        const TRelayOutput output = MergeSessions(rmEnd, carried.Results);
        CHECK(RelayExitCode(output, false) == 1);
    }
    // Every handle and block of the relay's is given back.
    TRelayFake os;
    os.Sessions = {Session(1, 1001)};
    os.Copies = {PoliteCopy()};
    {
        // The block ends the results and the platform scope before the counts below are taken, so
        // nothing still held by this test is mistaken for a leak of the relay's.
        TPlatformScope scope(os);
        const TCarried carried = Carry(ParseCommandLine("v.exe /end /quiet"));
        CHECK(carried.Reached);
    }
    CHECK(os.OwnOpen() == 0);
    CHECK(os.WtsBlocksLeft == 0);
    CHECK(os.OpenHandles() == 0);
}

// Each case pairs a first copy that is ready at once with a second one that cannot begin. The go
// is given to all or to none, so the first must be ended without having read a byte of input, and
// the run is reported as not reached with the reason of the second.
TEST_CASE("Nothing is ended anywhere when a copy cannot begin: it did not start, ended, was not "
          "ready in time, failed its listing or wrote garbage") {
    TFakeCopy notStarted = PoliteCopy();
    notStarted.StartError = ERROR_ACCESS_DENIED;
    TFakeCopy crashed = PoliteCopy();
    crashed.Early = "";
    crashed.EndsAfterEarly = true;
    crashed.ExitCode = 0xC0000142;
    TFakeCopy slow = PoliteCopy();
    // One millisecond past the limit, so this copy would still become ready if the relay waited
    // just a little longer than it should.
    slow.EarlyAfter = cReadyTime + 1;
    TFakeCopy noListing = PoliteCopy();
    // An answer where a ready record is expected: the copy says before any go that its run cannot
    // begin. Its message has to appear in the relay's problem text, as it holds the cause.
    noListing.Early =
        Answer(4, EndHeader(), "", {"PSAPI.DLL: The specified module could not be found."});
    TFakeCopy garbage = PoliteCopy();
    garbage.Early = "<html>";
    struct {
        const char* Name;
        TFakeCopy Second;
        const char* Problem;
    } cases[] = {
        {"not started", notStarted,
         "the copy of Vantrel for session 2 (OFFICE\\bob) could not start: "},
        {"crashed as it started", crashed,
         "the copy of Vantrel in session 2 (OFFICE\\bob) ended before it was ready (exit code "
         "0xC0000142)"},
        {"not ready in time", slow,
         "the copy of Vantrel in session 2 (OFFICE\\bob) was not ready within 60 s"},
        {"its listing failed", noListing,
         "the copy of Vantrel in session 2 (OFFICE\\bob) could not begin: PSAPI.DLL: The "
         "specified module could not be found."},
        {"garbage", garbage,
         "the copy of Vantrel in session 2 (OFFICE\\bob) said what is no answer of Vantrel's "
         "(it wrote what is no record)"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TRelayFake os;
        os.Sessions = {Session(1, 1001), Session(2, 1002)};
        os.Sessions[1].User = "bob";
        os.Sessions[1].Domain = "OFFICE";
        os.Copies = {PoliteCopy(), c.Second};
        {
            TPlatformScope scope(os);
            const TCarried carried = Carry(ParseCommandLine("v.exe /end /quiet"));
            CHECK_FALSE(carried.Reached);
            CHECK(carried.Problem.rfind(c.Problem, 0) == 0);
            // The fake's clock starts at 1000, so this is the time spent waiting. The relay looks
            // at its pipes at intervals, and two such looks are allowed on top of the limit.
            CHECK(os.Now - 1000 <= cReadyTime + 2 * cPipeLook);
        }
        for (const TFakeCopy& copy : os.Copies) {
            CHECK(copy.Input.empty()); // no go: none began its run
            // A copy that could not be started was never created and has nothing to end; for the
            // others no process may be left behind.
            CHECK((copy.Ended || !copy.Created));
        }
        CHECK(os.Copies[0].Terminated);
        CHECK(os.OwnOpen() == 0);
    }
}

// Once the go is out, a run may have ended programs already, so a copy that fails no longer stops
// the others. CarryOut still counts as reached, the first session keeps its answer, and the
// failure text says that what was done in the second is not known.
TEST_CASE("After the go the wait is bounded: a hung copy is ended once its bound has passed; "
          "one that ends without an answer or answers garbage gives no result") {
    TFakeCopy hung = PoliteCopy();
    hung.Early = ReadyBytes({2, 3});
    // Far beyond any bound used here, so on the fake's clock the answer never falls due while the
    // relay waits.
    hung.AnswerAfter = 0xFFFFFFFF;
    TFakeCopy signedOut = PoliteCopy();
    // Thirty bytes are fewer than the report line alone, so the records are certainly incomplete.
    // The process ends with them, and the relay has to report the exit code instead of waiting out
    // the bound.
    signedOut.Answer = Answer(0, EndReportOf({cLine2})).substr(0, 30); // cut off as it ended
    signedOut.AnswerAfter = 5000;
    signedOut.ExitCode = 0x40010004; // DBG_TERMINATE_PROCESS, as at a sign-out
    TFakeCopy garbage = PoliteCopy();
    // Sound records with an exit code that no run of a copy gives: the listener takes them, and
    // CheckAnswer is what turns them down.
    garbage.Answer = Answer(2, EndReportOf({cLine2}));
    TFakeCopy late = PoliteCopy();
    late.AnswerAfter = 200000; // within its bound
    // The answer is complete but the process stays. The answer counts all the same, and the relay
    // ends the process, which is why this case expects no failure and yet a termination.
    late.EndsAfterAnswer = false;
    struct {
        const char* Name;
        TFakeCopy Second;
        const char* Failure;
        bool Terminated;
    } cases[] = {
        {"hung", hung,
         "The copy of Vantrel in session 2 did not answer within 7 minutes and was ended: what it "
         "did there is not known",
         true},
        {"signed out", signedOut,
         "The copy of Vantrel in session 2 ended without an answer (exit code 0x40010004); its "
         "user may have signed out: what it did there is not known",
         false},
        {"no answer of a run", garbage,
         "The copy of Vantrel in session 2 said what is no answer of Vantrel's (its exit code 2 "
         "is none of such a run): what it did there is not known",
         false},
        {"slow, and slow to end", late, "", true},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TRelayFake os;
        os.Sessions = {Session(1, 1001), Session(2, 1002)};
        os.Copies = {PoliteCopy(), c.Second};
        const TCommandLine command = ParseCommandLine("v.exe /end /quiet");
        TPlatformScope scope(os);
        const TCarried carried = Carry(command);
        REQUIRE(carried.Reached);
        REQUIRE(carried.Results.size() == 2);
        CHECK(carried.Results[0].Answered);
        CHECK(carried.Results[1].Answered == (*c.Failure == 0));
        CHECK(carried.Results[1].Failure == c.Failure);
        CHECK(os.Copies[1].Terminated == c.Terminated);
        CHECK(os.OwnOpen() == 0);
        if (std::string(c.Name) == "hung") {
            // Its bound: the floor, two programs and three windows, and the margin.
            const DWORD bound = RunBound(command, {2, 3}, 0) + cRelayMargin;
            // 375000 ms are 6 minutes and 15 seconds; the failure text rounds this up to "7
            // minutes". A change of the bound's parts changes that text as well.
            CHECK(bound == 375000);
            CHECK(os.Now - os.Copies[1].GoAt >= bound);
            CHECK(os.Now - os.Copies[1].GoAt <= bound + 2 * cPipeLook);
        }
        const TRelayOutput output = MergeSessions(rmEnd, carried.Results);
        // One session without a result makes the whole run fail with 4, although the other one
        // ended all its programs.
        CHECK(RelayExitCode(output, false) == (*c.Failure ? 4 : 0));
    }
    // A claim of a million programs is not believed, nor a day's run.
    const TCommandLine end = ParseCommandLine("v.exe /end /quiet");
    // The counts come from the copy and are capped: beyond 2000 programs the bound grows no
    // further, and the sum stops at 24 hours, 86,400,000 ms, which fits a DWORD. A listing gets a
    // flat 120000 ms whatever the counts say. For /restart: the third argument counts: three lines
    // give 120000 + 3 * 120000 = 480000.
    CHECK(RunBound(end, {1000000, 0}, 0) == RunBound(end, {2000, 0}, 0));
    CHECK(RunBound(end, {2000, 10000}, 0) == 24u * 60 * 60 * 1000);
    CHECK(RunBound(ParseCommandLine("v.exe /list"), {50, 50}, 0) == 120000);
    CHECK(RunBound(ParseCommandLine("v.exe /restart:l.txt"), {}, 3) == 120000 + 3 * 120000);
}

TEST_CASE("/restart: lines go to their user's session, in pieces the pipe takes; the others are "
          "told apart, and the report keeps the list's order") {
    // Four lines for four fates: a names no user, b names the user 1002, c has a path that is not
    // full, and d names a user who is signed in nowhere in this test.
    const std::string list = "C:\\a.exe\tC:\\\ta\r\n"
                             "C:\\b.exe\t\t\t" +
                             Sid(1002) +
                             "\r\n"
                             "c.exe\t\t\r\n"
                             "C:\\d.exe\t\t\t" +
                             Sid(1009) + "\r\n";
    const std::vector<TRestartLine> lines = ParseRestartList(list);
    REQUIRE(lines.size() == 4);
    // Sessions holds places in the vector of sessions, not session ids; -1 means that the line
    // goes to no copy. With the users 1001 and 1002, b goes to place 1. Line a, without a user,
    // goes to the only session there is, but to none when there are two. Line c has its own
    // problem and is skipped whoever is signed in, so it gets no reason here.
    struct {
        const char* Name;
        std::vector<DWORD> Rids;
        std::vector<int> Sessions;
        std::vector<std::string> Reasons;
    } cases[] = {
        {"nobody signed in",
         {},
         {-1, -1, -1, -1},
         {"nobody is signed in", "nobody is signed in", "", "nobody is signed in"}},
        {"one user, the list's", {1002}, {0, 0, -1, -1}, {"", "", "", "its user is not signed in"}},
        {"two users",
         {1001, 1002},
         {-1, 1, -1, -1},
         {"the list does not say whose program it was, and more than one user is signed in", "", "",
          "its user is not signed in"}},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        std::vector<TSession> sessions;
        for (DWORD rid : c.Rids) {
            TSession session;
            session.Sid = Sid(rid);
            sessions.push_back(std::move(session));
        }
        const std::vector<TRoute> routes = RouteRestart(lines, sessions);
        REQUIRE(routes.size() == 4);
        for (size_t i = 0; i < 4; ++i) {
            CAPTURE(i);
            CHECK(routes[i].Session == c.Sessions[i]);
            CHECK(routes[i].Reason == c.Reasons[i]);
        }
        CHECK(std::string(routes[2].Outcome) == cSkipped);
    }

    // One user: the copy starts a and b; its lines come back in place.
    TRelayFake os;
    // The session's id is 1 and its place is 0, with the user whom line b names, so both a and b
    // can be routed here.
    os.Sessions = {Session(1, 1002)};
    TFakeCopy copy;
    copy.Early = ReadyBytes({0, 0});
    copy.Answer =
        Answer(0, RestartReportHeader() + "Started\tC:\\a.exe\t\r\nStarted\tC:\\b.exe\t\r\n");
    os.Copies = {copy};
    TPlatformScope scope(os);
    std::vector<TSession> sessions;
    std::string problem;
    REQUIRE(SignedInSessions(sessions, problem) == stSessions);
    const std::vector<TRoute> routes = RouteRestart(lines, sessions);
    std::vector<std::string> inputs = RestartInputs(lines, routes, sessions.size());
    REQUIRE(inputs.size() == 1);
    // The byte order mark comes first, and b's fourth field is gone: the copy already runs as that
    // user. The lines c and d are not handed over, so the copy answers for two lines.
    CHECK(inputs[0] == "\xEF\xBB\xBF"
                       "C:\\a.exe\tC:\\\ta\r\nC:\\b.exe\t\t\r\n");
    // A long list goes in many pieces, none waited for.
    inputs[0] += std::string(20000, '\n');
    std::vector<TSessionResult> results;
    // CarryOut is called directly, not through Carry, because the routes hold places in this very
    // vector of sessions and the inputs must match it one to one.
    REQUIRE(CarryOut(ParseCommandLine("v.exe /restart:l.txt"), sessions, inputs, results, problem));
    CHECK(os.Copies[0].Input == GoBytes(inputs[0]));
    CHECK((os.Copies[0].Flags & CREATE_UNICODE_ENVIRONMENT) != 0); // as its user
    const TRelayOutput output = MergeRestart(lines, routes, results);
    // The copy's two lines and the relay's own two are put back into the list's order. The skipped
    // line is named by its number in the list, 3, as its path is not one to rely on.
    CHECK(output.Report == RestartReportHeader() + "Started\tC:\\a.exe\t\r\n"
                                                   "Started\tC:\\b.exe\t\r\n"
                                                   "Skipped\tline 3\tthe line names a path that is "
                                                   "not a full path\r\n"
                                                   "Not started\tC:\\d.exe\tits user is not signed "
                                                   "in\r\n");
    // The copy's own code was 0; the lines that were not carried out raise the total to 1.
    CHECK(RelayExitCode(output, false) == 1);

    // A copy whose lines answer others than it was given has no answer.
    results[0].Answer.Report = RestartReportHeader() + "Started\tC:\\evil.exe\t\r\n"
                                                       "Started\tC:\\b.exe\t\r\n";
    const TRelayOutput wrong = MergeRestart(lines, routes, results);
    CHECK_FALSE(Contains(wrong.Report, "evil"));
    CHECK(Contains(wrong.Report, "did not answer for the lines it was given"));
    CHECK(RelayExitCode(wrong, false) == 4);
}

// The copy's side of the same exchange. It writes its ready record first and then waits; whatever
// comes other than a whole go means that it must not begin, so a relay that dies or gives up
// leaves the user's programs alone.
TEST_CASE("A copy says it is ready with what its run may wait for, and begins only on the "
          "relay's go") {
    const TCommandLine command = ParseCommandLine("v.exe /relayed /restart:l.txt");
    // In the first case the bytes after the go are left out of what is given. "go 5\nab" brings
    // two of five bytes before the pipe breaks, and those two must not be handed on as if they
    // were lines.
    struct {
        const char* Name;
        std::string Input;
        bool Broken;
        bool Goes;
        const char* Given;
    } cases[] = {
        {"a go with its lines", GoBytes("C:\\a.exe\t\t\r\n") + "more", false, true,
         "C:\\a.exe\t\t\r\n"},
        {"no go yet, then the relay gone", "go 5\nab", true, false, ""},
        {"no go within the bound", "", false, false, ""},
        {"something else", RecordBytes("stop", ""), false, false, ""},
        {"garbage", "GO!\n", false, false, ""},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TRelayFake os;
        os.StandardInput = c.Input;
        os.StandardInputBroken = c.Broken;
        TPlatformScope scope(os);
        std::string input;
        const DWORD start = os.Now;
        CHECK(AwaitRelayGo(command, nullptr, &input) == c.Goes);
        CHECK(input == c.Given);
        // The ready record is written in every case, also where no go follows. A restart has no
        // programs or windows to wait for, hence the two zeros.
        CHECK(os.StandardOutput == ReadyBytes({0, 0}));
        CHECK(os.Now - start <= cGoWait + cPipeLook);
    }
    // Its answer, as the relay reads it.
    TRelayFake os;
    TPlatformScope scope(os);
    // Returns the exit code it was given, so that a caller can end the process with it. The bytes
    // are read back with the relay's own listener, which ties both ends to one format.
    CHECK(AnswerRelay(1, EndReportOf({cLine1}), "", {"A message."}) == 1);
    TCopyListener listener;
    listener.Take(os.StandardOutput);
    CHECK(listener.State() == TCopyListener::lsAnswered);
    CHECK(listener.Answer().Report == EndReportOf({cLine1}));
}

TEST_CASE("A copy that cannot list the programs answers at once, as a run that could not "
          "begin") {
    TRelayFake os;
    // Makes the listing of the programs fail, so the copy has nothing to be ready with.
    os.PsapiLoads = false;
    enginetest::TFamilyScope family(os, true);
    TPlatformScope scope(os);
    TProtection protection;
    // The false return keeps the run from beginning; the answer with the failure has been written
    // by then, and the caller has nothing left to send.
    CHECK_FALSE(AwaitRelayGo(ParseCommandLine("v.exe /relayed /end /quiet"), &protection));
    TCopyListener listener;
    listener.Take(os.StandardOutput);
    CHECK(listener.State() == TCopyListener::lsAnswered);
    // No ready record came before the answer. That is how the relay tells a run that could not
    // begin from one that ended quickly, and why it then gives no go to the other copies.
    CHECK_FALSE(listener.WasReady());
    CHECK(listener.Answer().ExitCode == cExitRunFailed);
    REQUIRE(listener.Answer().Messages.size() == 1);
    CHECK(listener.Answer().Messages[0].rfind("PSAPI.DLL: ", 0) == 0);
}

TEST_CASE("A copy's arguments come back whole, without where the relay writes; its own switch "
          "is in no help") {
    // The hard cases of quoting on Windows: backslashes before a closing quote have to be doubled
    // or they would escape it, as in "C:\a b\"; an empty argument needs a pair of quotes or it
    // vanishes. The argument "next" after each one shows whether a quote was left open and
    // swallowed what follows.
    const char* arguments[] = {
        "/end",      "/protect:C:\\My Tools\\setup.exe", "a\"b", "C:\\dir\\", "C:\\a b\\", "",
        "tab\there", "\\\\server\\share\\x\\\"y"};
    for (const char* argument : arguments) {
        CAPTURE(std::string(argument));
        const std::vector<std::string> split =
            SplitArguments("v.exe " + QuoteArgument(argument) + " " + QuoteArgument("next"));
        CHECK(split == std::vector<std::string>{argument, "next"});
    }
    // The switches are kept as they were typed, "/END" and "-quiet" included, since the copy
    // parses them again. The two that name output files drop out together with their values, also
    // the one with a space in it.
    const TCommandLine command = ParseCommandLine(
        "v.exe /END /report:r.txt -quiet /restartlist:\"C:\\l s.txt\" /protect:x.exe /force");
    CHECK(command.Forwarded ==
          std::vector<std::string>{"/END", "-quiet", "/protect:x.exe", "/force"});
    CHECK(ParseCommandLine("v.exe /relayed /list").Relayed);
    // The switch alone names no mode, so it is a wrong command line and cannot open the window.
    CHECK(ParseCommandLine("v.exe /relayed").Mode == rmInvalid);
    CHECK_FALSE(Contains(UsageText(), "relayed"));
}

TEST_CASE("A line of a restart list may name its user; /restart: here leaves another user's "
          "program alone") {
    // A fourth field is taken as a user only if it reads as a SID. Otherwise the line counts as
    // one with a field too many, so "nobody" and "S-1-5", which lacks a last part, get the same
    // problem text.
    const std::vector<TRestartLine> lines =
        ParseRestartList("C:\\a.exe\t\t\tS-1-5-21-7-8-9-1001\r\n"
                         "C:\\b.exe\t\t\tS-1-5-21-1\r\n"
                         "C:\\c.exe\t\t\tnobody\r\n"
                         "C:\\d.exe\t\t\tS-1-5\r\n");
    REQUIRE(lines.size() == 4);
    CHECK(lines[0].User == "S-1-5-21-7-8-9-1001");
    CHECK(lines[1].Problem == "");
    CHECK(lines[2].Problem.rfind("has 4 fields, not 3", 0) == 0);
    CHECK(lines[3].Problem.rfind("has 4 fields, not 3", 0) == 0);
    // The authority may be written in hexadecimal, and 4294967295 is the largest value that a part
    // of 32 bits holds.
    for (const char* sid : {"S-1-5-18", "S-1-0x00000000000F-4", "S-1-5-21-4294967295-1"})
        CHECK(IsSidText(sid));
    // A SID has at most 15 parts after its authority; the last text here has 16. The others fail
    // for a missing part, a wrong revision, an empty part in the middle or at the end, and a small
    // s.
    for (const char* sid : {"S-1-5", "S-2-5-18", "S-1-5--18", "S-1-5-18-", "s-1-5-18",
                            "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"})
        CHECK_FALSE(IsSidText(sid));

    TRelayFake os;
    TPlatformScope scope(os);
    std::string report;
    // The line itself is in order, as checked above, so the refusal comes from its user, who is
    // not the one this run belongs to. The program is reported as not started and the function
    // returns false.
    CHECK_FALSE(RestartFromList({lines[1]}, report));
    CHECK(report == RestartReportHeader() + "Not started\tC:\\b.exe\tit ran for another user\r\n");
}
