// The main window's side of the end sequence, in the test process against
// a scripted world: the end button and the timer drive the phases, the
// rows and buttons follow, and between the phases neither a refresh nor a
// hint disturbs the window.
#include <doctest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fake.h"
#include "process.h"
#include "framework/app.h"
#include "settings/settings.h"
#include "ui/mainform.h"

using namespace enginetest;

namespace {

void Pump() {
    bool quit = false;
    while (Application.ProcessMessage(quit)) {
    }
    Application.Idle();
}

// The main window, made as at start beside a settings file that says not
// to ask; the window and the file go at the end of the scope.
struct TWindowNoConfirm {
    TWindowNoConfirm() {
        DeleteSettingsFile(IniName);
        ::WritePrivateProfileStringA("Settings", "Do not confirm visible applications", "1",
                                     IniName.c_str());
        Application.OnShowError = [](const std::string& text) { FAIL("error box: " << text); };
        Form = std::make_unique<TVantrelForm>();
        Application.SetMainForm(Form.get());
    }
    ~TWindowNoConfirm() {
        Form.reset();
        Application.SetHint("");
        Application.OnShowError = nullptr;
        DeleteSettingsFile(IniName);
    }
    TWindowNoConfirm(const TWindowNoConfirm&) = delete;
    TWindowNoConfirm& operator=(const TWindowNoConfirm&) = delete;

    const std::string IniName = SettingsFileName(Application.ExeName());
    std::unique_ptr<TVantrelForm> Form;
};

} // namespace

TEST_CASE("the end button and the timer run the phases on the window's own list and buttons") {
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TEngineFake os;
        TFamilyScope family(os, nt);
        TPlatformScope scope(os);
        os.Processes.push_back(TFakeProcess{0x30, "C:\\apps\\stubborn.exe"});
        os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x300), 0x30});

        TWindowNoConfirm window;
        TVantrelForm* form = window.Form.get();
        Pump();
        // Without the choice read back, the button would ask, and nothing
        // here answers.
        CAPTURE(ReadTextFile(window.IniName));
        REQUIRE(form->NoConfirm());

        form->btnVantrel.Click();
        CHECK(form->EndPhase() == 1);
        CHECK(form->Caption() == "Vantrel - closing programs ...");
        CHECK_FALSE(form->btnVantrel.Enabled());
        CHECK_FALSE(form->btnFresh.Enabled());
        CHECK(os.CountOf("send 00000300 WM_CLOSE") == 1);
        REQUIRE(form->ListView1.RowCount() == 1);
        CHECK(form->ListView1.Caption(0) == "Running");

        // Between the phases: F5 and the popup item rest, and hints leave
        // the status bar to the sequence.
        Application.Idle();
        CHECK_FALSE(form->aFresh.Enabled());
        CHECK_FALSE(form->aFresh.Execute());
        form->StatusBar1.SetSimpleText("C:\\apps\\stubborn.exe");
        Application.SetHint("a hint between the phases");
        CHECK(form->StatusBar1.SimpleText() == "C:\\apps\\stubborn.exe");

        // The timer comes, and the grace of the program that answered at
        // once has passed on the fake clock.
        os.Clock += 2000;
        form->Timer1Timer();
        CHECK(form->EndPhase() == 2);
        CHECK(form->ListView1.Caption(0) == "Terminated");
        CHECK(form->ListView1.ImageIndex(0) == psTerminated);
        CHECK(form->ListView1.Selected() == 0);
        // The focus, left behind while rows are shown, has caught up.
        CHECK(::SendMessageA(form->ListView1.Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                             LVNI_FOCUSED) == 0);
        form->Timer1Timer();

        CHECK(form->EndPhase() == 0);
        CHECK_FALSE(form->EndRunning());
        CHECK_FALSE(form->Timer1.Enabled());
        CHECK(form->Caption() == "Vantrel - done");
        CHECK(form->btnVantrel.Enabled());
        CHECK(form->btnFresh.Enabled());
        CHECK(form->ListView1.Caption(0) == "Terminated");
        CHECK(Application.Cursor() == crDefault);
        Application.Idle();
        CHECK(form->aFresh.Enabled());
        Application.SetHint("a hint afterwards");
        CHECK(form->StatusBar1.SimpleText() == "a hint afterwards");
    }
}

namespace {

// Looks at the window each time the sequence starts waiting on a program:
// a close request sent, or a forced exit awaited.
class TWatchingFake : public TEngineFake {
  public:
    TVantrelForm* Form = nullptr;
    std::vector<std::string> Seen;

