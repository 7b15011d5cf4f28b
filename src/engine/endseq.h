// One end run: it lists the programs with their starting statuses, asks
// the front end to confirm, asks every visible unprotected program to close
// (phase 0), forces every unprotected program still running to exit (phase
// 1, when the front end calls Step) and settles each program's outcome
// (phase 2, at the next Step). It owns what it works on (the programs, the
// survivors, each program's close requests) and produces one result, which
// every front end shows as it is: the main window drives it from its end
// button and one-shot timer, the command line without a window from
// RunToEnd.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/endfront.h"
#include "inventory/inventory.h"
#include "inventory/protection.h"
#include "platform/handles.h"

// The status a program ends the run with, once it is known whether its
// process still runs: the one decision of the window and the command line
// alike. A program not settled yet, or whose end failed, stays failed while
// it runs; gone, it closed if it was left to close by itself (left for its
// user, its windows closed, not forced because it could not be checked),
// else the run ended it. Every other status stands.
int FinalStatus(const TProcWinObj& record, bool stillRuns);

// The process's top-level windows now, of every thread, owned and hidden
// ones included: a question may come from any of them, and be owned by any
// window or none.
std::vector<HWND> ProcessWindows(DWORD processId);

// How often a program that has not answered yet, or is in its grace, is
// looked at for a question.
inline constexpr DWORD cQuestionSlice = 250;
// How long after its answer a program may still ask, or end on its own,
// before it is forced. Toolkits with a queue of their own answer the close
// request at once and ask from that queue a moment later: at once, after a
// repaint, after the document is looked over. The late askers seen took up
// to 1.5 s; a question later than this is not waited for. A program told
// that the session ends has as long to end after its answer.
inline constexpr DWORD cQuestionGrace = 2000;

// One program's close requests, as the sequence watches them for a
// question: its top-level windows as the first request went out, and what
// became of the requests.
struct TCloseWatch {
    struct TEarlier {
        HWND Window;
        bool Enabled;
    };
    DWORD ProcessId = 0;
    std::vector<TEarlier> Before;
    // Every request sent so far was answered; the last answer came then.
    bool Answered = false;
    DWORD AnsweredAt = 0;
    // A request went unanswered within the bound: its handler may still run.
    bool TimedOut = false;
    // When the first request went out: the program's requests share one
    // bound, however many windows it has. 0 until then.
    DWORD FirstRequestAt = 0;
    bool Requested = false;
    // Takes the program's windows now, once, before its first request.
    void Begin(DWORD processId);
    // The same, with its windows as they are now.
    void Begin(DWORD processId, const std::vector<HWND>& windows);
    // Whether the bound of the program's close requests has passed.
    bool Spent() const;
};

// One program told that the session ends, as the system's own restart
// machinery tells a program before it closes it for an installer: each of
// its top-level windows, hidden or shown, in turn, is asked
// WM_QUERYENDSESSION and, where every one agreed, told WM_ENDSESSION. The
// programs are told side by side; one program's windows one at a time, as
// the system does, so that no second question is asked inside a first.
struct TSessionEnd {
    enum TState {
        seAsking,   // WM_QUERYENDSESSION outstanding
        seEnding,   // WM_ENDSESSION outstanding
        seTold,     // every window agreed and was told: it may end now
        seRefused,  // a window answered FALSE
        seAsks,     // it asked a question while it was asked
        seNoAnswer, // hung, or no answer within the bound
    };
    TProcWinObj* Record = nullptr;
    // Its windows as the first message went out (the ones told, in turn),
    // and, once told, when (Answered, AnsweredAt); TimedOut where its query
    // went unanswered.
    TCloseWatch Watch;
    TState State = seAsking;
    size_t Next = 0;      // the window of Watch.Before being asked now
    DWORD StageAt = 0;    // when the stage's first message went out: its bound
    DWORD LookedAt = 0;   // when it was last looked at for a question
    // The message outstanding, and its answer once it has come.
    ULONG_PTR Request = 0;
    bool Answered = false;
    LRESULT Result = 0;

    bool InProgress() const { return State == seAsking || State == seEnding; }
};

// The lParam of both messages: ENDSESSION_CLOSEAPP where the system knows
// it (Windows Vista and later); before, and on the 9x family, the end of
// the user's session (ENDSESSION_LOGOFF).
LPARAM SessionEndFlags();

// What became of one program of a run, as a report states it.
struct TOutcome {
    std::string Text;   // the row caption: "Closed", "Running", "Out of reach", ...
    std::string Reason; // why it still runs; empty for one that ended
    bool Survived = false;
};

// What a program's status at the end of a run says, given the status it was
// listed with.
TOutcome EndOutcome(const TProcWinObj& record, int listedStatus);

// Why a program has no outcome: the run stopped before it (the window
// closed mid-run).
extern const char cReasonRunStopped[];

// What a run leaves to start again: the programs to offer, and how many
// ended programs are left out for the rights they ran with.
struct TStartAgain {
    std::vector<TStartInfo> Programs;
    int LeftOutForRights = 0;
};

