// Reading how a program was started out of its process, against the fake
// platform's memory model: each route by bitness, the system's own query of
// the command line, and parameters made malformed on purpose.
#include <doctest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "inventory/inventory.h"
#include "inventory/startinfo.h"

namespace {

const DWORD cTarget = 4242;
const char* const cPath = "C:\\Apps\\editor.exe";

// One UNICODE_STRING of the parameters and the text it points at.
struct TText {
    // The fields set to -1 follow from the text, so a case sets only what it means to spoil and
    // the rest stays consistent.
    std::wstring Text;
    ULONGLONG At = 0; // its buffer's address; 0: a null pointer
    int Length = -1;  // the Length field, in bytes (-1: the text's)
    int Maximum = -1; // MaximumLength (-1: Length and a null)
    int Stored = -1;  // bytes of it in the process's memory (-1: all, with its null)
};

// A process's PEB and start-up parameters as a program of one bitness
// keeps them.
struct TImage {
    bool Is64 = false;
    ULONGLONG Peb = 0;
    // When false the PEB's address still exists in the query's answer, but no memory lies there
    // and a read fails.
    bool PebStored = true;
    ULONGLONG Parameters = 0; // the pointer the PEB holds
    bool ParametersStored = true;
    // Large enough to cover both strings' places, which end at 0x80 in the 64-bit layout (0x70
    // plus 16 bytes). A case sets it to 0 to make the block too small for them.
    ULONG BlockLength = 0x400; // the size the parameter block gives itself
    TText Folder;
    TText CommandLine;
};

const wchar_t* const cCommandLine = L"\"C:\\Apps\\editor.exe\" /open \"two words.txt\" \\\"q\\\"";
// A name beyond ASCII (e with acute accent) shows the text converted, not cut to bytes.
const wchar_t* const cFolder = L"C:\\Users\\Me\\R\u00e9sum\u00e9s\\";
// As the program sees it, without the closing backslash.
const char* const cFolderUtf8 = "C:\\Users\\Me\\R\xc3\xa9sum\xc3\xa9s";

// The same parameters in either layout; the 64-bit one lies above 4 GiB,
// where a pointer cut to 32 bits would read elsewhere.
TImage GoodImage(bool is64) {
    TImage image;
    image.Is64 = is64;
    // The low 32 bits of the 64-bit base are zero, so a cut pointer would give 0x00020000, where
    // this image has no memory.
    const ULONGLONG base = is64 ? 0x000001F000000000ull : 0;
    image.Peb = is64 ? 0x000007FFFFFDE000ull : 0x7FFDF000;
    image.Parameters = base + 0x00020000;
    // The folder lies 0x400 into the parameter block's page and the command line at the start of
    // the next page. The count of three reads in the first test depends on this.
    image.Folder = {cFolder, base + 0x00020400};
    image.CommandLine = {cCommandLine, base + 0x00021000};
    return image;
}

// Lowest byte first, as the process keeps it: 0x0400 in two bytes becomes 00 04. Bits beyond the
// size are dropped, and the string must already reach at + size.
void PutInteger(std::string& bytes, size_t at, ULONGLONG value, size_t size) {
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void PutString(std::string& block, size_t at, const TText& text, bool is64) {
    const ULONGLONG bytes = text.Text.size() * 2;
    // An explicit Length also moves the default maximum. With Length 9 the maximum becomes 11, so
    // the odd length is the only thing wrong.
    const ULONGLONG length = text.Length >= 0 ? text.Length : bytes;
    PutInteger(block, at, length, 2);
    PutInteger(block, at + 2, text.Maximum >= 0 ? text.Maximum : length + 2, 2);
    // The buffer pointer follows the two 16-bit lengths: at 4 in the 32-bit layout, at 8 in the
    // 64-bit one, where it is aligned to its size.
    PutInteger(block, at + (is64 ? 8 : 4), text.At, is64 ? 8 : 4);
}

// Writes the bytes at the address: into the block that holds it, else as
// a block of their own.
void Poke(TFakeProcess& process, ULONGLONG address, const std::string& bytes) {
    // upper_bound gives the first block that starts beyond the address, so only the block before
    // it can hold the address.
    auto block = process.Memory.upper_bound(address);
    if (block != process.Memory.begin()) {
        --block;
        const ULONGLONG offset = address - block->first;
        // The folder at 0x20400 falls 0x400 into the block at 0x20000 and is written there. The
        // command line at 0x21000 is 0x1000 in, just past that block's end, and becomes a block of
        // its own.
        if (offset < block->second.size()) {
            block->second.replace(offset, bytes.size(), bytes);
            return;
        }
    }
    process.Memory[address] = bytes;
}

void PutText(TFakeProcess& process, const TText& text) {
    // A null pointer has no place to store the text, though the length fields may still claim one.
    if (!text.At) return;
    std::string bytes(reinterpret_cast<const char*>(text.Text.c_str()), (text.Text.size() + 1) * 2);
    // Cuts what is stored but not the length the parameters state: 6 keeps three characters of the
    // command line. With 0 nothing is stored and the address stays outside the process's memory.
    if (text.Stored >= 0) bytes.resize(text.Stored);
    if (!bytes.empty()) Poke(process, text.At, bytes);
}

// Writes the image into the process's memory: the PEB, the parameter
// block's page, and the texts (the folder inside that page, the command
// line on the next).
void Lay(TFakeProcess& process, const TImage& image) {
    const size_t pointer = image.Is64 ? 8 : 4;
    std::string peb(0x40, '\0');
    // The PEB keeps its pointer to the parameters at 0x10 in the 32-bit layout and at 0x20 in the
    // 64-bit one.
    PutInteger(peb, image.Is64 ? 0x20 : 0x10, image.Parameters, pointer);
    if (image.PebStored) process.Memory[image.Peb] = peb;
    // A missing block leaves the PEB's pointer as it is, so the read gets past the PEB and fails
    // one step later.
    if (image.ParametersStored && image.Parameters) {
        std::string block(0x1000, '\0');
        PutInteger(block, 0, image.BlockLength, 4); // MaximumLength
        PutInteger(block, 4, image.BlockLength, 4); // Length
        PutString(block, image.Is64 ? 0x38 : 0x24, image.Folder, image.Is64);
        PutString(block, image.Is64 ? 0x70 : 0x40, image.CommandLine, image.Is64);
        process.Memory[image.Parameters] = block;
    }
    // The texts go in after the block. Written first, the folder would become a separate entry in
    // the same range, and the block's zeros would stand in its place.
    PutText(process, image.Folder);
    PutText(process, image.CommandLine);
}

// How Vantrel reaches the process: which bitness each side has, and which
// query gives the PEB.
struct TRoute {
    const char* Name;
    bool Self64Build; // the route exists in a build of this bitness
    bool SelfWow64;
    bool TargetWow64;
    // The layout this route has to read; the tests pass it to GoodImage so that memory and route
    // agree.
    bool Image64;
    // Sets the queries' answers for a PEB at `peb`.
    std::function<void(TFakeProcess&, ULONGLONG peb)> Answer;
};

// Some tests pick routes by index: 0 and 4 are the own-bitness routes of a 32-bit and a 64-bit
// build, 3 is the 64-bit program from under WOW64. New routes belong at the end.
const TRoute cRoutes[] = {
    {"32-bit build, own bitness, no WOW64", false, false, false, false,
     [](TFakeProcess& p, ULONGLONG peb) { p.Peb = peb; }},
    // Here the basic information gives the 64-bit PEB, which holds no
    // 32-bit parameters: only class 26 leads to them.
    {"32-bit program under WOW64, class 26", false, true, true, false,
     [](TFakeProcess& p, ULONGLONG peb) {
         p.Wow64Peb = peb;
         // Points a page below the real PEB, where nothing is stored. Code that wrongly followed
         // the basic information here would fail to read and not succeed by luck.
         p.Peb = peb - 0x1000;
     }},
    // Wine answers class 26 with a flag, and the basic information with
    // the 32-bit PEB.
    {"32-bit program under WOW64, class 26 no address", false, true, true, false,
     [](TFakeProcess& p, ULONGLONG peb) {
         p.Wow64Peb = 1;
         p.Peb = peb;
     }},
    {"64-bit program from under WOW64", false, true, false, true,
     [](TFakeProcess& p, ULONGLONG peb) { p.Peb64 = peb; }},
    {"64-bit build, own bitness", true, false, false, true,
     [](TFakeProcess& p, ULONGLONG peb) { p.Peb = peb; }},
    {"64-bit build, 32-bit program", true, false, true, false,
     [](TFakeProcess& p, ULONGLONG peb) { p.Wow64Peb = peb; }},
};

bool ThisBuild(const TRoute& route) {
    // The pointer size tells the build's bitness. A 32-bit build tries the first four routes and a
    // 64-bit build the last two.
    return route.Self64Build == (sizeof(void*) == 8);
}

// A fake NT platform with the target process on the route, its memory laid
// out from the image.
struct TScene {
    TFakePlatform Fake;
    TScene(const TRoute& route, const TImage& image) {
        Fake.SelfWow64 = route.SelfWow64;
        TFakeProcess target;
        target.Id = cTarget;
        target.ExePath = cPath;
        target.Wow64 = route.TargetWow64;
        // The route decides which query leads to the PEB, and the image what lies there. Both must
        // use the same PEB address.
        route.Answer(target, image.Peb);
        Lay(target, image);
        Fake.Processes.push_back(target);
    }
    // The way to change the process once the scene is built; changes must come before the read
    // they are meant for.
    TFakeProcess& Target() { return *Fake.Process(cTarget); }
};

// Installs the fake and the family it reports; the real ones come back at
// the end.
class TFamilyScope {
  public:
    // The fake is installed before the body runs, so InitInventoryPlatform takes the family from
    // the fake. Settings such as PlatformId must therefore be made before this object.
    explicit TFamilyScope(TFakePlatform& fake) : FScope(std::in_place, fake) {
        InitInventoryPlatform();
    }
    ~TFamilyScope() {
        // Reset by hand, because a member is destroyed only after the destructor's body. Without
        // it the family would be read from the fake once more and stay wrong for the tests that
        // follow.
        FScope.reset();
        InitInventoryPlatform();
    }

  private:
    // Optional only so that the destructor can end the scope early.
    std::optional<TPlatformScope> FScope;
};

TStartInfo Read(TFakePlatform& fake) {
    // The scope lasts for this one read. A test that makes a second call against the fake needs a
    // scope of its own.
    TFamilyScope family(fake);
    return ReadStartInfo(cTarget, cPath);
}

// Besides the state, neither text may be filled in: a command line without its folder, or the
// reverse, counts as a failure.
void CheckPathAlone(const TStartInfo& info, TStartRead read) {
    CHECK(info.Read == read);
    CHECK(info.Path == cPath);
    CHECK(info.CommandLine.empty());
    CHECK(info.Folder.empty());
}

} // namespace

TEST_CASE("ReadStartInfo reads the command line and folder by each route") {
    for (const TRoute& route : cRoutes) {
        if (!ThisBuild(route)) continue;
        const std::string routeName = route.Name;
        CAPTURE(routeName);
        TScene scene(route, GoodImage(route.Image64));
        TStartInfo info = Read(scene.Fake);
        CHECK(info.Read == srRead);
        CHECK(info.Path == cPath);
        CHECK(info.CommandLine == "\"C:\\Apps\\editor.exe\" /open \"two words.txt\" \\\"q\\\"");
        CHECK(info.Folder == cFolderUtf8);
        CHECK_FALSE(info.Rights.Elevated);
        // Every handle opened was closed, and the next check shows that none was closed twice or
        // closed without having been opened.
        CHECK(scene.Fake.OpenHandles() == 0);
        CHECK(scene.Fake.BadCloses == 0);
        // The PEB's pointer, the parameter block's page with the folder in
        // it, and the command line.
        CHECK(scene.Fake.MemoryReads == 3);
    }
}

TEST_CASE("Malformed process parameters give the path alone, on every route") {
    struct TCase {
        const char* Name;
        // Changes the image before it is laid out, so the memory, the lengths and the pointers all
        // come from the spoiled version.
        std::function<void(TImage&)> Spoil;
        TStartRead Expected = srUnreadable;
        // Makes the fake report success for a read that got fewer bytes than asked. Only the count
        // of bytes read then shows that the text is incomplete.
        bool PartialReadsSucceed = false;
    };
    const TCase cases[] = {
        {"command line length odd", [](TImage& i) { i.CommandLine.Length = 9; }},
        {"folder length odd", [](TImage& i) { i.Folder.Length = 7; }},
        {"length above its maximum",
         [](TImage& i) { i.CommandLine.Maximum = static_cast<int>(i.CommandLine.Text.size()); }},
        {"length past the stored text",
         [](TImage& i) { i.CommandLine.Length = 0xFFFE, i.CommandLine.Maximum = 0xFFFE; }},
        {"command line pointer null", [](TImage& i) { i.CommandLine.At = 0; }},
        {"folder pointer null", [](TImage& i) { i.Folder.At = 0; }},
        {"command line pointer below any mapping", [](TImage& i) { i.CommandLine.At = 0x100; }},
        {"command line pointer outside the process",
         [](TImage& i) {
             // The pointer is moved to where no block lies, and storing nothing keeps the text
             // from being placed at the new address.
             i.CommandLine.At += 0x7000000;
             i.CommandLine.Stored = 0;
         }},
        {"text read short", [](TImage& i) { i.CommandLine.Stored = 6; }},
        {"text read short, said to succeed", [](TImage& i) { i.CommandLine.Stored = 6; },
         srUnreadable, true},
        {"folder running past the block's page",
         [](TImage& i) { i.Folder.Length = i.Folder.Maximum = 0x1000; }},
        {"parameters pointer null", [](TImage& i) { i.Parameters = 0; }},
        {"parameters outside the process", [](TImage& i) { i.ParametersStored = false; }},
        // What a read one page off finds: zeros where the block should be.
        {"parameter block smaller than its strings' places", [](TImage& i) { i.BlockLength = 0; }},
        {"PEB outside the process", [](TImage& i) { i.PebStored = false; }},
        {"empty folder",
         [](TImage& i) {
             // An empty folder is refused, although an empty command line with a null buffer is
             // accepted further down: a process always has a current folder, but may have no
             // command line.
             i.Folder = {L"", 0};
         }},
        {"null inside the command line",
         [](TImage& i) { i.CommandLine.Text = std::wstring(L"app.exe\0--hidden", 16); }},
        // A current folder is a full path; a program may write another
        // into its own parameters, and then ran in no such folder.
        {"relative folder", [](TImage& i) { i.Folder.Text = L"relative\\folder\\"; }},
        {"folder on no drive", [](TImage& i) { i.Folder.Text = L"\\Windows\\"; }},
        {"folder a device's", [](TImage& i) { i.Folder.Text = L"\\\\.\\pipe\\x\\"; }},
        {"command line of 32767 units, too long with its null",
         [](TImage& i) {
             i.CommandLine.Text = std::wstring(32767, L'x');
             // 32767 units are 65534 bytes, 0xFFFE. The default maximum would be two more,
             // 0x10000, which the 16-bit field would keep as 0, so it is set by hand.
             i.CommandLine.Maximum = 0xFFFE;
         }},
        {"empty command line, null buffer",
         [](TImage& i) {
             i.CommandLine = {L"", 0};
         },
         srRead},
        {"longest command line",
         [](TImage& i) {
             // Exactly at the limit, which must still be read; the case of 32767 units above
             // covers what lies beyond.
             i.CommandLine.Text = std::wstring(cLongestCommandLine, L'x');
             i.CommandLine.Maximum = 0xFFFE;
         },
         srRead},
    };
    for (const TRoute& route : cRoutes) {
        if (!ThisBuild(route)) continue;
        for (const TCase& c : cases) {
            const std::string routeName = route.Name;
            CAPTURE(routeName);
            const std::string caseName = c.Name;
            CAPTURE(caseName);
            // A fresh image for each case, so that one case's damage does not reach the next.
            TImage image = GoodImage(route.Image64);
            c.Spoil(image);
            TScene scene(route, image);
            // A trait of the fake process and not of its memory, hence set after the scene is
            // built.
            scene.Target().PartialReadsSucceed = c.PartialReadsSucceed;
            TStartInfo info = Read(scene.Fake);
            if (c.Expected == srUnreadable) {
                CheckPathAlone(info, srUnreadable);
            } else {
                CHECK(info.Read == c.Expected);
                // Compares bytes of UTF-8 with UTF-16 units. That works because the cases expected
                // to be read hold only ASCII or nothing.
                CHECK(info.CommandLine.size() == image.CommandLine.Text.size());
                CHECK(info.Folder == cFolderUtf8);
            }
            // Checked on the failing paths too, where an early return could leave the process
            // open.
            CHECK(scene.Fake.OpenHandles() == 0);
        }
    }
}

TEST_CASE("The system's command-line query is asked first; the folder still comes from the "
          "parameters") {
    struct TCase {
        const char* Name;
        int QueriedLength;
        TStartRead Expected;
    };
    const TCase cases[] = {
        {"answer read", -1, srRead},
        {"length odd", 5, srUnreadable},
        {"length past the answer", 0xFFF0, srUnreadable},
    };
    // The build's own bitness, the plainest route, since this test is about the order of sources
    // and not about finding the PEB.
    const TRoute& route = cRoutes[sizeof(void*) == 8 ? 4 : 0];
    for (const TCase& c : cases) {
        const std::string caseName = c.Name;
        CAPTURE(caseName);
        TScene scene(route, GoodImage(route.Image64));
        // Makes the fake answer this query class. The tests that do not add it get the command
        // line from the parameters.
        scene.Fake.QueryClasses.insert(60);
        // Differs from the command line in the parameters, so the result shows which source it
        // came from.
        scene.Target().QueriedCommandLine = L"editor.exe \"from the query\"";
        // -1 leaves the answer as it is. 5 is no whole number of two-byte characters, and 0xFFF0
        // reaches far beyond the text.
        scene.Target().QueriedLength = c.QueriedLength;
        TStartInfo info = Read(scene.Fake);
        if (c.Expected == srRead) {
            CHECK(info.Read == srRead);
            CHECK(info.CommandLine == "editor.exe \"from the query\"");
            CHECK(info.Folder == cFolderUtf8);
        } else {
            // The parameters in memory are sound here, yet a malformed answer must not lead back
            // to them: the path alone is given.
            CheckPathAlone(info, c.Expected);
        }
        CHECK(scene.Fake.OpenHandles() == 0);
    }

    SUBCASE("the query answers but the folder cannot be read: neither is given") {
        TImage image = GoodImage(route.Image64);
        // The command line is known from the query, but the folder can come only from the missing
        // block. The result must drop the command line as well.
        image.ParametersStored = false;
        TScene scene(route, image);
        scene.Fake.QueryClasses.insert(60);
        scene.Target().QueriedCommandLine = L"editor.exe";
        CheckPathAlone(Read(scene.Fake), srUnreadable);
    }
}

TEST_CASE("A 64-bit program's parameters are unreadable where the system lacks the 64-bit query") {
    if (sizeof(void*) == 8) return; // a 64-bit build reads its own bitness directly
    const TRoute& route = cRoutes[3];
    TScene scene(route, GoodImage(true));
    scene.Fake.MissingFunctions.insert("NtWow64QueryInformationProcess64");
    CheckPathAlone(Read(scene.Fake), srUnreadable);
    // Without the query there is no address to begin at, so no read may even be tried.
    CHECK(scene.Fake.MemoryReads == 0);
}

TEST_CASE("The token's rights are read with the start information, also where the parameters "
          "cannot be") {
    struct TCase {
        const char* Name;
        // What the fake allows: a full open, reading memory, a query alone, and reading the token.
        // They are separate because a process may refuse its memory and still tell its rights.
        bool CanOpen, CanRead, CanQuery, TokenReadable;
        std::set<int> Classes; // that the system answers
        TStartRead Expected;
        TRights Rights;
    };
    // Leaving out 29 takes away the AppContainer answer, and an empty set the elevation and
    // integrity level too, as the cases below expect.
    const std::set<int> all = {20, 25, 29};
    // Builds the expected rights of a token that was read. AppContainer and Restricted stay false,
    // which the loop checks for every case.
    auto read = [](bool elevated, bool hasIntegrity, DWORD integrity, bool hasAppContainer) {
        TRights rights;
        rights.Token = trRead;
        rights.Elevated = elevated;
        rights.HasIntegrity = hasIntegrity;
        rights.Integrity = integrity;
        rights.HasAppContainer = hasAppContainer;
        return rights;
    };
    // Only the state is set; the other fields keep their defaults, which must also be what a
    // failed read leaves behind.
    TRights unreadable;
    unreadable.Token = trUnreadable;
    const TCase cases[] = {
        {"read, not elevated", true, true, true, true, all, srRead, read(false, true, 0x2000, true)},
        {"read, elevated", true, true, true, true, all, srRead, read(true, true, 0x2000, true)},
        {"more rights than Vantrel: a query alone", false, false, true, true, all, srUnreadable,
         read(true, true, 0x2000, true)},
        {"before Windows 8: no AppContainers", true, true, true, true, {20, 25}, srRead,
         read(false, true, 0x2000, false)},
        {"before Vista: neither elevation nor levels", true, true, true, true, {}, srRead,
         read(false, false, 0, false)},
        {"token not readable", true, true, true, false, all, srRead, unreadable},
        {"not opened at all", false, false, false, true, all, srUnreadable, unreadable},
    };
    const TRoute& route = cRoutes[sizeof(void*) == 8 ? 4 : 0];
    for (const TCase& c : cases) {
        const std::string caseName = c.Name;
        CAPTURE(caseName);
        TScene scene(route, GoodImage(route.Image64));
        scene.Fake.TokenClasses = c.Classes;
        TFakeProcess& target = scene.Target();
        target.CanOpen = c.CanOpen;
        target.CanRead = c.CanRead;
        target.CanQuery = c.CanQuery;
        target.TokenReadable = c.TokenReadable;
        // The case's expected rights also serve as the fake's input here, so the two cannot
        // disagree about elevation.
        target.Elevated = c.Rights.Elevated;
        TStartInfo info = Read(scene.Fake);
        CHECK(info.Read == c.Expected);
        CHECK(info.Path == cPath);
        CHECK(info.Rights.Token == c.Rights.Token);
        CHECK(info.Rights.Elevated == c.Rights.Elevated);
        CHECK(info.Rights.HasIntegrity == c.Rights.HasIntegrity);
        CHECK(info.Rights.Integrity == c.Rights.Integrity);
        CHECK(info.Rights.HasAppContainer == c.Rights.HasAppContainer);
        CHECK_FALSE(info.Rights.AppContainer);
        CHECK_FALSE(info.Rights.Restricted);
        // Where the start information was not readable the process gave no right to its memory,
        // and no read may have been attempted.
        if (c.Expected != srRead) CHECK(scene.Fake.MemoryReads == 0);
        CHECK(scene.Fake.OpenHandles() == 0);
    }

    SUBCASE("a sandbox's marks") {
        struct TMark {
            DWORD Integrity;
            // The second mark has integrity 0, which is a level and not the lack of one;
            // HasIntegrity must still be true for it.
            bool AppContainer, Restricted;
        } marks[] = {{0x1000, false, false}, {0, false, false}, {0x1000, true, false},
                     {0x2000, false, true}};
        for (const TMark& mark : marks) {
            CAPTURE(mark.Integrity);
            TScene scene(route, GoodImage(route.Image64));
            scene.Target().Integrity = mark.Integrity;
            scene.Target().AppContainer = mark.AppContainer;
            scene.Target().Restricted = mark.Restricted;
            TStartInfo info = Read(scene.Fake);
            CHECK(info.Rights.Token == trRead);
            CHECK(info.Rights.HasIntegrity);
            CHECK(info.Rights.Integrity == mark.Integrity);
            CHECK(info.Rights.AppContainer == mark.AppContainer);
            CHECK(info.Rights.Restricted == mark.Restricted);
            CHECK(scene.Fake.OpenHandles() == 0);
        }
    }
}

namespace {

// A token whose integrity label is laid out as the test says: the SID's
// place (bytes from the answer's start; negative: before it) and bytes.
class TLabelFake : public TFakePlatform {
  public:
    // The default puts the SID right behind the label's structure, the well-formed place. Only the
    // pointer moves with this value; the SID's bytes are always copied to that same place.
    long SidAt = sizeof(SID_AND_ATTRIBUTES);
    std::string Sid;
    DWORD Returned = 0; // 0: the label and the SID
    BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                             DWORD length, DWORD* returned) override {
        // Only the integrity label is forged. Elevation and the other classes still get the base
        // fake's answers.
        if (infoClass != static_cast<TOKEN_INFORMATION_CLASS>(25))
            return TFakePlatform::GetTokenInformation(token, infoClass, info, length, returned);
        auto* bytes = static_cast<unsigned char*>(info);
        const size_t end = sizeof(SID_AND_ATTRIBUTES) + Sid.size();
        // The real bytes must fit the caller's buffer whatever Returned claims; a short buffer
        // fails the call without a size.
        if (end > length) return FALSE;
        // Zeros fill the rest of the buffer, so code that reads past the SID finds the same bytes
        // every time.
        std::memset(bytes, 0, length);
        std::memcpy(bytes + sizeof(SID_AND_ATTRIBUTES), Sid.data(), Sid.size());
        // The pointer may lie outside the buffer. It is only stored here; the code under test has
        // to check it before following it.
        reinterpret_cast<SID_AND_ATTRIBUTES*>(bytes)->Sid = bytes + SidAt;
        *returned = Returned ? Returned : static_cast<DWORD>(end);
        return TRUE;
    }
};

} // namespace

