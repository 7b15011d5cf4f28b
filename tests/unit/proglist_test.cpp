// The program list of the main window over a scripted platform: starting
// statuses, rows, the Protect command with its keys and the status-bar
// texts under the mouse.
#include <doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/allfuncs.h"
#include "fake_platform.h"
#include "framework/app.h"
#include "inventory/inventory.h"
#include "process.h"
#include "settings/settings.h"
#include "ui/mainform.h"

namespace {

HWND Hwnd(ULONG_PTR value) {
    return reinterpret_cast<HWND>(value);
}

void Pump() {
    bool quit = false;
    // Handles messages until ProcessMessage finds no more; quit is not looked at. Idle comes once,
    // after the messages, because the commands' states are brought up to date at idle time.
    while (Application.ProcessMessage(quit)) {
    }
    Application.Idle();
}

// Counts the application's cursor while the inventory is being built.
class TCursorWatch : public TFakePlatform {
  public:
    int CursorWhileBuilding = crDefault;
    BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) override {
        // The inventory enumerates the windows while it builds, which makes this a point inside
        // the refresh at which the cursor can be read. The windows themselves come from the base
        // class unchanged.
        CursorWhileBuilding = Application.Cursor();
        return TFakePlatform::EnumWindows(callback, param);
    }
};

// The main window over a fake desktop, with a settings file that protects
// the given names; nothing left behind.
//   row 0  EDIT.EXE     visible window
//   row 1  HIDDEN.EXE   hidden window only
//   row 2  explorer.exe protected by its built-in name, in other case
//   row 3  Keep.exe     protected by the settings file ("keep.exe")
//   row 4  Mine.exe     this process, under any name
//   row 5  EDIT.EXE     a second copy of row 0
//   row 6  SysTray.Exe  protected by its built-in name
class TListWindow {
  public:
    TCursorWatch Fake;
    std::string IniName = SettingsFileName(Application.ExeName());
    std::unique_ptr<TVantrelForm> Form;

    // The argument is pasted in after the [Protects] line, so it can also end that section and
    // open another, as the EndWindowsPrograms test does.
    explicit TListWindow(const std::string& protects = "keep.exe=T\r\n") {
        // The real process ID of the test, because the form knows its own row by ID and not by
        // name.
        DWORD own = ::GetCurrentProcessId();
        Fake.Processes = {{.Id = 10, .ExePath = "C:\\APPS\\EDIT.EXE"},
                          {.Id = 20, .ExePath = "C:\\APPS\\HIDDEN.EXE"},
                          {.Id = 30, .ExePath = "C:\\WINDOWS\\explorer.exe"},
                          {.Id = 40, .ExePath = "D:\\Tools\\Keep.exe"},
                          {.Id = own, .ExePath = "C:\\Mine.exe"},
                          {.Id = 50, .ExePath = "C:\\APPS\\EDIT.EXE"},
                          {.Id = 60, .ExePath = "C:\\WINDOWS\\SysTray.Exe"}};
        Fake.Windows = {{.Handle = Hwnd(0x101), .ProcessId = 10},
                        {.Handle = Hwnd(0x201), .ProcessId = 20, .Visible = false},
                        {.Handle = Hwnd(0x301), .ProcessId = 30},
                        {.Handle = Hwnd(0x401), .ProcessId = 40},
                        {.Handle = Hwnd(0x501), .ProcessId = own},
                        {.Handle = Hwnd(0x601), .ProcessId = 50},
                        {.Handle = Hwnd(0x701), .ProcessId = 60, .Visible = false}};
        // The file, the platform and the error handler all have to be ready before the form is
        // created and first activated, since that is when the list is filled.
        WriteTextFile(IniName, "[Protects]\r\n" + protects);
        FScope.emplace(Fake);
        InitInventoryPlatform();
        Application.OnShowError = [this](const std::string& text) { Errors += text; };
        Form = std::make_unique<TVantrelForm>();
        Application.SetMainForm(Form.get());
        Pump(); // the first activation refreshes the list
    }
    ~TListWindow() {
        // The form goes first, while the platform and the error handler it works with are still
        // there. The inventory is set up again only after the scope has ended, and the file goes
        // last, so that one saved by the dying form is removed too.
        Form.reset();
        Application.SetMainForm(nullptr);
        Application.OnShowError = nullptr;
        FScope.reset();
        InitInventoryPlatform();
        DeleteSettingsFile(IniName);
    }

