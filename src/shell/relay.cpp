#include "shell/relay.h"

#include <algorithm>
#include <cwchar>

#include "common/allfuncs.h"
#include "framework/app.h"
#include "framework/error.h"
#include "inventory/inventory.h"
#include "inventory/reobjs.h"
#include "platform/session.h"
#include "platform/text.h"
#include "shell/cmdrun.h"
#include "shell/report.h"

const char cCannotReach[] =
    "Vantrel runs in a service's session, where the signed-in user's programs cannot be seen, "
    "and could not reach the user's desktop: ";
const char cNobodySignedIn[] = "Nobody is signed in: no user's programs run.";

namespace {

// Where every copy runs: the desktop of the session's user.
const wchar_t cUserDesktop[] = L"WinSta0\\Default";
constexpr DWORD cNoSession = 0xFFFFFFFF;

// A copy's run after its go: a floor for the listing, the pauses between
// the phases and the settling; then, per program, its grace after an
// answer, the question of the end of the session and its forced exit; per
// visible window, its close request (30 s at most). /list lists once;
// /restart: gives each start a while, since one may wait for the user's
// consent to the elevation of a program that ran elevated.
constexpr ULONGLONG cRunFloor = 120000;
constexpr ULONGLONG cPerProgram = 45000;
constexpr ULONGLONG cPerWindow = 35000;
constexpr ULONGLONG cPerStart = 120000;
// A copy that claims more is not believed beyond them: far more programs
// and windows than a desktop shows.
constexpr unsigned cMostPrograms = 2000;
constexpr unsigned cMostWindows = 10000;
// And no run of a copy is waited for longer than a day beyond its
// countdown.
constexpr ULONGLONG cLongestRun = 24ULL * 60 * 60 * 1000;

// A copy gets the lines it starts through a pipe whose buffer holds them
// all; the relay writes at most this much at a time, never waiting.
constexpr DWORD cWritePiece = 4096;
constexpr DWORD cReadPiece = 65536;

constexpr DWORD cPipeNoWait = 0x00000001;           // PIPE_NOWAIT, PIPE_READMODE_BYTE
constexpr DWORD cExtendedStartup = 0x00080000;      // EXTENDED_STARTUPINFO_PRESENT
constexpr DWORD_PTR cHandleListAttribute = 0x20002; // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
// Errors of WTSQueryUserToken that mean nobody is signed in to the session
// (now): no token, or the session has gone (signed out meanwhile).
constexpr DWORD cErrorNoToken = 1008;          // ERROR_NO_TOKEN
constexpr DWORD cErrorSessionGone = 7022;      // ERROR_CTX_WINSTATION_NOT_FOUND
constexpr DWORD cErrorPrivilegeNotHeld = 1314; // ERROR_PRIVILEGE_NOT_HELD

std::string CallFailed(const char* call, DWORD error) {
    return std::string(call) + ": " + SysErrorMessage(error);
}

// "2 (CONTOSO\alice)": a session as a report's column names it.
std::string SessionColumn(DWORD id, const std::string& user) {
    std::string name = Format("%lu", static_cast<unsigned long>(id));
    if (!user.empty()) name += " (" + user + ")";
    return name;
}

// "session 2 (CONTOSO\alice)"
std::string SessionName(DWORD id, const std::string& user) {
    return "session " + SessionColumn(id, user);
}

std::string SessionInfoText(DWORD id, WTS_INFO_CLASS what) {
    TPlatform& os = Platform();
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!os.WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, id, what, &buffer, &bytes) ||
        !buffer)
        return "";
    const std::string text = PlainField(Utf8Text(buffer, wcsnlen(buffer, bytes / sizeof(wchar_t))));
    os.WTSFreeMemory(buffer);
    return text;
}

std::string SessionUser(DWORD id) {
    const std::string domain = SessionInfoText(id, WTSDomainName);
    const std::string name = SessionInfoText(id, WTSUserName);
    if (name.empty()) return "";
    return domain.empty() ? name : domain + "\\" + name;
}

