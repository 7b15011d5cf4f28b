// What an end run needs of whoever started it: the main window, or the
// command line without one. The run owns the programs it works on and tells
// the front end of them by their place in its list (program i); a front end
// shows them and never changes what the run decides. The engine includes no
// window header.
#pragma once

#include <windows.h>

#include <string>

#include "inventory/reobjs.h"

class TEndFront {
  public:
    virtual ~TEndFront() = default;

    // The programs the run works on, just listed with their starting
    // statuses, in the order the run calls them by.
    virtual void Listed(const TProgramInventory& programs) = 0;
    // Whether the visible programs among them may be asked to close; asked
    // only where one is visible and the run was told to ask.
    virtual bool Confirm(const TProgramInventory& programs) = 0;

    // Under way (the run's controls rest, the cursor waits), or at rest.
    virtual void SetBusy(bool busy) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // The run has come to program i; shown unless it was shown less than a
    // display frame ago.
    virtual void ShowProgram(int index) = 0;
    // The run is about to wait on program i, perhaps for seconds: it and the
    // text are on the screen when this returns.
    virtual void ShowWaiting(int index, const std::string& text) = 0;
    // Program i has a new status, or a new reason.
    virtual void ProgramChanged(int index, const TProcWinObj& program) = 0;
    // Many programs have changed at once.
    virtual void RepaintList() = 0;
    // The end of a phase: what was left for later is painted now.
    virtual void PaintNow() = 0;
    // Lets the front end paint and take what other programs send it (the
    // answer to a close request comes so) for up to the time, and returns as
    // soon as something has come. The user's input waits.
    virtual void Pause(DWORD milliseconds) = 0;
    // The next phase is due in a moment (Step): the window's one-shot timer.
    virtual void StepDue() = 0;
    // The run is done; the summary of its result.
    virtual void Finished(const std::string& summary) = 0;
};

// The pause of a front end: up to the time, or until a message is sent to
// this thread (the answer to a close request comes as one) or a window of
// ours has something to paint; then the sent messages and the paints are
// taken, and the user's clicks and keys wait.
void PauseForAnswers(DWORD milliseconds);