    TListView& List() { return Form->ListView1; }
    TProcWinObj& Record(int row) { return *Form->RowRecord(row); }
    // Selects the row and lets the idle-time update set the Protect command.
    void Select(int row) {
        List().Select(row);
        Application.Idle();
    }
    // In the order held and with duplicates kept, so a test can see where a name was added and how
    // many copies are left.
    std::string Names() const {
        std::string all;
        for (const auto& entry : Form->Protects())
            all += entry.Text + ";";
        return all;
    }
    // Joins the status, the image number, the program and its description, as in
    // "Running|1|Edit|EDIT.EXE".
    std::string Row(int row) {
        return List().Caption(row) + "|" + std::to_string(List().ImageIndex(row)) + "|" +
               List().SubItem(row, 0) + "|" + List().SubItem(row, 1);
    }

    std::string Errors;

  private:
    std::optional<TPlatformScope> FScope;
};

} // namespace

TEST_CASE("a refresh gives every program its starting status and one row") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    // The image number is the status: 0 hidden, 1 visible, 2 protected. The program's name is the
    // file name without its extension, with a capital first and small letters after, so
    // SysTray.Exe gives Systray; the description keeps the file name as it is.
    const char* rows[] = {
        "Running|1|Edit|EDIT.EXE",           "Running|0|Hidden|HIDDEN.EXE",
        "Protected|2|Explorer|explorer.exe", "Protected|2|Keep|Keep.exe",
        "Protected|2|Mine|Mine.exe",         "Running|1|Edit|EDIT.EXE",
        "Protected|2|Systray|SysTray.Exe",
    };
    REQUIRE(window.List().RowCount() == 7);
    for (int row = 0; row < 7; ++row) {
        CAPTURE(row);
        CHECK(window.Row(row) == rows[row]);
        CHECK(window.Record(row).FRow == row);
        CHECK(window.Record(row).FStatus == window.List().ImageIndex(row));
    }
    CHECK(window.Record(0).FProcessID == 10);
    CHECK(window.Record(5).FProcessID == 50);
    // The descriptions of the visible, unprotected programs, in row order.
    CHECK(form.VisibleApps().Text() == "EDIT.EXE\r\nEDIT.EXE\r\n");
    CHECK(window.Errors.empty());
}

TEST_CASE(
    "F5 refreshes under the hourglass; a failed inventory empties the list and shows its error") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    window.Select(1);
    window.Fake.Processes.erase(window.Fake.Processes.begin()); // EDIT.EXE, row 0, ends
    // The first refresh, in the constructor, has already left a cursor here; without this reset
    // its hourglass could pass for the new one.
    window.Fake.CursorWhileBuilding = crDefault;
    ::PostMessageA(form.ListView1.Handle(), WM_KEYDOWN, VK_F5, 1);
    Pump();
    CHECK(window.Fake.CursorWhileBuilding == crHourGlass);
    CHECK(Application.Cursor() == crDefault);
    CHECK(window.List().RowCount() == 6);
    CHECK(window.List().Selected() == -1); // the selection is not restored
    CHECK(form.VisibleApps().Text() == "EDIT.EXE\r\n");

    // NT without psapi: the builder raises its error.
    window.Fake.PsapiLoads = false;
    ::PostMessageA(form.ListView1.Handle(), WM_KEYDOWN, VK_F5, 1);
    Pump();
    CHECK(window.List().RowCount() == 0);
    CHECK(form.VisibleApps().Text() == "EDIT.EXE\r\n"); // kept from the last refresh
    CHECK_FALSE(window.Errors.empty());
    CHECK(window.Errors.back() == '.');
    CHECK(Application.Cursor() == crDefault);
}