// Why the user's token of a session was refused.
std::string TokenRefused(DWORD id, DWORD error) {
    if (error == cErrorPrivilegeNotHeld)
        return "Vantrel does not run as the SYSTEM account, which alone may act for the "
               "signed-in user (" +
               CallFailed("WTSQueryUserToken", error) + ")";
    if (error == ERROR_PROC_NOT_FOUND)
        return "this Windows cannot start a program as the signed-in user (WTSQueryUserToken "
               "came with Windows XP)";
    return "Windows did not give the rights of the user signed in to " + SessionName(id, "") +
           " (" + CallFailed("WTSQueryUserToken", error) + ")";
}

// The ids of the sessions that may have a signed-in user: the console's,
// then the active ones, each once. False where the system cannot say.
bool CandidateSessions(std::vector<DWORD>& ids, std::string& problem) {
    TPlatform& os = Platform();
    if (!HasKernelFunction("WTSGetActiveConsoleSessionId")) {
        problem = "this Windows cannot start a program as the signed-in user "
                  "(WTSGetActiveConsoleSessionId came with Windows XP)";
        return false;
    }
    const DWORD console = os.WTSGetActiveConsoleSessionId();
    if (console != cNoSession) ids.push_back(console);
    WTS_SESSION_INFOW* listed = nullptr;
    DWORD count = 0;
    if (!os.WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &listed, &count)) {
        problem = "Windows did not list its sessions (" +
                  CallFailed("WTSEnumerateSessionsW", os.GetLastError()) + ")";
        return false;
    }
    std::vector<DWORD> active;
    for (DWORD i = 0; listed && i < count; ++i)
        if (listed[i].State == WTSActive && listed[i].SessionId != console)
            active.push_back(listed[i].SessionId);
    if (listed) os.WTSFreeMemory(listed);
    std::sort(active.begin(), active.end());
    active.erase(std::unique(active.begin(), active.end()), active.end());
    ids.insert(ids.end(), active.begin(), active.end());
    return true;
}

// The environment block of a user: the programs a copy starts must find
// the user's folders, not SYSTEM's.
class TEnvironment {
  public:
    TEnvironment() = default;
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;
    ~TEnvironment() {
        if (FBlock) Platform().DestroyEnvironmentBlock(FBlock);
    }
    bool Create(HANDLE token) { return Platform().CreateEnvironmentBlock(&FBlock, token, FALSE); }
    void* Block() const { return FBlock; }

  private:
    void* FBlock = nullptr;
};

// SYSTEM's own token, as a primary token placed in the session.
bool SystemTokenFor(DWORD session, TKernelHandle& token, std::string& problem) {
    TPlatform& os = Platform();
    HANDLE own = nullptr;
    if (!os.OpenProcessToken(os.GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own)) {
        problem = CallFailed("OpenProcessToken", os.GetLastError());
        return false;
    }
    const TKernelHandle ownToken(own);
    HANDLE duplicate = nullptr;
    if (!os.DuplicateTokenEx(ownToken.Get(),
                             TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY |
                                 TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID,
                             nullptr, SecurityImpersonation, TokenPrimary, &duplicate)) {
        problem = CallFailed("DuplicateTokenEx", os.GetLastError());
        return false;
    }
    token.Reset(duplicate);
    DWORD id = session;
    if (!os.SetTokenInformation(token.Get(), TokenSessionId, &id, sizeof id)) {
        problem = CallFailed("SetTokenInformation", os.GetLastError());
        return false;
    }
    return true;
}