TEST_CASE("An integrity label that does not hold together gives no level") {
    // The length is given because the bytes contain nulls, at which a plain literal would end.
    const std::string low("\x01\x01\x00\x00\x00\x00\x00\x10\x00\x10\x00\x00", 12);
    struct TCase {
        const char* Name;
        std::string Sid;
        long SidAt = sizeof(SID_AND_ATTRIBUTES);
        DWORD Returned = 0;
        bool Has = false;
    };
    // Each copy differs from the good SID in a single byte: 7 lies in the authority, 1 is the
    // number of sub-authorities and 0 the revision.
    std::string otherAuthority = low, noSubAuthority = low, tooMany = low, revision = low;
    otherAuthority[7] = 5;
    noSubAuthority[1] = 0;
    // Claims two sub-authorities while the bytes hold one, so the SID would run four bytes past
    // the end of the answer.
    tooMany[1] = 2;
    revision[0] = 2;
    const TCase cases[] = {
        {"well formed", low, sizeof(SID_AND_ATTRIBUTES), 0, true},
        {"SID before the answer", low, -64},
        {"SID past the answer", low, 4096},
        {"SID inside the label itself", low, 0},
        {"answer cut in the SID", low, sizeof(SID_AND_ATTRIBUTES), sizeof(SID_AND_ATTRIBUTES) + 10},
        {"not a label's authority", otherAuthority},
        {"no sub-authority", noSubAuthority},
        {"more sub-authorities than the answer holds", tooMany},
        {"another revision", revision},
    };
    const TRoute& route = cRoutes[sizeof(void*) == 8 ? 4 : 0];
    for (const TCase& c : cases) {
        CAPTURE(std::string(c.Name));
        // The scene is put together by hand because TScene owns a plain TFakePlatform and could
        // not hold this class.
        TLabelFake fake;
        fake.Sid = c.Sid;
        fake.SidAt = c.SidAt;
        fake.Returned = c.Returned;
        TFakeProcess target;
        target.Id = cTarget;
        target.ExePath = cPath;
        route.Answer(target, GoodImage(route.Image64).Peb);
        Lay(target, GoodImage(route.Image64));
        fake.Processes.push_back(target);
        TStartInfo info = Read(fake);
        // The token itself was read, so a broken label costs only the level and does not make the
        // rights unreadable.
        CHECK(info.Rights.Token == trRead);
        CHECK(info.Rights.HasIntegrity == c.Has);
        if (c.Has) CHECK(info.Rights.Integrity == 0x1000);
        CHECK(fake.OpenHandles() == 0);
    }
}

