/*
 * Checks how process records present themselves: status texts, captions, the run summary, the
 * exported table, the kept visibility answer and the descriptions read from executables. Tests
 * that reach the platform install a TFakePlatform through a TPlatformScope before using a record.
 * They then change the fake's windows, files or file times and read its counters, which shows
 * whether a later question was answered from memory or asked again. A description goes from the
 * fake file's bytes through the record, or through a TDescCache first, to the caller. EndRefresh
 * separates one round of questions to that cache from the next, so its position between the calls
 * decides what a test proves.
 */
#include <doctest.h>

#include <memory>

#include "common/allfuncs.h"
#include "fake_platform.h"
#include "inventory/reobjs.h"

namespace {

// Lets a test choose a window handle by number, so that the fake's window list and a record's list
// can name the same window.
HWND Hwnd(ULONG_PTR value) {
    return reinterpret_cast<HWND>(value);
}

// A 16-bit Windows executable whose module description is the given text.
std::string NeFile(const std::string& description) {
    // The 128 zero bytes hold both headers, the old one from 0 and the new one from 64. The names
    // therefore start at 128, exactly where the return statement appends them.
    std::string bytes(0x80, '\0');
    bytes[0] = 'M', bytes[1] = 'Z';
    bytes[60] = 0x40; // new header at 64
    bytes[64] = 'N', bytes[65] = 'E';
    // This field is an offset from the start of the file, not from the new header. The cast is
    // needed because 0x80 does not fit a signed char.
    bytes[64 + 44] = static_cast<char>(0x80); // non-resident names at 128
    // The size includes the length byte: "Program Manager" has 15 characters, so 16 is stored. One
    // byte is written here, so a description may have at most 254 characters before the size wraps
    // to 0.
    bytes[64 + 32] = static_cast<char>(description.size() + 1); // and their size
    // An entry in this table is a length byte followed by the characters, without a terminating
    // zero.
    return bytes + static_cast<char>(description.size()) + description;
}

} // namespace

TEST_CASE("HexKey writes eight upper-case hexadecimal digits") {
    // 420 is 1 * 256 + 10 * 16 + 4, which gives 1A4; zeros on the left fill it up to eight digits.
    CHECK(HexKey(420) == "000001A4");
    CHECK(HexKey(0) == "00000000");
    CHECK(HexKey(0xDEADBEEF) == "DEADBEEF");
}

TEST_CASE("NameIs compares the file-name part ignoring case, nothing else") {
    struct {
        const char* Path;
        const char* Name;
        bool Expected;
    } cases[] = {
        {"C:\\WINDOWS\\Explorer.exe", "EXPLORER.EXE", true},
        {"C:explorer.exe", "EXPLORER.EXE", true},              // a colon ends the folder too
        {"EXPLORER.EXE", "explorer.exe", true},                // no separator: the whole path
        {"C:\\WINDOWS\\EXPLORER.EXE", "EXPLORER", false},      // the extension takes part
        {"C:\\WINDOWS\\EXPLORER.EXE ", "EXPLORER.EXE", false}, // no blanks trimmed
        {"C:\\EXPLORER.EXE\\NOTEPAD.EXE", "EXPLORER.EXE", false},
        {"", "", true},
        {"", "EXPLORER.EXE", false},
        {"C:\\WINDOWS\\", "", true},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Path);
        CAPTURE(c.Name);
        // The id is 1 throughout, so the result depends on path and name alone. A path that ends
        // in a backslash has an empty file-name part, which is why the last case matches "".
        CHECK(TProcWinObj(1, c.Path).NameIs(c.Name) == c.Expected);
    }
}