// One copy of Vantrel in one session, and what the relay knows of it.
struct TCopy {
    const TSession* Session = nullptr;
    TKernelHandle Process, Thread, FromCopy, ToCopy;
    TCopyListener Listener;
    std::string Outbound; // still to be written to it
    DWORD Since = 0;      // its start, then its go, then its answer
    DWORD Bound = 0;      // how long from Since it may take
    bool Ended = false;
    DWORD ExitCode = 0;
    bool Done = false;
    std::string Failure;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The copy's command line: Vantrel itself, marked as a relay's copy, with
// what the command held but for what only the relay writes.
std::wstring CopyCommandLine(const std::string& exe, const TCommandLine& command) {
    std::string line = QuoteArgument(exe) + " /relayed";
    for (const std::string& argument : command.Forwarded)
        line += " " + QuoteArgument(argument);
    return WideText(line);
}

// Makes the handle one the copy inherits.
bool Inheritable(HANDLE handle) {
    return Platform().SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

// Starts the copy suspended, with its two pipes as its standard input and
// output. Where the system has handle lists (Vista and later) the copy
// inherits those two handles and nothing else of the relay's.
bool StartCopy(TCopy& copy, const TCommandLine& command, TCopyRights rights, size_t inputSize,
               std::string& problem) {
    TPlatform& os = Platform();
    const TSession& session = *copy.Session;
    TKernelHandle systemToken;
    TEnvironment environment;
    if (rights == crSystem) {
        if (!SystemTokenFor(session.Id, systemToken, problem)) return false;
    } else if (!environment.Create(session.Token.Get())) {
        problem = CallFailed("CreateEnvironmentBlock", os.GetLastError());
        return false;
    }
    HANDLE read = nullptr, write = nullptr;
    if (!os.CreatePipe(&read, &write, nullptr, 0)) {
        problem = CallFailed("CreatePipe", os.GetLastError());
        return false;
    }
    copy.FromCopy.Reset(read);
    const TKernelHandle copyOutput(write);
    if (!os.CreatePipe(&read, &write, nullptr, static_cast<DWORD>(inputSize) + cWritePiece)) {
        problem = CallFailed("CreatePipe", os.GetLastError());
        return false;
    }
    const TKernelHandle copyInput(read);
    copy.ToCopy.Reset(write);
    // The relay never waits on a copy that does not read.
    DWORD mode = cPipeNoWait;
    if (!os.SetNamedPipeHandleState(copy.ToCopy.Get(), &mode, nullptr, nullptr)) {
        problem = CallFailed("SetNamedPipeHandleState", os.GetLastError());
        return false;
    }
    if (!Inheritable(copyOutput.Get()) || !Inheritable(copyInput.Get())) {
        problem = CallFailed("SetHandleInformation", os.GetLastError());
        return false;
    }

    HANDLE inherited[2] = {copyInput.Get(), copyOutput.Get()};
    SIZE_T size = 0;
    os.InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> list(size > 0 && size <= 4096 ? size : 0);
    bool listMade = !list.empty() && os.InitializeProcThreadAttributeList(list.data(), 1, 0, &size);
    if (listMade && !os.UpdateProcThreadAttribute(list.data(), 0, cHandleListAttribute, inherited,
                                                  sizeof inherited, nullptr, nullptr)) {
        os.DeleteProcThreadAttributeList(list.data());
        listMade = false;
    }
    if (!listMade) {
        // Before Vista the copy inherits every handle the relay may pass on:
        // at least not the relay's own standard handles.
        for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
            if (HANDLE handle = os.GetStdHandle(which); handle && handle != INVALID_HANDLE_VALUE)
                os.SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
    struct {
        STARTUPINFOW Info;
        void* Attributes;
    } startup{};
    startup.Info.cb = listMade ? sizeof startup : sizeof startup.Info;
    startup.Info.lpDesktop = const_cast<wchar_t*>(cUserDesktop);
    startup.Info.dwFlags = STARTF_USESTDHANDLES;
    startup.Info.hStdInput = copyInput.Get();
    startup.Info.hStdOutput = copyOutput.Get();
    startup.Attributes = listMade ? list.data() : nullptr;

    const std::string exe = Application.ExeName();
    const std::wstring exeWide = WideText(exe);
    std::wstring line = CopyCommandLine(exe, command);
    const std::wstring folder = WideText(FolderOf(exe));
    PROCESS_INFORMATION info{};
    const BOOL started = os.CreateProcessAsUserW(
        rights == crSystem ? systemToken.Get() : session.Token.Get(), exeWide.c_str(), &line[0],
        nullptr, nullptr, TRUE,
        CREATE_SUSPENDED | (environment.Block() ? CREATE_UNICODE_ENVIRONMENT : 0) |
            (listMade ? cExtendedStartup : 0),
        environment.Block(), folder.empty() ? nullptr : folder.c_str(), &startup.Info, &info);
    const DWORD error = os.GetLastError();
    if (listMade) os.DeleteProcThreadAttributeList(list.data());
    if (!started) {
        problem = SysErrorMessage(error);
        return false;
    }
    copy.Process.Reset(info.hProcess);
    copy.Thread.Reset(info.hThread);
    return true;
}

// Writes what fits, reads what came, and sees whether the copy has ended;
// never waits.
void Pump(TCopy& copy) {
    TPlatform& os = Platform();
    if (!copy.Outbound.empty()) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(copy.Outbound.size(), cWritePiece));
        if (os.WriteFile(copy.ToCopy.Get(), copy.Outbound.data(), piece, &written, nullptr))
            copy.Outbound.erase(0, std::min<size_t>(written, piece));
    }
    // Looked at before the pipe: what it wrote before it ended is all in
    // the pipe by then.
    const bool ended =
        !copy.Ended && os.WaitForSingleObject(copy.Process.Get(), 0) == WAIT_OBJECT_0;
    for (;;) {
        DWORD available = 0;
        if (!os.PeekNamedPipe(copy.FromCopy.Get(), nullptr, 0, nullptr, &available, nullptr) ||
            available == 0)
            break;
        char buffer[cReadPiece];
        DWORD read = 0;
        if (!os.ReadFile(copy.FromCopy.Get(), buffer, std::min<DWORD>(available, sizeof buffer),
                         &read, nullptr) ||
            read == 0)
            break;
        copy.Listener.Take(std::string_view(buffer, read));
        if (copy.Listener.State() == TCopyListener::lsMalformed) break;
    }
    if (ended) {
        copy.Ended = true;
        if (!os.GetExitCodeProcess(copy.Process.Get(), &copy.ExitCode)) copy.ExitCode = 0;
    }
}

void EndCopy(TCopy& copy) {
    TPlatform& os = Platform();
    if (!copy.Process || copy.Ended) return;
    os.TerminateProcess(copy.Process.Get(), cExitRunFailed);
    // Ends at once; the wait only lets its handles go before the report.
    os.WaitForSingleObject(copy.Process.Get(), 5000);
}

std::string ExitCodeText(DWORD code) {
    return code > 0xFFFF ? Format("0x%08lX", static_cast<unsigned long>(code))
                         : Format("%lu", static_cast<unsigned long>(code));
}

std::string Minutes(DWORD milliseconds) {
    const unsigned long minutes = (milliseconds + 59999) / 60000;
    return Format("%lu minute%s", minutes, minutes == 1 ? "" : "s");
}

// Why a copy gives no answer before its go: the run has not begun, so
// nothing was done anywhere.
bool NotReady(const TCopy& copy, DWORD now, std::string& why) {
    const std::string name =
        "the copy of Vantrel in " + SessionName(copy.Session->Id, copy.Session->User);
    switch (copy.Listener.State()) {
    case TCopyListener::lsMalformed:
        why = name + " said what is no answer of Vantrel's (" + copy.Listener.Problem() + ")";
        return true;
    case TCopyListener::lsAnswered: {
        // It could not begin: its listing failed.
        std::string messages;
        for (const std::string& message : copy.Listener.Answer().Messages)
            messages += (messages.empty() ? "" : " ") + PlainField(message);
        why = name + " could not begin" + (messages.empty() ? "" : ": " + messages);
        return true;
    }
    case TCopyListener::lsReady:
        if (!copy.Ended) return false;
        why = name + " ended before its go (exit code " + ExitCodeText(copy.ExitCode) + ")";
        return true;
    case TCopyListener::lsStarting:
        break;
    }
    if (copy.Ended) {
        why = name + " ended before it was ready (exit code " + ExitCodeText(copy.ExitCode) + ")";
        return true;
    }
    if (now - copy.Since >= copy.Bound) {
        why = name + " was not ready within " + Format("%lu", cReadyTime / 1000) + " s";
        return true;
    }
    return false;
}

// After the go: whether the copy is done, answered or failed.
void Settle(TCopy& copy, DWORD now) {
    const std::string name =
        "The copy of Vantrel in " + SessionName(copy.Session->Id, copy.Session->User);
    const char unknown[] = ": what it did there is not known";
    switch (copy.Listener.State()) {
    case TCopyListener::lsMalformed:
        copy.Failure = name + " said what is no answer of Vantrel's (" + copy.Listener.Problem() +
                       ")" + unknown;
        EndCopy(copy);
        copy.Done = true;
        return;
    case TCopyListener::lsAnswered:
        if (copy.Ended || now - copy.Since >= copy.Bound) {
            EndCopy(copy);
            copy.Done = true;
        }
        return;
    default:
        break;
    }
    if (copy.Ended) {
        copy.Failure = name + " ended without an answer (exit code " + ExitCodeText(copy.ExitCode) +
                       "); its user may have signed out" + unknown;
        copy.Done = true;
    } else if (now - copy.Since >= copy.Bound) {
        copy.Failure =
            name + " did not answer within " + Minutes(copy.Bound) + " and was ended" + unknown;
        EndCopy(copy);
        copy.Done = true;
    }
}

void EndAll(std::vector<TCopy>& copies) {
    for (TCopy& copy : copies)
        EndCopy(copy);
}

std::string WithColumn(const std::string& line, bool several, const std::string& column) {
    return several ? line + "\t" + column : line;
}

// The lines of a copy's restart list, each with its user where several
// users' programs stand in one list.
std::string RestartLinesOf(const TSessionResult& result, bool several) {
    std::string text;
    for (const TRestartLine& line : ParseRestartList("\xEF\xBB\xBF" + result.Answer.RestartList)) {
        std::string one = RestartListText({line.Program});
        if (one.size() < 2) continue;
        one.resize(one.size() - 2);
        // A user whose SID could not be read is named by none: such a line
        // is started for nobody while several users are signed in.
        text += WithColumn(one, several && !result.Sid.empty(), result.Sid) + "\r\n";
    }
    return text;
}

void TakeCode(TRelayOutput& output, int code) {
    output.Failed = output.Failed || code == cExitRunFailed;
    output.Survived = output.Survived || code == cExitSurvivors;
    output.Later = output.Later || code == cExitLater;
}

void TakeMessages(TRelayOutput& output, const TSessionResult& result, bool several) {
    for (const std::string& message : result.Answer.Messages)
        output.Messages.push_back(several ? "Session " + SessionColumn(result.Id, result.User) +
                                                ": " + message
                                          : message);
}

void TakeFailure(TRelayOutput& output, std::string& tail, const TSessionResult& result) {
    output.Failed = true;
    output.Messages.push_back(result.Failure);
    tail += PlainField(result.Failure) + "\r\n";
}

} // namespace

