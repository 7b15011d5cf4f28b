/*
 * Tests how a program's short name and description are read, mostly from executables assembled
 * byte by byte in strings. PutWord and PutDWord carry two builders, one for NE files and one for
 * PE files with a version resource; tests then overwrite single fields of a sound image and expect
 * an empty description, or the same text where the change does no harm. These images go into the
 * file table of a fake platform made anew per case, so handles can be counted too. Later tests
 * read real files, and TVersionFake passes version calls on to the system but alters the answer
 * for one key.
 */
#include <doctest.h>

#include <cstring>

#include "common/allfuncs.h"
#include "fake_platform.h"
#include "inventory/describe.h"
#include "process.h"

namespace {

// Stores the low 16 bits of value, low byte first, so 0x5A4D at offset 0 reads as "MZ". A string
// that is too short grows with zero bytes first, which lets the builders write fields in whatever
// order suits them.
void PutWord(std::string& bytes, size_t at, unsigned value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2, '\0');
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
// The low word goes first: 0x80000018 is stored as the bytes 18 00 00 80.
void PutDWord(std::string& bytes, size_t at, DWORD value) {
    PutWord(bytes, at, value & 0xFFFF);
    PutWord(bytes, at + 2, value >> 16);
}

// An MZ header (64 bytes) whose new header, at newHeaderAt, carries the
// signature; for NE, the non-resident name table of namesSize bytes
// follows at namesAt.
std::string Executable(DWORD newHeaderAt, const char* signature, DWORD namesAt = 0,
                       unsigned namesSize = 0) {
    std::string bytes(64, '\0');
    PutWord(bytes, 0, 0x5A4D);
    // Offset 24 of the MZ header says where the relocation table lies. A test below lowers it to
    // 28 to turn the file into a plain MS-DOS program.
    PutWord(bytes, 24, 64);
    PutDWord(bytes, 60, newHeaderAt);
    // An offset outside 64 to 0xFFFF is recorded in the MZ header and nothing more. The file stays
    // 64 bytes long, so 0x10000 points past its end, and 0xFFFFFF00 does not make the builder
    // allocate nearly 4 GB.
    if (newHeaderAt >= 64 && newHeaderAt < 0x10000) {
        bytes.resize(newHeaderAt + 64, '\0');
        bytes.replace(newHeaderAt, 2, signature, 2);
        // The NE header keeps the table's place at offset 44, counted from the start of the file
        // and not from the header, and its size in bytes at offset 32. With the default arguments
        // both stay zero.
        PutDWord(bytes, newHeaderAt + 44, namesAt);
        PutWord(bytes, newHeaderAt + 32, namesSize);
    }
    return bytes;
}

// A 16-bit executable whose non-resident name table holds one entry: the
// length byte and text given, then the ordinal, 0 for the description.
std::string NeExecutable(const std::string& name) {
    std::string names = name + std::string(2, '\0');
    // The new header fills bytes 64 to 127, so the appended table starts at 128, the offset passed
    // here. For "\x05Hello" it is 1 + 5 + 2 = 8 bytes long, and that is the size recorded.
    return Executable(64, "NE", 128, static_cast<unsigned>(names.size())) + names;
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
    std::string path = NewTempDir("describe") + name;
    WriteTextFile(path, bytes);
    return path;
}

} // namespace

TEST_CASE("DisplayName makes the short name of the Program column") {
    // The folder goes, then the last extension alone, so "my.setup.exe" keeps its inner dot and
    // the dot in the folder DIR.D does not count. What is left gets a capital first letter and
    // small letters after it. The name of the MS-DOS box is compared before the case is changed,
    // which is why its lower case spelling gives "Winoa386".
    struct {
        const char* Path;
        const char* Expected;
    } cases[] = {
        {"C:\\WINDOWS\\NOTEPAD.EXE", "Notepad"},
        {"C:\\WINDOWS\\SYSTEM\\WINOA386.MOD", "MS-DOS Prompt"},
        {"C:\\WINDOWS\\SYSTEM\\winoa386.mod", "Winoa386"}, // the DOS box test keeps case
        {"C:\\DOCS\\README", "Readme"},
        {"C:\\.exe", ""},
        {"C:my.setup.exe", "My.setup"},
        {"", ""},
        {"C:\\TOOLS\\", ""},
        {"C:\\TOOLS\\7ZIP.EXE", "7zip"},
        {"C:\\TOOLS\\\xC9"
         "DIT.EXE",
         "\xC9"
         "dit"}, // letters outside A to Z keep their case
        {"C:\\TOOLS\\\xE9"
         "DIT.EXE",
         "\xE9"
         "dit"},
        {"C:\\DIR.D\\APP", "App"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Path);
        CHECK(DisplayName(c.Path) == c.Expected);
    }
}

