/*
 * Checks the loading and saving of program settings against real INI files in temporary folders
 * and a real, initially hidden window. Most cases write a file, call one load or save function,
 * then compare the returned value, the name list, the window's placement or the text of the file.
 * SaveSettings is compared with the text and with a key-by-key reference, and its failures are
 * provoked by a locked file, an absent folder or hooked profile calls. The hooks share static
 * state in TWriteScript, so a test must install them, store the original functions there and reset
 * the counters before it saves. Monitor and DPI cases go through a fake platform instead of the
 * machine's own screens.
 */
#include <doctest.h>

#include <string>
#include <vector>

#include "framework/app.h"
#include "fake_platform.h"
#include "framework/error.h"
#include "inifile_fixture.h"
#include "platform/text.h"
#include "settings/settings.h"

namespace {

// Ends each name with a semicolon, so one comparison covers content, order, case and duplicates.
// An empty list gives an empty string, and a name that itself begins with a semicolon shows up as
// two in a row.
std::string Names(const TStringList& list) {
    std::string all;
    for (const auto& entry : list)
        all += entry.Text + ";";
    return all;
}

// A plain top-level window at the main window's designed bounds, hidden
// until a placement shows it, destroyed with the object.
class TTestWindow {
  public:
    // The last two numbers are width and height, so the restored rectangle starts as
    // 10,10,610,410. Tests below expect exactly these edges wherever a file gives no usable value.
    TTestWindow()
        : FHandle(::CreateWindowExA(0, "STATIC", "placement", WS_OVERLAPPEDWINDOW, 10, 10, 600, 400,
                                    nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr)) {}
    ~TTestWindow() { ::DestroyWindow(FHandle); }
    // A copy would destroy the same window handle a second time.
    TTestWindow(const TTestWindow&) = delete;
    TTestWindow& operator=(const TTestWindow&) = delete;
    HWND Handle() const { return FHandle; }
    WINDOWPLACEMENT Placement() const {
        WINDOWPLACEMENT placement = {};
        // The call needs the structure's size filled in beforehand.
        placement.length = sizeof placement;
        ::GetWindowPlacement(FHandle, &placement);
        return placement;
    }
    // This is the restored rectangle, which Windows keeps apart from the maximized one, so it can
    // be compared while the window is maximized too.
    std::string Normal() const { return Text(Placement().rcNormalPosition); }
    static std::string Text(const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    }

  private:
    HWND FHandle;
};

// Asks for the primary monitor's area without the taskbar; expected edges are computed from it
// because it differs between machines.
RECT WorkArea() {
    RECT area = {};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// Builds the section text expected for a placement, with keys in the order the save writes them.
// The values come from a live window, so call it before the window is moved or shown differently
// from how it was saved.
std::string PlacementLines(const std::string& section, const WINDOWPLACEMENT& p) {
    const RECT& r = p.rcNormalPosition;
    return "[" + section + "]\nLeft=" + std::to_string(r.left) + "\nTop=" + std::to_string(r.top) +
           "\nRight=" + std::to_string(r.right) + "\nBottom=" + std::to_string(r.bottom) +
           "\nMinX=" + std::to_string(p.ptMinPosition.x) +
           "\nMinY=" + std::to_string(p.ptMinPosition.y) +
           "\nMaxX=" + std::to_string(p.ptMaxPosition.x) +
           "\nMaxY=" + std::to_string(p.ptMaxPosition.y) +
           "\nShowCmd=" + std::to_string(p.showCmd) + "\nflags=" + std::to_string(p.flags) + "\n";
}

// Puts a function of ours in place of an import of this test program, for
// the life of the object.
class TImportHook {
  public:
    // Walks the import tables of the running executable in memory. Every table address there is an
    // offset from the module's base, hence the repeated additions. Only this module's own calls
    // are redirected; other modules have import tables of their own.
    TImportHook(const char* name, void* replacement) {
        auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleA(nullptr));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The list of imported modules ends with a descriptor whose Name is zero.
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
             d->Name; ++d) {
            // The two arrays run in parallel: the first keeps the names, while the loader has
            // replaced the contents of the second with function addresses. A name found at one
            // index therefore gives the slot to patch at the same index.
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                // An import by ordinal has no name record, so its value must not be followed as an
                // offset.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* byName =
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::string(reinterpret_cast<char*>(byName->Name)) != name) continue;
                // The search goes on after a match, so if a name is imported more than once the
                // last slot is the one patched.
                FSlot = reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        // A failed REQUIRE throws out of the constructor, and the destructor does not run for an
        // object that was never completed, so Set is not reached with a null slot.
        REQUIRE(FSlot);
        // Must be read before the slot is overwritten; the destructor puts this value back, and
        // the replacement needs it to reach the real function.
        FOriginal = *FSlot;
        Set(replacement);
    }
    ~TImportHook() { Set(FOriginal); }
    TImportHook(const TImportHook&) = delete;
    TImportHook& operator=(const TImportHook&) = delete;
    void* Original() const { return FOriginal; }

