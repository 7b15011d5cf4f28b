// What the end sequence needs of the main window: its list, its dialog, its
// buttons, caption, status bar, cursor shape and timer, and the lists it
// shares with the program list. The engine includes no window header; the
// main window implements this.
#pragma once

#include <string>

#include "framework/strlist.h"
#include "inventory/reobjs.h"

// Answers of the confirmation dialog that the sequence tells apart; any
// other answer (No, or the dialog closed) stops it.
enum : int {
    cfYesDontAsk = 1, // IDOK: "Yes, and don't ask again"
    cfYes = 6,        // IDYES
};

class TEndView {
public:
    virtual ~TEndView() = default;

    // Rebuilds FPrograms, the statuses, FVisibleApps and the rows.
    virtual void RefreshList() = 0;
    // Shows the confirmation dialog, owned by the main window and filled
    // with the list, modally; its modal result.
    virtual int AskConfirm(const TStringList& visibleApps) = 0;

    // The list's rows and the record attached to each (null for none).
    virtual int RowCount() = 0;
    virtual TProcWinObj* RowRecord(int row) = 0;
    // Selects the row without scrolling, and paints the list unless it was
    // painted less than a display frame ago.
    virtual void ShowRow(int row) = 0;
    // Paints what ShowRow and the status text left for later: the end of a
    // phase.
    virtual void PaintNow() = 0;
    // Puts what ShowRow and the status text left for later on the screen,
    // the focus left where it is: the sequence is about to wait on another
    // program, perhaps for seconds, and the user must see which one.
    virtual void PaintBeforeWait() = 0;
    // Sets the row's Status caption and its image index.
    virtual void SetRowState(int row, const std::string& caption, int image) = 0;
    // Repaints the list at once.
    virtual void RepaintList() = 0;
    // Lets the window paint and take what other programs send it (the
    // answer to a close request comes so) for up to the time, and returns
    // as soon as something has come. The user's input waits, as it does
    // while a phase runs.
    virtual void Pause(DWORD milliseconds) = 0;

    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // The end of a run: the status bar shows the text, and shows it again
    // whenever nothing in particular is pointed at, until the next refresh.
    virtual void SetDoneText(const std::string& text) = 0;
    // btnVantrel and btnFresh together.
    virtual void EnableButtons(bool enabled) = 0;
    // The application-wide cursor: hourglass, or back to the default.
    virtual void SetHourGlass(bool on) = 0;
    // Timer1, the one-shot 500 ms timer whose tick runs the next phase.
    virtual void EnableTimer(bool enabled) = 0;
    // Brings the main window to the top.
    virtual void BringToTop() = 0;

    // The window's lists and its confirmation choice.
    virtual TProgramInventory& Programs() = 0;
    virtual TProgramInventory& Survivors() = 0;
    virtual TStringList& VisibleApps() = 0;
    virtual bool& NoConfirm() = 0;
};
