// The rule that keeps Windows itself out of the end run: the Windows folder
// with no window that can be seen, or a critical process, over a scripted
// platform.
#include <doctest.h>

#include <string>

#include "fake_platform.h"
#include "inventory/winpart.h"
#include "platform/winsystem.h"

namespace {

// How the platform answers the two optional queries.
enum TAnswer { anNo, anYes, anMissing, anFails };

// One row of the table. Rows fill the fields by position, so a new field belongs at the end with a
// default, or the existing rows shift. The defaults describe a process that is not critical, can
// be opened, and runs where Windows is in C:\WINDOWS.
struct TCase {
    const char* Name;
    const char* Path;
    const char* Windows; // one letter a window: v visible, h hidden, c visible but cloaked
    bool Expected;
    TAnswer Critical = anNo;
    // Only anMissing and anFails change the setup; anNo would act like anYes.
    TAnswer Cloak = anYes; // anYes: the compositor answers
    const char* Folder = "C:\\WINDOWS"; // "": GetWindowsDirectoryA fails
    // Turns off the folder half alone: with false, ctfmon.exe in System32 is no longer covered,
    // but a critical csrss.exe still is.
    bool FolderRule = true;
    bool CanOpen = true;
};

// Paths that come close to the folder but must not match stand beside those that do:
// C:\WINDOWSAPPS shares the first ten characters with C:\WINDOWS, yet no backslash follows them.
const TCase cCases[] = {
    {"System32, hidden", "C:\\WINDOWS\\System32\\ctfmon.exe", "hh", true},
    {"SystemApps, deep", "C:\\Windows\\SystemApps\\Search_cw5n1h2txyewy\\SearchHost.exe", "h", true},
    {"other case", "c:\\windows\\SYSTEM32\\TaskHostW.EXE", "h", true},
    {"the 9x system folder", "C:\\WINDOWS\\SYSTEM\\MSGSRV32.EXE", "h", true},
    {"a folder that only starts alike", "C:\\WINDOWSAPPS\\x.exe", "h", false},
    {"a sibling with a dot", "C:\\WINDOWS.OLD\\x.exe", "h", false},
    {"the folder itself", "C:\\WINDOWS", "h", false},
    {"the folder and its backslash", "C:\\WINDOWS\\", "h", false},
    {"a visible window", "C:\\WINDOWS\\notepad.exe", "v", false},
    {"a visible window among hidden", "C:\\WINDOWS\\notepad.exe", "hvh", false},
    {"only cloaked windows", "C:\\WINDOWS\\System32\\sihost.exe", "ch", true},
    {"cloaked and visible", "C:\\WINDOWS\\System32\\sihost.exe", "cv", false},
    {"cloak query missing", "C:\\WINDOWS\\System32\\sihost.exe", "c", false, anNo, anMissing},
    {"cloak query fails", "C:\\WINDOWS\\System32\\sihost.exe", "c", false, anNo, anFails},
    {"UNC path", "\\\\SERVER\\WINDOWS\\x.exe", "h", false},
    {"UNC path to the drive", "\\\\SERVER\\C$\\WINDOWS\\x.exe", "h", false},
    {"empty path", "", "h", false},
    {"bare file name (Wine's 9x listing)", "MSGSRV32.EXE", "h", false},
    {"no Windows folder", "C:\\WINDOWS\\System32\\ctfmon.exe", "h", false, anNo, anYes, ""},
    {"folder given with a backslash", "C:\\WINDOWS\\System32\\ctfmon.exe", "h", true, anNo, anYes,
     "C:\\WINDOWS\\"},
    {"Windows in a drive's root", "C:\\ctfmon.exe", "h", true, anNo, anYes, "C:\\"},
    {"folder rule off", "C:\\WINDOWS\\System32\\ctfmon.exe", "h", false, anNo, anYes, "C:\\WINDOWS",
     false},
    {"critical, anywhere", "D:\\Apps\\guard.exe", "v", true, anYes},
    {"critical, folder rule off", "C:\\WINDOWS\\System32\\csrss.exe", "v", true, anYes, anYes,
     "C:\\WINDOWS", false},
    {"critical test missing", "D:\\Apps\\guard.exe", "v", false, anMissing},
    {"critical test fails", "D:\\Apps\\guard.exe", "v", false, anFails},
    {"critical, cannot be opened", "D:\\Apps\\guard.exe", "v", false, anYes, anYes, "C:\\WINDOWS",
     true, false},
};

} // namespace