TEST_CASE("a refresh over a changed desktop shows the rows a new list would, from the top") {
    TListWindow window;
    TListView& list = window.List();
    // Enough programs that the list scrolls.
    for (DWORD id = 100; id < 140; ++id) {
        // IDs 100 to 139 come after the seven usual programs, as rows 7 to 46. Their handles, ID
        // times 16, end in a zero digit in hex and so cannot meet the usual ones, which end in 1.
        window.Fake.Processes.push_back(
            {.Id = id, .ExePath = "C:\\APPS\\P" + std::to_string(id) + ".EXE"});
        window.Fake.Windows.push_back({.Handle = Hwnd(id * 16), .ProcessId = id});
    }
    REQUIRE(window.Form->aFresh.Execute());
    REQUIRE(list.RowCount() == 47);
    auto topRow = [&] {
        return static_cast<int>(::SendMessageA(list.Handle(), LVM_GETTOPINDEX, 0, 0));
    };
    // After a refresh the texts, the row number in each record, the selection and the scroll
    // position must be those of a list just filled. The REQUIRE guards the loop, which indexes
    // expected by row.
    auto checkRows = [&](const std::vector<std::string>& expected) {
        REQUIRE(list.RowCount() == static_cast<int>(expected.size()));
        for (int row = 0; row < list.RowCount(); ++row) {
            CAPTURE(row);
            CHECK(window.Row(row) == expected[row]);
            CHECK(window.Record(row).FRow == row);
        }
        CHECK(list.Selected() == -1);
        CHECK(topRow() == 0);
    };

    // HIDDEN.EXE ends and a newcomer starts: every row from the second on
    // moves up by one, and one more comes at the end.
    window.Select(40);
    ::SendMessageA(list.Handle(), LVM_ENSUREVISIBLE, 40, FALSE);
    // Had the list not scrolled down first, the later check for top row 0 would prove nothing.
    REQUIRE(topRow() > 0);
    // One program goes and one comes, so the count stays at 47 and it is the contents of the rows
    // that have to change. The ended program's window is left in the script; without a process it
    // gives no row.
    window.Fake.Processes.erase(window.Fake.Processes.begin() + 1);
    window.Fake.Processes.push_back({.Id = 200, .ExePath = "C:\\APPS\\NEW.EXE"});
    window.Fake.Windows.push_back({.Handle = Hwnd(0x2001), .ProcessId = 200});
    REQUIRE(window.Form->aFresh.Execute());
    std::vector<std::string> expected = {
        "Running|1|Edit|EDIT.EXE",   "Protected|2|Explorer|explorer.exe",
        "Protected|2|Keep|Keep.exe", "Protected|2|Mine|Mine.exe",
        "Running|1|Edit|EDIT.EXE",   "Protected|2|Systray|SysTray.Exe"};
    for (DWORD id = 100; id < 140; ++id)
        expected.push_back("Running|1|P" + std::to_string(id) + "|P" + std::to_string(id) + ".EXE");
    expected.push_back("Running|1|New|NEW.EXE");
    checkRows(expected);
    CHECK(window.Record(1).FProcessID == 30);
    CHECK(window.Record(46).FProcessID == 200);

    // Most programs end: the rows past the last program go.
    window.Select(3);
    window.Fake.Processes.resize(3);
    REQUIRE(window.Form->aFresh.Execute());
    expected.resize(3);
    checkRows(expected);
    CHECK(window.Form->VisibleApps().Text() == "EDIT.EXE\r\n");
}

TEST_CASE("only the first activation refreshes: a later program has no row until F5") {
    TListWindow window;
    REQUIRE(window.List().RowCount() == 7);
    window.Fake.Processes.push_back({.Id = 70, .ExePath = "C:\\APPS\\LATE.EXE"});
    window.Fake.Windows.push_back({.Handle = Hwnd(0x801), .ProcessId = 70});

    // Switching away and back, as after the About box or another program.
    const HWND form = window.Form->Handle();
    for (int i = 0; i < 2; ++i) {
        ::SendMessageA(form, WM_ACTIVATE, WA_INACTIVE, 0);
        ::SendMessageA(form, WM_ACTIVATE, WA_ACTIVE, 0);
        Pump();
    }
    CHECK(window.List().RowCount() == 7);

    CHECK(window.Form->aFresh.Execute());
    REQUIRE(window.List().RowCount() == 8);
    CHECK(window.Row(7) == "Running|1|Late|LATE.EXE");
}

