// The main window: the list of running programs, the button bar, the status
// bar and the one-shot timer of the end sequence, and the state that the
// program list and the end sequence share. This file wires the window up;
// the program list lives in proglist.cpp, the end sequence in mainend.cpp,
// the About command in aboutbox.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/endseq.h"
#include "framework/actions.h"
#include "framework/components.h"
#include "framework/forms.h"
#include "framework/listview.h"
#include "framework/strlist.h"
#include "inventory/reobjs.h"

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
    TAction aHelp, aAbout, aExit, aProtect, aFresh, aCopy;
    TPopupMenu PopupMenu1;
    TMenuItem* mnuProtect = nullptr;
    TMenuItem* mnuRefresh = nullptr;
    TMenuItem* mnuCopy = nullptr;
    TListView ListView1;
    TImageList ImageList1;
    TTimer Timer1;
    TPanel btnPanel;
    TBitBtn btnVantrel;
    TButton btnFresh, btnProtect, btnHelp, btnAbout, btnExit;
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
    // Moves each fresh record into the record object its row points at.
    void KeepRecordObjects(TProgramInventory& fresh);
    // Starting statuses of freshly built records, and a row for each.
    void ShowPrograms(TProgramInventory& programs);
    void LoadProtects();
    void aFreshExecute();
    void aProtectUpdate();
    void aProtectExecute();
    void ListView1KeyPress(char& key);
    void ListView1DblClick();
    void ListView1MouseMove(int x, int y);
    // Copies every row to the clipboard as text (Ctrl+C, the popup item).
    void aCopyExecute();

    // The end sequence (mainend.cpp). EndPhase is 0 while no sequence runs;
    // EndRunning also holds inside phase 0, before the phase counts up.
    void btnVantrelClick();
    void Timer1Timer();
    int EndPhase() const;
    bool EndRunning() const;

    // The About command (aboutbox.cpp).
    void aAboutExecute();

    // Read-only views for the parts built on this window and for tests.
    const TProgramInventory& Programs() const { return FPrograms; }
    const TStringList& Protects() const { return FProtects; }
    const TStringList& VisibleApps() const { return FVisibleApps; }
    DWORD OwnPID() const { return FOwnPID; }
    HWND TrayWnd() const { return FTrayWnd; }
    const std::string& IniName() const { return FIniName; }
    const std::string& DoneText() const { return FDoneText; }
    bool NoConfirm() const { return FNoConfirm; }
    bool EndWindowsPrograms() const { return FEndWindowsPrograms; }

private:
    // The end sequence's view of this window (mainend.cpp).
    class TEndSide final : public TEndView {
    public:
        explicit TEndSide(TVantrelForm& form) : FForm(form) {}
        void RefreshList() override;
        int AskConfirm(const TStringList& visibleApps) override;
        int RowCount() override;
        TProcWinObj* RowRecord(int row) override;
        void ShowRow(int row) override;
        void PaintNow() override;
        void PaintBeforeWait() override;
        void SetRowState(int row, const std::string& caption, int image) override;
        void RepaintList() override;
        void Pause(DWORD milliseconds) override;
        void SetCaption(const std::string& caption) override;
        void SetStatusText(const std::string& text) override;
        void SetDoneText(const std::string& text) override;
        void EnableButtons(bool enabled) override;
        void SetHourGlass(bool on) override;
        void EnableTimer(bool enabled) override;
        void BringToTop() override;
        TProgramInventory& Programs() override { return FForm.FPrograms; }
        TProgramInventory& Survivors() override { return FForm.FSurvivors; }
        TStringList& VisibleApps() override { return FForm.FVisibleApps; }
        bool& NoConfirm() override { return FForm.FNoConfirm; }

    private:
        TVantrelForm& FForm;
        DWORD FLastPaint = 0; // GetTickCount of the last paint
        bool FPainted = false;
    };

    void CreateComponents();

    TProgramInventory FPrograms;
    TProgramInventory FSurvivors;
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
    bool FForce = false;
    TStringList FRunProtects;
    // What the last end run came to; the status bar's text while nothing in
    // particular is pointed at, until the next refresh.
    std::string FDoneText;
    TEndSide FEndSide{*this};
    TEndSequence FEndSeq{FEndSide};
};

extern TVantrelForm* VantrelForm;