TEST_CASE("FileNamePart takes the text after the last backslash or colon") {
    CHECK(FileNamePart("C:\\A\\B.EXE") == "B.EXE");
    CHECK(FileNamePart("C:B.EXE") == "B.EXE");
    CHECK(FileNamePart("B.EXE") == "B.EXE");
    // A path that ends in a backslash names no file, so the result is empty and not the folder's
    // name.
    CHECK(FileNamePart("C:\\A\\") == "");
}

TEST_CASE("GetExeDescription gives the NE module description or nothing for odd headers") {
    // The length byte 0x0D stands in a literal of its own because the C of "Clock" is a hex digit
    // and would be taken into the escape. The count 14 is that byte plus the 13 characters of the
    // text.
    std::string ne = NeExecutable(std::string("\x0D"
                                              "Clock applet!",
                                              14));
    std::string dos = Executable(64, "NE", 128) + "\x05"
                                                  "Hello";
    PutWord(dos, 24, 28); // relocation table at 28: a plain MS-DOS program
    std::string noMz = ne;
    noMz[0] = 'X';
    std::string le = Executable(64, "LE");
    // The table really has 8 bytes, while the name would need 1 + 255 + 2 = 258. With the claimed
    // size raised to 0x200 the entry fits the table on paper, so the end of the file has to stop
    // the read.
    std::string longLength = NeExecutable("\xFF"
                                          "short"); // 255 claimed, 5 there
    PutWord(longLength, 64 + 32, 0x200);             // in a table that claims more still
    std::string namesPast = Executable(64, "NE", 0x10000, 10);
    // Read as a signed number this offset is -16. A reader that compared it with the file size as
    // signed would find it small enough.
    std::string namesNegative = Executable(64, "NE", 0xFFFFFFF0, 10);
    std::string noTable = NeExecutable("\x05Hello");
    PutDWord(noTable, 64 + 44, 0); // the MS-DOS header's bytes are no table
    std::string emptyTable = NeExecutable("\x05Hello");
    PutWord(emptyTable, 64 + 32, 0);
    // The sound table is 8 bytes long. With 5 it covers the length byte and "Hell"; with 7, in the
    // next variant, the whole name and one byte of the ordinal. Both must be refused even though
    // the missing bytes are there in the file.
    std::string pastTable = NeExecutable("\x05Hello");
    PutWord(pastTable, 64 + 32, 5); // the name's last byte lies past the table
    std::string ordinalPast = NeExecutable("\x05Hello");
    PutWord(ordinalPast, 64 + 32, 7); // the ordinal's second byte lies past the table
    // The explicit length is needed: built from the bare literal, the string would end at the zero
    // byte and hold no length byte at all.
    std::string emptyName = NeExecutable(std::string("\0", 1));
    // The length byte promises five characters and five are there, "ab", a zero byte and "cd". The
    // six given here keeps the text after the zero in the string, so the test shows that the
    // description stops at "ab".
    std::string nulInside = NeExecutable(std::string("\x05"
                                                     "ab\0cd",
                                                     6));
    // 255 is the most a length byte can state. The table then has 258 bytes, so its size no longer
    // fits into one byte either.
    std::string maxLength = NeExecutable("\xFF" + std::string(255, 'x'));
    std::string headerInMz = ne;
    PutDWord(headerInMz, 60, 0); // the new header would be the MZ header itself
    std::string headerInMz2 = ne;
    PutDWord(headerInMz2, 60, 30);
    // With the signature planted at 30, looking for "NE" does not turn this file down; the offset
    // itself, below 64, has to be refused.
    headerInMz2[30] = 'N', headerInMz2[31] = 'E';
    std::string relocZero = ne;
    PutWord(relocZero, 24, 0); // 0 is not a relocation table

    // Each case but the sound ones differs from a working file in one respect. For the header cut
    // short, 100 bytes leave 36 of the new header: the table size at 96 can still be read, but the
    // table offset at 108 is gone.
    struct {
        const char* Name;
        std::string Bytes;
        std::string Expected;
    } cases[] = {
        {"NE", ne, "Clock applet!"},
        {"NE, relocation offset 0", relocZero, "Clock applet!"},
        {"NE, 255 characters", maxLength, std::string(255, 'x')},
        {"NE, text ends at its first NUL", nulInside, "ab"},
        {"NE, empty name", emptyName, ""},
        {"NE, length byte past the end", longLength, ""},
        {"NE, name table past the end", namesPast, ""},
        {"NE, name table offset negative", namesNegative, ""},
        {"NE, no name table", noTable, ""},
        {"NE, name table of size 0", emptyTable, ""},
        {"NE, length byte beyond the table", pastTable, ""},
        {"NE, ordinal beyond the table", ordinalPast, ""},
        {"NE, entry filling the table", NeExecutable("\x05Hello"), "Hello"},
        {"MS-DOS program", dos, ""},
        {"no MZ", noMz, ""},
        {"shorter than 64 bytes", ne.substr(0, 63), ""},
        {"empty file", "", ""},
        {"new header cut short", ne.substr(0, 100), ""},
        {"new header past the end", Executable(0x10000, "NE"), ""},
        {"new header offset negative", Executable(0xFFFFFF00, "NE"), ""},
        {"new header offset 0x80000000", Executable(0x80000000, "NE"), ""},
        {"new header inside the MZ header", headerInMz, ""},
        {"new header inside the MZ header, NE there", headerInMz2, ""},
        {"other signature", le, ""},
        {"PE without version information", Executable(64, "PE"), ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Name);
        // The fake is declared before the scope that refers to it, so it is destroyed after it. A
        // new one per case makes the counts below start afresh.
        TFakePlatform fake;
        TPlatformScope scope(fake);
        fake.Files["C:\\APP.EXE"] = c.Bytes;
        CHECK(GetExeDescription("C:\\APP.EXE") == c.Expected);
        // A file that is turned down is still opened exactly once, and the handle has to be closed
        // on every early return as well as after a full read.
        CHECK(fake.Opened == 1);
        CHECK(fake.OpenHandles() == 0);
        CHECK(fake.BadCloses == 0);
    }
}

