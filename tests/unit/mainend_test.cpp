// The main window's side of the end sequence, in the test process against
// a scripted world: the end button and the timer drive the phases, the
// rows and buttons follow, and between the phases neither a refresh nor a
// hint disturbs the window.
#include <doctest.h>

#include <windows.h>

#include <memory>
#include <string>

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

} // namespace

TEST_CASE("the end button and the timer run the phases on the window's own list and buttons") {
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TEngineFake os;
        TFamilyScope family(os, nt);
        TPlatformScope scope(os);
        os.Processes.push_back(TFakeProcess{0x30, "C:\\apps\\stubborn.exe"});
        os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x300), 0x30});

        const std::string iniName = SettingsFileName(Application.ExeName());
        DeleteSettingsFile(iniName);
        ::WritePrivateProfileStringA("Settings", "Do not confirm visible applications", "1",
                                     iniName.c_str());
        Application.OnShowError = [](const std::string& text) { FAIL("error box: " << text); };
        auto form = std::make_unique<TVantrelForm>();
        Application.SetMainForm(form.get());
        Pump();
        // Without the choice read back, the button would ask, and nothing
        // here answers.
        CAPTURE(ReadTextFile(iniName));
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

        form.reset();
        Application.SetHint("");
        Application.OnShowError = nullptr;
        DeleteSettingsFile(iniName);
    }
}