TEST_CASE("the Protect command is refused for the shell, the tray, this program and settled rows") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    // Set in the record by hand, to stand for a program already closed. No refresh runs in this
    // test, so the value stays.
    window.Record(1).FStatus = psClosed;
    // Rows 2 and 6 have built-in names, row 4 is this process and row 1 has just been marked
    // closed. Row 3 is protected too, but by the user's file, so its protection can be taken off.
    struct {
        int Row;
        bool Enabled;
    } cases[] = {{-1, false}, {0, true}, {1, false}, {2, false}, {3, true}, {4, false}, {6, false}};
    for (const auto& c : cases) {
        CAPTURE(c.Row);
        window.Select(c.Row);
        CHECK(form.aProtect.Enabled() == c.Enabled);
        CHECK(form.btnProtect.Enabled() == c.Enabled);
        if (c.Enabled) continue;
        // Neither Space nor a double click goes past the disabled command.
        std::string names = window.Names(), row = c.Row >= 0 ? window.Row(c.Row) : "";
        // The handlers are called directly, which goes round the disabled button and menu item;
        // they have to refuse by themselves.
        unsigned space = ' ';
        form.ListView1KeyPress(space);
        form.ListView1DblClick();
        CHECK(window.Names() == names);
        if (c.Row >= 0) CHECK(window.Row(c.Row) == row);
    }
}

TEST_CASE("only the blank protects a program: no other character does, sent or typed") {
    TListWindow window;
    const HWND list = window.List().Handle();
    window.Select(0);
    const std::string row = window.Row(0), names = window.Names();
    // U+2020 and U+0420 (Shift+H on a Cyrillic keyboard) end in the byte of
    // a blank.
    for (WPARAM unit : {0x2020, 0x0420})
        for (bool posted : {false, true}) {
            CAPTURE(unit);
            CAPTURE(posted);
            if (posted)
                ::PostMessageW(list, WM_CHAR, unit, 1);
            else
                ::SendMessageW(list, WM_CHAR, unit, 1);
            Pump();
            CHECK(window.Row(0) == row);
            CHECK(window.Names() == names);
        }
    ::SendMessageW(list, WM_CHAR, ' ', 1);
    // A real blank sent in the same way does protect, which shows that the refusals above were not
    // just messages going astray.
    CHECK(window.Row(0) == "Protected|2|Edit|EDIT.EXE");
}

