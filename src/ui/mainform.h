// The main window: the list of running programs, the button bar, the status
// bar and the one-shot timer that paces an end run, and the front end of
// that run. This file wires the window up;
// the program list lives in proglist.cpp, the end run's front end in mainend.cpp,
// the About command in aboutbox.cpp, the start of the programs a run ended
// in startagain.cpp.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/endseq.h"
#include "framework/actions.h"
#include "framework/components.h"
#include "framework/forms.h"
#include "framework/listview.h"
#include "framework/strlist.h"
#include "inventory/protection.h"
#include "inventory/reobjs.h"
#include "inventory/startinfo.h"
#include "ui/startagain.h"

// The texts the window shows.
extern const char cAppTitle[];
extern const char cDisabledSuffix[];

// A run started from the command line: the window serves that one run,
// asks nothing and leaves the settings file as it found it.
struct TScriptedRun {
    bool Hidden = false;               // never shown, nor placed
    bool Force = false;                // force programs that ask, whatever the settings file says
    std::vector<std::string> Protects; // protected for this run, beside the file's names
};

class TVantrelForm : public TForm {
public:
    TVantrelForm();
    explicit TVantrelForm(const TScriptedRun& scripted);
    ~TVantrelForm() override;

    // Components, in declaration order.
    TAction aHelp, aAbout, aExit, aProtect, aFresh, aCopy, aStartAgain;
    TPopupMenu PopupMenu1;
    TMenuItem* mnuProtect = nullptr;
    TMenuItem* mnuRefresh = nullptr;
    TMenuItem* mnuCopy = nullptr;
    TMenuItem* mnuStartAgain = nullptr;
    TListView ListView1;
    TImageList ImageList1;
    TTimer Timer1;
    TPanel btnPanel;
    TBitBtn btnVantrel;
    TButton btnFresh, btnProtect, btnHelp, btnAbout, btnStartAgain, btnExit;
    TStatusBar StatusBar1;

    // Events of this file.
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    void aHelpExecute();
    void aExitExecute();
    void AppHint();
    void btnPanelMouseMove(TControl& sender, UINT keys, int x, int y);

    // The program list (proglist.cpp).
    void RefreshList();
    // A row for each program, row i showing program i.
    void ShowPrograms(const TProgramInventory& programs);
    // Who is protected now, for a listing.
    TProtection Protection();
    void LoadProtects();
    void aFreshExecute();
    void aProtectUpdate();
    void aProtectExecute();
    void ListView1KeyPress(unsigned& key);
    void ListView1DblClick();
    void ListView1MouseMove(int x, int y);
    // Copies every row to the clipboard as text (Ctrl+C, the popup item).
    void aCopyExecute();

    // The end run (mainend.cpp). EndPhase is 0 while no run is under way;
    // EndRunning also holds inside phase 0, before the phase counts up.
    void btnVantrelClick();
    void Timer1Timer();
    int EndPhase() const;
    bool EndRunning() const;
    // The last run started here, under way or done; null before the first.
    TEndRun* LastRun() { return FRun.get(); }

    // The About command (aboutbox.cpp).
    void aAboutExecute();

    // Starting again what the last run ended (startagain.cpp): the dialog,
    // then the status bar says what started. Enabled while there is
    // something to start and no run is under way.
    void aStartAgainUpdate();
    void aStartAgainExecute();
    // The programs the last finished run ended that have not been started
    // again since; kept until the next run finishes.
    const std::vector<TStartInfo>& StartAgainList() const { return FStartAgain; }
    // How the dialog starts programs; tests stand in for the system.
    TStarter StartAgainStarter = StartPrograms;

    // Read-only views for the parts built on this window and for tests.
    // The programs the rows show: the last refresh's, or the last run's.
    const TProgramInventory& Programs() const { return FRun ? FRun->Programs() : FPrograms; }
    // The program row i shows; null for none.
    TProcWinObj* RowRecord(int row);
    const TStringList& Protects() const { return FProtects; }
    const TStringList& VisibleApps() const { return FVisibleApps; }
    DWORD OwnPID() const { return FOwnPID; }
    HWND TrayWnd() const { return FTrayWnd; }
    const std::string& IniName() const { return FIniName; }
    const std::string& DoneText() const { return FDoneText; }
    bool NoConfirm() const { return FNoConfirm; }
    bool EndWindowsPrograms() const { return FEndWindowsPrograms; }

private:
    // The window as the front end of its end runs (mainend.cpp).
    class TEndSide final : public TEndFront {
    public:
        explicit TEndSide(TVantrelForm& form) : FForm(form) {}
        void Listed(const TProgramInventory& programs) override;
        bool Confirm(const TProgramInventory& programs) override;
        void SetBusy(bool busy) override;
        void SetCaption(const std::string& caption) override;
        void SetStatusText(const std::string& text) override;
        void ShowProgram(int index) override;
        void ShowWaiting(int index, const std::string& text) override;
        void ProgramChanged(int index, const TProcWinObj& program) override;
        void RepaintList() override;
        void PaintNow() override;
        void Pause(DWORD milliseconds) override;
        void StepDue() override;
        void Finished(const std::string& summary) override;

    private:
        // Puts what ShowProgram and the status text left for later on the
        // screen, the focus left where it is.
        void PaintBeforeWait();
        TVantrelForm& FForm;
        DWORD FLastPaint = 0; // GetTickCount of the last paint
        bool FPainted = false;
    };

    void CreateComponents();

    // The last refresh's programs, shown while no run has listed since.
    TProgramInventory FPrograms;
    TStringList FProtects;
    TStringList FVisibleApps;
    TDescCache FDescriptions; // kept from one refresh to the next
    DWORD FOwnPID = 0;
    HWND FTrayWnd = nullptr;
    std::string FIniName;
    bool FNoConfirm = false;
    bool FEndWindowsPrograms = false; // the settings file turns the Windows-folder rule off
    bool FScripted = false;
    bool FHidden = false;
    bool FForce = false; // force programs that ask: the settings file or the command line
    TStringList FRunProtects;
    // What the last end run came to; the status bar's text while nothing in
    // particular is pointed at, until the next refresh.
    std::string FDoneText;
    std::vector<TStartInfo> FStartAgain;
    int FStartAgainLeftOut = 0; // how many the last finished run left out for their rights
    TEndSide FEndSide{*this};
    std::unique_ptr<TEndRun> FRun;
};

extern TVantrelForm* VantrelForm;
