#include <doctest.h>

#include <optional>

#include "common/allfuncs.h"
#include "fake_platform.h"
#include "framework/error.h"
#include "inventory/inventory.h"

namespace {

// Handles are plain numbers here and nothing stands behind them. The number comes back as the
// window's key in eight hex digits, so Hwnd(0x101) is expected as "00000101".
HWND Hwnd(ULONG_PTR value) {
    return reinterpret_cast<HWND>(value);
}

// Installs the fake and runs the start-up detection against it; puts the
// real platform and its detection back at the end.
class TFakeFamily {
  public:
    explicit TFakeFamily(TFakePlatform& fake) {
        // The scope has to be in place before the detection runs, or the globals it sets, such as
        // IsWinNT, would describe the machine the test runs on.
        FScope.emplace(fake);
        InitInventoryPlatform();
    }
    ~TFakeFamily() {
        // Ended by hand because members are destroyed only after this body: without the reset the
        // detection below would still read the fake, and the next test would start from its
        // results.
        FScope.reset();
        InitInventoryPlatform();
    }

  private:
    // Optional so that the destructor can end the scope ahead of its own detection call.
    std::optional<TPlatformScope> FScope;
};

// To be called before TFakeFamily is made, since the platform id is read by its detection.
void Use9x(TFakePlatform& fake) {
    fake.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
}

// Keys of the inventory, then of each record's windows: "0000000A[00000101 00000102] ...".
std::string Shape(const TProgramInventory& inventory) {
    std::string text;
    for (const auto& entry : inventory) {
        // The blank goes in front of every record but the first, so an empty inventory gives ""
        // and a record without windows gives "key[]".
        text += (text.empty() ? "" : " ") + entry.Text + "[";
        // Indexing FWindows gives the window's key as text; the handle itself is reached with
        // FWindows.Value(i).
        for (int i = 0; i < entry.Value->FWindows.Count(); ++i)
            text += (i ? " " : "") + entry.Value->FWindows[i];
        text += "]";
    }
    return text;
}

// Gives "" when the build succeeds. Only TError is caught; an exception of another type leaves the
// function and fails the test. The inventory stays with the caller, who can look at what a failed
// build left in it.
std::string ErrorOf(TProgramInventory& inventory) {
    try {
        BuildInventory(inventory);
    } catch (const TError& e) {
        return e.Message();
    }
    return "";
}

// Four processes: one with a visible and a hidden window, one with hidden
// windows only, one without windows, and a service process with a window.
void ScriptDesktop(TFakePlatform& fake) {
    // The identifiers come back as hex keys: 10 as 0000000A, 20 as 00000014, 40 as 00000028.
    fake.Processes = {{.Id = 10, .ExePath = "C:\\APPS\\EDIT.EXE"},
                      {.Id = 20, .ExePath = "C:\\APPS\\HIDDEN.EXE"},
                      {.Id = 30, .ExePath = "C:\\APPS\\NOWINDOW.EXE"},
                      {.Id = 40, .ExePath = "C:\\WINDOWS\\SERVICE.EXE", .Service = true}};
    // The windows are not in process order: 0x201 of process 20 comes first, yet process 10 leads
    // the expected listing. The process list sets the order of the records, this list the order of
    // windows within a record.
    fake.Windows = {{.Handle = Hwnd(0x201), .ProcessId = 20, .Visible = false},
                    {.Handle = Hwnd(0x101), .ProcessId = 10},
                    {.Handle = Hwnd(0x901), .ProcessId = 99}, // a process not listed
                    {.Handle = Hwnd(0x401), .ProcessId = 40},
                    {.Handle = Hwnd(0x102), .ProcessId = 10, .Visible = false},
                    {.Handle = Hwnd(0x202), .ProcessId = 20, .Visible = false}};
}

} // namespace