bool NeedsRelay(const TCommandLine& command) {
    const bool mode = command.Mode == rmList || command.Mode == rmEnd || command.Mode == rmRestart;
    return mode && !command.Relayed && InServiceSession();
}

TSessionTable SignedInSessions(std::vector<TSession>& sessions, std::string& problem) {
    TPlatform& os = Platform();
    sessions.clear();
    std::vector<DWORD> ids;
    if (!CandidateSessions(ids, problem)) return stFailed;
    for (DWORD id : ids) {
        HANDLE token = nullptr;
        if (!os.WTSQueryUserToken(id, &token)) {
            const DWORD error = os.GetLastError();
            if (error == cErrorNoToken || error == cErrorSessionGone ||
                error == ERROR_FILE_NOT_FOUND)
                continue;
            problem = TokenRefused(id, error);
            sessions.clear();
            return stFailed;
        }
        TSession session;
        session.Id = id;
        session.Token.Reset(token);
        session.Sid = TokenUserSid(token);
        session.User = SessionUser(id);
        sessions.push_back(std::move(session));
    }
    return sessions.empty() ? stNobody : stSessions;
}

TCopyRights CopyRights(const TCommandLine& command, bool integrityLevels) {
    const bool showsWindow = command.Mode == rmEnd && !command.Quiet;
    if (!integrityLevels || showsWindow || command.Mode == rmRestart) return crUser;
    return crSystem;
}

