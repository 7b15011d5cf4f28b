#include "ui/mainform.h"

#include "platform/platform.h"
#include "settings/settings.h"

const char cAppTitle[] = "Vantrel";
const char cDisabledSuffix[] = " (disabled)";

TVantrelForm* VantrelForm = nullptr;

namespace {

// Layout of the button bar, in its client pixels at 96 DPI: two rows of
// 75x23 buttons beside the 125x47 end button.
const int cBarHeight = 52;
const int cStatusHeight = 19;
// "Start again..." needs more than the other buttons' 75 at every DPI: 75
// pixels of text at 96 DPI, 115 at 144.
const int cStartAgainWidth = 90;

} // namespace

TVantrelForm::TVantrelForm() : TForm("VantrelForm", bsSizeable) {
    CreateComponents();
    Application.Guard([this] { FormCreate(); });
}

TVantrelForm::TVantrelForm(const TScriptedRun& scripted)
    : TForm("VantrelForm", bsSizeable), FScripted(true), FHidden(scripted.Hidden),
      FForce(scripted.Force) {
    for (const std::string& name : scripted.Protects) FRunProtects.Add(name);
    CreateComponents();
    Application.Guard([this] { FormCreate(); });
}

TVantrelForm::~TVantrelForm() {
    Application.Guard([this] { FormDestroy(); });
    Application.OnHint = nullptr;
}

void TVantrelForm::CreateComponents() {
    SetCaption(cAppTitle);
    SetBounds(Scale(10), Scale(10), Scale(600), Scale(400));
    SetMinSize(440, 240);
    OnActivate = [this] { FormActivate(); };
    // The state images are drawn for a few DPIs: take those of the new one.
    OnDpiChanged = [this] {
        ImageList1.LoadFromResource("STATEIMAGES", 16, Dpi());
        ListView1.SetSmallImages(ImageList1);
    };

    aHelp.Setup("Main", "&Help", "Activate the help system", VK_F1);
    aHelp.OnExecute = [this] { aHelpExecute(); };
    aAbout.Setup("Main", "&About", "View version and copyright information");
    aAbout.OnExecute = [this] { aAboutExecute(); };
    aExit.Setup("Main", "E&xit", "Exit the program");
    aExit.OnExecute = [this] { aExitExecute(); };
    aProtect.Setup("Items", "&Protect", "Toggle the highlighted item's protected state");
    aProtect.OnExecute = [this] { aProtectExecute(); };
    aProtect.OnUpdate = [this] { aProtectUpdate(); };
    aFresh.Setup("Main", "Refresh list", "Refresh the list of programs ", VK_F5);
    aFresh.OnExecute = [this] { aFreshExecute(); };
    // A refresh between the phases would swap the inventory that the
    // remaining phases work on: F5 and the popup item rest until the end.
    aFresh.OnUpdate = [this] { aFresh.SetEnabled(!EndRunning()); };
    aCopy.Setup("Items", "&Copy", "Copy the list to the clipboard", scCtrl | 'C');
    aCopy.OnExecute = [this] { aCopyExecute(); };
    // No ampersand: the caption is the button's text that scripts look for.
    aStartAgain.Setup("Main", "Start again...", "Start again the programs the last run ended",
                      scCtrl | 'R');
    aStartAgain.OnExecute = [this] { aStartAgainExecute(); };
    aStartAgain.OnUpdate = [this] { aStartAgainUpdate(); };
    for (TAction* action : {&aHelp, &aAbout, &aExit, &aProtect, &aFresh, &aCopy, &aStartAgain})
        AddAction(*action);

    mnuProtect = &PopupMenu1.Add(aProtect, true);
    mnuRefresh = &PopupMenu1.Add(aFresh);
    mnuCopy = &PopupMenu1.Add(aCopy);
    mnuStartAgain = &PopupMenu1.Add(aStartAgain);
    AddPopupMenu(PopupMenu1);
    ImageList1.LoadFromResource("STATEIMAGES", 16, Dpi());

    // Made in tab order; bottom-aligned controls stack upwards as made.
    StatusBar1.Create(*this, cStatusHeight);
    btnPanel.Create(*this, 0, 0, 600, cBarHeight);
    btnPanel.SetAlign(alBottom);
    btnPanel.SetHint(" ");
    btnPanel.OnMouseMove = [this](UINT keys, int x, int y) {
        btnPanelMouseMove(btnPanel, keys, x, y);
    };
    btnHelp.Create(btnPanel, 224, 4, 75, 23);
    btnHelp.SetAction(&aHelp);
    btnVantrel.Create(btnPanel, 4, 4, 125, 47, "VANTRELBUTTON");
    btnVantrel.SetHint("Terminate all except protected programs");
    btnVantrel.OnClick = [this] { btnVantrelClick(); };
    btnAbout.Create(btnPanel, 224, 28, 75, 23);
    btnAbout.SetAction(&aAbout);
    btnStartAgain.Create(btnPanel, 304, 4, cStartAgainWidth, 23);
    btnStartAgain.SetAction(&aStartAgain);
    btnExit.Create(btnPanel, 304, 28, 75, 23);
    btnExit.SetAction(&aExit);
    btnProtect.Create(btnPanel, 144, 28, 75, 23);
    btnProtect.SetAction(&aProtect);
    btnFresh.Create(btnPanel, 144, 4, 75, 23);
    btnFresh.SetAction(&aFresh);
    btnFresh.SetText("&Refresh");

    ListView1.Create(*this, 0, 0, 100, 100);
    ListView1.SetAlign(alClient);
    ListView1.AddColumn("Status", 96);
    ListView1.AddColumn("Program", 120);
    ListView1.AddColumn("Description", 0, true);
    ListView1.SetSmallImages(ImageList1);
    ListView1.SetPopupMenu(&PopupMenu1);
    ListView1.OnDblClick = [this] { ListView1DblClick(); };
    ListView1.OnKeyPress = [this](unsigned& key) { ListView1KeyPress(key); };
    ListView1.OnMouseMove = [this](UINT, int x, int y) { ListView1MouseMove(x, y); };

    Timer1.Create(*this, 500, false);
    Timer1.OnTimer = [this] { Timer1Timer(); };
    Realign();
}