class TEndRun {
public:
    explicit TEndRun(TEndFront& front) : FFront(front) {}
    TEndRun(const TEndRun&) = delete;
    TEndRun& operator=(const TEndRun&) = delete;

    // Who is protected: the listing that starts the run applies it.
    void SetProtection(TProtection protection) { FProtection = std::move(protection); }
    // Whether the front end is asked before visible programs are closed.
    void SetConfirm(bool confirm) { FConfirm = confirm; }
    // The notification area (FindTrayWnd); null for none.
    void SetTrayWnd(HWND trayWnd) { FTrayWnd = trayWnd; }
    // Whether a program that answers its close request with a question is
    // waited for and then forced like any other; by default it is left for
    // the user to answer.
    void SetForceProgramsThatAsk(bool force) { FForceProgramsThatAsk = force; }

    // Lists the programs, asks, and runs phase 0; a run that is not
    // confirmed stops there. An error inside a phase hands the front end
    // back (at rest, caption and status text at rest, mouse put back, phase
    // 0) and propagates.
    void Start();
    // Runs the phase due; nothing when none is.
    void Step();
    // Start, then each phase after the pause a timer would make, to the end:
    // for a front end with no message loop of its own.
    void RunToEnd();
    // Gives the programs whose end failed up to the time in all to end on
    // their own, then settles those that have: a script's report counts a
    // program that is on its way out as gone.
    void Settle(DWORD milliseconds);

    // The front end goes: a run under way stops where it is, and the mouse
    // goes back to where it was before the run.
    void Abandon();

    // The phase the next Step runs: 0 when no run is under way.
    int Phase() const { return FPhase; }
    // Whether the run is under way; nothing may change its programs then but
    // their protection, which the phases still to come honour.
    bool Running() const { return FPhase != 0 || FInStep; }
    // Whether all three phases have run.
    bool Done() const { return FDone; }

    // The result: the programs in the order listed, the status each was
    // listed with, and what became of each.
    TProgramInventory& Programs() { return FPrograms; }
    const TProgramInventory& Programs() const { return FPrograms; }
    int ListedStatus(int index) const { return FListed.at(static_cast<size_t>(index)); }
    // A protected program (when listed or since) keeps its status; an ended
    // one has no reason; any other survived, with its long status text.
    TOutcome Outcome(int index) const;
    bool AnySurvivor() const;
    // The programs the run closed or terminated, in the order listed, as
    // they were started: what to start again, each marked with whether it
    // showed a window when the run began. Not those that restarted by
    // themselves, nor any that was protected, out of reach or survived, nor
    // one known by less than a full path; nor a helper, started by another
    // program the run ended (that program starts it again); nor one that
    // ran with fewer rights than a start would give it (ChooseStartRoute),
    // which is counted instead.
    TStartAgain StartAgain() const;
    std::vector<TStartInfo> StartAgainList() const { return StartAgain().Programs; }

    // The taskbar's notification area; null without a taskbar.
    static HWND FindTrayWnd();

    // A program the run has not settled yet: no outcome, and not protected
    // or out of reach.
    static bool Unsettled(const TProcWinObj& record);
    // A program that answered its close request with a question, or had a
    // dialog open already, or asked or refused when told the session ends:
    // neither asked again nor forced.
    static bool LeftForUser(const TProcWinObj& record);

    // Makes the process exit with code 0 and waits for it. On the NT family
    // a process of our own bitness gets a thread running ExitProcess inside
    // it; one of the other bitness, or whose bitness cannot be told, is
    // terminated, since code of ours would run at a wrong address there. On
    // the 9x family every process is terminated. Either way the process is
    // awaited, never the thread: a thread can end while its process lives
    // on. The handle must have PROCESS_ALL_ACCESS; it is closed on every
    // path. The exit is awaited in 500 ms slices, the notification area
    // swept between them, at most eleven times. True only when the process
    // was seen to exit (signalled, or for a mutex abandoned); otherwise the
    // reason, if asked for, says why not: the call the system refused, or
    // that the process was still exiting when the wait ran out. A failed
    // wait ends the waiting at once.
    bool ForceExit(TKernelHandle process, std::string* reason = nullptr);
    // Runs the cursor across the notification area, so that it drops the
    // icons of programs that have gone, then has it repainted; without a
    // notification area nothing moves and nothing is repainted.
    void SweepTray();
    // Whether the window is one of Explorer's folder windows.
    static bool IsFolderWindow(HWND window);