TEST_CASE("protecting and unprotecting one row of a program run twice") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    // The names from the file come first, as written there, then the built-in ones; a name the
    // user adds goes to the end.
    REQUIRE(window.Names() == "keep.exe;EXPLORER.EXE;SYSTRAY.EXE;");

    // The Protect button protects the selected row only.
    window.Select(0);
    CHECK_FALSE(form.aProtect.Checked());
    form.btnProtect.Click();
    CHECK(window.Row(0) == "Protected|2|Edit|EDIT.EXE");
    CHECK(window.Record(0).FStatus == psProtected);
    // The name is stored for the program, but only the selected row is changed; the other copy
    // keeps its status until a refresh looks the names up.
    CHECK(window.Row(5) == "Running|1|Edit|EDIT.EXE");
    CHECK(window.Names() == "keep.exe;EXPLORER.EXE;SYSTRAY.EXE;EDIT.EXE;");
    // The popup's bold default item shows the check mark.
    Application.Idle();
    CHECK(form.aProtect.Checked());
    // Windows knows the item by its command ID. With FALSE as the second argument
    // GetMenuDefaultItem gives an ID as well, not a position, so the two can be compared.
    UINT item = form.mnuProtect->Id();
    CHECK(::GetMenuDefaultItem(form.PopupMenu1.Handle(), FALSE, 0) == item);
    CHECK((::GetMenuState(form.PopupMenu1.Handle(), item, MF_BYCOMMAND) & MF_CHECKED) != 0);

    // The second copy by Space, typed into the list: the name goes in twice.
    window.Select(5);
    ::SendMessageA(form.ListView1.Handle(), WM_CHAR, ' ', 0);
    CHECK(window.Row(5) == "Protected|2|Edit|EDIT.EXE");
    CHECK(window.Names() == "keep.exe;EXPLORER.EXE;SYSTRAY.EXE;EDIT.EXE;EDIT.EXE;");

    // Unprotecting it by double click, with the command's state stale:
    // the click brings it up to date first. One copy goes.
    form.aProtect.SetEnabled(false);
    form.ListView1DblClick();
    CHECK(window.Row(5) == "Running|1|Edit|EDIT.EXE");
    CHECK(window.Record(5).FStatus == psVisible);
    CHECK_FALSE(form.aProtect.Checked());
    CHECK(window.Names() == "keep.exe;EXPLORER.EXE;SYSTRAY.EXE;EDIT.EXE;");
    CHECK((::GetMenuState(form.PopupMenu1.Handle(), item, MF_BYCOMMAND) & MF_CHECKED) == 0);

    // So the next refresh shows both copies protected again.
    form.RefreshList();
    CHECK(window.List().Caption(0) == "Protected");
    CHECK(window.List().Caption(5) == "Protected");
    CHECK(form.VisibleApps().Empty());
}

TEST_CASE("unprotecting goes back to visible or hidden, and removes a name in any case") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    window.Select(1); // hidden
    form.aProtectExecute();
    CHECK(window.Row(1) == "Protected|2|Hidden|HIDDEN.EXE");
    form.aProtectExecute();
    CHECK(window.Row(1) == "Running|0|Hidden|HIDDEN.EXE");
    CHECK(window.Record(1).FStatus == psHidden);

    // Keep.exe was protected by the file in lower case; its row asks once
    // now whether it has a visible window.
    window.Select(3);
    // -1 means not yet asked: a row protected from the start has not needed the answer.
    // Unprotecting does, as it must choose between visible and hidden.
    CHECK(window.Record(3).FVisible == -1);
    form.aProtectExecute();
    CHECK(window.Row(3) == "Running|1|Keep|Keep.exe");
    // "keep.exe" from the file is gone although the row says Keep.exe: the name to remove is found
    // without regard to case.
    CHECK(window.Names() == "EXPLORER.EXE;SYSTRAY.EXE;");
}

TEST_CASE("stored names are upper-cased in the letters a to z only") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    // C3 A9 is an accented e in UTF-8. Both bytes must come through unchanged, as must the hyphen
    // and the digit, while the plain letters around them are raised.
    window.Fake.Processes[0].ExePath = "C:\\APPS\\r\xC3\xA9sum\xC3\xA9-1.exe";
    form.RefreshList();
    window.Select(0);
    form.aProtectExecute();
    CHECK(window.Names() == "keep.exe;EXPLORER.EXE;SYSTRAY.EXE;R\xC3\xA9SUM\xC3\xA9-1.EXE;");
}

// The file still says keep.exe=T in both cases, as unprotecting changes only the names in memory.
// The count of names decides whether it comes back at a refresh: with three held the user's choice
// stands, while with two, the built-in ones alone, the file is read again.
TEST_CASE("a refresh reloads the settings file once only the built-in names are left") {
    TListWindow window;
    TVantrelForm& form = *window.Form;

    SUBCASE("three names held: no reload") {
        window.Select(0);
        form.aProtectExecute(); // EDIT.EXE
        window.Select(3);
        form.aProtectExecute(); // unprotects keep.exe
        REQUIRE(window.Names() == "EXPLORER.EXE;SYSTRAY.EXE;EDIT.EXE;");
        form.RefreshList();
        CHECK(window.List().Caption(3) == "Running");
        CHECK(window.Names() == "EXPLORER.EXE;SYSTRAY.EXE;EDIT.EXE;");
    }
    SUBCASE("two names held: the file, as saved, protects Keep.exe again") {
        window.Select(3);
        form.aProtectExecute();
        REQUIRE(window.Names() == "EXPLORER.EXE;SYSTRAY.EXE;");
        form.RefreshList();
        CHECK(window.List().Caption(3) == "Protected");
        CHECK(window.Names() == "keep.exe;EXPLORER.EXE;SYSTRAY.EXE;");
    }
}

