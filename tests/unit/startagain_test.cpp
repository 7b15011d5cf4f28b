/*
 * Drives the code that starts ended programs again, and the code that writes and reads its restart
 * lists, against a faked platform. Decisions that need no platform, such as the route, the full
 * path and the status text, are checked from tables. The start functions run over TStartFake,
 * which records what they did in Started; runs of TWorld supply lists of ended programs, which go
 * out through RestartListText and come back through ParseRestartList. A test that touches the
 * platform builds its fake first and then the scopes over it, so that the scopes are gone before
 * the fake is.
 */
#include <doctest.h>

#include <algorithm>

#include "common/allfuncs.h"
#include "engine/startagain.h"
#include "engine_fake.h"
#include "platform/text.h"
#include "shell/restartlist.h"

using namespace enginetest;

namespace {

// The platform of a start: a system of some version, Vantrel's rights and
// the desktop shell, and a record of each way a program was started.
class TStartFake : public TFakePlatform {
  public:
    // GetVersionExA reports this number; the route test lowers it to 5 or 6 for older systems.
    DWORD Major = 10;
    // Any non-null value will do, since the handle is compared and never followed.
    HWND Shell = reinterpret_cast<HWND>(0x5000);
    // The shell's window leads to this id, and the route test adds a process under it so that the
    // shell can be opened.
    DWORD ShellProcess = 0x44;
    DWORD CreateError = 0; // CreateProcessA fails with it
    // Entries stand in call order and tests compare the whole vector, so a step too many, too few
    // or out of turn fails.
    std::vector<std::string> Started;
    int FileOpens = 0;

    HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                       DWORD disposition, DWORD flags, HANDLE templateFile) override {
        // Counted before the base class answers, so an open that fails counts too; a test can then
        // demand that nothing was even tried.
        ++FileOpens;
        return TFakePlatform::CreateFileA(fileName, access, share, security, disposition, flags,
                                          templateFile);
    }

    BOOL GetVersionExA(OSVERSIONINFOA* info) override {
        // The base class fills the structure first and may refuse it; then the major version alone
        // is replaced.
        if (!TFakePlatform::GetVersionExA(info)) return FALSE;
        info->dwMajorVersion = Major;
        return TRUE;
    }
    HWND GetShellWindow() override { return Shell; }
    DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) override {
        // Windows other than the shell's belong to the base class's processes, which knows their
        // owners.
        if (window != Shell) return TFakePlatform::GetWindowThreadProcessId(window, processId);
        *processId = ShellProcess;
        // The return value is a thread id, where zero would mean failure.
        return 1;
    }
    HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) override {
        // Opens of other processes pass unrecorded. The access is kept in hexadecimal, so a caller
        // asking for 0x80 leaves "open shell 80", and asking for more rights would change the
        // entry.
        if (processId == ShellProcess) Started.push_back(Format("open shell %lX", access));
        return TFakePlatform::OpenProcess(access, inherit, processId);
    }
    BOOL InitializeProcThreadAttributeList(void* list, DWORD, DWORD, SIZE_T* size) override {
        *size = 64;
        // Follows the Windows convention of two calls: with a null list the call tells the size
        // needed and fails, with a buffer it succeeds. A caller that takes the first failure for
        // an error would never reach the second call.
        return list != nullptr;
    }
    BOOL UpdateProcThreadAttribute(void*, DWORD, DWORD_PTR attribute, PVOID, SIZE_T, PVOID,
                                   SIZE_T*) override {
        Started.push_back(Format("attribute %lX", static_cast<unsigned long>(attribute)));
        return TRUE;
    }
    void DeleteProcThreadAttributeList(void*) override {}
    BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, DWORD, LPCSTR folder,
                        STARTUPINFOA*, void* attributes, PROCESS_INFORMATION* info) override {
        // Leaves before anything is recorded, so a refused creation has no "create" entry in
        // Started.
        if (CreateError) return Fail(CreateError);
        // The attribute list tells the two routes apart: without one the entry begins "create",
        // with one "child of shell". A null folder is written as empty brackets, while the
        // application and the command line must not be null, as they are joined to the string
        // directly.
        Started.push_back(std::string(attributes ? "child of shell" : "create") + " [" +
                          application + "] [" + commandLine + "] [" + (folder ? folder : "") +
                          "]");
        *info = PROCESS_INFORMATION{};
        // Success comes with null process and thread handles, so the new process itself adds
        // nothing to the handles counted as open.
        return TRUE;
    }
};

// Builds what a run would have noted of a program. Rights other than Elevated keep their defaults,
// so a test about integrity or sandboxes has to set Rights itself.
TStartInfo Program(const char* path, const char* commandLine, const char* folder,
                   bool elevated = false) {
    TStartInfo info;
    info.Path = path;
    info.CommandLine = commandLine;
    info.Folder = folder;
    // An empty command line stands for one that could not be read, which makes the code under test
    // fall back to the path. The pointer must not be null.
    info.Read = *commandLine ? srRead : srUnreadable;
    info.Rights.Elevated = elevated;
    return info;
}