    // Asks the window to close and waits, while its window paints, until
    // the program has answered, the window has gone or 30 s have passed
    // since the program's first request; the watch learns which. A window
    // whose thread has stopped reading messages is not asked, nor one
    // whose program has used up those 30 s. Unless programs that ask are forced, the
    // program is looked at every 250 ms meanwhile, and the wait ends when it
    // asks a question: the question's window is returned. Null otherwise.
    HWND RequestClose(HWND window, TCloseWatch& watch);
    // The question the watched program asks: a top-level window of its
    // process, of any thread and any owner or none, that is visible and
    // enabled, was not there before its first request, and whose thread
    // reads messages. While a request is outstanding that is all; once
    // answered, it counts only where it is a dialog (the system's dialog
    // class, or a dialog frame with a caption, as a toolkit's message box
    // has) or while one of the windows that were there, enabled, is
    // disabled now: a program that merely opens a splash or a popup as it
    // goes is not asking. Null for none.
    static HWND FindQuestion(const TCloseWatch& watch, bool outstanding);
    // The same, among the process's windows as they are now.
    static HWND FindQuestion(const TCloseWatch& watch, bool outstanding,
                             const std::vector<HWND>& windows);
    // A modal window the program already shows: a visible, enabled window
    // of its own owned by one of its windows that is disabled, its thread
    // reading messages. Null for none.
    static HWND FindOpenDialog(const TProcWinObj& record);

private:
    bool ExitAndWait(HANDLE process, std::string& reason);
    bool AwaitExit(HANDLE process, std::string& reason);
    // The result of the last of at most eleven waits.
    DWORD WaitSlices(HANDLE handle);
    void ClosePhase();
    void TerminatePhase();
    std::vector<TOpenedProgram> OpenProgramsToForce();
    void AnalysePhase();
    void HandBack();
    // Runs the phase that FPhase names.
    void RunPhase();
    void Phase0();
    void RecordListed();
    bool AnyVisible() const;
    bool Survives(const TProcWinObj& record) const;
    void SettleMissing(TProcWinObj& record);
    void SettleGone(TProcWinObj& record);
    // Fills the survivors anew; on a failed list they are unknown, not none.
    void ListSurvivors(TProgramInventory* windowless = nullptr);
    void FindRestarted(TProgramInventory& programs,
                       std::initializer_list<const TProgramInventory*> now);
    void RecordOutcome(TProcWinObj& record, int status, std::string reason = {});
    void CloseFolderWindows(int index, const TProcWinObj& record);
    void CloseVisibleWindows(int index, TProcWinObj& record);
    // Reads how each program the run may end was started, before any is
    // asked to close.
    void ReadStartInfos();
    // Phase 1, before a program that answered its close request is forced:
    // while it still shows a window it may yet ask, so it is given until
    // its grace after the answer has passed. True when it was given one.
    bool AwaitGrace(const TProcWinObj& record, HANDLE process);
    // The last look before a forced exit: the program that asks now is left
    // for the user.
    bool AsksNow(TProcWinObj& record);
    // Phase 1, before any program is forced: tells every program about to
    // be forced that the session ends, side by side, and waits for their
    // answers within the bound. One that refuses or asks is left for the
    // user (unless programs that ask are forced).
    void TellSessionEnds(std::vector<TOpenedProgram>& opened);
    // Sends the session's message of the stage to the next window of the
    // program not yet asked; moves it to its next stage when none is left.
    void SendSessionMessage(TSessionEnd& session);
    // Takes in what has come for the program: answers, a window gone, its
    // bound, a question.
    void AdvanceSession(TSessionEnd& session);
    // Gives the programs that were told up to the grace after their answer
    // to end on their own, all side by side; the opened programs that have
    // ended by then closed by themselves, since nothing has been forced yet.
    void AwaitSessionGraces(const std::vector<TOpenedProgram>& opened);
    // Whether every window of the program agreed and was told the session
    // ends.
    bool Told(const TProcWinObj& record) const;
    std::string LeftReason(const TProcWinObj& record) const;
    // The reason of a program that phase 2 finds with no outcome yet.
    std::string UnsettledReason(const TProcWinObj& record) const;
    // Brings the first question still open to the front.
    void ShowOpenQuestion();
    // The height at which the cursor crosses the notification area.
    int TrayMiddle() const;

    TEndFront& FFront;
    TProtection FProtection;
    bool FConfirm = true;
    TProgramInventory FPrograms;
    TProgramInventory FSurvivors;
    std::vector<int> FListed;
    int FPhase = 0;
    bool FDone = false;
    bool FInStep = false;
    POINT FCursorPos{};
    HWND FTrayWnd = nullptr;
    RECT FTrayRect{};
    // The processes that ran when the run began, and whether the system
    // listed them: without that list no process can be told new.
    std::unordered_set<DWORD> FStartIds;
    bool FStartListed = false;
    // Whether the last ListSurvivors had the system's list.
    bool FSurvivorsListed = false;
    bool FForceProgramsThatAsk = false;
    // The programs asked to close in this run.
    std::unordered_map<const TProcWinObj*, TCloseWatch> FWatches;
    // The programs told that the session ends in this run, and the lParam
    // they are told with.
    std::unordered_map<const TProcWinObj*, TSessionEnd> FSessions;
    LPARAM FSessionFlags = 0;
};