TEST_CASE("a program is part of Windows by its folder and unseen windows, or when critical") {
    for (const TCase& c : cCases) {
        CAPTURE(c.Name);
        TFakePlatform fake;
        fake.WindowsFolder = c.Folder;
        fake.CloakQueryFails = c.Cloak == anFails;
        if (c.Cloak == anMissing) fake.MissingFunctions.insert("DwmGetWindowAttribute");
        if (c.Critical == anMissing) fake.MissingFunctions.insert("IsProcessCritical");
        // The process is marked critical for anMissing and anFails too. The false those rows
        // expect therefore comes from the lack of an answer, not from a harmless process.
        fake.Processes = {{.Id = 10,
                           .ExePath = c.Path,
                           .CanOpen = c.CanOpen,
                           .Critical = c.Critical != anNo,
                           .CriticalFails = c.Critical == anFails,
                           .CanQuery = c.CanOpen}};
        TProcWinObj record(10, c.Path);
        // Made-up handles, one apart, so that each window of a row has its own: "hvh" gives 0x100,
        // 0x101 and 0x102.
        ULONG_PTR handle = 0x100;
        for (const char* w = c.Windows; *w; ++w, ++handle) {
            HWND window = reinterpret_cast<HWND>(handle);
            // A cloaked window also counts as visible here, as only the cloak query tells it from
            // one on the screen. That is why "c" expects true when the query answers and false
            // when it is missing or fails.
            fake.Windows.push_back(
                {.Handle = window, .ProcessId = 10, .Visible = *w != 'h', .Cloaked = *w == 'c'});
            // The record holds the same handles as the platform, so what is asked about a window
            // of the record finds the state scripted above.
            record.FWindows.Add(HexKey(static_cast<DWORD>(handle)), window);
        }
        // Declared after the fake, so it is destroyed first and the fake outlives it.
        TPlatformScope scope(fake);
        CHECK(TWindowsPartRule(c.FolderRule).Covers(record) == c.Expected);
        // Holds for every row, also where the critical test fails after the process was opened.
        CHECK(fake.OpenHandles() == 0);
        // Only a system that has the critical test opens the process for it.
        if (c.Critical == anMissing) CHECK(fake.Opened == 0);
        // The record's own answer to "visible" is left for the list to ask.
        CHECK(record.FVisible == -1);
    }
}

// A drive's root shrinks to "C:", so that folder plus one backslash begins a path such as
// C:\ctfmon.exe, just as it does for C:\WINDOWS.
TEST_CASE("the Windows folder comes without a trailing backslash, or not at all") {
    struct {
        const char* Given;
        const char* Expected;
    } cases[] = {
        {"C:\\WINDOWS", "C:\\WINDOWS"},
        {"C:\\WINDOWS\\", "C:\\WINDOWS"},
        {"C:\\", "C:"},
        {"", ""},
        {"C:\\A Very Long Folder Name That Goes On", "C:\\A Very Long Folder Name That Goes On"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Given);
        TFakePlatform fake;
        fake.WindowsFolder = c.Given;
        TPlatformScope scope(fake);
        CHECK(WindowsFolder() == c.Expected);
    }
    // A folder longer than any path is no folder.
    TFakePlatform fake;
    // Three characters and MAX_PATH more make 263, too long for a MAX_PATH buffer.
    // GetWindowsDirectoryA then returns the size it needs, so a result other than zero is not yet
    // success.
    fake.WindowsFolder = "C:\\" + std::string(MAX_PATH, 'W');
    TPlatformScope scope(fake);
    CHECK(WindowsFolder().empty());
}