void TVantrelForm::FormCreate() {
    std::string exeName = Application.ExeName();
    Application.SetHelpFile(ChangeFileExt(exeName, ".HLP"));
    FIniName = SettingsFileName(exeName);
    FNoConfirm = ::LoadNoConfirm(FIniName);
    FEndWindowsPrograms = ::LoadEndWindowsPrograms(FIniName);
    Application.OnHint = [this] { AppHint(); };
    FPrograms.Clear();
    FProtects.Clear();
    FVisibleApps.Clear();
    FOwnPID = Platform().GetCurrentProcessId();
    FTrayWnd = TEndRun::FindTrayWnd();
    FForce = FForce || ::LoadForceProgramsThatAsk(FIniName);
    LoadProtects();
    // Placing the window shows it in its stored state, sized already for
    // the monitor it goes to.
    if (!FHidden) Place([this] { ::LoadPlacement(FIniName, Handle(), Name(), true); });
}

void TVantrelForm::FormActivate() {
    // A scripted run lists when its sequence starts; a refresh arriving
    // later would swap the records that its report is made from.
    if (FScripted) return;
    // Visible and drawn before the slow first listing.
    ::ShowWindow(Handle(), SW_SHOW);
    ::BringWindowToTop(Handle());
    Repaint();
    TBusyCursor busy;
    RefreshList();
}

void TVantrelForm::FormDestroy() {
    if (FRun) FRun->Abandon();
    // A script never changes what the user chose.
    if (!FScripted) SaveSettings(FIniName, Handle(), Name(), FNoConfirm, FProtects);
}

void TVantrelForm::aHelpExecute() {
    Application.HelpContents(Handle());
}

void TVantrelForm::aExitExecute() { Close(); }

void TVantrelForm::AppHint() {
    // Between the phases of an end run the bar keeps what it says.
    if (EndPhase() > 0) return;
    // Nothing in particular pointed at: what the last end run came to.
    const std::string& hint = Application.Hint();
    StatusBar1.SetSimpleText(hint.empty() ? FDoneText : hint);
}

// Reached only where no enabled button catches the mouse: the bar's
// background, or a disabled button, which passes mouse movement on.
void TVantrelForm::btnPanelMouseMove(TControl& sender, UINT keys, int x, int y) {
    (void)keys;
    std::string hint = " ";
    POINT point{x, y};
    for (TControl* child : sender.Controls()) {
        RECT bounds = child->BoundsRect();
        if (::PtInRect(&bounds, point)) hint = child->Hint() + cDisabledSuffix;
    }
    sender.SetHint(hint);
}