TEST_CASE("StatusText and RowCaption give each status code its texts") {
    // The id that StatusText takes for the running program itself. ANYNAME.EXE matches neither of
    // the special names, so in that row the id 77 alone leads to the "cannot unprotect" text.
    const DWORD own = 77;
    struct {
        int Status;
        const char* Path;
        DWORD Id;
        const char* Text;
        const char* Caption;
    } cases[] = {
        {psHidden, "C:\\A.EXE", 1, "Running (non-visible process)", "Running"},
        {psVisible, "C:\\A.EXE", 1, "Running (visible application)", "Running"},
        {psProtected, "C:\\A.EXE", 1, "Protected", "Protected"},
        {psProtected, "C:\\WINDOWS\\Explorer.exe", 1, "Protected - cannot unprotect Explorer",
         "Protected"},
        {psProtected, "C:\\WINDOWS\\SysTray.Exe", 1, "Protected - cannot unprotect System tray",
         "Protected"},
        {psProtected, "D:\\TOOLS\\ANYNAME.EXE", own, "Protected - cannot unprotect Vantrel",
         "Protected"},
        // The name tests come before the test of the own process.
        {psProtected, "C:\\WINDOWS\\EXPLORER.EXE", own, "Protected - cannot unprotect Explorer",
         "Protected"},
        {psProtected, "C:\\WINDOWS\\SYSTRAY.EXE", own, "Protected - cannot unprotect System tray",
         "Protected"},
        {psClosed, "C:\\A.EXE", 1, "Has been closed politely", "Closed"},
        {psTerminated, "C:\\A.EXE", 1, "Has been terminated", "Terminated"},
        {psFailed, "C:\\A.EXE", 1, "Termination may have failed", "Running"},
        {psOutOfReach, "C:\\A.EXE", 1, "Out of reach", "Out of reach"},
        {psRestarted, "C:\\A.EXE", 1, "Restarted", "Restarted"},
        {8, "C:\\A.EXE", 1, "", ""},
        {-1, "C:\\A.EXE", 1, "", ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Status);
        CAPTURE(c.Path);
        TProcWinObj record(c.Id, c.Path);
        // Set directly, without a reason, so that StatusText returns the bare text. RowCaption
        // gets the code alone and thus cannot tell the protected programs apart; the codes 8 and
        // -1 have no text in either function.
        record.FStatus = c.Status;
        CHECK(StatusText(record, own) == c.Text);
        CHECK(std::string(RowCaption(c.Status)) == c.Caption);
    }
}

TEST_CASE("a reason follows the status's own text until the status is set again") {
    struct {
        int Status;
        std::string Reason;
        const char* Text;
    } cases[] = {
        {psFailed, cReasonStillExiting,
         "Termination may have failed - still exiting: it was made to exit, but had not ended "
         "when the wait ran out"},
        {psFailed, cReasonWindowsClosed,
         "Termination may have failed - its windows closed, its process still runs"},
        {psOutOfReach, cReasonMoreRights,
         "Out of reach - runs with more rights than Vantrel. Start Vantrel as administrator to "
         "end it."},
        {psOutOfReach, cReasonOtherUser,
         "Out of reach - runs as another user. Start Vantrel as administrator to end it."},
        {psRestarted, RestartedReason(4242),
         "Restarted - process 4242 runs the same program again"},
        {psFailed, RefusedReason("TerminateProcess", ERROR_ACCESS_DENIED),
         "Termination may have failed - the system refused TerminateProcess: "},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Text);
        TProcWinObj record(1, "C:\\A.EXE");
        record.SetStatus(c.Status, c.Reason);
        // A backward search that starts at position 0 can match there and nowhere else, so this
        // tests for a prefix. The refused call needs that: its text goes on with a system message
        // that depends on the language of Windows.
        CHECK(StatusText(record, 0).rfind(c.Text, 0) == 0);
        CHECK(record.FReason == c.Reason);
        // Without a second argument the old reason is dropped. If it stayed, the text would read
        // "Has been terminated - " and then the reason of an earlier attempt.
        record.SetStatus(psTerminated);
        CHECK(StatusText(record, 0) == "Has been terminated");
    }
}

TEST_CASE("a refused call is named with the system's message for its error") {
    struct {
        const char* Call;
        DWORD Error;
    } cases[] = {
        {"OpenProcess", ERROR_ACCESS_DENIED},
        {"TerminateProcess", ERROR_INVALID_HANDLE},
        {"CreateRemoteThread", ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Call);
        const std::string message = SysErrorMessage(c.Error);
        // The expected text is built from SysErrorMessage itself, so the test holds in whatever
        // language the system answers.
        CHECK(RefusedReason(c.Call, c.Error) ==
              std::string("the system refused ") + c.Call + ": " + message);
        // The message table's line break and full stop are cut off.
        REQUIRE_FALSE(message.empty());
        // The last character may be a letter outside ASCII, which is negative where char is signed
        // and would then compare as less than a blank. The REQUIRE before this matters too, as
        // back() on an empty string is undefined.
        CHECK(static_cast<unsigned char>(message.back()) > ' ');
        CHECK(message.back() != '.');
    }
    // An error the message table does not know is given by its number.
    CHECK(RefusedReason("OpenProcess", 0x2000BEEF) ==
          "the system refused OpenProcess: error 536919791");
}