TEST_CASE("start-up detection reads the family and binds GetProcessFlags on 9x only") {
    // doctest runs the body from the top once per subcase, so each starts with a fresh fake and an
    // empty call log.
    TFakePlatform fake;
    SUBCASE("NT") {
        TFakeFamily family(fake);
        CHECK(IsWinNT);
        // On NT the detection looks up no function, so IsServiceProcess has nothing to call and
        // raises.
        CHECK(fake.Calls.empty());
        CHECK_THROWS_WITH(IsServiceProcess(10),
                          "The IsServiceProcess function can only be used under Windows 9x");
    }
    SUBCASE("9x") {
        Use9x(fake);
        ScriptDesktop(fake);
        TFakeFamily family(fake);
        CHECK_FALSE(IsWinNT);
        // An exact comparison, made before IsServiceProcess is used: the log holds what the
        // detection alone did, module first and then the function in it.
        CHECK(fake.Calls == std::vector<std::string>{"GetModuleHandleA Kernel32",
                                                     "GetProcAddress GetProcessFlags"});
        CHECK_FALSE(IsServiceProcess(10));
        CHECK(IsServiceProcess(40));
    }
    SUBCASE("9x without GetProcessFlags") {
        Use9x(fake);
        fake.HasProcessFlags = false;
        TFakeFamily family(fake);
        CHECK_FALSE(IsWinNT);
        // The detection itself passes over the missing function; the error comes only when
        // IsServiceProcess is called, with the same text as on NT.
        CHECK_THROWS_WITH(IsServiceProcess(10),
                          "The IsServiceProcess function can only be used under Windows 9x");
    }
    SUBCASE("an unknown platform counts as 9x") {
        // Zero is neither VER_PLATFORM_WIN32_WINDOWS (1) nor VER_PLATFORM_WIN32_NT (2). The family
        // is decided by asking for NT, and what is not NT falls to the 9x side.
        fake.PlatformId = 0;
        TFakeFamily family(fake);
        CHECK_FALSE(IsWinNT);
    }
}

TEST_CASE("BuildInventory lists the processes that own windows, with their windows") {
    for (bool nine : {false, true}) {
        CAPTURE(nine);
        TFakePlatform fake;
        if (nine) Use9x(fake);
        // The fake is made anew in each round and fully scripted before TFakeFamily reads it.
        ScriptDesktop(fake);
        TFakeFamily family(fake);

        TProgramInventory inventory;
        // An entry left from before must be gone after the build; if the inventory were only added
        // to, Shape would begin with "STALE[]".
        inventory.Add("STALE", std::make_unique<TProcWinObj>(1, "C:\\OLD.EXE"));
        BuildInventory(inventory);
        // Process order, windows in enumeration order; the windowless process
        // and the window of an unlisted process are gone. The 9x family
        // leaves the service process out.
        CHECK(Shape(inventory) ==
              std::string("0000000A[00000101 00000102] 00000014[00000201 00000202]") +
                  (nine ? "" : " 00000028[00000401]"));
        // The inventory goes on owning the record, so the reference is good only until the next
        // build, which drops the old entries.
        const TProcWinObj& edit = *inventory.Value(0);
        CHECK(edit.FProcessID == 10);
        CHECK(edit.FExePath == "C:\\APPS\\EDIT.EXE");
        // The hidden window counts too, once its process is listed; it stands second because 0x102
        // is enumerated after 0x101.
        CHECK(edit.FWindows.Value(1) == Hwnd(0x102));
        // The key is stored as "0000000A"; finding it in lower case shows that the lookup ignores
        // case.
        CHECK(inventory.IndexOf("0000000a") == 0);
        CHECK(fake.OpenHandles() == 0);
        CHECK(fake.BadCloses == 0);
    }
}