TEST_CASE("the status bar shows the status text, the path or nothing under the mouse") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    TListView& list = window.List();
    auto textAt = [&](int x, int y) {
        // A text put there beforehand, so that a handler that writes nothing is caught, even where
        // the expected text is empty.
        form.StatusBar1.SetSimpleText("stale");
        form.ListView1MouseMove(x, y);
        return form.StatusBar1.SimpleText();
    };
    auto rowMiddle = [&](int row) {
        // LVM_GETITEMRECT reads from left which part of the row is asked for and then overwrites
        // it with the answer, so the rectangle has to be set up anew for each call.
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        ::SendMessageA(list.Handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        return (r.top + r.bottom) / 2;
    };
    int width = list.Width();
    int y4 = rowMiddle(4), y0 = rowMiddle(0);
    RECT last{LVIR_BOUNDS, 0, 0, 0};
    ::SendMessageA(list.Handle(), LVM_GETITEMRECT, 6, reinterpret_cast<LPARAM>(&last));

    // The Status column is 96 pixels wide, so x = 95 is its last pixel and gives the status, and
    // 96 starts the part that gives the path. The path still shows at width - 20; at width - 19,
    // and below the last row, the text is empty.
    struct {
        int X, Y;
        const char* Text;
    } cases[] = {
        {5, y4, "Protected - cannot unprotect Vantrel"},
        {95, y0, "Running (visible application)"},
        {96, y0, "C:\\APPS\\EDIT.EXE"},
        {width - 20, y0, "C:\\APPS\\EDIT.EXE"},
        {width - 19, y0, ""},
        {5, last.bottom + 4, ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.X);
        CAPTURE(c.Y);
        CHECK(textAt(c.X, c.Y) == c.Text);
    }

    // The Status column at the width the user dragged it to.
    ::SendMessageA(list.Handle(), LVM_SETCOLUMNWIDTH, 0, 150);
    // With a fixed limit of 96 this would give the path; at a width of 150 the x of 140 still lies
    // in the Status column.
    CHECK(textAt(140, y0) == "Running (visible application)");

}