// A token read: its integrity level, and whether it is elevated.
TRights Token(DWORD integrity, bool elevated = false) {
    TRights rights;
    rights.Token = trRead;
    rights.Elevated = elevated;
    // Marks the level and the AppContainer state as known; the state itself keeps its default.
    // Tests clear these flags to imitate systems that have no such information.
    rights.HasIntegrity = rights.HasAppContainer = true;
    rights.Integrity = integrity;
    return rights;
}

// The levels are ordered numbers with gaps between them: cMedium + 0x100 is 0x2100, above medium
// and still below high.
constexpr DWORD cUntrusted = 0, cLow = 0x1000, cMedium = 0x2000, cHigh = 0x3000;

// The program as it registered to be started again with that command line.
TStartInfo Registered(TStartInfo info, const std::string& commandLine, DWORD flags = 0) {
    info.RegisteredCommandLine = commandLine;
    info.RestartFlags = flags;
    return info;
}

constexpr DWORD cRestartNoPatch = 4; // RESTART_NO_PATCH

} // namespace

// ChooseStartRoute is given the rights of the starting process and of the program, so no fake
// platform is needed here.
TEST_CASE("No program is started with more rights than it ran with") {
    // notAsked keeps the default rights, as a line of a restart list has them, and the routes
    // treat it as the user's ordinary rights.
    const TRights notAsked, medium = Token(cMedium), elevated = Token(cHigh, true);
    // Takes the rights by value and returns the changed copy, so one row cannot alter the base
    // rights used by the next.
    auto with = [](TRights rights, auto change) {
        change(rights);
        return rights;
    };
    // Unreadable is not the same as not asked: a program whose token was refused is left out,
    // while one whose token nobody asked for is started.
    TRights unreadable;
    unreadable.Token = trUnreadable;
    // Windows XP: a token without levels or AppContainers, restricted or not.
    TRights xp = with(medium, [](TRights& r) { r.HasIntegrity = r.HasAppContainer = false; });
    // Self is the process that would do the starting. With Self at 0x3000 and elevated, a program
    // at 0x2000 goes through the shell, but one at 0x1000 is left out, because even the shell's
    // rights would be more than it had. When Self's own token is unread there is nothing to
    // compare and the start is direct.
    struct {
        const char* Name;
        bool SystemElevates;
        TRights Self, Program;
        TStartRoute Route;
    } cases[] = {
        {"9x: no rights at all", false, notAsked, notAsked, srtDirect},
        {"XP: the same rights", false, xp, xp, srtDirect},
        {"XP: a restricted program", false, xp, with(xp, [](TRights& r) { r.Restricted = true; }),
         srtLeftOut},
        {"the user's rights, as Vantrel's", true, medium, medium, srtDirect},
        {"elevated program, Vantrel not: Vantrel's fewer rights", true, medium, elevated,
         srtDirect},
        {"elevated Vantrel: never its rights", true, elevated, medium, srtShellUser},
        {"both elevated", true, elevated, elevated, srtDirect},
        {"elevated Vantrel, a program below the user's", true, elevated, Token(cLow), srtLeftOut},
        {"low integrity", true, medium, Token(cLow), srtLeftOut},
        {"untrusted", true, medium, Token(cUntrusted), srtLeftOut},
        {"above medium, not elevated (UIAccess)", true, medium, Token(cMedium + 0x100), srtDirect},
        {"in an AppContainer", true, medium,
         with(medium, [](TRights& r) { r.AppContainer = true; }), srtLeftOut},
        {"restricted", true, medium, with(medium, [](TRights& r) { r.Restricted = true; }),
         srtLeftOut},
        {"token not readable", true, medium, unreadable, srtLeftOut},
        {"no level read where Vantrel's is", true, medium,
         with(medium, [](TRights& r) { r.HasIntegrity = false; }), srtLeftOut},
        {"Windows 7: no AppContainers", true,
         with(medium, [](TRights& r) { r.HasAppContainer = false; }),
         with(medium, [](TRights& r) { r.HasAppContainer = false; }), srtDirect},
        {"Vantrel in the same sandbox", true,
         with(Token(cLow), [](TRights& r) { r.AppContainer = r.Restricted = true; }),
         with(Token(cLow), [](TRights& r) { r.AppContainer = r.Restricted = true; }), srtDirect},
        {"Vantrel's own token unread: nothing to compare", true, unreadable, Token(cLow),
         srtDirect},
        {"a line of a restart list: the user's rights", true, medium, notAsked, srtDirect},
        {"a line of a restart list, elevated Vantrel", true, elevated, notAsked, srtShellUser},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        CHECK(ChooseStartRoute(c.SystemElevates, c.Self, c.Program) == c.Route);
    }
}