namespace {

// Widens text to UTF-16 by putting a zero byte after each character, which is right for ASCII
// only, and ends it with a two-byte NUL. "Tiny tool" becomes 9 * 2 + 2 = 20 bytes.
std::string Wide(const std::string& text) {
    std::string bytes;
    for (char c : text)
        bytes += c, bytes += '\0';
    return bytes + std::string(2, '\0');
}

// Rounds the size up to a multiple of four and leaves one that already is: 38 becomes 40, and 40
// stays 40.
void Pad4(std::string& bytes) {
    bytes.resize((bytes.size() + 3) & ~size_t(3), '\0');
}

// One version block: length, value length, type, key, value, children.
std::string Block(const char* key, const std::string& value, unsigned valueLength, unsigned type,
                  const std::string& children = "") {
    // The three header words are left blank until the block is complete, because its length counts
    // the children too.
    std::string bytes(6, '\0');
    bytes += Wide(key);
    Pad4(bytes);
    bytes += value;
    // Padding after the value as well as after the key makes the block's size a multiple of four
    // when its children's are. That is why blocks can be joined end to end, as VersionResource
    // does, and still start on the boundary the format asks for.
    Pad4(bytes);
    bytes += children;
    PutWord(bytes, 0, static_cast<unsigned>(bytes.size()));
    PutWord(bytes, 2, valueLength);
    PutWord(bytes, 4, type);
    return bytes;
}

std::string TextBlock(const char* key, const std::string& text) {
    // For text the value length counts characters with the closing NUL, not bytes: 10 for "Tiny
    // tool", although the value takes 20 bytes. Type 1 marks text, 0 binary data.
    return Block(key, Wide(text), static_cast<unsigned>(text.size() + 1), 1);
}

// A version resource with a U.S. English table holding one description.
std::string VersionResource(const std::string& description) {
    std::string strings = Block("StringFileInfo", "", 0, 1,
                                Block("040904B0", "", 0, 1, TextBlock("FileDescription", description)));
    std::string translation;
    // Language 0x0409 and code page 0x04B0 written one after the other in hex are the key of the
    // string table above, "040904B0". If the two disagree, a reader that follows the translation
    // finds no table.
    PutWord(translation, 0, 0x0409);
    PutWord(translation, 2, 0x04B0);
    std::string vars = Block("VarFileInfo", "", 0, 1, Block("Translation", translation, 4, 0));
    // The root's value is a fixed block of 52 bytes, here all zero; the descriptions do not depend
    // on it.
    return Block("VS_VERSION_INFO", std::string(52, '\0'), 52, 0, strings + vars);
}

// Where the parts of PeExecutable lie, to break them.
constexpr size_t cSectionRaw = 0x200;
// Where the section lies in memory. An address turns into a place in the file by taking this off
// and adding cSectionRaw: 0x1058 is 0x258, which is cVersionData.
constexpr DWORD cSectionRva = 0x1000;
constexpr size_t cTypeEntry = cSectionRaw + 16;     // RT_VERSION's entry in the root
constexpr size_t cDataEntry = cSectionRaw + 0x48;   // RVA and size of the data
constexpr size_t cVersionData = cSectionRaw + 0x58; // the version resource itself

// Where the two optional headers differ: their size, and where the count
// of data directories lies (the directories follow it).
constexpr unsigned cOptionalSize32 = 224, cOptionalSize64 = 240;
// The new header at 64, plus 4 bytes of signature and 20 of file header.
constexpr size_t cOptional = 88; // the optional header in the file
// PE32+ has its count 16 bytes further on, which also explains the sizes above: 92 + 4 + 16
// directories of 8 bytes is 224, and 108 + 4 + 128 is 240.
constexpr size_t cDirectoryCount32 = cOptional + 92, cDirectoryCount64 = cOptional + 108;

// A PE image (PE32, or with pe32Plus PE32+) with one section: a resource
// directory, RT_VERSION, name 1, language 0x409, and the version resource.
std::string PeExecutable(const std::string& version, bool pe32Plus = false) {
    const unsigned optionalSize = pe32Plus ? cOptionalSize64 : cOptionalSize32;
    const size_t countAt = pe32Plus ? cDirectoryCount64 : cDirectoryCount32;
    std::string bytes = Executable(64, "PE");
    // The headers end well before 0x200 in both formats, at 352 for PE32 and 368 for PE32+, so the
    // section's data cannot overlap them.
    bytes.resize(cSectionRaw, '\0');
    PutWord(bytes, 64 + 6, 1);             // sections
    PutWord(bytes, 64 + 20, optionalSize); // optional header size
    PutWord(bytes, cOptional, pe32Plus ? 0x20B : 0x10B);
    PutDWord(bytes, countAt, 16); // data directories
    // Directory entries are 8 bytes each and the resource entry is the third, hence 16 past the
    // first. Its size, 0x58, covers three directories of 0x18 bytes and the data entry of 16.
    PutDWord(bytes, countAt + 4 + 16, cSectionRva);
    PutDWord(bytes, countAt + 4 + 20, 0x58);
    size_t section = cOptional + optionalSize;
    bytes.replace(section, 5, ".rsrc");
    PutDWord(bytes, section + 12, cSectionRva);
    PutDWord(bytes, section + 20, cSectionRaw);
    // Writes a directory with a single entry: a 16-byte header whose last word counts the entries
    // with numeric ids, then the id and the offset. That makes 0x18 bytes, the distance between
    // the three levels below.
    auto directory = [&](size_t at, DWORD id, DWORD offset) {
        PutWord(bytes, at + 14, 1);
        PutDWord(bytes, at + 16, id);
        PutDWord(bytes, at + 20, offset);
    };
    // A set high bit says that the entry leads to another directory, and the remaining bits are
    // its offset from the root: 0x80000018 is the one at 0x18. The language entry has the bit
    // clear, so 0x48 is the data entry.
    directory(cSectionRaw, 16, 0x80000018);
    directory(cSectionRaw + 0x18, 1, 0x80000030);
    directory(cSectionRaw + 0x30, 0x409, 0x48);
    // Unlike the offsets in the directories, the data entry holds an address in the image, so the
    // section's address is added.
    PutDWord(bytes, cDataEntry, cSectionRva + 0x58);
    PutDWord(bytes, cDataEntry + 4, static_cast<DWORD>(version.size()));
    bytes.resize(cVersionData);
    bytes += version;
    // The section's sizes in memory and in the file can be filled in only now that the version
    // resource has been appended.
    PutDWord(bytes, section + 8, static_cast<DWORD>(bytes.size() - cSectionRaw));
    PutDWord(bytes, section + 16, static_cast<DWORD>(bytes.size() - cSectionRaw));
    return bytes;
}

} // namespace