    BOOL SendMessageCallbackA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              SENDASYNCPROC callback, ULONG_PTR data) override {
        if (message == WM_CLOSE) Look("close " + Hex(window));
        return TEngineFake::SendMessageCallbackA(window, message, wParam, lParam, callback, data);
    }
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override {
        if (milliseconds) Look("wait");
        return TEngineFake::WaitForSingleObject(handle, milliseconds);
    }

  private:
    // The selected row, the status text, and whether the list or the
    // status bar still has something to paint.
    void Look(const std::string& wait) {
        const bool unpainted = ::GetUpdateRect(Form->ListView1.Handle(), nullptr, FALSE) ||
                               ::GetUpdateRect(Form->StatusBar1.Handle(), nullptr, FALSE);
        Seen.push_back(Format("%s: row %d, %s%s", wait.c_str(), Form->ListView1.Selected(),
                              Form->StatusBar1.SimpleText().c_str(),
                              unpainted ? ", unpainted" : ""));
    }
};

} // namespace

TEST_CASE("the program waited for is on screen, row and status text, when each wait starts") {
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TWatchingFake os;
        TFamilyScope family(os, nt);
        TPlatformScope scope(os);
        // Three programs in quick succession: each is shown well within a
        // frame of the one before it.
        const char* const paths[] = {"C:\\apps\\one.exe", "C:\\apps\\two.exe",
                                     "C:\\apps\\three.exe"};
        for (DWORD i = 0; i < 3; ++i) {
            os.Processes.push_back(TFakeProcess{0x30 + i, paths[i]});
            os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x300 + i), 0x30 + i});
        }

        TWindowNoConfirm window;
        TVantrelForm* form = window.Form.get();
        os.Form = form;
        form->Show();
        Pump();
        REQUIRE(::IsWindowVisible(form->ListView1.Handle()));
        REQUIRE(form->NoConfirm());

        form->btnVantrel.Click();
        os.Clock += 2000; // past the graces: only the waits on exits are looked at
        form->Timer1Timer();
        CHECK(os.Seen == std::vector<std::string>{
                             "close 00000300: row 0, C:\\apps\\one.exe",
                             "close 00000301: row 1, C:\\apps\\two.exe",
                             "close 00000302: row 2, C:\\apps\\three.exe",
                             "wait: row 0, C:\\apps\\one.exe",
                             "wait: row 1, C:\\apps\\two.exe",
                             "wait: row 2, C:\\apps\\three.exe",
                         });
        form->Timer1Timer();
    }
}

TEST_CASE("the refresh that starts an end run decides for the whole run what is part of Windows") {
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TEngineFake os;
        TFamilyScope family(os, nt);
        TPlatformScope scope(os);
        // A Windows-folder program that answers the close request by hiding
        // its window, and keeps a hidden one: at phase 1 it owns only hidden
        // windows, and is forced all the same.
        os.Processes.push_back(TFakeProcess{0x40, "C:\\WINDOWS\\System32\\hider.exe"});
        os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x400), 0x40});
        os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x401), 0x40, false});
        os.OnClose[reinterpret_cast<HWND>(0x400)] = TOnClose::Hide;
        // One with hidden windows only: part of Windows, left alone.
        os.Processes.push_back(TFakeProcess{0x50, "C:\\WINDOWS\\System32\\host.exe"});
        os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x500), 0x50, false});

        const std::string iniName = SettingsFileName(Application.ExeName());
        DeleteSettingsFile(iniName);
        ::WritePrivateProfileStringA("Settings", "Do not confirm visible applications", "1",
                                     iniName.c_str());
        Application.OnShowError = [](const std::string& text) { FAIL("error box: " << text); };
        auto form = std::make_unique<TVantrelForm>();
        Application.SetMainForm(form.get());
        Pump();

        form->btnVantrel.Click();
        REQUIRE(form->ListView1.RowCount() == 2);
        CHECK(os.CountOf("send 00000400 WM_CLOSE") == 1);
        CHECK(os.CountOf("send 00000401") == 0);
        CHECK(os.CountOf("send 00000500") == 0);
        form->Timer1Timer();
        form->Timer1Timer();
        CHECK(form->EndPhase() == 0);
        CHECK(form->ListView1.Caption(0) == "Terminated");
        CHECK(form->ListView1.Caption(1) == "Protected");
        CHECK(form->ListView1.ImageIndex(1) == psProtected);
        CHECK(os.Process(0x40) == nullptr);
        CHECK(os.Process(0x50) != nullptr);
        CHECK(os.CountOf("duplicate 00000050") + os.CountOf("terminate 00000050") == 0);

        form.reset();
        Application.OnShowError = nullptr;
        DeleteSettingsFile(iniName);
    }
}
