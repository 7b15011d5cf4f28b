// The countdown before a run from a script (/end /countdown:SECONDS): the
// person at the desk sees which programs setup needs closed and how long
// they have to save their work, and may have them closed now or, where the
// script allows it, put the run off. Its list is the run's own: the visible
// programs the run would ask to close, listed with the run's protection
// once a second.
#pragma once

#include <windows.h>

#include <string>

#include "engine/endseq.h"
#include "framework/components.h"
#include "framework/controls.h"
#include "framework/forms.h"
#include "framework/listview.h"
#include "inventory/desccache.h"
#include "inventory/protection.h"

extern const char cDefaultCountdownMessage[];
// The reason a report gives each program that a run put off left running.
extern const char cReasonLater[];

enum TCountdownChoice {
    ccWaiting,     // no choice yet
    ccNoneToClose, // no visible program to close at the start: no window was shown
    ccTimeUp,
    ccCloseNow,  // "Close programs now"
    ccAllClosed, // the user closed every program on the list
    ccLater,     // "Later", Esc or the close box, where the script allows it
    ccFailed,    // the programs could not be listed again; the error was told
};

// Whether the run goes on after the choice: every choice but Later and a
// failure.
bool RunGoesOn(TCountdownChoice choice);

struct TCountdownOptions {
    unsigned Seconds = 0; // 1 or more
    bool Later = false;   // "Later" is offered
    std::string Message;  // the administrator's sentence; empty: the default
};

// The time left as minutes and seconds, "4:59", "0:05", "1440:00".
std::string TimeLeftText(unsigned seconds);
// The sentence as the window shows it, before it is fitted to its lines:
// the default for none, every control character a blank, and no more than
// cMaxMessageLength characters, the rest cut with "...".
std::string CountdownMessage(const std::string& message);
constexpr size_t cMaxMessageLength = 1000;

class TCountdownForm : public TForm {
  public:
    // Shows the programs just listed with the protection, which lists them
    // again once a second; the time runs from now.
    TCountdownForm(const TCountdownOptions& options, const TProtection& protection,
                   TProgramInventory programs);

    // Components, in tab order where they take the focus: the list, then
    // the buttons; btnLater is made only where Later is offered.
    TLabel lblMessage, lblList;
    TListView ListView1;
    TLabel lblWindowless, lblTime;
    TButton btnCloseNow, btnLater;
    TTimer Timer1;

    // Ends the countdown when the time is up or the list has emptied; else
    // lists the programs again when a second has passed, and shows the time
    // left.
    void Timer1Timer();

    TCountdownChoice Choice() const { return FChoice; }
    // The programs of the last listing.
    const TProgramInventory& Programs() const { return FPrograms; }

  protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    void ListAgain();
    void ShowPrograms();
    void ShowTimeLeft(unsigned seconds);
    void FitMessage();
    void Finish(TCountdownChoice choice);

    bool FLater;
    std::string FMessage;
    TProtection FProtection;
    TProgramInventory FPrograms;
    TDescCache FDescriptions;
    DWORD FTotal;     // the countdown, in ms
    DWORD FStartedAt; // tick counts: a change of the clock's time does not count
    DWORD FListedAt;
    unsigned FShownSeconds = ~0u; // none yet
    int FMessageHeight = 0;       // the message's lines, in 96-DPI pixels
    TCountdownChoice FChoice = ccWaiting;
};

// Lists the programs with the protection and, where a visible one would be
// asked to close, shows the window until the user or the time decides;
// without one, shows nothing. Errors propagate.
TCountdownChoice RunCountdown(const TCountdownOptions& options, const TProtection& protection);

// What a report says of a program when the user chose Later: one the run
// would have ended still runs, for that reason; a protected one and one
// out of reach as any run reports them.
TOutcome LaterOutcome(const TProcWinObj& record);