// An empty command line and folder are filled in from the path: C:\Apps\My Editor\edit.exe then
// runs with its own quoted path as command line, in C:\Apps\My Editor. A registered command line
// replaces the one read, but the folder read is kept.
TEST_CASE("A program starts by its route, with its command line as read, in its folder") {
    // The space in the folder name shows whether a command line made from the path is quoted.
    const std::string exe = "C:\\Apps\\My Editor\\edit.exe";
    struct {
        const char* Name;
        // Together with SelfElevated this settles the route: the one row with version 6 and an
        // elevated starter expects the shell as parent.
        DWORD Major;
        bool SelfElevated;
        TStartInfo Program;
        // A direct start leaves one entry. The route through the shell leaves three, in this
        // order: the shell is opened, it is set as an attribute, and the program is created with
        // that attribute list.
        std::vector<std::string> Started;
    } cases[] = {
        {"as read", 10, false, Program(exe.c_str(), "\"edit\" \"a b.txt\" /x", "D:\\Docs"),
         {"create [" + exe + "] [\"edit\" \"a b.txt\" /x] [D:\\Docs]"}},
        {"path alone, in its own folder", 5, false, Program(exe.c_str(), "", ""),
         {"create [" + exe + "] [\"" + exe + "\"] [C:\\Apps\\My Editor]"}},
        {"elevated Vantrel: as a child of the shell", 6, true,
         Program(exe.c_str(), "edit a.txt", "D:\\"),
         {"open shell 80", "attribute 20000", "child of shell [" + exe + "] [edit a.txt] [D:\\]"}},
        {"elevated program, Vantrel not: with Vantrel's rights", 6, false,
         Program(exe.c_str(), "\"C:\\Apps\\My Editor\\edit.exe\" a.txt  b", "D:\\Docs", true),
         {"create [" + exe + "] [\"C:\\Apps\\My Editor\\edit.exe\" a.txt  b] [D:\\Docs]"}},
        {"elevated program before NT 6: no such thing", 5, false,
         Program(exe.c_str(), "edit", "D:\\Docs", true), {"create [" + exe + "] [edit] [D:\\Docs]"}},
        {"registered: as it asked to be started again, in the folder read", 10, false,
         Registered(Program(exe.c_str(), "edit a.txt", "D:\\Docs"), "\"" + exe + "\" /restore 3"),
         {"create [" + exe + "] [\"" + exe + "\" /restore 3] [D:\\Docs]"}},
        {"registered, nothing read: in its own folder", 10, false,
         Registered(Program(exe.c_str(), "", ""), "\"" + exe + "\" /restore 3"),
         {"create [" + exe + "] [\"" + exe + "\" /restore 3] [C:\\Apps\\My Editor]"}},
    };
    for (auto& c : cases) {
        CAPTURE(c.Name);
        // A new fake for each row keeps the entries of one start out of the next row's comparison.
        TStartFake os;
        os.Major = c.Major;
        os.Self.Elevated = c.SelfElevated;
        // The file has to exist and begin with MZ, or the start is refused before a process is
        // created.
        os.Files[exe] = "MZ\x90";
        os.Processes.push_back(TFakeProcess{os.ShellProcess, "C:\\WINDOWS\\explorer.exe"});
        TFamilyScope family(os, true);
        TPlatformScope scope(os);
        std::string reason;
        CHECK(StartProgram(c.Program, reason));
        CHECK(reason == "");
        CHECK(os.Started == c.Started);
        // The shell's process handle is needed just for the creation and must be closed again on
        // that route.
        CHECK(os.OpenHandles() == 0);
    }
}

TEST_CASE("A path that is no existing program is refused, and a refusal gives the reason") {
    TStartFake os;
    os.Files["C:\\Apps\\notes.txt"] = "plain text";
    os.Files["C:\\Apps\\app.exe"] = "MZ";
    // A file too short to hold the MZ mark gets the same refusal as one with other contents.
    os.Files["C:\\Apps\\empty.exe"] = "";
    TFamilyScope family(os, true);
    TPlatformScope scope(os);
    struct {
        const char* Path;
        // An empty text here stands for the system's own message for a missing file, which depends
        // on the system's language and so is fetched at run time.
        const char* Reason;
    } cases[] = {
        {"app.exe", "the path is not a full path"},
        {"\\Apps\\app.exe", "the path is not a full path"},
        {"C:app.exe", "the path is not a full path"},
        {"C:\\Apps\\notes.txt", "the file is not a program"},
        {"C:\\Apps\\empty.exe", "the file is not a program"},
        {"C:\\Apps\\gone.exe", ""},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Path));
        std::string reason;
        CHECK_FALSE(StartProgram(Program(c.Path, "x", "C:\\"), reason));
        CHECK(reason == (*c.Reason ? std::string(c.Reason) : SysErrorMessage(ERROR_FILE_NOT_FOUND)));
    }
    // Each refusal above came before CreateProcessA, so there is no trace of a start.
    CHECK(os.Started.empty());

    // From here creation itself fails. app.exe passes the file checks and gets this error, while
    // gone.exe still reports its missing file, which also shows that the second program is tried
    // after the first has failed.
    os.CreateError = ERROR_ACCESS_DENIED;
    const std::vector<TStartResult> results =
        StartPrograms({Program("C:\\Apps\\app.exe", "app", "C:\\"),
                       Program("C:\\Apps\\gone.exe", "gone", "C:\\")});
    CHECK(StartedText(results) == "Started 0 of 2 programs. Not started: app.exe (" +
                                       SysErrorMessage(ERROR_ACCESS_DENIED) + "); gone.exe (" +
                                       SysErrorMessage(ERROR_FILE_NOT_FOUND) + ").");
    CHECK(os.OpenHandles() == 0);
}