  private:
    // The import table may lie on a read-only page, so the page is made writable for the one store
    // and then given its former protection again. The last call reuses the variable because
    // VirtualProtect requires somewhere to put the old value.
    void Set(void* value) {
        DWORD old = 0;
        ::VirtualProtect(FSlot, sizeof(void*), PAGE_READWRITE, &old);
        *FSlot = value;
        ::VirtualProtect(FSlot, sizeof(void*), old, &old);
    }
    void** FSlot = nullptr;
    void* FOriginal = nullptr;
};

// The profile writes of a run, each refused from a given one on.
struct TWriteScript {
    using TString = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
    using TSection = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR);
    // Counts the hooked writes, the refused ones included. A test sets it to zero before each run.
    static inline int Calls = 0;
    static inline int RefuseFrom = 0; // 0: none refused
    // Holds the function the hook replaced. It has to be set before the first hooked write, since
    // a write let through calls it directly.
    static inline TString RealString = nullptr;
    static inline TSection RealSection = nullptr;
    // When set, the file's content after each write that was let through.
    static inline std::vector<std::string>* Snapshots = nullptr;
    // The increment stands on the left of the condition so that it happens even when nothing is to
    // be refused. With RefuseFrom at 2, call 1 passes and calls 2, 3 and later ones are refused.
    static bool Refused() { return ++Calls >= RefuseFrom && RefuseFrom > 0; }
    // Passes the real result on unchanged. For a snapshot it first makes the system write out its
    // cached copy, through the real function so that the flush is not counted as a write.
    static BOOL Done(BOOL result, LPCSTR file) {
        if (Snapshots) {
            RealString(nullptr, nullptr, nullptr, file);
            Snapshots->push_back(ReadTextFile(file));
        }
        return result;
    }
    // Signature and calling convention must match the API, because callers arrive through the
    // patched import slot. A refused call returns FALSE without touching the file.
    static BOOL WINAPI String(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
        return Refused() ? FALSE : Done(RealString(section, key, value, file), file);
    }
    static BOOL WINAPI Section(LPCSTR section, LPCSTR lines, LPCSTR file) {
        return Refused() ? FALSE : Done(RealSection(section, lines, file), file);
    }
};

} // namespace

TEST_CASE("the settings file sits beside the executable with the extension .INI") {
    struct TCase {
        const char* Path;
        const char* Expected;
    };
    // A dot counts as the start of an extension only after the last backslash or colon. So
    // My.Tools\PROG and A.B:PROG gain .INI at the end, prog.tar.exe loses only its last part, and
    // a trailing dot is replaced rather than doubled.
    const TCase cases[] = {
        {"C:\\Tools\\PROG.EXE", "C:\\Tools\\PROG.INI"},
        {"C:\\Tools\\prog.tar.exe", "C:\\Tools\\prog.tar.INI"},
        {"C:\\My.Tools\\PROG", "C:\\My.Tools\\PROG.INI"},
        {"C:PROG.EXE", "C:PROG.INI"},
        {"A.B:PROG", "A.B:PROG.INI"},
        {"C:\\Tools\\PROG.", "C:\\Tools\\PROG.INI"},
        {"C:\\Tools\\.EXE", "C:\\Tools\\.INI"},
        {"PROG", "PROG.INI"},
        {"", ".INI"},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Path);
        CHECK(SettingsFileName(c.Path) == c.Expected);
    }
    CHECK(ChangeFileExt("C:\\Tools\\PROG.EXE", ".HLP") == "C:\\Tools\\PROG.HLP");
}

TEST_CASE("the confirmation choice defaults to asking") {
    const std::string dir = NewTempDir("settings");
    // Neither a missing file nor a missing folder is an error: both give the default, false.
    CHECK_FALSE(LoadNoConfirm(dir + "NONE.INI"));
    CHECK_FALSE(LoadNoConfirm(dir + "missing\\NONE.INI"));
    struct TCase {
        const char* Text;
        bool Expected;
    };
    // Any nonzero integer counts as true, as the 7 shows; a word or an empty value counts as zero.
    // Section and key match in any case, and blanks around the equals sign do not matter.
    const TCase cases[] = {
        {"[Settings]\r\nDo not confirm visible applications=1\r\n", true},
        {"[settings]\r\ndo NOT confirm Visible Applications = 7\r\n", true},
        {"[Settings]\r\nDo not confirm visible applications=0\r\n", false},
        {"[Settings]\r\nDo not confirm visible applications=yes\r\n", false},
        {"[Settings]\r\nDo not confirm visible applications=\r\n", false},
        {"[Other]\r\nDo not confirm visible applications=1\r\n", false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Text);
        WriteTextFile(dir + "V.INI", c.Text);
        CHECK(LoadNoConfirm(dir + "V.INI") == c.Expected);
    }
}

