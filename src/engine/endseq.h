// The end sequence: one press of the end button asks every visible
// unprotected program to close (phase 0), forces every unprotected program
// still running to exit (phase 1, on the next timer tick) and settles each
// program's outcome (phase 2, on the tick after). The main window owns one
// and forwards to it:
//     btnVantrelClick -> Start()
//     Timer1Timer     -> TimerTick()
//     refresh routes  -> do nothing while Running()
//     AppHint         -> reads Phase()
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/endview.h"
#include "inventory/inventory.h"
#include "platform/handles.h"

// The status a program ends the run with, once it is known whether its
// process still runs: the one decision of the window and the command line
// alike. A program not settled yet, or whose end failed, stays failed while
// it runs; gone, it closed if it was left to close by itself (left for its
// user, its windows closed, not forced because it could not be checked),
// else the run ended it. Every other status stands.
int FinalStatus(const TProcWinObj& record, bool stillRuns);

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
    // Takes the program's windows now, once, before its first request.
    void Begin(DWORD processId);
};

class TEndSequence {
public:
    explicit TEndSequence(TEndView& view) : FView(view) {}
    TEndSequence(const TEndSequence&) = delete;
    TEndSequence& operator=(const TEndSequence&) = delete;

    // The notification area, found once by the main window; null for none.
    void SetTrayWnd(HWND trayWnd) { FTrayWnd = trayWnd; }
    // Whether a program that answers its close request with a question is
    // waited for and then forced like any other; by default it is left for
    // the user to answer.
    void SetForceProgramsThatAsk(bool force) { FForceProgramsThatAsk = force; }

    // The end button's click: starts at phase 0.
    void Start();
    // Timer1's tick: stops the one-shot timer, then runs the phase due.
    void TimerTick();
    // Runs the phase that FPhase names; nothing for any other value. An
    // error inside a phase hands the window back (timer off, default
    // cursor shape, mouse put back, buttons enabled, caption and status bar
    // at rest, FPhase 0) and
    // propagates to the window's error box.
    void EndStep();

    // The main window closes: a sequence under way stops where it is, and
    // the mouse goes back to where it was before the press.
    void Abandon();

    // The phase the next EndStep runs: 0 when no sequence is under way.
    int Phase() const { return FPhase; }
    // Whether a sequence is under way; refreshing the list then would
    // change the inventory the remaining phases work on.
    bool Running() const { return FPhase != 0 || FInStep; }

    // Makes the process exit with code 0 and waits for it. On the NT family
    // a process of our own bitness gets a thread running ExitProcess inside
    // it; one of the other bitness, or whose bitness cannot be told, is
    // terminated, since code of ours would run at a wrong address there. On
    // the 9x family every process is terminated. Either way the process is
    // awaited, never the thread: a thread can end while its process lives
    // on. The handle must have PROCESS_ALL_ACCESS; it is closed on every
    // path. True only when the process was seen to exit (WaitForExit);
    // otherwise the reason, if asked for, says why not: the call the system
    // refused, or that the process was still exiting when the wait ran out.
    bool ForceExit(TKernelHandle process, std::string* reason = nullptr);
    // Waits on the handle in 500 ms slices, sweeping the notification area
    // between them, at most eleven times. True only when the handle was
    // signalled (or, for a mutex, abandoned); a time-out or a failed wait,
    // which ends the waiting at once, is no confirmed exit.
    bool WaitForExit(HANDLE handle);
    // Runs the cursor across the notification area, so that it drops the
    // icons of programs that have gone, then has it repainted; without a
    // notification area nothing moves and nothing is repainted.
    void SweepTray();
    // Whether the window is one of Explorer's folder windows.
    static bool IsFolderWindow(HWND window);

    // Asks the window to close and waits, while its window paints, until
    // the program has answered, the window has gone or 30 s have passed;
    // the watch learns which. A window whose thread has stopped reading
    // messages is not asked. Unless programs that ask are forced, the
    // program is looked at every 250 ms meanwhile, and the wait ends when it
    // asks a question: the question's window is returned. Null otherwise.
    HWND RequestClose(HWND window, TCloseWatch& watch);
    // The question the watched program asks: a top-level window of its
    // process, of any thread and any owner or none, that is visible and
    // enabled, was not there before its first close request, and whose
    // thread reads messages. While a request is outstanding that is all;
    // once answered, it counts only while one of the windows that were
    // there, enabled, is disabled now: a program that merely opens a popup
    // as it goes is not asking. Null for none.
    static HWND FindQuestion(const TCloseWatch& watch, bool outstanding);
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
    bool Survives(const TProcWinObj& record) const;
    void SettleMissing(TProcWinObj& record);
    void SettleGone(TProcWinObj& record);
    // Fills the survivors anew; on a failed list they are unknown, not none.
    void ListSurvivors(TProgramInventory* windowless = nullptr);
    void FindRestarted(TProgramInventory& programs,
                       std::initializer_list<const TProgramInventory*> now);
    void RecordOutcome(TProcWinObj& record, int status, std::string reason = {});
    void CloseFolderWindows(int row, const TProcWinObj& record);
    void CloseVisibleWindows(int row, TProcWinObj& record);
    // Phase 1, before a program that answered its close request is forced:
    // while it still shows a window it may yet ask, so it is given until
    // its grace after the answer has passed. True when it was given one.
    bool AwaitGrace(const TProcWinObj& record, HANDLE process);
    // The last look before a forced exit: the program that asks now is left
    // for the user.
    bool AsksNow(TProcWinObj& record);
    std::string LeftReason(const TProcWinObj& record) const;
    // The reason of a program that phase 2 finds with no outcome yet.
    std::string UnsettledReason(const TProcWinObj& record) const;
    // Brings the first question still open to the front.
    void ShowOpenQuestion();
    // The height at which the cursor crosses the notification area.
    int TrayMiddle() const;

    TEndView& FView;
    int FPhase = 0;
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
};