DWORD RunBound(const TCommandLine& command, const TReady& ready, size_t lines) {
    ULONGLONG bound = cRunFloor;
    if (command.Mode == rmEnd)
        bound += cPerProgram * std::min(ready.Programs, cMostPrograms) +
                 cPerWindow * std::min(ready.Windows, cMostWindows);
    if (command.Mode == rmRestart) bound += cPerStart * lines;
    bound = std::min(bound, cLongestRun);
    bound += 1000ULL * command.Countdown;
    return static_cast<DWORD>(bound);
}

bool CarryOut(const TCommandLine& command, const std::vector<TSession>& sessions,
              const std::vector<std::string>& inputs, std::vector<TSessionResult>& results,
              std::string& problem) {
    TPlatform& os = Platform();
    const TCopyRights rights = CopyRights(command, HasIntegrityLevels());
    // SYSTEM holds these, not all of them enabled: to start a program with
    // another token, and to place a token in another session. Where one is
    // missing, the start that needs it says so.
    for (const char* privilege :
         {"SeAssignPrimaryTokenPrivilege", "SeIncreaseQuotaPrivilege", "SeTcbPrivilege"})
        EnableOwnPrivilege(privilege);
    std::vector<TCopy> copies(sessions.size());
    for (size_t i = 0; i < sessions.size(); ++i) {
        copies[i].Session = &sessions[i];
        std::string why;
        const size_t inputSize = i < inputs.size() ? inputs[i].size() : 0;
        if (!StartCopy(copies[i], command, rights, inputSize, why)) {
            problem = "the copy of Vantrel for " + SessionName(sessions[i].Id, sessions[i].User) +
                      " could not start: " + why;
            EndAll(copies);
            return false;
        }
    }
    // None starts before all have started.
    for (TCopy& copy : copies) {
        copy.Since = os.GetTickCount();
        copy.Bound = cReadyTime;
        os.ResumeThread(copy.Thread.Get());
    }

    bool gone = false;
    for (;;) {
        const DWORD now = os.GetTickCount();
        bool allReady = true, allDone = true;
        for (TCopy& copy : copies) {
            if (copy.Done) continue;
            Pump(copy);
            if (!gone) {
                if (NotReady(copy, now, problem)) {
                    EndAll(copies);
                    return false;
                }
                allReady = allReady && copy.Listener.State() == TCopyListener::lsReady;
                continue;
            }
            const bool wasAnswered = copy.Listener.State() == TCopyListener::lsAnswered;
            Settle(copy, now);
            // Answered now: it has this long more to end.
            if (!wasAnswered && !copy.Done && copy.Listener.State() == TCopyListener::lsAnswered) {
                copy.Since = now;
                copy.Bound = cRelayMargin;
            }
            allDone = allDone && copy.Done;
        }
        if (!gone && allReady) {
            gone = true;
            for (size_t i = 0; i < copies.size(); ++i) {
                const std::string input = i < inputs.size() ? inputs[i] : std::string();
                copies[i].Outbound = GoBytes(input);
                copies[i].Since = now;
                copies[i].Bound = RunBound(command, copies[i].Listener.Ready(),
                                           std::count(input.begin(), input.end(), '\n')) +
                                  cRelayMargin;
            }
            continue;
        }
        if (gone && allDone) break;
        os.Sleep(cPipeLook);
    }

    results.clear();
    for (TCopy& copy : copies) {
        TSessionResult result;
        result.Id = copy.Session->Id;
        result.Sid = copy.Session->Sid;
        result.User = copy.Session->User;
        result.Failure = copy.Failure;
        if (copy.Failure.empty()) {
            result.Answer = copy.Listener.Answer();
            std::string why;
            if (CheckAnswer(command.Mode, result.Answer, why))
                result.Answered = true;
            else
                result.Failure = "The copy of Vantrel in " + SessionName(result.Id, result.User) +
                                 " said what is no answer of Vantrel's (" + why +
                                 "): what it did there is not known";
        }
        results.push_back(std::move(result));
    }
    return true;
}