TEST_CASE("BuildInventory raises before it lists anything when a function is missing") {
    // Each row changes the desktop script in one respect and gives the whole message. The messages
    // are compared exactly, so the blank after "PSAPI.DLL" is part of what is expected.
    struct {
        const char* Name;
        void (*Script)(TFakePlatform&);
        const char* Error;
    } cases[] = {
        {"EnumProcessModules",
         [](TFakePlatform& f) { f.MissingFunctions = {"EnumProcessModules"}; },
         "Function EnumProcessModules not found in PSAPI.DLL "},
        {"EnumProcesses", [](TFakePlatform& f) { f.MissingFunctions = {"EnumProcesses"}; },
         "Function EnumProcesses not found in PSAPI.DLL "},
        {"two missing",
         [](TFakePlatform& f) {
             // EnumProcesses is named though it is written second here: the lookup goes
             // EnumProcessModules, EnumProcesses, GetModuleFileNameExW and stops at the first one
             // that is absent.
             f.MissingFunctions = {"GetModuleFileNameExW", "EnumProcesses"};
         },
         "Function EnumProcesses not found in PSAPI.DLL "}, // the first missing one is named
        {"GetModuleFileNameExW",
         [](TFakePlatform& f) { f.MissingFunctions = {"GetModuleFileNameExW"}; },
         "Function GetModuleFileNameExW not found in PSAPI.DLL "},
        {"GetProcessFlags on 9x",
         [](TFakePlatform& f) {
             // The 9x listing asks IsServiceProcess about processes, so a missing GetProcessFlags
             // ends the whole build with that function's own error.
             Use9x(f);
             f.HasProcessFlags = false;
         },
         "The IsServiceProcess function can only be used under Windows 9x"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Name);
        TFakePlatform fake;
        ScriptDesktop(fake);
        // Runs after ScriptDesktop, to change its result, and before TFakeFamily, because the last
        // row switches the platform id that the detection reads.
        c.Script(fake);
        TFakeFamily family(fake);
        TProgramInventory inventory;
        inventory.Add("STALE", std::make_unique<TProcWinObj>(1, "C:\\OLD.EXE"));
        CHECK(ErrorOf(inventory) == c.Error);
        // A failed build leaves the inventory empty: the stale entry is gone as well, so a caller
        // who catches the error holds no outdated records.
        CHECK(inventory.Empty());
        CHECK(fake.OpenHandles() == 0);
    }
}

TEST_CASE("a psapi.dll that cannot be loaded raises the system's message at every build") {
    TFakePlatform fake;
    ScriptDesktop(fake);
    fake.PsapiLoads = false;
    fake.PsapiError = ERROR_MOD_NOT_FOUND;
    TFakeFamily family(fake);
    TProgramInventory inventory;
    std::string error = ErrorOf(inventory);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    CHECK(error.rfind("PSAPI.DLL: ", 0) == 0);
    // The prefix is 11 characters long, so more than 11 means that system text follows it. The
    // wording depends on the language of Windows, which is why its form is checked and not its
    // words.
    REQUIRE(error.size() > 11);
    // Windows ends its system messages with a full stop and a line break; these checks hold the
    // message to one line without that ending, so that it can be set into other text.
    CHECK(error.find_first_of("\r\n") == std::string::npos);
    CHECK(error.back() != '.');
    CHECK(error.back() != ' ');
    CHECK(inventory.Empty());
    // Empties the log so that the comparison below sees the second build alone. A failed load is
    // not remembered: both places are tried again, the full path first.
    fake.Calls.clear();
    CHECK(ErrorOf(inventory) == error);
    CHECK(fake.Calls == std::vector<std::string>{"LoadLibraryA C:\\WINDOWS\\system32\\psapi.dll",
                                                 "LoadLibraryA psapi.dll"});
}

TEST_CASE("psapi.dll comes from the system folder by full path, by name only where it is not "
          "there; its functions are looked up in order") {
    for (bool inSystemFolder : {true, false}) {
        CAPTURE(inSystemFolder);
        TFakePlatform fake;
        fake.PsapiInSystemFolder = inSystemFolder;
        TFakeFamily family(fake);
        TProgramInventory inventory;
        // No process is scripted, yet the build raises nothing and still loads the library and
        // looks up its functions.
        BuildInventory(inventory);
        std::vector<std::string> expected = {"LoadLibraryA C:\\WINDOWS\\system32\\psapi.dll"};
        // The bare name is tried only after the full path has failed, so the log then shows two
        // loads ahead of the lookups.
        if (!inSystemFolder) expected.push_back("LoadLibraryA psapi.dll");
        for (const char* name : {"EnumProcessModules", "EnumProcesses", "GetModuleFileNameExW"})
            expected.push_back(std::string("GetProcAddress ") + name);
        CHECK(fake.Calls == expected);
    }
}