TEST_CASE("A program that ran with fewer rights is not started, and nothing of it is opened") {
    TStartFake os;
    os.Files["C:\\Apps\\app.exe"] = "MZ";
    TFamilyScope family(os, true);
    TPlatformScope scope(os);
    TStartInfo sandboxed = Program("C:\\Apps\\app.exe", "app --renderer", "C:\\Apps");
    // Replaces the default rights, which would count as not asked and let the program start.
    sandboxed.Rights = Token(cLow);
    std::string reason;
    CHECK_FALSE(StartProgram(sandboxed, reason));
    CHECK(reason == cReasonFewerRights);
    CHECK(os.Started.empty());
    // The rights are judged before the path is looked at; a look at the file first would raise
    // this count even though the start is refused.
    CHECK(os.FileOpens == 0);
    // The same program at the user's level starts.
    sandboxed.Rights = Token(cMedium);
    CHECK(StartProgram(sandboxed, reason));
    CHECK(os.Started.size() == 1);
}

TEST_CASE("A full path is a drive's or a share's, never a device's") {
    struct {
        const char* Path;
        // A drive needs a letter, a colon and a backslash, so "C:app.exe" and "1:\app.exe" fail. A
        // share needs a server and a share name, neither of them empty, so "\\server\" fails. The
        // prefixes "\\.\" and "\\?\" are refused even where a drive or a share follows.
        bool Full;
    } cases[] = {
        {"C:\\", true},
        {"c:\\Apps\\app.exe", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\app.exe", true},
        {"C:app.exe", false},
        {"\\Apps\\app.exe", false},
        {"app.exe", false},
        {"", false},
        {"\\\\.\\pipe\\svcctl", false},
        {"\\\\?\\C:\\Apps\\app.exe", false},
        {"\\\\?\\UNC\\server\\share\\app.exe", false},
        {"\\\\.\\C:", false},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\\\share\\app.exe", false},
        {"\\\\server\\\\app.exe", false},
        {"1:\\app.exe", false},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Path));
        CHECK(IsFullPath(c.Path) == c.Full);
    }
}

namespace {

// A share that does not answer: a CreateFileA of a path on it holds its
// caller until the test lets it go (or long after the look's bound), then
// fails. It outlives the test, for the look it holds may outlast the wait.
class TSilentShare : public TStartFake {
  public:
    // A real event of the system, reset by hand: once set it stays set, so a later open on the
    // share is not held either.
    HANDLE Release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Set when a held open has been let go, so that the test can wait for it before it leaves.
    HANDLE Returned = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                       DWORD disposition, DWORD flags, HANDLE templateFile) override {
        // rfind with position 0 is a test for a prefix. Paths on other servers and drives go on to
        // TStartFake and are counted; the held ones return without being counted in FileOpens.
        if (std::string(fileName).rfind("\\\\silent\\", 0) != 0)
            return TStartFake::CreateFileA(fileName, access, share, security, disposition, flags,
                                           templateFile);
        ::WaitForSingleObject(Release, 20000);
        ::SetEvent(Returned);
        return INVALID_HANDLE_VALUE;
    }
};

} // namespace

TEST_CASE("Only a regular file on a disk is read, and a look that gets no answer is given up") {
    static TSilentShare& os = *new TSilentShare;
    os.Files["C:\\Apps\\pipe.exe"] = "MZ";
    // The file has the contents of a program and is a pipe as well, so the refusal can only come
    // from the kind of file.
    os.Pipes.insert("C:\\Apps\\pipe.exe");
    os.Files["C:\\Apps\\app.exe"] = "MZ";
    TFamilyScope family(os, true);
    TPlatformScope scope(os);
    std::string problem;
    CHECK_FALSE(IsStartable(Program("C:\\Apps\\pipe.exe", "pipe", "C:\\Apps"), problem));
    CHECK(problem == "the path names no file on a disk");
    // Reading a pipe may wait for a writer without end, so the kind must be settled before the
    // first read.
    CHECK(std::count(os.Calls.begin(), os.Calls.end(), "ReadFile pipe C:\\Apps\\pipe.exe") == 0);
    // A device's path is not opened at all.
    const int opens = os.FileOpens;
    CHECK_FALSE(IsStartable(Program("\\\\.\\pipe\\svcctl", "x", ""), problem));
    CHECK(problem == "the path is not a full path");
    CHECK(os.FileOpens == opens);
    CHECK(IsStartable(Program("C:\\Apps\\app.exe", "app", "C:\\Apps"), problem));
    CHECK(os.OpenHandles() == 0);

    // Unbounded, the look would come back after the share's release with
    // the system's reason for the failed open.
    CHECK_FALSE(IsStartable(Program("\\\\silent\\share\\app.exe", "app", "C:\\"), problem, 200));
    // The message speaks in whole seconds, and a bound of 200 appears as 1 s.
    CHECK(problem == "its file or working folder did not answer within 1 s");
    ::SetEvent(os.Release);
    // Keeps the fake platform installed until the held open has been released, since the scopes
    // end with this test.
    CHECK(::WaitForSingleObject(os.Returned, 20000) == WAIT_OBJECT_0);
}