TEST_CASE("only EndWindowsPrograms=1 turns the Windows-folder rule off") {
    const std::string dir = NewTempDir("settings");
    CHECK_FALSE(LoadEndWindowsPrograms(dir + "NONE.INI"));
    struct TCase {
        const char* Text;
        bool Expected;
    };
    // Stricter than the confirmation choice: the value must be the text 1 once surrounding blanks
    // are gone. So 2 and 0x1 are false here, and the key counts only in the Settings section.
    const TCase cases[] = {
        {"[Settings]\r\nEndWindowsPrograms=1\r\n", true},
        {"[settings]\r\nendwindowsprograms = 1 \r\n", true},
        {"[Settings]\r\nEndWindowsPrograms=0\r\n", false},
        {"[Settings]\r\nEndWindowsPrograms=\r\n", false},
        {"[Settings]\r\nEndWindowsPrograms=2\r\n", false},
        {"[Settings]\r\nEndWindowsPrograms=0x1\r\n", false},
        {"[Settings]\r\nEndWindowsPrograms=yes\r\n", false},
        {"[Settings]\r\nDo not confirm visible applications=1\r\n", false},
        {"[Protects]\r\nEndWindowsPrograms=1\r\n", false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Text);
        WriteTextFile(dir + "V.INI", c.Text);
        CHECK(LoadEndWindowsPrograms(dir + "V.INI") == c.Expected);
    }
}

TEST_CASE("programs that ask are forced only with ForceProgramsThatAsk=1, a key never written") {
    const std::string dir = NewTempDir("settings");
    CHECK_FALSE(LoadForceProgramsThatAsk(dir + "NONE.INI"));
    struct TCase {
        const char* Text;
        bool Expected;
    };
    const TCase cases[] = {
        {"[Settings]\r\nForceProgramsThatAsk=1\r\n", true},
        {"[settings]\r\nforceprogramsthatask = 1 \r\n", true},
        {"[Settings]\r\nForceProgramsThatAsk=0\r\n", false},
        {"[Settings]\r\nForceProgramsThatAsk=\r\n", false},
        {"[Settings]\r\nDo not confirm visible applications=1\r\n", false},
        // Only the one value: any other integer or word leaves them alone.
        {"[Settings]\r\nForceProgramsThatAsk=2\r\n", false},
        {"[Settings]\r\nForceProgramsThatAsk=0x1\r\n", false},
        {"[Settings]\r\nForceProgramsThatAsk=yes\r\n", false},
        {"[Other]\r\nForceProgramsThatAsk=1\r\n", false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Text);
        WriteTextFile(dir + "V.INI", c.Text);
        CHECK(LoadForceProgramsThatAsk(dir + "V.INI") == c.Expected);
    }

    // The end of a run leaves the key as the user wrote it.
    TTestWindow window;
    // An empty list will do. The save writes the confirmation choice into this same section, so
    // the check afterwards shows that the section's other keys survive it.
    TStringList protects;
    WriteTextFile(dir + "KEEP.INI", "[Settings]\r\nForceProgramsThatAsk=1\r\n");
    SaveSettings(dir + "KEEP.INI", window.Handle(), "VantrelForm", false, protects);
    CHECK(LoadForceProgramsThatAsk(dir + "KEEP.INI"));
}

TEST_CASE("protected names are loaded in file order with the two built-in names") {
    const std::string dir = NewTempDir("settings");
    struct TCase {
        const char* Text;
        const char* Expected;
    };
    // Names come from the text before the equals sign, trimmed of blanks. Comments, empty lines
    // and a line with nothing before the equals sign give no name, and the next section header
    // ends the list. A built-in name already in the file keeps its place and spelling; a missing
    // one is added at the end.
    const TCase cases[] = {
        {"", "EXPLORER.EXE;SYSTRAY.EXE;"},
        {"[Settings]\r\nX=1\r\n", "EXPLORER.EXE;SYSTRAY.EXE;"},
        {"[Protects]\r\nNOTEPAD.EXE=T\r\nWORDPAD.EXE=T\r\n",
         "NOTEPAD.EXE;WORDPAD.EXE;EXPLORER.EXE;SYSTRAY.EXE;"},
        // Any value protects, case is kept, built-ins present in any case are
        // not added twice.
        {"[protects]\r\nsysTray.exe=\r\nWinWord.Exe=no\r\nexplorer.exe=0\r\n",
         "sysTray.exe;WinWord.Exe;explorer.exe;"},
        {"[Protects]\r\n; a comment\r\n\r\n  SPACED.EXE  =T\r\n=T\r\n[Next]\r\nOTHER.EXE=T\r\n",
         "SPACED.EXE;EXPLORER.EXE;SYSTRAY.EXE;"},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Text);
        WriteTextFile(dir + "P.INI", c.Text);
        TStringList protects;
        // Must be gone after the load, which replaces the list's contents instead of adding to
        // them.
        protects.Add("STALE.EXE");
        LoadProtects(dir + "P.INI", protects);
        CHECK(Names(protects) == c.Expected);
    }
}

TEST_CASE("thousands of protected names survive a load and a save") {
    const std::string path = NewTempDir("settings") + "MANY.INI";
    std::string text = "[Protects]\r\n";
    std::string expected;
    // Each line takes 43 to 46 bytes, which makes a section of roughly 229,000 bytes, so a fixed
    // buffer of 64 KB on either the reading or the writing side would cut the list short.
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "A_PROGRAM_WITH_A_RATHER_LONG_NAME_" + std::to_string(i) + ".EXE";
        text += name + "=T\r\n";
        expected += name + ";";
    }
    WriteTextFile(path, text);
    expected += "EXPLORER.EXE;SYSTRAY.EXE;";

    TStringList protects;
    LoadProtects(path, protects);
    REQUIRE(Names(protects) == expected);

    TTestWindow window;
    SaveSettings(path, window.Handle(), "VantrelForm", false, protects);
    TStringList again;
    // The saved section now contains the two built-in names as keys, so this load finds them and
    // adds nothing. The result therefore equals the first list, order included.
    LoadProtects(path, again);
    CHECK(Names(again) == expected);
}

