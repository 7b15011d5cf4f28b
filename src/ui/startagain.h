// The dialog that starts again the programs the last end run ended: one
// row per program, checked unless it registered not to be started again
// after an update, with how it will be started, and the Start button that
// starts the checked ones in their order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/startagain.h"
#include "framework/controls.h"
#include "framework/forms.h"
#include "framework/listview.h"
#include "inventory/startinfo.h"

// What a row shows in place of a command line that was not read.
extern const char cUnreadCommandLine[];
extern const char cNoCommandLineOn9x[];

// Starts programs in the order given, one result each: StartPrograms,
// unless a test stands in for it.
using TStarter = std::function<std::vector<TStartResult>(const std::vector<TStartInfo>&)>;

// The texts of one program's row: the executable's file name, the command
// line it starts with (marked when it is the one the program registered),
// and the folder it starts in.
struct TStartRow {
    std::string Program, CommandLine, Folder;
};
TStartRow StartRowOf(const TStartInfo& program);

// The dialog's line for the programs a run ended but does not offer,
// having run with fewer rights than a start would give them; empty for
// none.
std::string LeftOutText(int leftOutForRights);

class TStartAgainForm : public TForm {
  public:
    // The programs, each checked where it showed a window when the run
    // began, and how many were left out for their rights.
    TStartAgainForm(TForm* owner, std::vector<TStartInfo> programs, int leftOutForRights = 0);

    // Components, in tab order where they take the focus.
    TLabel Label1;
    TListView ListView1;
    TLabel Label2, Label3;
    TButton btnStart, btnCancel;

    TStarter Starter;

    // Starts the checked programs and closes the dialog. The starts run on
    // a thread of their own, while the dialog paints and answers with its
    // controls disabled: a look at a program's file on a share that does
    // not answer takes seconds.
    void btnStartClick();
    // After Start: what each checked program came to, in order.
    const std::vector<TStartResult>& Results() const { return FResults; }
    // The programs still to start: all of them until Start is pressed,
    // then the unchecked ones and those that could not be started.
    const std::vector<TStartInfo>& Remaining() const { return FRemaining; }

  private:
    void ListView1CheckChange();

    std::vector<TStartInfo> FPrograms;
    std::vector<TStartResult> FResults;
    std::vector<TStartInfo> FRemaining;
    bool FStarting = false;
};