TEST_CASE("Windows' own hidden programs are protected as part of Windows, not by name") {
    // Beside the usual rows:
    //   row 7  ctfmon.exe   hidden, in System32
    //   row 8  notepad.exe  visible, in the Windows folder
    //   row 9  named.exe    hidden, in System32, and named in the settings file
    //   row 10 guard.exe    visible, elsewhere, marked critical
    auto addPrograms = [](TListWindow& window) {
        window.Fake.Processes.push_back({.Id = 70, .ExePath = "C:\\WINDOWS\\System32\\ctfmon.exe"});
        window.Fake.Processes.push_back({.Id = 80, .ExePath = "C:\\WINDOWS\\notepad.exe"});
        window.Fake.Processes.push_back({.Id = 90, .ExePath = "C:\\WINDOWS\\System32\\named.exe"});
        window.Fake.Processes.push_back(
            {.Id = 95, .ExePath = "D:\\Guard\\guard.exe", .Critical = true});
        window.Fake.Windows.push_back({.Handle = Hwnd(0x801), .ProcessId = 70, .Visible = false});
        window.Fake.Windows.push_back({.Handle = Hwnd(0x901), .ProcessId = 80});
        window.Fake.Windows.push_back({.Handle = Hwnd(0xA01), .ProcessId = 90, .Visible = false});
        window.Fake.Windows.push_back({.Handle = Hwnd(0xB01), .ProcessId = 95});
        window.Form->aFreshExecute();
        REQUIRE(window.List().RowCount() == 11);
    };
    struct TRowCase {
        int Row;
        const char* Shown;
        const char* Text;
        bool Enabled;
    };
    // Checks what a row shows, its status-bar text and whether Protect is allowed. Where it is
    // not, Space and a double click are tried as well and must leave the row as it was.
    auto checkRows = [](TListWindow& window, std::initializer_list<TRowCase> rows) {
        TVantrelForm& form = *window.Form;
        for (const TRowCase& c : rows) {
            CAPTURE(c.Row);
            CHECK(window.Row(c.Row) == c.Shown);
            CHECK(StatusText(window.Record(c.Row), form.OwnPID()) == c.Text);
            window.Select(c.Row);
            CHECK(form.aProtect.Enabled() == c.Enabled);
            if (c.Enabled) continue;
            unsigned space = ' ';
            form.ListView1KeyPress(space);
            form.ListView1DblClick();
            CHECK(window.Row(c.Row) == c.Shown);
        }
    };

    SUBCASE("the rule on") {
        TListWindow window("named.exe=T\r\n");
        addPrograms(window);
        // The folder rule needs both a place under Windows and no visible window: row 1 is hidden
        // but elsewhere, row 8 is in the folder but visible, and both stay free. In row 9 the rule
        // comes before the user's name, so Protect is refused. Row 10 is visible and elsewhere,
        // and the critical mark alone is enough.
        checkRows(window,
                  {
                      {1, "Running|0|Hidden|HIDDEN.EXE", "Running (non-visible process)", true},
                      {7, "Protected|2|Ctfmon|ctfmon.exe", "Protected - part of Windows", false},
                      {8, "Running|1|Notepad|notepad.exe", "Running (visible application)", true},
                      {9, "Protected|2|Named|named.exe", "Protected - part of Windows", false},
                      {10, "Protected|2|Guard|guard.exe", "Protected - part of Windows", false},
                  });
        CHECK(window.Form->VisibleApps().Text() ==
              "EDIT.EXE\r\nKeep.exe\r\nEDIT.EXE\r\nnotepad.exe\r\n");
        // The rule's programs never join the user's names; the user's stays.
        window.Form.reset();
        std::string saved = ReadTextFile(window.IniName);
        CAPTURE(saved);
        CHECK(saved.find("named.exe=T") != std::string::npos);
        // The search is case-sensitive, and stored names can be upper-cased, so both spellings are
        // looked for.
        for (const char* name : {"CTFMON", "ctfmon", "GUARD", "guard"})
            CHECK(saved.find(name) == std::string::npos);
    }
    SUBCASE("EndWindowsPrograms=1: the folder rule off, the critical test and the names on") {
        TListWindow window("named.exe=T\r\n[Settings]\r\nEndWindowsPrograms=1\r\n");
        REQUIRE(window.Form->EndWindowsPrograms());
        addPrograms(window);
        // With the folder rule off, ctfmon.exe is an ordinary hidden program and named.exe is
        // protected by its name alone, which the user may take back. The critical mark still
        // holds.
        checkRows(window,
                  {
                      {7, "Running|0|Ctfmon|ctfmon.exe", "Running (non-visible process)", true},
                      {9, "Protected|2|Named|named.exe", "Protected", true},
                      {10, "Protected|2|Guard|guard.exe", "Protected - part of Windows", false},
                  });
        // Vantrel never writes the key, and leaves it as the user wrote it.
        window.Form.reset();
        CHECK(ReadTextFile(window.IniName).find("EndWindowsPrograms=1") != std::string::npos);
    }
    SUBCASE("a program that shows a window is no longer part of Windows at the next refresh") {
        TListWindow window;
        addPrograms(window);
        window.Fake.Window(Hwnd(0x801))->Visible = true;
        window.Form->aFreshExecute();
        checkRows(window, {{7, "Running|1|Ctfmon|ctfmon.exe", "Running (visible application)", true}});
    }
}
TEST_CASE("a program out of reach has a row of its own, and Protect works on it") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    window.Fake.Processes[0].CanOpen = false; // EDIT.EXE, row 0
    // Row 0 can still be queried and so keeps its name; row 1 cannot, and with no ToolHelp to
    // supply one it shows as (unknown) with an empty description.
    window.Fake.Processes[1].CanOpen = window.Fake.Processes[1].CanQuery = false; // HIDDEN.EXE
    window.Fake.HasToolHelp = false;
    form.aFreshExecute();
    CHECK(window.Row(0) == "Out of reach|6|Edit|EDIT.EXE");
    CHECK(window.Row(1) == "Out of reach|6|(unknown)|");
    // Not among the programs the confirmation names.
    CHECK(form.VisibleApps().Text() == "EDIT.EXE\r\n");

    window.Select(0);
    CHECK(form.aProtect.Enabled());
    form.aProtectExecute();
    CHECK(window.Row(0) == "Protected|2|Edit|EDIT.EXE");
    CHECK(StatusText(window.Record(0), form.OwnPID()) == "Protected");
    // Protecting covered the out-of-reach status; taking the protection off has to bring that
    // status back, with image 6, and not Running.
    form.aProtectExecute();
    CHECK(window.Row(0) == "Out of reach|6|Edit|EDIT.EXE");
    CHECK(window.Names() == "keep.exe;EXPLORER.EXE;SYSTRAY.EXE;");
}