TEST_CASE("GetExeDescription reads a PE version resource only from within its structures") {
    std::string version = VersionResource("Tiny tool");
    std::string good = PeExecutable(version);
    std::string good64 = PeExecutable(version, true);
    // Works on a copy, so that a change made for one case does not carry over into the next.
    auto brokenFrom = [](const std::string& from, auto change) {
        std::string bytes = from;
        change(bytes);
        return bytes;
    };
    auto broken = [&](auto change) { return brokenFrom(good, change); };
    auto broken64 = [&](auto change) { return brokenFrom(good64, change); };
    // The description's own length field counts 2 characters of 10.
    std::string undercount = version;
    // The key starts 6 bytes into its block, after length, value length and type. Four bytes
    // before the key is therefore the value length.
    size_t text = undercount.find(Wide("FileDescription"));
    PutWord(undercount, text - 4, 2);

    // The broken cases put one number beyond what holds it. An optional header of 130 bytes is the
    // finest: the resource entry ends at 92 + 4 + 24 = 120 in PE32 but at 108 + 4 + 24 = 136 in
    // PE32+, so the reader must take the limit from the format it found. Sending the type entry
    // back to offset 0 checks that the walk through the directories ends.
    struct {
        const char* Name;
        std::string Bytes;
        std::string Expected;
    } cases[] = {
        {"well formed", good, "Tiny tool"},
        {"value length undercounts the text", PeExecutable(undercount), "Tiny tool"},
        {"data entry outside the file",
         broken([](std::string& b) { PutDWord(b, cDataEntry, cSectionRva + 0x10000); }), ""},
        {"size beyond the file", broken([](std::string& b) { PutDWord(b, cDataEntry + 4, 0x1000); }), ""},
        {"huge size", broken([](std::string& b) { PutDWord(b, cDataEntry + 4, 0x30000000); }), ""},
        {"root length beyond the data",
         broken([&](std::string& b) { PutWord(b, cVersionData, static_cast<unsigned>(version.size() + 8)); }),
         ""},
        {"resource directory pointing at itself",
         broken([](std::string& b) { PutDWord(b, cTypeEntry + 4, 0x80000000); }), ""},
        {"cut inside the version data", good.substr(0, good.size() - 8), ""},
        {"section table past the end", broken([](std::string& b) { PutWord(b, 64 + 6, 0xFFFF); }), ""},
        {"entries of a directory past the end",
         broken([](std::string& b) { PutWord(b, cSectionRaw + 14, 0xFFFF); }), ""},
        {"PE32+", good64, "Tiny tool"},
        // Long enough for the resource entry of PE32, not of PE32+.
        {"PE32+, optional header short of the resource entry",
         broken64([](std::string& b) { PutWord(b, 64 + 20, 130); }), ""},
        {"PE32+, two data directories, no resource entry",
         broken64([](std::string& b) { PutDWord(b, cDirectoryCount64, 2); }), ""},
        {"PE32+, resource directory beyond the file",
         broken64([](std::string& b) { PutDWord(b, cDirectoryCount64 + 4 + 16, 0x100000); }), ""},
        {"PE32+, optional header past the end", good64.substr(0, cOptional + 200), ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Name);
        TFakePlatform fake;
        TPlatformScope scope(fake);
        fake.Files["C:\\APP.EXE"] = c.Bytes;
        CHECK(GetExeDescription("C:\\APP.EXE") == c.Expected);
        CHECK(fake.OpenHandles() == 0);
    }
}