TEST_CASE("The status bar counts what started and names what did not") {
    TStartResult started{"C:\\a\\one.exe", true, ""};
    // The reason has the shape of a system message, with a period and a line break at its end;
    // both are dropped inside the parentheses, so the status text stays on one line.
    TStartResult refused{"C:\\a\\two.exe", false, "Access is denied.\r\n"};
    CHECK(StartedText({started}) == "Started 1 program.");
    // When all have started the total is left out; "of 2" appears only beside a failure.
    CHECK(StartedText({started, started}) == "Started 2 programs.");
    CHECK(StartedText({started, refused}) ==
          "Started 1 of 2 programs. Not started: two.exe (Access is denied).");
}

TEST_CASE("A run remembers to start again only what it closed or terminated") {
    // Both Windows families must give the same list; they differ only in why no command line was
    // read.
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TWorld world(nt);
        // The last argument is the window's handle, by which OnClose below picks the program's
        // answer to being closed. A program without an entry there, such as stubborn.exe, has to
        // be terminated.
        world.Add(0x10, "C:\\apps\\polite.exe", {"vis"}, 0x100);    // closes
        world.Add(0x20, "C:\\apps\\stubborn.exe", {"vis"}, 0x200);  // terminated
        world.Add(0x30, "C:\\apps\\lingers.exe", {"vis"}, 0x300);   // survives
        world.Add(0x40, "C:\\apps\\guard.exe", {"vis"}, 0x400);     // protected
        world.Add(0x50, "C:\\apps\\hidden.exe", {"hid"}, 0x500);    // terminated
        // Protection goes by file name without folder and ignores case, so GUARD.EXE covers
        // C:\apps\guard.exe.
        world.Protect({"EXPLORER.EXE", "GUARD.EXE"});
        world.Os.OnClose[reinterpret_cast<HWND>(0x100)] = TOnClose::EndProcess;
        // The window goes but the process stays, so the program was not ended and must not be
        // offered for a new start.
        world.Os.OnClose[reinterpret_cast<HWND>(0x300)] = TOnClose::DropWindow;
        world.Run.SetConfirm(false);
        world.Run.Start();
        world.Step();
        world.Step();
        // The list is checked for a finished run, so the test stops here if two steps were not
        // enough.
        REQUIRE(world.Run.Done());

        std::vector<std::string> paths;
        for (const TStartInfo& program : world.Run.StartAgainList()) {
            paths.push_back(program.Path);
            // The 9x family keeps no command line; elsewhere the fake's
            // processes give none to read.
            CHECK(program.Read == (nt ? srUnreadable : srNoWayOn9x));
            CHECK_FALSE(program.Rights.Elevated);
        }
        // The programs that ended keep the order in which they were added, whether they closed or
        // were terminated.
        CHECK(paths == std::vector<std::string>{"C:\\apps\\polite.exe", "C:\\apps\\stubborn.exe",
                                                "C:\\apps\\hidden.exe"});
        CHECK(world.Os.OpenHandles() == 0);
    }
}