TEST_CASE("names that cannot be keys come back whole; plain names are written as keys") {
    const std::string path = NewTempDir("settings") + "ODD.INI";
    // A file of today, with names after which the odd ones are written.
    WriteTextFile(path, "[Protects]\r\nNOTEPAD.EXE=T\r\n");
    TStringList protects;
    LoadProtects(path, protects);
    // An opening bracket or semicolon at the start would make the line a header or a comment, and
    // an equals sign would end the key too early. The last name has brackets and a semicolon only
    // further in, where they do no harm, so it stays a plain key.
    for (const char* name : {"[setup].exe", "PLAIN.EXE", ";x.exe", "a=b.exe", "a[1];.exe"})
        protects.Add(name);

    TTestWindow window;
    SaveSettings(path, window.Handle(), "VantrelForm", false, protects);
    const std::string lines = IniLines(path);
    // The number after the star counts only the names stored as values, so PLAIN.EXE between two
    // of them does not use one up. If the section were absent, substr would throw and the test
    // would fail.
    CHECK(lines.substr(lines.find("[Protects]")) ==
          "[Protects]\nNOTEPAD.EXE=T\nEXPLORER.EXE=T\nSYSTRAY.EXE=T\n*1=[setup].exe\n"
          "PLAIN.EXE=T\n*2=;x.exe\n*3=a=b.exe\na[1];.exe=T\n");

    // The next start.
    TStringList again;
    LoadProtects(path, again);
    CHECK(Names(again) ==
          "NOTEPAD.EXE;EXPLORER.EXE;SYSTRAY.EXE;[setup].exe;PLAIN.EXE;;x.exe;a=b.exe;a[1];.exe;");
}

TEST_CASE("names outside the code page are stored in ASCII and read back exactly") {
    // On the NT family the file lies in a folder named outside the code page.
    const std::string dir = Family9x()
                                ? NewTempDir("settings")
                                : MakeFolder(NewTempDir("settings") + "\xE8\xAE\xBE\xE7\xBD\xAE");
    const std::string path = dir + "V.INI";
    // A file of the previous version, with a name of the code page as a key.
    const std::string ansiName = ::GetACP() == 1252 ? "\xDC" "BER.EXE" : "PLAIN.EXE";
    // Under code page 1252 the second name starts with the single byte 0xDC. Other code pages may
    // give that byte another meaning, so a plain ASCII name is used there.
    WriteTextFile(path, "[Protects]\r\nNOTEPAD.EXE=T\r\n" + ansiName + "=T\r\n");
    TStringList protects;
    LoadProtects(path, protects);
    // The list holds converted text while the file holds code-page bytes, so the expected name
    // goes through TextFromAnsi.
    const std::string old = "NOTEPAD.EXE;" + TextFromAnsi(ansiName) + ";EXPLORER.EXE;SYSTRAY.EXE;";
    CHECK(Names(protects) == old);

    // Two equally long CJK names, one beyond the 16-bit range, and one
    // with a lone surrogate, as another program's file name may hold.
    const std::string lone = Utf8Text(std::wstring(L"A\xD800.EXE"));
    // On a code page without these characters, a lossy conversion would turn the first two names
    // into the same text and one would be lost. Their escapes differ in the second unit, 6587
    // against 5B57.
    for (const std::string name : {std::string("\xE4\xB8\xAD\xE6\x96\x87.EXE"),
                                   std::string("\xE4\xB8\xAD\xE5\xAD\x97.EXE"),
                                   std::string("\xF0\x9F\x98\x80.EXE"), lone})
        protects.Add(name);
    TTestWindow window;
    SaveSettings(path, window.Handle(), "VantrelForm", false, protects);
    const std::string lines = IniLines(path);
    // A leading star marks a value with escapes, each a backslash and four hex digits for one
    // UTF-16 unit. Working by units lets the third name travel as the pair D83D, DE00 and the lone
    // D800 come back unchanged. The code-page name is still written as a plain key, as older files
    // have it.
    CHECK(lines.substr(lines.find("[Protects]")) ==
          "[Protects]\nNOTEPAD.EXE=T\n" + ansiName +
              "=T\nEXPLORER.EXE=T\nSYSTRAY.EXE=T\n*1=*\\4E2D\\6587.EXE\n"
              "*2=*\\4E2D\\5B57.EXE\n*3=*\\D83D\\DE00.EXE\n*4=*A\\D800.EXE\n");
    TStringList again;
    LoadProtects(path, again);
    CHECK(Names(again) == old + "\xE4\xB8\xAD\xE6\x96\x87.EXE;\xE4\xB8\xAD\xE5\xAD\x97.EXE;"
                                "\xF0\x9F\x98\x80.EXE;" + lone + ";");

    // A value that only looks escaped is a name as written.
    WriteTextFile(path, "[Protects]\r\n*1=*\\4E2\r\n*2=*\\ZZZZ.EXE\r\n*3=*PLAIN.EXE\r\n");
    LoadProtects(path, again);
    // The first value has only three digits after the backslash, the second no hex digits, and the
    // third no escape at all. Each is kept whole, star included.
    CHECK(Names(again) == "*\\4E2;*\\ZZZZ.EXE;*PLAIN.EXE;EXPLORER.EXE;SYSTRAY.EXE;");
}