TEST_CASE("the summary counts each outcome of a run, and says when there was none") {
    // Builds an inventory with one record per status. The path is the same for all, so the ids
    // counting up from 1 are what keeps the keys distinct.
    auto inventory = [](std::initializer_list<int> statuses) {
        TProgramInventory programs;
        DWORD id = 1;
        for (int status : statuses) {
            auto record = std::make_unique<TProcWinObj>(id, "A.EXE");
            record->FStatus = status;
            // The record took its id before this increment, so key and id agree: the first is
            // stored under 00000001 with id 1.
            programs.Add(HexKey(id++), std::move(record));
        }
        return programs;
    };
    // Nine records give counts that add up to eight, because the protected one is no outcome. The
    // order of the counts is that of the text, not that of the records.
    CHECK(SummaryText(inventory({psClosed, psTerminated, psClosed, psFailed, psProtected,
                                 psOutOfReach, psClosed, psTerminated, psTerminated})) ==
          "Done: 3 closed, 3 terminated, 1 still running, 1 out of reach");
    // Outcomes with a count of zero are left out together with their words. The restarted record
    // comes first in the inventory but last in the text.
    CHECK(SummaryText(inventory({psRestarted, psFailed, psFailed})) ==
          "Done: 2 still running, 1 restarted");
    CHECK(SummaryText(inventory({psProtected, psProtected})) == "Done: nothing to end");
    CHECK(SummaryText(inventory({})) == "Done: nothing to end");
}

TEST_CASE("the programs as text: a header, one tab-separated line each, no control characters") {
    TFakePlatform fake;
    TPlatformScope scope(fake);
    TProgramInventory programs;
    auto add = [&](DWORD id, const char* path, const char* description, int status,
                   std::string reason) {
        auto record = std::make_unique<TProcWinObj>(id, path);
        // With a description already in place the export has no reason to look at the file, which
        // the check of Opened at the end relies on.
        record->FDescription = description;
        record->SetStatus(status, std::move(reason));
        programs.Add(HexKey(id), std::move(record));
    };
    add(12, "C:\\APPS\\EDIT.EXE", "Editor\twith a tab", psClosed, "");
    // Carriage return and line feed become one blank each, so "SYNC\r\nD.EXE" is written with two
    // blanks and cannot break its row in two.
    add(34, "C:\\APPS\\SYNC\r\nD.EXE", "Sync", psFailed, RefusedReason("OpenProcess", 5));
    add(56, "C:\\APPS\\EDIT.EXE", "Editor", psRestarted, RestartedReason(78));
    // An empty path is shown as "(unknown)" in the program column. With FDescribe off the
    // description stays empty as well, instead of being sought.
    auto unknown = std::make_unique<TProcWinObj>(90, "");
    unknown->FDescribe = false;
    unknown->SetStatus(psOutOfReach, cReasonMoreRights);
    programs.Add(HexKey(90), std::move(unknown));

    // The program column is the file name without extension, in lower case after a capital:
    // EDIT.EXE becomes "Edit". The first row has no reason but still ends with its tab, so the
    // number of columns stays six.
    CHECK(ProgramsAsText(programs) ==
          "Status\tProgram\tDescription\tPath\tProcess ID\tReason\r\n"
          "Closed\tEdit\tEditor with a tab\tC:\\APPS\\EDIT.EXE\t12\t\r\n"
          "Running\tSync  d\tSync\tC:\\APPS\\SYNC  D.EXE\t34\t" +
              RefusedReason("OpenProcess", 5) +
              "\r\n"
              "Restarted\tEdit\tEditor\tC:\\APPS\\EDIT.EXE\t56\tprocess 78 runs the same "
              "program again\r\n"
              "Out of reach\t(unknown)\t\t\t90\truns with more rights than Vantrel. Start "
              "Vantrel as administrator to end it.\r\n");
    CHECK(fake.Opened == 0); // a record that cannot be described reads no file
}