TEST_CASE("the Copy command puts every row on the clipboard, and gives up on a held one") {
    TListWindow window;
    TVantrelForm& form = *window.Form;
    SUBCASE("Ctrl+C: the rows as text") {
        // Ctrl held, as the key's message is read.
        BYTE keys[256];
        ::GetKeyboardState(keys);
        // The high bit marks a key as held down. The shortcut is recognised when the message is
        // handled, so the state has to last until Pump returns; it is then cleared, or later tests
        // would run with Ctrl down.
        keys[VK_CONTROL] = 0x80;
        ::SetKeyboardState(keys);
        ::PostMessageA(form.ListView1.Handle(), WM_KEYDOWN, 'C', 1);
        Pump();
        keys[VK_CONTROL] = 0;
        ::SetKeyboardState(keys);
        CHECK(form.StatusBar1.SimpleText() == "The list has been copied to the clipboard");
        REQUIRE(::OpenClipboard(nullptr));
        std::string text;
        if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
            // A global block can be larger than what was asked for, so the text ends at its zero,
            // and GlobalSize limits the search in case there is none.
            if (const char* bytes = static_cast<const char*>(::GlobalLock(data)))
                text.assign(bytes, strnlen(bytes, ::GlobalSize(data)));
            ::GlobalUnlock(data);
        }
        ::CloseClipboard();
        // rfind with position 0 looks only at the start of the text. The header names six columns;
        // Reason is empty for these rows, which leaves a tab before the line end.
        CHECK(text.rfind("Status\tProgram\tDescription\tPath\tProcess ID\tReason\r\n"
                         "Running\tEdit\tEDIT.EXE\tC:\\APPS\\EDIT.EXE\t10\t\r\n"
                         "Running\tHidden\tHIDDEN.EXE\tC:\\APPS\\HIDDEN.EXE\t20\t\r\n",
                         0) == 0);
        CHECK(std::count(text.begin(), text.end(), '\n') == 8);
    }
    SUBCASE("a clipboard another program keeps open") {
        window.Fake.ClipboardHeld = true;
        form.aCopyExecute();
        // After ten tries the command stops and says why, so a clipboard that is never released
        // does not keep the program waiting.
        CHECK(window.Fake.ClipboardTries == 10);
        CHECK(form.StatusBar1.SimpleText() ==
              "The list could not be copied: another program holds the clipboard");
    }
    SUBCASE("the popup menu has the item") {
        CHECK(form.mnuCopy->Action().Caption() == "&Copy");
    }
}