TEST_CASE("the NT listing passes over processes it cannot read and goes on") {
    TFakePlatform fake;
    fake.MissingFunctions = {"QueryFullProcessImageNameW"}; // the module-list route alone
    // Three outcomes side by side: 20 has no readable module list and is dropped, 30 gives its
    // modules but no file name and is listed with an empty path, 40 reads normally.
    fake.Processes = {{.Id = 20, .ExePath = "C:\\B.EXE", .ModulesReadable = false},
                      {.Id = 30, .ExePath = "C:\\C.EXE", .FileNameReadable = false},
                      {.Id = 40, .ExePath = "C:\\D.EXE"}};
    // Multiplying by 16 adds a zero to the hex id, so a window's key shows its owner: 30 is 0x1E
    // and its window 0x1E0, 40 is 0x28 and its window 0x280.
    for (const TFakeProcess& p : fake.Processes)
        fake.Windows.push_back({.Handle = Hwnd(p.Id * 16), .ProcessId = p.Id});
    TFakeFamily family(fake);
    TProgramInventory inventory;
    BuildInventory(inventory);
    CHECK(Shape(inventory) == "0000001E[000001E0] 00000028[00000280]");
    CHECK(inventory.Value(0)->FExePath == ""); // its file name could not be read
    CHECK(inventory.Value(1)->FExePath == "C:\\D.EXE");
    // Three opens for two records: the process passed over was opened as well, and its handle must
    // be closed on that way out too.
    CHECK(fake.Opened == 3);
    CHECK(fake.OpenHandles() == 0);
}

TEST_CASE("a process refused full access is listed out of reach with what less access reads") {
    struct TCase {
        const char* Name;
        TFakeProcess Process;
        bool FullPathQuery; // Vista and later
        bool ToolHelp;
        bool Listed;
        bool OutOfReach;
        // An empty path stands for nothing read, and the program name is then expected as
        // "(unknown)".
        const char* Path;
        // The value expected in FDescribe. It is false where neither path route worked, even if
        // the process list still gave a bare name.
        bool Describe;
    };
    // The rows lose access step by step: full access, the limited query, the older query with the
    // module list, the bare name from the process list, and at last no name at all. Even that last
    // process is listed, because it owns a window.
    const TCase cases[] = {
        {"full access", {.ExePath = "C:\\APPS\\A.EXE"}, true, true, true, false,
         "C:\\APPS\\A.EXE", true},
        {"the limited query and the full path", {.ExePath = "C:\\APPS\\A.EXE", .CanOpen = false},
         true, true, true, true, "C:\\APPS\\A.EXE", true},
        {"the query of older systems and the module list",
         {.ExePath = "C:\\APPS\\A.EXE", .CanOpen = false}, false, true, true, true,
         "C:\\APPS\\A.EXE", true},
        {"no path by either: the name from the process list",
         {.ExePath = "C:\\APPS\\A.EXE", .CanOpen = false, .FullPathReadable = false,
          .CanQuery = false},
         true, true, true, true, "A.EXE", false},
        {"nothing at all", {.ExePath = "C:\\APPS\\A.EXE", .CanOpen = false, .CanQuery = false},
         true, false, true, true, "", false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Name);
        TFakePlatform fake;
        // Without this function the path has to come from the module list.
        if (!c.FullPathQuery) fake.MissingFunctions = {"QueryFullProcessImageNameW"};
        fake.HasToolHelp = c.ToolHelp;
        fake.Processes = {c.Process, {.Id = 20, .ExePath = "C:\\B.EXE", .CanOpen = false}};
        // Set after the copy, so the rows need not give an id; it must match the owner of the
        // window below.
        fake.Processes[0].Id = 10;
        fake.Windows = {{.Handle = Hwnd(0x101), .ProcessId = 10}};
        TFakeFamily family(fake);
        TProgramInventory inventory;
        BuildInventory(inventory);

        // Process 20 owns no window: nothing more is read of it.
        REQUIRE(inventory.Count() == 1);
        const TProcWinObj& record = *inventory.Value(0);
        CHECK(record.FOutOfReach == c.OutOfReach);
        CHECK(record.FExePath == c.Path);
        CHECK(record.FDescribe == c.Describe);
        CHECK(record.FReason == (c.OutOfReach ? cReasonMoreRights : ""));
        // Folder and extension are both dropped, so "C:\\APPS\\A.EXE" and the bare "A.EXE" give
        // the same "A".
        CHECK(record.ProgramName() == (*c.Path ? "A" : "(unknown)"));
        CHECK(fake.OpenHandles() == 0);
    }
}