TEST_CASE("A run offers no helper of a program it ended, leaves a sandboxed one out and offers "
          "one that showed no window unchecked") {
    TWorld world(true);
    world.Add(0x05, "C:\\WINDOWS\\explorer.exe", {"vis"}, 0x050);
    world.Add(0x10, "C:\\apps\\suite.exe", {"vis"}, 0x100);  // closes
    world.Add(0x11, "C:\\apps\\helper.exe", {"hid"}, 0x110); // the suite's helper
    world.Add(0x12, "C:\\apps\\older.exe", {"vis"}, 0x120);  // its parent's id passed on
    world.Add(0x20, "C:\\apps\\sandboxed.exe", {"vis"}, 0x200);
    world.Add(0x30, "C:\\apps\\tray.exe", {"hid"}, 0x300);   // started by Explorer
    world.Add(0x40, "C:\\apps\\container.exe", {"vis"}, 0x400);
    // A parent id alone proves nothing, because Windows gives ids out again; the creation times
    // decide. helper.exe, created at 200, is younger than suite.exe, created at 100, and counts as
    // its helper. older.exe, created at 50, names the same parent but existed before it, so it is
    // offered by itself.
    auto set = [&](DWORD id, ULONGLONG created, DWORD parent) {
        world.Os.Process(id)->Created = created;
        world.Os.Process(id)->ParentId = parent;
    };
    set(0x10, 100, 0x05);
    set(0x11, 200, 0x10);
    set(0x12, 50, 0x10);
    set(0x30, 100, 0x05);
    // The low integrity level, the same number as cLow above.
    world.Os.Process(0x20)->Integrity = 0x1000;
    world.Os.Process(0x40)->AppContainer = true;
    world.Os.OnClose[reinterpret_cast<HWND>(0x100)] = TOnClose::EndProcess;
    world.Run.SetConfirm(false);
    world.Run.Start();
    world.Step();
    world.Step();
    REQUIRE(world.Run.Done());

    const TStartAgain again = world.Run.StartAgain();
    std::vector<std::string> offered;
    // The marker makes a program that had no visible window differ in the comparison, so one check
    // covers both who is offered and who is offered unchecked.
    for (const TStartInfo& program : again.Programs)
        offered.push_back(program.Path + (program.HadVisibleWindow ? "" : " (unchecked)"));
    CHECK(offered == std::vector<std::string>{"C:\\apps\\suite.exe", "C:\\apps\\older.exe",
                                              "C:\\apps\\tray.exe (unchecked)"});
    // These are sandboxed.exe for its level and container.exe for its AppContainer; the helper is
    // dropped for another reason and is not counted.
    CHECK(again.LeftOutForRights == 2);
    // /restartlist: writes what the dialog offers, nothing else.
    CHECK(RestartListText(world.Run.StartAgainList()) ==
          "C:\\apps\\suite.exe\t\t\r\nC:\\apps\\older.exe\t\t\r\nC:\\apps\\tray.exe\t\t\r\n");
    CHECK(world.Os.OpenHandles() == 0);
}

TEST_CASE("What a program registered to be started again with is read before it is asked, kept "
          "by the list, and RESTART_NO_PATCH keeps it off the list") {
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TWorld world(nt);
        world.Add(0x10, "C:\\apps\\editor.exe", {"vis"}, 0x100); // closes, and its registration with it
        world.Add(0x20, "C:\\apps\\setup.exe", {"vis"}, 0x200);  // not after an update
        world.Add(0x30, "C:\\apps\\plain.exe", {"hid"}, 0x300);  // registered none
        world.Os.OnClose[reinterpret_cast<HWND>(0x100)] = TOnClose::EndProcess;
        // The registration is set on both families, so the 9x pass shows that it is not picked up
        // there.
        for (DWORD id : {0x10, 0x20}) {
            world.Os.Process(id)->Registered = true;
            world.Os.Process(id)->RegisteredArguments = L"/restore 7";
        }
        world.Os.Process(0x20)->RestartFlags = cRestartNoPatch;
        world.Run.SetConfirm(false);
        world.Run.Start();
        world.Step();
        world.Step();

        const std::vector<TStartInfo> list = world.Run.StartAgainList();
        // setup.exe is still in this list although it asked not to be started after an update; it
        // is dropped later, when the text is written.
        REQUIRE(list.size() == 3);
        // The 9x family has no such registration.
        CHECK(list[0].RegisteredCommandLine ==
              (nt ? "\"C:\\apps\\editor.exe\" /restore 7" : ""));
        // The flag travels with the program, since RestartListText needs it to decide.
        CHECK(list[1].RestartFlags == (nt ? cRestartNoPatch : 0));
        CHECK(list[2].RegisteredCommandLine.empty());
        CHECK(world.Os.OpenHandles() == 0);
        if (!nt) continue;

        // The fake's processes give no command line to read: the one
        // registered stands alone, and the program that asked not to be
        // started after an update is not written.
        const std::string text = RestartListText(list);
        CHECK(text == "C:\\apps\\editor.exe\t\t\"C:\\apps\\editor.exe\" /restore 7\r\n"
                      "C:\\apps\\plain.exe\t\t\r\n");
        const std::vector<TRestartLine> lines = ParseRestartList(text);
        REQUIRE(lines.size() == 2);
        // The registered arguments were joined to the quoted path when the list was made, so the
        // line read back needs no further building.
        CHECK(StartCommandLine(lines[0].Program) == "\"C:\\apps\\editor.exe\" /restore 7");
        // The folder field was written empty, so the folder of the path is used.
        CHECK(StartFolder(lines[0].Program) == "C:\\apps");
    }

    // With the command line and folder read, the folder goes with the one
    // registered.
    CHECK(RestartListText({Registered(Program("C:\\a\\ed.exe", "ed x.txt", "D:\\Docs"),
                                      "\"C:\\a\\ed.exe\" /restore")}) ==
          "C:\\a\\ed.exe\tD:\\Docs\t\"C:\\a\\ed.exe\" /restore\r\n");
}