TEST_CASE("a new record starts hidden, unplaced and not yet asked about visibility") {
    TProcWinObj record(5, "C:\\A.EXE");
    CHECK(record.FStatus == psHidden);
    CHECK(record.FRow == -1);
    CHECK(record.FVisible == -1);
    CHECK(record.FWindows.Empty());
    CHECK(record.FDescription.empty());
}

TEST_CASE("HasVisibleWindow asks the system once and keeps the answer") {
    TFakePlatform fake;
    TPlatformScope scope(fake);
    // doctest runs the test case from the top for each subcase, so each one starts with this list
    // and with counters at zero. The two windows that leave Visible out count as visible.
    fake.Windows = {{.Handle = Hwnd(0x10), .ProcessId = 5, .Visible = false},
                    {.Handle = Hwnd(0x20), .ProcessId = 5},
                    {.Handle = Hwnd(0x30), .ProcessId = 5}};

    SUBCASE("an empty window list has no visible window") {
        TProcWinObj record(5, "A.EXE");
        CHECK_FALSE(record.HasVisibleWindow());
        CHECK(fake.VisibilityAsked == 0);
    }
    SUBCASE("the first visible window ends the search; later changes are not seen") {
        TProcWinObj record(5, "A.EXE");
        // The three windows go in under the same key, 00000000. The two questions counted below
        // show that equal keys do not replace each other in the list.
        for (const TFakeWindow& w : fake.Windows)
            record.FWindows.Add(HexKey(0), w.Handle);
        CHECK(record.HasVisibleWindow());
        // 0x10 is hidden and 0x20 is visible, which makes two questions; 0x30 is not reached.
        CHECK(fake.VisibilityAsked == 2);
        // Now none of the windows is visible, so a true answer can come from the record alone.
        fake.Windows[1].Visible = fake.Windows[2].Visible = false;
        CHECK(record.HasVisibleWindow());
        CHECK(fake.VisibilityAsked == 2);
    }
    SUBCASE("a hidden answer is kept as well") {
        TProcWinObj record(5, "A.EXE");
        record.FWindows.Add("00000010", Hwnd(0x10));
        CHECK_FALSE(record.HasVisibleWindow());
        // The window appears too late for this record. Seeing it takes a new record, since the
        // kept answer is not renewed.
        fake.Windows[0].Visible = true;
        CHECK_FALSE(record.HasVisibleWindow());
        CHECK(fake.VisibilityAsked == 1);
    }
}

TEST_CASE("GetDescription reads the executable once and falls back to the file name") {
    TFakePlatform fake;
    TPlatformScope scope(fake);
    fake.Files["C:\\OLD\\PROGMAN.EXE"] = NeFile("Program Manager");

    TProcWinObj found(1, "C:\\OLD\\PROGMAN.EXE");
    CHECK(found.GetDescription() == "Program Manager");
    fake.Files.clear(); // a found description is not read again
    CHECK(found.GetDescription() == "Program Manager");
    CHECK(fake.Opened == 1);

    TProcWinObj missing(2, "C:\\WINDOWS\\NOTEPAD.EXE");
    // The fake has no such file, so the file name stands in, with its extension.
    CHECK(missing.GetDescription() == "NOTEPAD.EXE");
    TProcWinObj empty(3, "");
    // An empty path has an empty file name too, so even the fallback yields nothing that could be
    // kept.
    CHECK(empty.GetDescription() == "");
    // An empty description is sought again at the next call.
    fake.Files[""] = NeFile("Found later");
    CHECK(empty.GetDescription() == "Found later");
    // The handles are closed on the failed reads as well as on the successful ones.
    CHECK(fake.OpenHandles() == 0);
}