TEST_CASE("on the NT family a name from the process list comes whole, outside the code page too") {
    TFakePlatform fake;
    // Reached by nothing but the process list.
    fake.Processes = {{.Id = 10,
                       .ExePath = "C:\\Apps\\\u6771\u4eac \u0141\u00f3d\u017a.exe",
                       .CanOpen = false,
                       .FullPathReadable = false,
                       .CanQuery = false}};
    fake.Windows = {{.Handle = Hwnd(0x101), .ProcessId = 10}};
    TFakeFamily family(fake);
    TProgramInventory inventory;
    BuildInventory(inventory);
    REQUIRE(inventory.Count() == 1);
    // The folder is absent because the process list holds just the file name on NT. The Japanese
    // and Polish letters must survive unchanged, which a detour through a code page lacking them
    // would not allow.
    CHECK(inventory.Value(0)->FExePath == "\u6771\u4eac \u0141\u00f3d\u017a.exe");
    CHECK(fake.OpenHandles() == 0);
}

TEST_CASE("a process out of reach says another user's where its token tells so") {
    struct TCase {
        const char* Name;
        TFakeProcess Process;
        const char* Reason;
    };
    // Another user is named only where the token proves it. The last row has the same foreign user
    // as the first, but its token cannot be read, so the reason falls back to the one about
    // rights.
    const TCase cases[] = {
        {"another user's token", {.User = "other"}, cReasonOtherUser},
        {"Vantrel's own user, elevated", {.User = ""}, cReasonMoreRights},
        {"a token that cannot be read", {.User = "other", .TokenReadable = false},
         cReasonMoreRights},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Name);
        TFakePlatform fake;
        fake.Processes = {c.Process};
        fake.Processes[0].Id = 10;
        fake.Processes[0].ExePath = "C:\\APPS\\A.EXE";
        // The refusal is what puts the process out of reach; the rows vary just the token, and the
        // rest is the same for each of them.
        fake.Processes[0].CanOpen = false;
        fake.Windows = {{.Handle = Hwnd(0x101), .ProcessId = 10}};
        TFakeFamily family(fake);
        TProgramInventory inventory;
        BuildInventory(inventory);
        REQUIRE(inventory.Count() == 1);
        CHECK(inventory.Value(0)->FReason == c.Reason);
        CHECK(fake.OpenHandles() == 0);
    }
}

TEST_CASE("a process out of reach that has ended by the time it is read is left out") {
    TFakePlatform fake;
    // Listed by the process list, then gone: refused, and missing from the
    // snapshot taken for its name.
    fake.IdLists = {{10, 20}};
    // Both processes are refused in the same way, so what the subcases do to 20 is the sole
    // difference; 10 stays listed as the counterpart.
    fake.Processes = {{.Id = 10, .ExePath = "C:\\A.EXE", .CanOpen = false, .CanQuery = false},
                      {.Id = 20, .ExePath = "C:\\B.EXE", .CanOpen = false, .CanQuery = false}};
    fake.Windows = {{.Handle = Hwnd(0x101), .ProcessId = 10}, {.Handle = Hwnd(0x201), .ProcessId = 20}};
    TFakeFamily family(fake);
    TProgramInventory inventory;
    SUBCASE("missing from the process list") {
        fake.HideFromToolHelp = {20};
        BuildInventory(inventory);
        CHECK(Shape(inventory) == "0000000A[00000101]");
    }
    SUBCASE("its process object says it has exited") {
        // The process object can tell of its exit only if it can be opened with less access, so
        // that access is granted here. Process 20 is still in the snapshot this time, and the exit
        // alone removes it.
        fake.Processes[1].CanQuery = true;
        fake.Exited = {20};
        BuildInventory(inventory);
        CHECK(Shape(inventory) == "0000000A[00000101]");
    }
    CHECK(fake.OpenHandles() == 0);
}