TEST_CASE("GetExeDescription reads real files, and a file it cannot open gives nothing") {
    // No fake is installed in this test, so the calls reach the real file system.
    CHECK(GetExeDescription(WriteTemp("clock.exe", NeExecutable("\x05"
                                                                "Clock"))) == "Clock");
    CHECK(GetExeDescription(WriteTemp("short.exe", "MZ")) == "");
    CHECK(GetExeDescription("C:\\no such folder\\none.exe") == "");
    CHECK(GetExeDescription("") == "");
    // A PE's description is its FileDescription.
    CHECK(GetExeDescription(HelperPath("visible")) == "Vantrel target with a visible window");
}

TEST_CASE("GetExeDescription opens a file that another program holds open for writing") {
    std::string path = WriteTemp("busy.exe", NeExecutable("\x04"
                                                          "Busy"));
    // Windows lets a second open succeed only if it shares the access the first one holds. With
    // this handle open for writing, the description can be read only if GetExeDescription's own
    // open shares writing.
    HANDLE writer =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(writer != INVALID_HANDLE_VALUE);
    CHECK(GetExeDescription(path) == "Busy");
    ::CloseHandle(writer);
}

TEST_CASE("GetVersionItem chooses the string table from the translation table") {
    // Read together, the cases give the order of preference: U.S. English wherever it stands in
    // the list, then another English, then the language that is there, and the default table if no
    // translation is listed.
    struct {
        const char* Fixture;
        const char* Expected;
    } cases[] = {
        {"ver_de_gb", "British table"}, // German first, British English second
        {"ver_de", "German table"},     // German only
        {"ver_none", "Default table"},  // no translation table
        {"ver_us_last", "US table"},    // U.S. English wins over an earlier English
    };
    for (const auto& c : cases) {
        CAPTURE(c.Fixture);
        CHECK(GetVersionItem(FixturePath(c.Fixture), viFileDescription) == c.Expected);
        CHECK(GetExeDescription(FixturePath(c.Fixture)) == c.Expected);
    }
    // An item without a value, a file that is not there and the item number 8 give an empty
    // string, not an error.
    CHECK(GetVersionItem(FixturePath("ver_de"), viCompanyName) == "");
    CHECK(GetVersionItem(FixturePath("missing"), viFileDescription) == "");
    CHECK(GetVersionItem(FixturePath("ver_de"), 8) == "");
}