TEST_CASE("The restart list keeps each field whole and refuses what would shift its columns") {
    // The two programs that give no line, one with a tab in its path and one without a path, stand
    // last. The first five therefore keep the same index here as in the lines read back, on which
    // the loops below rely.
    const std::vector<TStartInfo> programs = {
        Program("C:\\Program Files\\Ed\\ed.exe", "\"C:\\Program Files\\Ed\\ed.exe\" \"a \"\"b\"\".txt\"",
                "D:\\My Docs"),
        Program("C:\\b\\Ünïcødé 名前.exe", "x \"y z\"", "C:\\b"),
        Program("C:\\c\\path alone.exe", "", ""),
        Program("C:\\d\\tab.exe", "tab\there", "C:\\d"),
        Program("C:\\e\\line.exe", "line\r\nC:\\evil.exe\t\t", "C:\\e"),
        Program("C:\\f\\\tbad path.exe", "f", "C:\\f"),
        Program("", "nothing", "C:\\"),
    };
    const std::string text = RestartListText(programs);
    // A tab or line break in a command line costs the program its command line and folder but not
    // its place: tab.exe is written with two empty fields. Written as it was, the text after the
    // line break would have been read as a line for another program.
    CHECK(text == "C:\\Program Files\\Ed\\ed.exe\tD:\\My Docs\t\"C:\\Program Files\\Ed\\ed.exe\" "
                  "\"a \"\"b\"\".txt\"\r\n"
                  "C:\\b\\Ünïcødé 名前.exe\tC:\\b\tx \"y z\"\r\n"
                  "C:\\c\\path alone.exe\t\t\r\n"
                  "C:\\d\\tab.exe\t\t\r\n"
                  "C:\\e\\line.exe\t\t\r\n");

    // As written to a file on the NT family: UTF-8 after a byte-order mark.
    const std::vector<TRestartLine> lines = ParseRestartList("\xEF\xBB\xBF" + text);
    REQUIRE(lines.size() == 5);
    for (size_t i = 0; i < lines.size(); ++i) {
        CAPTURE(i);
        CHECK(lines[i].Problem == "");
        CHECK(lines[i].Number == static_cast<int>(i + 1));
        CHECK(lines[i].Program.Path == programs[i].Path);
        CHECK(lines[i].Program.Rights.Token == trNotAsked);
        CHECK_FALSE(lines[i].Program.Rights.Elevated);
    }
    CHECK(lines[0].Program.CommandLine == programs[0].CommandLine);
    CHECK(lines[0].Program.Folder == "D:\\My Docs");
    CHECK(lines[1].Program.CommandLine == "x \"y z\"");
    // These three have an empty command line field, which reads back as unreadable and makes the
    // start use the quoted path.
    for (size_t i : {2, 3, 4}) {
        CHECK(lines[i].Program.Read == srUnreadable);
        CHECK(StartCommandLine(lines[i].Program) == "\"" + programs[i].Path + "\"");
    }
    // Saved again by hand as "Unicode": UTF-16 after its byte-order mark.
    const std::wstring wide = WideText(text);
    std::string utf16 = "\xFF\xFE";
    // Writes the low byte of each unit first, as the mark FF FE announces; 0x0041 becomes 41 00.
    for (wchar_t c : wide) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    const std::vector<TRestartLine> again = ParseRestartList(utf16);
    REQUIRE(again.size() == lines.size());
    for (size_t i = 0; i < again.size(); ++i) {
        CAPTURE(i);
        CHECK(again[i].Problem == "");
        CHECK(again[i].Program.Path == lines[i].Program.Path);
        CHECK(again[i].Program.CommandLine == lines[i].Program.CommandLine);
        CHECK(again[i].Program.Folder == lines[i].Program.Folder);
    }
}

TEST_CASE("A restart list without a mark is UTF-8 where it is valid UTF-8, else the code page; "
          "a lone surrogate comes back as the same unit") {
    // The bytes C3 A9 are one letter in UTF-8. The path is expected back byte for byte, so it must
    // not be converted from the code page.
    const std::string cafe = "C:\\Caf\xC3\xA9\\x.exe";
    std::vector<TRestartLine> lines =
        ParseRestartList(cafe + "\tC:\\Caf\xC3\xA9\t\"" + cafe + "\" \xE4\xB8\xAD\r\n");
    REQUIRE(lines.size() == 1);
    CHECK(lines[0].Problem == "");
    CHECK(lines[0].Program.Path == cafe);
    CHECK(lines[0].Program.Folder == "C:\\Caf\xC3\xA9");
    CHECK(lines[0].Program.CommandLine == "\"" + cafe + "\" \xE4\xB8\xAD");
    // The code page's bytes are no UTF-8: read as before.
    lines = ParseRestartList("C:\\Caf\xE9\\x.exe\t\t\r\n");
    REQUIRE(lines.size() == 1);
    CHECK(lines[0].Program.Path == TextFromAnsi("C:\\Caf\xE9\\x.exe"));

    // Written on the NT family as a report is, after its mark.
    TStartInfo lone = Program("", "", "C:\\");
    // A surrogate without its partner is allowed in a Windows file name but is no valid Unicode
    // text. Were it replaced on the way, the list would name another file.
    lone.Path = Utf8Text(std::wstring(L"C:\\a\xD800.exe"));
    lone.CommandLine = Utf8Text(std::wstring(L"a \xDC00"));
    // Program was given an empty command line and so marked it unreadable; without this the one
    // set above would not count as read.
    lone.Read = srRead;
    lines = ParseRestartList("\xEF\xBB\xBF" + RestartListText({lone}));
    REQUIRE(lines.size() == 1);
    CHECK(lines[0].Problem == "");
    CHECK(WideText(lines[0].Program.Path) == std::wstring(L"C:\\a\xD800.exe"));
    CHECK(WideText(lines[0].Program.CommandLine) == std::wstring(L"a \xDC00"));
}