TEST_CASE("On the 9x family the path alone is given, and no process is opened") {
    TScene scene(cRoutes[0], GoodImage(sizeof(void*) == 8));
    // Set after the scene is built but before Read, whose scope looks up the family.
    scene.Fake.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
    CheckPathAlone(Read(scene.Fake), srNoWayOn9x);
    // Not even an attempt to open the process: the family alone decides.
    CHECK(scene.Fake.Opened == 0);
    CHECK(scene.Fake.MemoryReads == 0);
}

TEST_CASE(
    "The folder is given as the program sees it: a closing backslash only on a drive's root") {
    struct TCase {
        const wchar_t* Kept;
        const char* Expected;
    };
    const TCase cases[] = {
        {L"D:\\Work\\", "D:\\Work"},
        {L"D:\\", "D:\\"},
        {L"\\\\server\\share\\", "\\\\server\\share"},
        {L"D:\\Work", "D:\\Work"},
    };
    const TRoute& route = cRoutes[sizeof(void*) == 8 ? 4 : 0];
    for (const TCase& c : cases) {
        CAPTURE(std::string(c.Expected));
        TImage image = GoodImage(route.Image64);
        image.Folder.Text = c.Kept;
        TScene scene(route, image);
        TStartInfo info = Read(scene.Fake);
        CHECK(info.Read == srRead);
        CHECK(info.Folder == c.Expected);
    }
}

