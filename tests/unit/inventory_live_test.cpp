// The inventory builder against real processes: target helpers and Wine's
// own programs, started by the test and ended when it is done.
#include <doctest.h>

#include <algorithm>
#include <vector>

#include "common/allfuncs.h"
#include "inventory/describe.h"
#include "inventory/inventory.h"
#include "process.h"

namespace {

// Sets the current folder for one check: on the 9x family the process
// listing names executables without a folder, so they are found from there.
class TCurrentFolder {
  public:
    explicit TCurrentFolder(const std::string& folder) {
        char previous[MAX_PATH];
        FPrevious.assign(previous, ::GetCurrentDirectoryA(MAX_PATH, previous));
        ::SetCurrentDirectoryA(folder.c_str());
    }
    ~TCurrentFolder() { ::SetCurrentDirectoryA(FPrevious.c_str()); }

  private:
    std::string FPrevious;
};

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\'));
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::vector<std::string> Keys(const std::vector<HWND>& windows) {
    std::vector<std::string> keys;
    for (HWND w : windows)
        keys.push_back(HexKey(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(w))));
    return keys;
}

std::vector<std::string> Keys(const TStringListOf<HWND>& windows) {
    std::vector<std::string> keys;
    for (const auto& w : windows)
        keys.push_back(w.Text);
    return keys;
}

// The keys of the "window KEY ..." lines of a helper's log.
std::vector<std::string> LoggedWindows(const std::string& log) {
    std::vector<std::string> keys;
    for (size_t at = log.find("window "); at != std::string::npos; at = log.find("window ", at + 1))
        keys.push_back(log.substr(at + 7, 8));
    return keys;
}

TProcWinObj* Find(TProgramInventory& inventory, const TProcess& process) {
    int index = inventory.IndexOf(HexKey(process.Id()));
    return index >= 0 ? inventory.Value(index).get() : nullptr;
}

} // namespace

TEST_CASE("BuildInventory lists the running helpers that own windows, with their windows") {
    InitInventoryPlatform();
    CHECK(IsWinNT == !Family9x());
    std::string dir = NewTempDir("inventory");
    struct THelper {
        const char* Name;
        int Windows; // as many "window" lines as its log will hold
        bool Visible;
        const char* Description;
        TProcess Process;
    } helpers[] = {
        {"visible", 1, true, "Vantrel target with a visible window", {}},
        {"hidden", 2, false, "Vantrel target with hidden windows", {}},
        {"multi", 3, true, "Vantrel target with several windows", {}},
        {"nowindow", 0, false, "", {}},
    };
    for (THelper& h : helpers) {
        std::string log = dir + h.Name + ".log";
        h.Process = TProcess(HelperPath(h.Name), {log});
        REQUIRE(WaitUntil(
            [&] {
                std::string text = ReadTextFile(log);
                return text.find("start") != std::string::npos &&
                       CountOf(text, "window ") == h.Windows;
            },
            20000));
    }

    TProgramInventory inventory;
    BuildInventory(inventory);

    TCurrentFolder folder(FolderOf(HelperPath("visible")));
    for (THelper& h : helpers) {
        CAPTURE(h.Name);
        TProcWinObj* record = Find(inventory, h.Process);
        if (h.Windows == 0) {
            CHECK(record == nullptr);
            continue;
        }
        REQUIRE(record != nullptr);
        std::string exe = std::string(h.Name) + ".exe";
        CHECK(record->NameIs(exe));
        if (!Family9x()) CHECK(SameText(record->FExePath, HelperPath(h.Name)));
        // Exactly its top-level windows, in the order of the enumeration;
        // every window that it logged is among them.
        std::vector<std::string> keys = Keys(record->FWindows);
        CHECK(keys == Keys(h.Process.Windows()));
        for (const std::string& key : LoggedWindows(ReadTextFile(dir + h.Name + ".log")))
            CHECK(std::find(keys.begin(), keys.end(), key) != keys.end());
        CHECK(record->HasVisibleWindow() == h.Visible);
        CHECK(record->GetDescription() == h.Description);
    }
}

TEST_CASE("Wine's programs are described by their version resource or their file name") {
    const std::string system = OwnSystemFolder();
    // Task Manager runs as the program started; Wine's Registry Editor
    // hands over to a 64-bit copy, which a 32-bit listing cannot open, so
    // its 64-bit file, outside the redirected system folder, is read
    // directly.
    TProcess taskmgr(system + "\\taskmgr.exe", {});
    TProcess notepad(system + "\\notepad.exe", {});
    REQUIRE(taskmgr.WaitForWindow(20000));
    REQUIRE(notepad.WaitForWindow(20000));

    TProgramInventory inventory;
    BuildInventory(inventory);
    TProcWinObj* manager = Find(inventory, taskmgr);
    TProcWinObj* text = Find(inventory, notepad);
    REQUIRE(manager != nullptr);
    REQUIRE(text != nullptr);

    TCurrentFolder folder(system);
    CHECK(manager->GetDescription() == "Wine Task Manager");
    CHECK(SameText(text->GetDescription(), "notepad.exe"));
    CHECK(DisplayName(text->FExePath) == "Notepad");
    CHECK(GetExeDescription("C:\\windows\\regedit.exe") == "Wine Registry Editor");
}