TEST_CASE("the 9x family lists every process: nothing is out of reach") {
    TFakePlatform fake;
    Use9x(fake);
    // On NT the same two refusals would mark the record as out of reach.
    fake.Processes = {{.Id = 10, .ExePath = "A.EXE", .CanOpen = false, .CanQuery = false}};
    fake.Windows = {{.Handle = Hwnd(0x101), .ProcessId = 10}};
    TFakeFamily family(fake);
    TProgramInventory inventory;
    BuildInventory(inventory);
    REQUIRE(inventory.Count() == 1);
    CHECK_FALSE(inventory.Value(0)->FOutOfReach);
}

// Processes with a window each, identifiers 4, 8, 12, ...
void ScriptMany(TFakePlatform& fake, DWORD count) {
    // Process n gets id 4n and window 0x10000 + n, so the ids and the handles are both without
    // duplicates.
    for (DWORD id = 1; id <= count; ++id) {
        fake.Processes.push_back({.Id = id * 4, .ExePath = "C:\\P.EXE"});
        fake.Windows.push_back({.Handle = Hwnd(0x10000 + id), .ProcessId = id * 4});
    }
}

TEST_CASE("the NT listing asks again with more room until the answer no longer fills it") {
    TFakePlatform fake;
    TProgramInventory inventory;
    std::vector<DWORD> ids;
    SUBCASE("1500 processes: every one is listed, and every caller sees them all") {
        ScriptMany(fake, 1500);
        TFakeFamily family(fake);
        BuildInventory(inventory);
        REQUIRE(inventory.Count() == 1500);
        // The last record is process 1500 with id 6000, or 0x1770; a list cut off at an earlier
        // room would end sooner.
        CHECK(inventory[1499] == HexKey(1500 * 4));
        // One open for each process: asking for the list again does not open processes a second
        // time.
        CHECK(fake.Opened == 1500);
        REQUIRE(RunningProcessIds(ids));
        REQUIRE(ids.size() == 1500);
        CHECK(ids.back() == 1500 * 4);
    }
    SUBCASE("an answer that just fills the room is asked again") {
        // EnumProcesses does not say that it left something out. An answer of 1024 ids in a room
        // for 1024 looks just like one cut short, so it is accepted only once there is room to
        // spare.
        ScriptMany(fake, 1024);
        TFakeFamily family(fake);
        REQUIRE(RunningProcessIds(ids));
        CHECK(ids.size() == 1024);
    }
    SUBCASE("an identifier the list gives twice gives one entry") {
        ScriptMany(fake, 3);
        // Id 4 comes twice. Its record keeps the first position, and its window is not entered a
        // second time.
        fake.IdLists = {{4, 8, 4, 12}};
        TFakeFamily family(fake);
        BuildInventory(inventory);
        CHECK(Shape(inventory) == "00000004[00010001] 00000008[00010002] 0000000C[00010003]");
        CHECK(fake.OpenHandles() == 0);
    }
    SUBCASE("a list that fills any room is no answer") {
        // Since no room is ever enough here, the growing has to end by itself. BuildInventory then
        // raises the insufficient-buffer error, while RunningProcessIds returns false and leaves
        // the ids empty.
        fake.EnumFillsAll = true;
        TFakeFamily family(fake);
        CHECK(ErrorOf(inventory) == "Vantrel could not list the running programs: " +
                                        SysErrorMessage(ERROR_INSUFFICIENT_BUFFER));
        CHECK_FALSE(RunningProcessIds(ids));
        CHECK(ids.empty());
    }
}