TEST_CASE("What a program registered to be started again with is read within its buffer, and "
          "nothing where it registered none") {
    constexpr DWORD cNoCrash = 1, cNoPatch = 4; // RESTART_NO_CRASH, RESTART_NO_PATCH
    struct TCase {
        const char* Name;
        // Gets the platform as well as the process, since a case may have to remove a system
        // function.
        std::function<void(TFakeProcess&, TFakePlatform&)> Shape;
        std::string Expected; // empty: nothing registered
        DWORD Flags;
    };
    const std::string quoted = std::string("\"") + cPath + "\"";
    // Copies the arguments into the function it returns, because that function is called later,
    // from the loop.
    auto registers = [](std::wstring arguments, DWORD flags = 0) {
        return [=](TFakeProcess& p, TFakePlatform&) {
            p.Registered = true;
            p.RegisteredArguments = arguments;
            p.RestartFlags = flags;
        };
    };
    const TCase cases[] = {
        {"arguments and flags", registers(L"/restore \"doc 1.txt\"", cNoCrash | cNoPatch),
         quoted + " /restore \"doc 1.txt\"", cNoCrash | cNoPatch},
        {"no arguments", registers(L""), quoted, 0},
        {"arguments beyond ASCII", registers(L"/open R\u00e9sum\u00e9.txt"),
         quoted + " /open R\xc3\xa9sum\xc3\xa9.txt", 0},
        {"none registered", [](TFakeProcess&, TFakePlatform&) {}, "", 0},
        {"no such query (Wine: E_NOTIMPL)", [&](TFakeProcess& p, TFakePlatform& fake) {
             // The program does register first, so the empty result is due to the missing function
             // and not to a lack of anything to find.
             registers(L"/restore")(p, fake);
             fake.MissingFunctions.insert("GetApplicationRestartSettings");
         }, "", 0},
        {"its memory may not be read", [&](TFakeProcess& p, TFakePlatform& fake) {
             registers(L"/restore")(p, fake);
             // Also makes the start information itself unreadable, which is why the check of
             // info.Read below leaves this case out.
             p.CanRead = false;
         }, "", 0},
        // The answer's size says more than the buffer holds: the text ends
        // at its null, inside the buffer.
        {"a size past the buffer", [&](TFakeProcess& p, TFakePlatform& fake) {
             registers(L"/restore")(p, fake);
             p.RegisteredSize = 100000;
         }, quoted + " /restore", 0},
        {"longer than the system registers", registers(std::wstring(2000, L'x')), "", 0},
    };
    const TRoute& route = cRoutes[sizeof(void*) == 8 ? 4 : 0];
    for (const TCase& c : cases) {
        const std::string caseName = c.Name;
        CAPTURE(caseName);
        TScene scene(route, GoodImage(route.Image64));
        c.Shape(scene.Target(), scene.Fake);
        // One scope around both calls. The Read helper would bring the real platform back before
        // the registration is asked for.
        TFamilyScope family(scene.Fake);
        TStartInfo info = ReadStartInfo(cTarget, cPath);
        // Adds to the information already read: the registered line and flags are filled in, while
        // the command line from the process must stay as it was.
        ReadRestartRegistration(cTarget, info);
        CHECK(info.RegisteredCommandLine == c.Expected);
        CHECK(info.RestartFlags == c.Flags);
        // The command line read stays beside it, the fallback where none
        // was registered.
        if (scene.Target().CanRead) CHECK(info.Read == srRead);
        CHECK(scene.Fake.OpenHandles() == 0);
    }

    {
        CAPTURE("on the 9x family nothing is asked");
        TScene scene(cRoutes[0], GoodImage(sizeof(void*) == 8));
        scene.Fake.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
        // Something is registered, so an empty result shows that the family kept the question from
        // being asked.
        scene.Target().Registered = true;
        TFamilyScope family(scene.Fake);
        TStartInfo info;
        info.Path = cPath;
        ReadRestartRegistration(cTarget, info);
        CHECK(info.RegisteredCommandLine.empty());
        CHECK(scene.Fake.Opened == 0);
    }
}
