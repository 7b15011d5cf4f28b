#include <doctest.h>

#include <cstring>

#include "common/allfuncs.h"
#include "fake_platform.h"
#include "inventory/describe.h"
#include "process.h"

namespace {

void PutWord(std::string& bytes, size_t at, unsigned value) {
    if (bytes.size() < at + 2) bytes.resize(at + 2, '\0');
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void PutDWord(std::string& bytes, size_t at, DWORD value) {
    PutWord(bytes, at, value & 0xFFFF);
    PutWord(bytes, at + 2, value >> 16);
}

// An MZ header (64 bytes) whose new header, at newHeaderAt, carries the
// signature; for NE, the non-resident name table follows at namesAt.
std::string Executable(DWORD newHeaderAt, const char* signature, DWORD namesAt = 0) {
    std::string bytes(64, '\0');
    PutWord(bytes, 0, 0x5A4D);
    PutWord(bytes, 24, 64);
    PutDWord(bytes, 60, newHeaderAt);
    if (newHeaderAt >= 64 && newHeaderAt < 0x10000) {
        bytes.resize(newHeaderAt + 64, '\0');
        bytes.replace(newHeaderAt, 2, signature, 2);
        PutDWord(bytes, newHeaderAt + 44, namesAt);
    }
    return bytes;
}

std::string NeExecutable(const std::string& names) {
    return Executable(64, "NE", 128) + names;
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
    std::string path = NewTempDir("describe") + name;
    WriteTextFile(path, bytes);
    return path;
}

} // namespace

TEST_CASE("DisplayName makes the short name of the Program column") {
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
    CHECK(FileNamePart("C:\\A\\") == "");
}

TEST_CASE("GetExeDescription gives the NE module description or nothing for odd headers") {
    std::string ne = NeExecutable(std::string("\x0D"
                                              "Clock applet!",
                                              14));
    std::string dos = Executable(64, "NE", 128) + "\x05"
                                                  "Hello";
    PutWord(dos, 24, 28); // relocation table at 28: a plain MS-DOS program
    std::string noMz = ne;
    noMz[0] = 'X';
    std::string le = Executable(64, "LE");
    std::string longLength = NeExecutable("\xFF"
                                          "short"); // 255 claimed, 5 there
    std::string namesPast = Executable(64, "NE", 0x10000);
    std::string namesNegative = Executable(64, "NE", 0xFFFFFFF0);
    std::string emptyName = NeExecutable(std::string("\0", 1));
    std::string nulInside = NeExecutable(std::string("\x05"
                                                     "ab\0cd",
                                                     6));
    std::string maxLength = NeExecutable("\xFF" + std::string(255, 'x'));
    std::string headerInMz = ne;
    PutDWord(headerInMz, 60, 0); // the new header would be the MZ header itself
    std::string headerInMz2 = ne;
    PutDWord(headerInMz2, 60, 30);
    headerInMz2[30] = 'N', headerInMz2[31] = 'E';
    std::string relocZero = ne;
    PutWord(relocZero, 24, 0); // 0 is not a relocation table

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
        TFakePlatform fake;
        TPlatformScope scope(fake);
        fake.Files["C:\\APP.EXE"] = c.Bytes;
        CHECK(GetExeDescription("C:\\APP.EXE") == c.Expected);
        CHECK(fake.Opened == 1);
        CHECK(fake.OpenHandles() == 0);
        CHECK(fake.BadCloses == 0);
    }
}

TEST_CASE("GetExeDescription reads real files, and a file it cannot open gives nothing") {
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
    HANDLE writer =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(writer != INVALID_HANDLE_VALUE);
    CHECK(GetExeDescription(path) == "Busy");
    ::CloseHandle(writer);
}

TEST_CASE("GetVersionItem chooses the string table from the translation table") {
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
    CHECK(GetVersionItem(FixturePath("ver_de"), viCompanyName) == "");
    CHECK(GetVersionItem(FixturePath("missing"), viFileDescription) == "");
    CHECK(GetVersionItem(FixturePath("ver_de"), 8) == "");
}

namespace {

// The real version calls, with the answers for one key rewritten.
class TVersionFake : public TPlatform {
  public:
    std::string Key;
    UINT Length = 0;         // the length to report for Key
    bool AtBlockEnd = false; // move the value to the last bytes of the buffer
    std::string Queried;     // every key asked, one per line

    DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* handle) override {
        FSize = TPlatform::GetFileVersionInfoSizeA(fileName, handle);
        return FSize;
    }
    BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) override {
        Queried += std::string(subBlock) + "\n";
        BOOL ok = TPlatform::VerQueryValueA(block, subBlock, buffer, length);
        if (ok && Key == subBlock) {
            if (AtBlockEnd) {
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

TEST_CASE("GetVersionItem reads no further than the version buffer") {
    TVersionFake fake;
    TPlatformScope scope(fake);
    fake.Key = "\\StringFileInfo\\040904B0\\FileDescription";
    fake.Length = 100000;
    fake.AtBlockEnd = true;
    CHECK(GetVersionItem(FixturePath("ver_us_last"), viFileDescription) == "TAIL");
    CHECK(fake.Queried.find(fake.Key) != std::string::npos);
}