namespace {

// The real version calls, with the answers for one key rewritten.
class TVersionFake : public TPlatform {
  public:
    // Compared character by character with the key asked for, so it has to be spelt with the same
    // case and backslashes as the request.
    std::string Key;
    UINT Length = 0;         // the length to report for Key
    bool AtBlockEnd = false; // move the value to the last bytes of the buffer
    std::string Queried;     // every key asked, one per line

    // Keeps the size because VerQueryValueA is not told how long the block is. The size must
    // therefore be asked for before the first query.
    DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle) override {
        FSize = TPlatform::GetFileVersionInfoSizeA(fileName, handle);
        return FSize;
    }
    BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) override {
        // Noted before the real call, so keys that are not found are listed as well.
        Queried += std::string(subBlock) + "\n";
        BOOL ok = TPlatform::VerQueryValueA(block, subBlock, buffer, length);
        if (ok && Key == subBlock) {
            if (AtBlockEnd) {
                // Assumes that the block passed is the start of a buffer of FSize bytes. The four
                // characters overwrite its end with no NUL after them, so nothing but the buffer's
                // size tells the reader where to stop.
                char* end = static_cast<char*>(const_cast<LPVOID>(block)) + FSize;
                std::memcpy(end - 4, "TAIL", 4);
                *buffer = end - 4;
            }
            *length = Length;
        }
        return ok;
    }

  private:
    DWORD FSize = 0;
};

} // namespace

TEST_CASE("GetVersionItem counts only whole entries within the value's length") {
    // ver_us_last lists British, German, U.S. English.
    struct {
        // A translation entry takes 4 bytes. A length of 2 holds none, and 10 holds two whole
        // ones, British and German, so the British table is chosen; the U.S. entry counts from 12
        // on.
        UINT Length;
        const char* Expected;
    } cases[] = {
        {0, "Default table"}, {2, "Default table"},
        {4, "British table"}, {10, "British table"}, // 2.5 entries: U.S. English is cut in half
        {12, "US table"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Length);
        TVersionFake fake;
        TPlatformScope scope(fake);
        fake.Key = "\\VarFileInfo\\Translation";
        fake.Length = c.Length;
        CHECK(GetVersionItem(FixturePath("ver_us_last"), viFileDescription) == c.Expected);
    }
}

TEST_CASE("GetVersionItem reads a value to its first NUL, within the version buffer") {
    struct {
        // The reported length is wrong in both directions. 100000 must be cut to the 4 bytes left
        // in the buffer, while 2 must not shorten a text that runs on to its NUL.
        UINT Length;
        bool AtBlockEnd;
        const char* Expected;
    } cases[] = {
        {100000, true, "TAIL"}, // runs to the buffer's end
        {2, false, "US table"}, // a length that undercounts the text
    };
    for (const auto& c : cases) {
        CAPTURE(c.Length);
        TVersionFake fake;
        TPlatformScope scope(fake);
        fake.Key = "\\StringFileInfo\\040904B0\\FileDescription";
        fake.Length = c.Length;
        fake.AtBlockEnd = c.AtBlockEnd;
        CHECK(GetVersionItem(FixturePath("ver_us_last"), viFileDescription) == c.Expected);
        // Shows that the altered key was really asked for. Otherwise the second case would pass on
        // the system's untouched answer.
        CHECK(fake.Queried.find(fake.Key) != std::string::npos);
    }
}