TRelayOutput MergeSessions(TRunMode mode, const std::vector<TSessionResult>& results) {
    TRelayOutput output;
    const bool several = results.size() > 1;
    std::string header = ReportHeader(mode);
    header.resize(header.size() - 2);
    output.Report = WithColumn(header, several, "Session") + "\r\n";
    std::string tail;
    for (const TSessionResult& result : results) {
        if (!result.Answered) {
            TakeFailure(output, tail, result);
            continue;
        }
        const std::string column = SessionColumn(result.Id, result.User);
        for (const std::string& line : ReportLines(result.Answer.Report))
            output.Report += WithColumn(line, several, column) + "\r\n";
        output.RestartList += RestartLinesOf(result, several);
        TakeMessages(output, result, several);
        TakeCode(output, result.Answer.ExitCode);
    }
    output.Report += tail;
    return output;
}

std::vector<TRoute> RouteRestart(const std::vector<TRestartLine>& lines,
                                 const std::vector<TSession>& sessions) {
    std::vector<TRoute> routes;
    for (const TRestartLine& line : lines) {
        TRoute route;
        if (!line.Problem.empty()) {
            route.Outcome = cSkipped;
        } else if (sessions.empty()) {
            route.Outcome = cNotStarted;
            route.Reason = "nobody is signed in";
        } else if (!line.User.empty()) {
            for (size_t i = 0; i < sessions.size() && route.Session < 0; ++i)
                if (sessions[i].Sid == line.User) route.Session = static_cast<int>(i);
            if (route.Session < 0) {
                route.Outcome = cNotStarted;
                route.Reason = "its user is not signed in";
            }
        } else if (sessions.size() == 1) {
            route.Session = 0;
        } else {
            route.Outcome = cNotStarted;
            route.Reason = "the list does not say whose program it was, and more than one user "
                           "is signed in";
        }
        routes.push_back(std::move(route));
    }
    return routes;
}