TEST_CASE("the names are written in one go, to the same file a key at a time gives") {
    const std::string dir = NewTempDir("settings");
    TStringList protects;
    // These are all plain names, so the reference loop below can write each of them directly as a
    // key with the value T.
    for (const char* name : {"WINWORD.EXE", "explorer.exe", "Setup.Exe", "SYSTRAY.EXE"})
        protects.Add(name);
    // A section follows Protects on purpose: removing Protects and writing it again moves it
    // behind Other, and both ways of saving must agree on that.
    const std::string start = "[Protects]\r\nOLD.EXE=T\r\n[Other]\r\nX=1\r\n";
    WriteTextFile(dir + "ONCE.INI", start);
    WriteTextFile(dir + "KEYS.INI", start);
    TTestWindow window;

    SaveSettings(dir + "ONCE.INI", window.Handle(), "VantrelForm", true, protects);
    const std::string keys = dir + "KEYS.INI";
    // From here the reference file is built one call at a time, in the same order as a save:
    // placement, choice, then names. Writing Protects with a null key deletes the whole section,
    // so OLD.EXE does not linger.
    SavePlacement(keys, window.Handle(), "VantrelForm", true);
    ::WritePrivateProfileStringA("Settings", "Do not confirm visible applications", "1",
                                 keys.c_str());
    ::WritePrivateProfileStringA("Protects", nullptr, nullptr, keys.c_str());
    for (const auto& entry : protects)
        ::WritePrivateProfileStringA("Protects", entry.Text.c_str(), "T", keys.c_str());

    // All three null: the system writes out what it holds of the file.
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, (dir + "ONCE.INI").c_str());
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, keys.c_str());
    // Compares the raw bytes, so line ends and blank lines must agree as well.
    CHECK(ReadTextFile(dir + "ONCE.INI") == ReadTextFile(keys));
    CHECK(IniLines(keys).find("[Protects]\nWINWORD.EXE=T\n") != std::string::npos);
}

