// The program list of the real vantrel.exe beside running target helpers:
// what its rows say, protecting by the button, Space and a double click,
// the names kept across a restart, and the rows that cannot be toggled.
// These tests never press the end button.
#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

const DWORD cChangeTime = 5000;

// The helpers' descriptions, from their version records.
const char cVisible[] = "Vantrel target with a visible window";
const char cHidden[] = "Vantrel target with hidden windows";
const char cStubborn[] = "Vantrel target that ignores close requests";
// Wine answers version queries on any file named explorer.exe from its own
// Explorer, so the stand-in's description is Wine's.
const char* const cExplorer = nullptr;

// Vantrel beside the helpers, with the protected names the test gives, and
// what the tests do to its list.
struct TVantrel : TVantrelRun {
    explicit TVantrel(const std::string& dir, const std::string& protects = "") : TVantrelRun(dir) {
        if (!protects.empty()) WriteTextFile(IniName, "[Protects]\r\n" + protects);
    }
    ~TVantrel() {
        if (Process.Running()) Exit();
    }

    // Once its list has a row.
    void Start() { TVantrelRun::Start(1); }
    void Exit() {
        remote::Click(Button("E&xit"));
        CHECK(Exits());
    }

    // The first row of the helper (or of Vantrel): its Program column and
    // its executable's description (null: any); -1 if there is none.
    int RowOf(const std::string& displayName, const char* description) const {
        std::vector<remote::TListRow> rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].SubItems[0] == displayName &&
                (!description || rows[i].SubItems[1] == description))
                return static_cast<int>(i);
        return -1;
    }
    remote::TListRow Row(int row) const { return remote::TRemoteListView(List()).Row(row); }
    // Selects by the keyboard, as a user would: Home, then Down.
    void Select(int row) {
        remote::PostKey(List(), VK_HOME);
        for (int i = 0; i < row; ++i)
            remote::PostKey(List(), VK_DOWN);
        REQUIRE(WaitUntil([&] { return remote::TRemoteListView(List()).Selected() == row; },
                          cChangeTime));
    }
    HWND ProtectButton() const { return Button("&Protect"); }
    // A double click in the middle of the row's Program column.
    void DoubleClick(int row) {
        RECT r = ItemRect(row);
        ::PostMessageA(List(), WM_LBUTTONDBLCLK, MK_LBUTTON,
                       MAKELPARAM(r.left + 140, (r.top + r.bottom) / 2));
    }
    bool CaptionBecomes(int row, const std::string& caption) const {
        return WaitUntil([&] { return Row(row).Caption == caption; }, cChangeTime);
    }

  private:
    RECT ItemRect(int row) const { return remote::TRemoteListView(List()).ItemRect(row); }
};

} // namespace

TEST_CASE("the rows show the running helpers, Explorer and Vantrel itself") {
    std::string dir = NewTempDir("proglist");
    TProcess visible = StartHelper(dir, "visible"), hidden = StartHelper(dir, "hidden"),
             explorer = StartHelper(dir, "explorer");
    TVantrel v(dir);
    v.Start();
    struct {
        const char* Program;
        const char* Caption;
        int Image;
        const char* Description;
    } cases[] = {
        {"Visible", "Running", 1, cVisible},
        {"Hidden", "Running", 0, cHidden},
        {"Explorer", "Protected", 2, cExplorer},
        {"Vantrel", "Protected", 2, "Vantrel"},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Program));
        int row = v.RowOf(c.Program, c.Description);
        REQUIRE(row >= 0);
        remote::TListRow r = v.Row(row);
        CHECK(r.Caption == c.Caption);
        CHECK(r.Image == c.Image);
    }
}

TEST_CASE("protected by the button, Space and a double click, and still after a restart") {
    std::string dir = NewTempDir("protect");
    TProcess visible = StartHelper(dir, "visible"), hidden = StartHelper(dir, "hidden"),
             stubborn = StartHelper(dir, "stubborn");
    {
        TVantrel v(dir);
        v.Start();
        int row = v.RowOf("Visible", cVisible);
        v.Select(row);
        REQUIRE(
            WaitUntil([&] { return ::IsWindowEnabled(v.ProtectButton()) != FALSE; }, cChangeTime));
        remote::Click(v.ProtectButton());
        CHECK(v.CaptionBecomes(row, "Protected"));
        CHECK(v.Row(row).Image == 2);

        row = v.RowOf("Hidden", cHidden);
        v.Select(row);
        remote::PostKey(v.List(), VK_SPACE);
        CHECK(v.CaptionBecomes(row, "Protected"));

        row = v.RowOf("Stubborn", cStubborn);
        v.Select(row);
        v.DoubleClick(row);
        CHECK(v.CaptionBecomes(row, "Protected"));
        // And back again, by a second double click.
        v.DoubleClick(row);
        CHECK(v.CaptionBecomes(row, "Running"));
        CHECK(v.Row(row).Image == 1);
        v.DoubleClick(row);
        CHECK(v.CaptionBecomes(row, "Protected"));
        v.Exit();
    }
    std::string ini = ReadTextFile(dir + "vantrel.INI");
    for (const char* key : {"VISIBLE.EXE=T", "HIDDEN.EXE=T", "STUBBORN.EXE=T"}) {
        CAPTURE(key);
        CHECK(ini.find(key) != std::string::npos);
    }

    TVantrel again(dir);
    again.Start();
    for (const auto& [program, description] :
         {std::pair{"Visible", cVisible}, {"Hidden", cHidden}, {"Stubborn", cStubborn}}) {
        CAPTURE(std::string(program));
        int row = again.RowOf(program, description);
        REQUIRE(row >= 0);
        CHECK(again.Row(row).Caption == "Protected");
        CHECK(again.Row(row).Image == 2);
    }
}

TEST_CASE("the rows of Explorer and of Vantrel itself cannot be toggled") {
    std::string dir = NewTempDir("untoggled");
    TProcess explorer = StartHelper(dir, "explorer");
    TVantrel v(dir);
    v.Start();
    for (const auto& [program, description] :
         {std::pair{"Explorer", cExplorer}, {"Vantrel", "Vantrel"}}) {
        CAPTURE(std::string(program));
        int row = v.RowOf(program, description);
        REQUIRE(row >= 0);
        v.Select(row);
        // The idle-time update has run once the button reads disabled.
        CHECK(WaitUntil([&] { return !::IsWindowEnabled(v.ProtectButton()); }, cChangeTime));
        remote::PostKey(v.List(), VK_SPACE);
        v.DoubleClick(row);
        remote::Click(v.ProtectButton());
        Sleep(500);
        CHECK(v.Row(row).Caption == "Protected");
    }
    v.Exit();
    std::string ini = ReadTextFile(dir + "vantrel.INI");
    CHECK(ini.find("EXPLORER.EXE=T") != std::string::npos);
    CHECK(ini.find("VANTREL.EXE") == std::string::npos);
}