TEST_CASE("A malformed line of a restart list is named and skipped; the others stand") {
    // One character over the limit, the shortest length that must be refused.
    const std::string longLine(cLongestCommandLine + 1, 'x');
    // The blank second line yields no entry but keeps its number, so the twelve lines give eleven
    // results, numbered 1 and then 3 to 12. One line ends in a bare line feed and the last has no
    // line end. The null character is added as a separate string, because a literal would end at
    // it.
    const std::string bytes = "C:\\a.exe\tC:\\\ta\r\n"
                              "\r\n"
                              "C:\\b.exe\tC:\\\r\n"
                              "C:\\c.exe\tC:\\\tc\textra\r\n"
                              "\tC:\\\tnothing\n"
                              "c.exe\tC:\\\trelative\r\n"
                              "C:\\d.exe\tDocs\td\r\n"
                              "C:\\e.exe\tC:\\\t" + longLine + "\r\n"
                              "C:\\f.exe\t\t\r\n"
                              "C:\\h.exe\tC:\\\tnull" + std::string(1, '\0') + "inside\r\n"
                              "C:\\i.exe\tC:\\\tcarriage\rreturn\r\n"
                              "C:\\g.exe\tC:\\\tno line end";
    const std::vector<TRestartLine> lines = ParseRestartList(bytes);
    struct {
        int Number;
        const char* Problem;
    } expected[] = {
        {1, ""},
        {3, "has 2 fields, not 3"},
        {4, "has 4 fields, not 3"},
        {5, "has no path"},
        {6, "names a path that is not a full path"},
        {7, "names a working folder that is not a full path"},
        {8, "has a command line longer than Windows takes"},
        {9, ""},
        {10, "has a control character in a field"},
        {11, "has a control character in a field"},
        {12, ""},
    };
    REQUIRE(lines.size() == std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        CAPTURE(i);
        CHECK(lines[i].Number == expected[i].Number);
        // Compares the beginning only. An empty expected text would match any problem, so the next
        // check demands that both are empty or neither is.
        CHECK(lines[i].Problem.rfind(expected[i].Problem, 0) == 0);
        CHECK(lines[i].Problem.empty() == (*expected[i].Problem == 0));
    }
    CHECK(lines[10].Program.CommandLine == "no line end");

    // Each line has its outcome; the malformed ones do not stop the others.
    TStartFake os;
    // Two of the three well-formed lines get a file; C:\g.exe has none and gives the report its
    // "Not started" line.
    os.Files["C:\\a.exe"] = "MZ";
    os.Files["C:\\f.exe"] = "MZ";
    TFamilyScope family(os, true);
    TPlatformScope scope(os);
    std::string report;
    // The result is false as soon as something was skipped or not started, although two programs
    // did start.
    CHECK_FALSE(RestartFromList(lines, report));
    // The report has three columns divided by tabs. A malformed line has no path to rely on, so
    // its line number stands in that column.
    CHECK(report.rfind("Outcome\tFull path\tReason\r\nStarted\tC:\\a.exe\t\r\n"
                       "Skipped\tline 3\tthe line has 2 fields, not 3",
                       0) == 0);
    CHECK(report.find("Started\tC:\\f.exe\t\r\n") != std::string::npos);
    // PlainField makes the system's message fit for a column; its line break would otherwise split
    // the row.
    CHECK(report.find("Not started\tC:\\g.exe\t" + PlainField(SysErrorMessage(ERROR_FILE_NOT_FOUND))) !=
          std::string::npos);
    CHECK(os.Started == std::vector<std::string>{"create [C:\\a.exe] [a] [C:\\]",
                                                 "create [C:\\f.exe] [\"C:\\f.exe\"] [C:\\]"});

    std::string all;
    CHECK(RestartFromList(ParseRestartList("C:\\a.exe\tC:\\\ta\r\n"), all));
    // An empty list has nothing that could fail and counts as success.
    CHECK(RestartFromList({}, all));
}