TEST_CASE("a failing process list is an error, not an empty or a short list") {
    // The first call, or the second, while the room grows.
    for (int failing : {1, 2}) {
        CAPTURE(failing);
        TFakePlatform fake;
        // 1500 ids do not fit the first room, so there is a second call that can fail; with a few
        // processes the second round would have no failure to see.
        ScriptMany(fake, 1500);
        fake.FailingEnumCall = failing;
        TFakeFamily family(fake);
        TProgramInventory inventory;
        CHECK(ErrorOf(inventory) == "Vantrel could not list the running programs: " +
                                        SysErrorMessage(ERROR_ACCESS_DENIED));
        CHECK(inventory.Empty());
        // The list of ids has to be complete before a process is opened, so a failure at either
        // call leaves nothing to close.
        CHECK(fake.Opened == 0);
    }
}

TEST_CASE("the 9x listing reads names of up to 260 characters and closes its snapshot") {
    TFakePlatform fake;
    Use9x(fake);
    fake.Processes = {{.Id = 7, .ExePath = std::string(300, 'a')}};
    fake.Windows = {{.Handle = Hwnd(0x70), .ProcessId = 7}};
    TFakeFamily family(fake);
    TProgramInventory inventory;
    BuildInventory(inventory);
    REQUIRE(inventory.Count() == 1);
    // The name field of a snapshot entry has MAX_PATH, or 260, characters. A name filling it
    // leaves no room for a closing null, so the reader must stop at the end of the field as well.
    CHECK(inventory.Value(0)->FExePath == std::string(260, 'a'));
    // The one handle is the snapshot: the 9x listing opens no process.
    CHECK(fake.Opened == 1);
    CHECK(fake.Closed == 1);

    fake.HasToolHelp = false; // no snapshot: an error, not an empty list
    CHECK(ErrorOf(inventory).rfind("Vantrel could not list the running programs: ", 0) == 0);
    CHECK(inventory.Empty());
    CHECK(fake.OpenHandles() == 0);
}

TEST_CASE("the NT listing takes a path from the full-path query where kernel32 has it, else from "
          "the module list") {
    // 20 stands for a program of the other bitness, whose module list
    // cannot be read; 30's full path cannot be read.
    TFakePlatform fake;
    fake.Processes = {{.Id = 10, .ExePath = "C:\\A.EXE"},
                      {.Id = 20, .ExePath = "C:\\B64.EXE", .ModulesReadable = false},
                      {.Id = 30, .ExePath = "C:\\C.EXE", .FullPathReadable = false},
                      {.Id = 40, .ExePath = std::string(300, 'd')}};
    for (const TFakeProcess& p : fake.Processes)
        fake.Windows.push_back({.Handle = Hwnd(p.Id * 16), .ProcessId = p.Id});
    struct TCase {
        const char* name;
        bool missing;
        bool failing;
        // The paths expected, in process order. Process 20 can be read by the full-path query
        // alone, so it drops out when that is missing or failing; 30 comes from the module list in
        // all three rows.
        std::vector<std::string> paths;
    };
    // A path longer than 260 units is read whole by either route.
    const TCase cases[] = {
        {"present", false, false, {"C:\\A.EXE", "C:\\B64.EXE", "C:\\C.EXE", std::string(300, 'd')}},
        {"missing", true, false, {"C:\\A.EXE", "C:\\C.EXE", std::string(300, 'd')}},
        {"failing", false, true, {"C:\\A.EXE", "C:\\C.EXE", std::string(300, 'd')}},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        // The rows share one fake, so what the row before removed has to be put back first.
        fake.MissingFunctions.clear();
        if (c.missing) fake.MissingFunctions.insert("QueryFullProcessImageNameW");
        // Set anew for every process in each row, which replaces the value scripted above; 30
        // stays unreadable by this route throughout.
        for (TFakeProcess& p : fake.Processes)
            p.FullPathReadable = !c.failing && p.Id != 30;
        TFakeFamily family(fake);
        TProgramInventory inventory;
        BuildInventory(inventory);
        std::vector<std::string> paths;
        for (const auto& entry : inventory)
            paths.push_back(entry.Value->FExePath);
        CHECK(paths == c.paths);
        CHECK(fake.OpenHandles() == 0);
    }
}