std::vector<std::string> RestartInputs(const std::vector<TRestartLine>& lines,
                                       const std::vector<TRoute>& routes, size_t sessions) {
    std::vector<std::vector<TStartInfo>> programs(sessions);
    for (size_t i = 0; i < lines.size() && i < routes.size(); ++i)
        if (routes[i].Session >= 0 && static_cast<size_t>(routes[i].Session) < sessions)
            programs[static_cast<size_t>(routes[i].Session)].push_back(lines[i].Program);
    std::vector<std::string> inputs;
    // UTF-8, marked so, as /restart: reads a file.
    for (const std::vector<TStartInfo>& list : programs)
        inputs.push_back(list.empty() ? std::string() : "\xEF\xBB\xBF" + RestartListText(list));
    return inputs;
}

TRelayOutput MergeRestart(const std::vector<TRestartLine>& lines, const std::vector<TRoute>& routes,
                          const std::vector<TSessionResult>& results) {
    TRelayOutput output;
    const bool several = results.size() > 1;
    std::string header = RestartReportHeader();
    header.resize(header.size() - 2);
    output.Report = WithColumn(header, several, "Session") + "\r\n";

    // Each session's lines, in the order it was given them; a copy whose
    // lines do not answer those it was given has no answer.
    std::vector<std::vector<std::string>> answered(results.size());
    std::vector<size_t> next(results.size(), 0);
    std::vector<TSessionResult> checked = results;
    for (size_t s = 0; s < checked.size(); ++s) {
        if (!checked[s].Answered) continue;
        answered[s] = ReportLines(checked[s].Answer.Report);
        std::vector<const TRestartLine*> given;
        for (size_t i = 0; i < lines.size() && i < routes.size(); ++i)
            if (routes[i].Session == static_cast<int>(s)) given.push_back(&lines[i]);
        bool matches = answered[s].size() == given.size();
        for (size_t i = 0; matches && i < given.size(); ++i) {
            const size_t tab = answered[s][i].find('\t');
            const size_t tab2 = answered[s][i].find('\t', tab + 1);
            matches =
                tab != std::string::npos && tab2 != std::string::npos &&
                answered[s][i].compare(tab + 1, tab2 - tab - 1, given[i]->Program.Path) == 0 &&
                answered[s][i].compare(0, tab, cSkipped) != 0;
        }
        if (!matches) {
            checked[s].Answered = false;
            checked[s].Failure = "The copy of Vantrel in " +
                                 SessionName(checked[s].Id, checked[s].User) +
                                 " did not answer for the lines it was given: what it did there "
                                 "is not known";
        }
    }
    for (size_t i = 0; i < lines.size() && i < routes.size(); ++i) {
        const TRoute& route = routes[i];
        if (route.Session < 0) {
            const std::string line = RestartReportLine(lines[i], route.Outcome, route.Reason);
            output.Report += WithColumn(line.substr(0, line.size() - 2), several, "") + "\r\n";
            if (route.Outcome != cStarted) output.Survived = true;
            continue;
        }
        const size_t s = static_cast<size_t>(route.Session);
        if (s >= checked.size() || !checked[s].Answered) continue;
        const std::string& line = answered[s][next[s]++];
        output.Report +=
            WithColumn(line, several, SessionColumn(checked[s].Id, checked[s].User)) + "\r\n";
    }
    std::string tail;
    for (const TSessionResult& result : checked) {
        if (!result.Answered) {
            TakeFailure(output, tail, result);
            continue;
        }
        TakeMessages(output, result, several);
        TakeCode(output, result.Answer.ExitCode);
    }
    output.Report += tail;
    return output;
}