TEST_CASE("the end of a run writes placement, choice and names in order") {
    const std::string path = NewTempDir("settings") + "VANTREL.INI";
    TTestWindow window;
    // The file does not exist yet, so the window keeps its designed bounds; the load is also what
    // makes it visible.
    LoadPlacement(path, window.Handle(), "VantrelForm", true);
    CHECK(window.Normal() == "10,10,610,410");
    CHECK(::IsWindowVisible(window.Handle()));

    TStringList protects;
    LoadProtects(path, protects);
    protects.Add("NOTEPAD.EXE");
    SaveSettings(path, window.Handle(), "VantrelForm", true, protects);
    const std::string placement = PlacementLines("VantrelForm Settings", window.Placement());
    CHECK(IniLines(path) == placement +
                                "[Settings]\nDo not confirm visible applications=1\n"
                                "[Protects]\nEXPLORER.EXE=T\nSYSTRAY.EXE=T\nNOTEPAD.EXE=T\n");

    // A later run replaces values in place and writes "Protects" anew at the end.
    ::SetWindowPos(window.Handle(), nullptr, 30, 40, 500, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    // The removed name must disappear from the file too, which a save that only added keys would
    // not achieve.
    protects.Delete(protects.IndexOf("NOTEPAD.EXE"));
    protects.Add("WORDPAD.EXE");
    SaveSettings(path, window.Handle(), "VantrelForm", false, protects);
    // The move gave a position and a size: 30 + 500 and 40 + 300 make the right and bottom edges.
    CHECK(window.Normal() == "30,40,530,340");
    CHECK(IniLines(path) == PlacementLines("VantrelForm Settings", window.Placement()) +
                                "[Settings]\nDo not confirm visible applications=0\n"
                                "[Protects]\nEXPLORER.EXE=T\nSYSTRAY.EXE=T\nWORDPAD.EXE=T\n");
}

TEST_CASE("a refused write at the end of a run stops the writing") {
    const std::string dir = NewTempDir("settings");
    TTestWindow window;
    TStringList protects;
    protects.Add("NOTEPAD.EXE");

    // The test body runs afresh for each subcase, so each has its own folder, window and list.
    SUBCASE("a file held open by another writes nothing") {
        const std::string path = dir + "LOCKED.INI";
        const std::string before = "[Protects]\r\nKEEP.EXE=T\r\n";
        WriteTextFile(path, before);
        {
            // The inner block releases the file before its content is read back below.
            TLockedFile lock(path);
            REQUIRE(lock.Held());
            CHECK_THROWS_WITH_AS(SaveSettings(path, window.Handle(), "VantrelForm", true, protects),
                                 ("Unable to write to " + path).c_str(), TError);
        }
        CHECK(ReadTextFile(path) == before);
    }
    SUBCASE("a folder that does not exist") {
        // The profile functions create a missing file but not a missing folder, so the first write
        // already fails.
        const std::string path = dir + "gone\\VANTREL.INI";
        CHECK_THROWS_WITH_AS(SaveSettings(path, window.Handle(), "VantrelForm", true, protects),
                             ("Unable to write to " + path).c_str(), TError);
    }
}

TEST_CASE("a write refused mid-way keeps the writes before it and makes none after it") {
    // The refusals are scripted by hooking the imported A calls. The NT
    // family writes through the W calls, bound by name, which no import hook
    // reaches; the order of the writes and the stop are the same code there.
    if (!Family9x()) return;
    const std::string dir = NewTempDir("settings");
    const std::string before = "[Protects]\r\nKEEP.EXE=T\r\n[Other]\r\nX=1\r\n";
    TTestWindow window;
    TStringList protects;
    protects.Add("NOTEPAD.EXE");
    // This name cannot be a key, so the run also covers the numbered form next to a plain one.
    protects.Add("[SETUP].EXE");

    TImportHook strings("WritePrivateProfileStringA", reinterpret_cast<void*>(&TWriteScript::String));
    TImportHook sections("WritePrivateProfileSectionA",
                         reinterpret_cast<void*>(&TWriteScript::Section));
    // Nothing may write through the hooks before these two assignments, since the replacements
    // call the stored functions.
    TWriteScript::RealString = reinterpret_cast<TWriteScript::TString>(strings.Original());
    TWriteScript::RealSection = reinterpret_cast<TWriteScript::TSection>(sections.Original());
    // Flushes the starting text through the real function, so that the system keeps no older copy
    // of the file and the call counter is left alone.
    auto fresh = [&](const std::string& path) {
        WriteTextFile(path, before);
        TWriteScript::RealString(nullptr, nullptr, nullptr, path.c_str());
    };

    // A whole run, with the file as it stands after each write.
    const std::string whole = dir + "WHOLE.INI";
    fresh(whole);
    // Entry 0 is the file before any write, so entry n is the file after n successful writes.
    std::vector<std::string> after{ReadTextFile(whole)};
    TWriteScript::Calls = 0;
    TWriteScript::RefuseFrom = 0;
    TWriteScript::Snapshots = &after;
    SaveSettings(whole, window.Handle(), "VantrelForm", true, protects);
    // The pointer refers to a local vector and would otherwise go on collecting during the refused
    // runs below.
    TWriteScript::Snapshots = nullptr;
    const int total = TWriteScript::Calls;
    // Every write let through adds one snapshot to the starting one, so the two counts check each
    // other.
    REQUIRE(total == static_cast<int>(after.size()) - 1);
    REQUIRE(total >= 3);

    // Refuses each write in turn. With the third refused, two have passed: the counter must stop
    // at 3 and the file must equal entry 2. With the first refused, the file must still be the
    // starting text.
    for (int refused = 1; refused <= total; ++refused) {
        CAPTURE(refused);
        const std::string path = dir + "PART" + std::to_string(refused) + ".INI";
        fresh(path);
        TWriteScript::Calls = 0;
        TWriteScript::RefuseFrom = refused;
        CHECK_THROWS_WITH_AS(SaveSettings(path, window.Handle(), "VantrelForm", true, protects),
                             ("Unable to write to " + path).c_str(), TError);
        TWriteScript::RefuseFrom = 0;
        CHECK(TWriteScript::Calls == refused); // nothing tried after it
        TWriteScript::RealString(nullptr, nullptr, nullptr, path.c_str());
        CHECK(ReadTextFile(path) == after[refused - 1]);
    }
}

TEST_CASE("a stored placement is applied and kept on the work area") {
    const RECT area = WorkArea();
    const std::string wr = std::to_string(area.right), wb = std::to_string(area.bottom);
    struct TCase {
        std::string Keys;
        std::string Expected;
    };
    // An edge past the right or bottom moves the whole rectangle back, keeping its size; then left
    // and top are held at 0. A rectangle that crosses the left edge is cut, so -30 to 400 becomes
    // 0 to 400, while one wholly beyond it keeps its size, here 648 by 348. A $ or 0x prefix means
    // hexadecimal: $20 is 32 and 0x200 is 512. The values at the ends of the 32-bit range would
    // overflow if widths were computed carelessly in 32 bits.
    const TCase cases[] = {
        {"", "10,10,610,410"},
        {"Left=100\r\nTop=50\r\nRight=500\r\nBottom=350\r\n", "100,50,500,350"},
        {"left=100\r\nTOP=50\r\nright=500\r\nbottom=350\r\n", "100,50,500,350"},
        // Past the right and bottom edges: moved back until the edges meet.
        {"Left=" + std::to_string(area.right - 100) + "\r\nTop=" +
             std::to_string(area.bottom - 50) + "\r\nRight=" + std::to_string(area.right + 300) +
             "\r\nBottom=" + std::to_string(area.bottom + 250) + "\r\n",
         std::to_string(area.right - 400) + "," + std::to_string(area.bottom - 300) + "," + wr +
             "," + wb},
        // Larger than the work area: moved back, then cut at 0.
        {"Left=-50\r\nTop=-20\r\nRight=" + std::to_string(area.right + 100) +
             "\r\nBottom=" + std::to_string(area.bottom + 100) + "\r\n",
         "0,0," + wr + "," + wb},
        // Above and left of the screen: the left and top edges are held at 0.
        {"Left=-30\r\nTop=-40\r\nRight=400\r\nBottom=300\r\n", "0,0,400,300"},
        // Far away: moved onto the work area.
        {"Left=50000\r\nTop=40000\r\nRight=50600\r\nBottom=40400\r\n",
         std::to_string(area.right - 600) + "," + std::to_string(area.bottom - 400) + "," + wr +
             "," + wb},
        // Values that are not numbers or do not fit give the defaults.
        {"Left=abc\r\nTop=$20\r\nRight=0x200\r\nBottom=\r\nMinX=1e3\r\n", "10,32,512,410"},
        {"Left=99999999999\r\nTop=-99999999999\r\nRight=500\r\nBottom=300\r\n", "10,10,500,300"},
        {"This line is no key\r\nLeft\r\nTop=20\r\n", "10,20,610,410"},
        // Larger than the work area, at the ends of the range: the work area.
        {"Left=-2147483648\r\nTop=-2147483648\r\nRight=2147483647\r\nBottom=2147483647\r\n",
         "0,0," + wr + "," + wb},
        {"Left=2147483647\r\nTop=2147483647\r\nRight=2147483647\r\nBottom=2147483647\r\n",
         std::to_string(area.right - 600) + "," + std::to_string(area.bottom - 400) + "," + wr +
             "," + wb},
        // Right left of Left, Bottom above Top: the window keeps its current size.
        {"Left=2147483647\r\nTop=2147483647\r\nRight=-2147483648\r\nBottom=-2147483648\r\n",
         std::to_string(area.right - 600) + "," + std::to_string(area.bottom - 400) + "," + wr +
             "," + wb},
        {"Left=-2147483648\r\nTop=-2147483648\r\nRight=-2147483000\r\nBottom=-2147483300\r\n",
         "0,0,648,348"},
        {"Left=-2147483648\r\nTop=-2147483648\r\nRight=-2147483648\r\nBottom=-2147483648\r\n",
         "0,0,600,400"},
    };
    const std::string dir = NewTempDir("settings");
    for (const TCase& c : cases) {
        CAPTURE(c.Keys);
        WriteTextFile(dir + "PLACE.INI", "[VantrelForm Settings]\r\n" + c.Keys);
        // A new window for each case, because missing or unusable keys fall back on the window's
        // current placement and an earlier case would otherwise show through.
        TTestWindow window;
        LoadPlacement(dir + "PLACE.INI", window.Handle(), "VantrelForm", true);
        CHECK(window.Normal() == c.Expected);
        // No case stores a ShowCmd, so the window must come up in the normal state.
        CHECK(window.Placement().showCmd == SW_SHOWNORMAL);
    }
}

TEST_CASE("a stored placement comes back on the monitor nearest it, at its DPI, on its work area") {
    // Two monitors side by side, inside the real screen (so that the system
    // leaves the window where it is put): the primary with a taskbar at its
    // bottom, the second at 144 DPI with one at its top.
    TFakePlatform fake;
    fake.Monitors = {{{0, 0, 512, 768}, {0, 0, 512, 740}, 96},
                     {{512, 0, 1024, 768}, {512, 20, 1024, 768}, 144}};
    struct TCase {
        const char* Name;
        const char* Keys;
        const char* Expected;
        bool NoMonitorCalls = false;
    };
    // The file's 200 by 200 becomes 300 by 300 at 144 DPI. In the second case 900 + 300 passes
    // 1024 by 176, so the left edge moves to 724. In the third the top is cut from 0 to 20 while
    // the bottom stays at 300. The fourth has 112 of its 200 columns on the primary, so it is not
    // scaled and moves back by 88 and 60. Without the monitor call the size is also left unscaled.
    const TCase cases[] = {
        {"on the second monitor, at its DPI", "Left=600\r\nTop=100\r\nRight=800\r\nBottom=300\r\n",
         "600,100,900,400"},
        {"past the second monitor's right edge: moved back onto it",
         "Left=900\r\nTop=100\r\nRight=1100\r\nBottom=300\r\n", "724,100,1024,400"},
        {"above the second monitor's work area: held at its top",
         "Left=600\r\nTop=0\r\nRight=800\r\nBottom=200\r\n", "600,20,900,300"},
        {"mostly on the primary: kept on the primary's work area",
         "Left=400\r\nTop=600\r\nRight=600\r\nBottom=800\r\n", "312,540,512,740"},
        {"no monitor calls: the primary's work area",
         "Left=600\r\nTop=100\r\nRight=800\r\nBottom=300\r\n", "312,100,512,300", true},
    };
    const std::string dir = NewTempDir("settings");
    for (const TCase& c : cases) {
        CAPTURE(std::string(c.Name));
        // The fake is shared by all cases, so a function removed for one must be present again for
        // the next.
        fake.MissingFunctions.clear();
        if (c.NoMonitorCalls) fake.MissingFunctions.insert("MonitorFromRect");
        // Opened once the case has settled which functions are missing, and before the load that
        // is to notice.
        TPlatformScope scope(fake);
        WriteTextFile(dir + "PLACE.INI", std::string("[VantrelForm Settings]\r\n") + c.Keys);
        TTestWindow window;
        LoadPlacement(dir + "PLACE.INI", window.Handle(), "VantrelForm", true);
        CHECK(window.Normal() == std::string(c.Expected));
    }
}

TEST_CASE("the file keeps the window's size at 96 DPI and its place in screen pixels") {
    struct TCase {
        int Dpi;
        RECT Window; // on a monitor of that DPI
        RECT File;
    };
    // Sizes scale by 96/DPI into the file and by DPI/96 out of it, rounded to the nearest pixel:
    // at 120 DPI a width of 751 gives 600.8, stored as 601, and 601 gives 751.25, back to 751. The
    // lowest 32-bit value is written as a subtraction because its digits alone do not fit the
    // type.
    const TCase cases[] = {
        // 96 DPI: the keys mean what they always meant, to the last value.
        {96, {100, 50, 700, 450}, {100, 50, 700, 450}},
        {96, {-2147483647 - 1, 0, 2147483647, 10}, {-2147483647 - 1, 0, 2147483647, 10}},
        // Only the size scales: the place is a point on the screen.
        {144, {100, 50, 1000, 650}, {100, 50, 700, 450}},
        {192, {-1900, 40, -700, 840}, {-1900, 40, -1300, 440}},
        {120, {0, 0, 751, 501}, {0, 0, 601, 401}},
        // No size: left alone, for the work-area rules to settle.
        {144, {300, 200, 300, 100}, {300, 200, 300, 100}},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.Dpi);
        CAPTURE(TTestWindow::Text(c.Window));
        CHECK(TTestWindow::Text(PlacementToFile(c.Window, c.Dpi)) == TTestWindow::Text(c.File));
        // Both directions are checked against the same pair, so repeated saves and loads must not
        // let the window creep in size.
        CHECK(TTestWindow::Text(PlacementFromFile(c.File, c.Dpi)) == TTestWindow::Text(c.Window));
    }
    // A file written before the size was kept at 96 DPI holds a window of
    // the unscaled program: it comes back as large to the eye.
    CHECK(TTestWindow::Text(PlacementFromFile(RECT{10, 10, 610, 410}, 144)) == "10,10,910,610");
    // What no 32-bit edge can hold stops at the end of the range.
    CHECK(PlacementFromFile(RECT{2147483000, 0, 2147483600, 400}, 192).right == 2147483647);
}

