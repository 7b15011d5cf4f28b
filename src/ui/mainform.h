// The main window: the list of running programs, the button bar, the status
// bar and the one-shot timer of the end sequence, and the state that the
// program list and the end sequence share. This file wires the window up;
// the program list lives in proglist.cpp, the end sequence in mainend.cpp,
// the About command in aboutbox.cpp.
#pragma once

#include <windows.h>

#include <string>

#include "framework/actions.h"
#include "framework/components.h"
#include "framework/forms.h"
#include "framework/listview.h"
#include "framework/strlist.h"
#include "inventory/reobjs.h"

// The texts the window shows.
extern const char kAppTitle[];
extern const char kDisabledSuffix[];

class TVantrelForm : public TForm {
public:
    TVantrelForm();
    ~TVantrelForm() override;

    // Components, in declaration order.
    TAction aHelp, aAbout, aExit, aProtect, aFresh;
    TPopupMenu PopupMenu1;
    TMenuItem* mnuProtect = nullptr;
    TMenuItem* mnuRefresh = nullptr;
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
    void LoadProtects();
    void aFreshExecute();
    void aProtectUpdate();
    void aProtectExecute();
    void ListView1KeyPress(char& key);
    void ListView1DblClick();
    void ListView1MouseMove(int x, int y);

    // The end sequence (mainend.cpp). EndPhase is 0 while no sequence runs.
    void btnVantrelClick();
    void Timer1Timer();
    int EndPhase() const;

    // The About command (aboutbox.cpp).
    void aAboutExecute();

    // Read-only views for the parts built on this window and for tests.
    const TStringList& Protects() const { return FProtects; }
    DWORD OwnPID() const { return FOwnPID; }
    HWND TrayWnd() const { return FTrayWnd; }
    const std::string& IniName() const { return FIniName; }
    bool NoConfirm() const { return FNoConfirm; }

private:
    void CreateComponents();

    TProgramInventory FPrograms;
    TProgramInventory FSurvivors;
    TStringList FProtects;
    TStringList FVisibleApps;
    DWORD FOwnPID = 0;
    HWND FTrayWnd = nullptr;
    std::string FIniName;
    bool FNoConfirm = false;
};

extern TVantrelForm* VantrelForm;