TEST_CASE("a process opened to be forced is the program listed only with the same id, path and, "
          "on NT, creation time") {
    // The defaults describe the process unchanged since it was listed, so a row names only what
    // differs at the second look.
    struct TCase {
        const char* Name;
        bool Nt;
        std::string PathNow = "C:\\APPS\\A.EXE";
        ULONGLONG CreatedNow = 100;
        bool TimesReadable = true;
        bool PathReadable = true;
        bool Snapshot = true;
        int SetAside = -1; // -1: kept to be forced; else the TRunState given back
        // What RunState says of the same record on its own. It can differ from SetAside: with no
        // path now the program is set aside as unknown, yet still counts as running.
        TRunState State = rsRuns;
    };
    const TCase cases[] = {
        {.Name = "the same process", .Nt = true},
        {.Name = "a copy started again under the same id", .Nt = true, .CreatedNow = 200,
         .SetAside = rsEnded, .State = rsEnded},
        {.Name = "another program under the same id", .Nt = true, .PathNow = "C:\\SETUP.EXE",
         .SetAside = rsEnded, .State = rsEnded},
        {.Name = "no creation time now", .Nt = true, .TimesReadable = false,
         .SetAside = rsUnknown, .State = rsUnknown},
        // Less access is refused too: the process is there all the same.
        {.Name = "no path now", .Nt = true, .PathReadable = false, .SetAside = rsUnknown},
        // 9x has no creation times: the id and the name decide.
        {.Name = "9x: the same name", .Nt = false, .CreatedNow = 200},
        {.Name = "9x: another name", .Nt = false, .PathNow = "C:\\SETUP.EXE",
         .SetAside = rsEnded, .State = rsEnded},
        {.Name = "9x: no snapshot", .Nt = false, .Snapshot = false, .SetAside = rsUnknown,
         .State = rsUnknown},
    };
    for (const TCase& c : cases) {
        const std::string name = c.Name;
        CAPTURE(name);
        TFakePlatform fake;
        if (!c.Nt) Use9x(fake);
        fake.Processes = {{.Id = 10, .ExePath = "C:\\APPS\\A.EXE", .Created = 100}};
        fake.Windows = {{.Handle = Hwnd(0x100), .ProcessId = 10}};
        TFakeFamily family(fake);
        TProgramInventory inventory;
        BuildInventory(inventory);
        REQUIRE(inventory.Count() == 1);
        // Borrowed from the inventory, which must not be rebuilt while the opened programs point
        // to the record.
        TProcWinObj* record = inventory.Value(0).get();
        // The 9x record holds 0, so a changed creation time cannot count against a program there.
        CHECK(record->FCreated == (c.Nt ? 100u : 0u));

        // The changes are made after the listing, under the same id: the record keeps the old
        // identity while the fake now answers with the new one.
        TFakeProcess& now = fake.Processes[0];
        now.ExePath = c.PathNow;
        now.Created = c.CreatedNow;
        now.TimesReadable = c.TimesReadable;
        // Both routes to the path are closed together; with one left open the path could still be
        // read and compared.
        now.FullPathReadable = now.FileNameReadable = c.PathReadable;
        fake.HasToolHelp = c.Snapshot;
        std::vector<TOpenedProgram> opened;
        // The handle is taken before the comparison. On NT an open handle keeps the process id
        // from being given to another process, so what is checked is what would be forced.
        opened.push_back({TKernelHandle(Platform().OpenProcess(cProcessAllAccess, FALSE, 10)),
                          record});
        // Works on the list in place: a program that is no longer the same, or cannot be told, is
        // taken out of it and given back with its state.
        const std::vector<TSetAside> aside = KeepSamePrograms(opened);
        if (c.SetAside < 0) {
            CHECK(opened.size() == 1);
            CHECK(aside.empty());
        } else {
            CHECK(opened.empty());
            REQUIRE(aside.size() == 1);
            CHECK(aside[0].Record == record);
            CHECK(aside[0].State == c.SetAside);
        }
        CHECK(RunState(*record) == c.State);
        // Closes the handle of a program that was kept. The list of those set aside still exists
        // at the check below, so it must not hold a handle open either.
        opened.clear();
        CHECK(fake.OpenHandles() == 0);
    }
}