TRelayOutput Unreachable(TRunMode mode, const std::string& problem) {
    TRelayOutput output;
    const std::string message = cCannotReach + problem;
    output.Report = ReportHeader(mode) + PlainField(message) + "\r\n";
    output.Messages.push_back(message);
    output.Failed = true;
    return output;
}

TRelayOutput NobodySignedIn(TRunMode mode) {
    TRelayOutput output;
    output.Report = ReportHeader(mode) + cNobodySignedIn + "\r\n";
    return output;
}

int RelayExitCode(const TRelayOutput& output, bool reportFailed) {
    return RunExitCode(output.Failed, output.Survived, reportFailed, output.Later);
}

int RunRelay(const TCommandLine& command) {
    std::vector<TRestartLine> lines;
    std::string problem;
    if (command.Mode == rmRestart) {
        std::string bytes;
        if (!ReadRestartListFile(command.RestartFile, bytes, problem)) {
            TellErrors(command, true, {problem});
            return cExitRunFailed;
        }
        lines = ParseRestartList(bytes);
    }

    TRelayOutput output;
    std::vector<TSession> sessions;
    const TSessionTable table = SignedInSessions(sessions, problem);
    if (table == stFailed) {
        output = Unreachable(command.Mode, problem);
    } else if (command.Mode == rmRestart) {
        const std::vector<TRoute> routes = RouteRestart(lines, sessions);
        const std::vector<std::string> inputs = RestartInputs(lines, routes, sessions.size());
        std::vector<TSessionResult> results;
        // No copy where no line goes to one.
        const bool anyInput = std::any_of(inputs.begin(), inputs.end(),
                                          [](const std::string& input) { return !input.empty(); });
        // Its text can be larger than the file it came from (ANSI read as
        // UTF-8), and no copy takes more than any answer.
        const bool tooLarge =
            std::any_of(inputs.begin(), inputs.end(),
                        [](const std::string& input) { return input.size() > cLargestAnswer; });
        if (tooLarge)
            output = Unreachable(command.Mode, "the list " + command.RestartFile +
                                                   " is larger than a copy of Vantrel takes");
        else if (!anyInput || CarryOut(command, sessions, inputs, results, problem))
            output = MergeRestart(lines, routes, results);
        else
            output = Unreachable(command.Mode, problem);
    } else if (table == stNobody) {
        output = NobodySignedIn(command.Mode);
    } else {
        std::vector<TSessionResult> results;
        if (CarryOut(command, sessions, {}, results, problem))
            output = MergeSessions(command.Mode, results);
        else
            output = Unreachable(command.Mode, problem);
    }

    // Delivered as a run here delivers, but never in a box: nobody sees
    // this desktop to answer one.
    bool reportFailed = !PutReport(command, output.Report, problem);
    if (reportFailed) output.Messages.push_back(problem);
    if (command.HasRestartList && !WriteReportFile(command.RestartListFile, output.RestartList,
                                                   problem, "the restart list")) {
        reportFailed = true;
        output.Messages.push_back(problem);
    }
    TellErrors(command, true, output.Messages);
    return RelayExitCode(output, reportFailed);
}