TEST_CASE("the show state and the positions travel through the file") {
    const std::string dir = NewTempDir("settings");
    WriteTextFile(dir + "MAX.INI", "[Other Settings]\r\nLeft=20\r\nTop=30\r\nRight=420\r\n"
                                   "Bottom=330\r\nShowCmd=3\r\nMaxX=-4\r\nMaxY=-4\r\nflags=0\r\n");
    TTestWindow window;
    // The section name is the given name followed by " Settings", so this reads the Other Settings
    // section.
    LoadPlacement(dir + "MAX.INI", window.Handle(), "Other", true);
    CHECK(::IsZoomed(window.Handle()));
    // The stored rectangle must survive as the restored one even though the window comes up
    // maximized.
    CHECK(window.Normal() == "20,30,420,330");

    // Saved back, the restored rectangle is what was read.
    SavePlacement(dir + "OUT.INI", window.Handle(), "Other", true);
    const WINDOWPLACEMENT saved = window.Placement();
    CHECK(saved.showCmd == SW_SHOWMAXIMIZED);
    CHECK(IniLines(dir + "OUT.INI") == PlacementLines("Other Settings", saved));

    SUBCASE("without size, right and bottom are neither written nor read") {
        ::ShowWindow(window.Handle(), SW_RESTORE);
        SavePlacement(dir + "SMALL.INI", window.Handle(), "Other", false);
        const std::string lines = IniLines(dir + "SMALL.INI");
        CHECK(lines.find("Right=") == std::string::npos);
        CHECK(lines.find("Bottom=") == std::string::npos);
        // Searching backwards from position 0 can only match at the start, so this tests a prefix:
        // MinX must follow Top directly.
        CHECK(lines.rfind("[Other Settings]\nLeft=20\nTop=30\nMinX=", 0) == 0);

        WriteTextFile(dir + "SMALL.INI", "[Other Settings]\r\nLeft=50\r\nTop=60\r\n"
                                         "Right=5000\r\nBottom=5000\r\n");
        LoadPlacement(dir + "SMALL.INI", window.Handle(), "Other", false);
        // Only left and top come from the file. The right and bottom edges stay where they were,
        // at 420 and 330, so it is the edges that are kept and not the size: the width goes from
        // 400 to 370.
        CHECK(window.Normal() == "50,60,420,330");
    }
}