TEST_CASE("TDescCache reads each version of a file once, empty answers too") {
    TFakePlatform fake;
    TPlatformScope scope(fake);
    const std::string path = "C:\\APPS\\EDIT.EXE";
    TDescCache cache;
    fake.Files[path] = NeFile("Editor A");
    CHECK(cache.Describe(path) == "Editor A");

    // Other bytes under the same size and time are not looked at.
    fake.Files[path] = NeFile("Editor B");
    // Without this the next call would belong to the same refresh and be answered without a look
    // at the stamp, which would prove nothing about size and time.
    cache.EndRefresh();
    CHECK(cache.Describe(path) == "Editor A");
    SUBCASE("a file replaced between two refreshes is read again") {
        cache.EndRefresh();
        // The length of the file stays the same here, so the time alone makes the stamp differ.
        fake.FileTimes[path] = 1;
        CHECK(cache.Describe(path) == "Editor B");
        cache.EndRefresh();
        fake.Files[path] = NeFile("Editor B2"); // longer: another size, same time
        CHECK(cache.Describe(path) == "Editor B2");
        // What the records show follows.
        TProcWinObj record(7, path);
        CHECK(record.GetDescription(&cache) == "Editor B2");
    }
    SUBCASE("a file that cannot be described is remembered as such") {
        cache.EndRefresh();
        fake.Files[path] = "MZ junk";
        // The new time makes the cache read the file again. It finds nothing to describe, and that
        // empty answer is stored under the new stamp.
        fake.FileTimes[path] = 2;
        CHECK(cache.Describe(path) == "");
        cache.EndRefresh();
        // Opened runs on through the whole test case, so the difference from this value is what
        // the next call alone has cost.
        int opened = fake.Opened;
        CHECK(cache.Describe(path) == "");
        CHECK(fake.Opened == opened + 1); // the stamp alone, no open of the file
        TProcWinObj record(8, path);
        // The empty answer from the cache does not reach the user: the record puts the file name
        // in its place.
        CHECK(record.GetDescription(&cache) == "EDIT.EXE");
    }
    SUBCASE("within one refresh a file is looked at once, however many programs run it") {
        cache.EndRefresh();
        fake.FileTimes[path] = 3;
        int opened = fake.Opened;
        // The first call sees the new time and reads the file; the other four are answered without
        // touching it.
        for (int i = 0; i < 5; ++i) CHECK(cache.Describe(path) == "Editor B");
        CHECK(fake.Opened == opened + 2); // one stamp and one read
    }
    SUBCASE("a file that cannot be found is read every time, and not kept") {
        CHECK(cache.Describe("C:\\GONE.EXE") == "");
        CHECK(cache.Describe("") == "");
        // The one entry is EDIT.EXE from the beginning of the test; neither of the two failed
        // paths has added another.
        CHECK(cache.Count() == 1);
    }
    CHECK(fake.OpenHandles() == 0);
}

TEST_CASE("TDescCache drops what no refresh has asked for lately") {
    TFakePlatform fake;
    TPlatformScope scope(fake);
    TDescCache cache;
    fake.Files["A.EXE"] = NeFile("A");
    fake.Files["B.EXE"] = NeFile("B");
    cache.Describe("A.EXE");
    cache.Describe("B.EXE");
    // B is asked for once, before the loop, while A is renewed in each round. B is still counted
    // after cKeptRefreshes - 1 calls of EndRefresh and is gone after two more.
    for (unsigned i = 0; i < TDescCache::cKeptRefreshes; ++i) {
        CHECK(cache.Count() == 2);
        cache.EndRefresh();
        cache.Describe("A.EXE");
    }
    cache.EndRefresh();
    CHECK(cache.Count() == 1); // B unused for cKeptRefreshes refreshes
    // "X" is as long as "A" and the time is unchanged, so the stamp matches and the old answer
    // shows that the entry survived.
    fake.Files["A.EXE"] = NeFile("X"); // still remembered, not read
    CHECK(cache.Describe("A.EXE") == "A");

    // No refresh ends inside this loop, so the limit has to hold while entries are being added,
    // not just at the end of a refresh.
    for (size_t i = 0; i < TDescCache::cMaxEntries + 10; ++i) {
        std::string name = "F" + std::to_string(i) + ".EXE";
        fake.Files[name] = NeFile("F");
        cache.Describe(name);
    }
    CHECK(cache.Count() == static_cast<int>(TDescCache::cMaxEntries));
}
