/*
 * Most cases write raw text to a file in a new folder and read it back through TIniFile, so
 * malformed values reach the reader unchanged. The write case goes the other way: it writes
 * through TIniFile and compares the file's own lines. The last case makes the system refuse writes
 * and expects TError. Each lookup passes a default that differs from the stored value, so a
 * fallback cannot pass for a real read.
 */
#include <doctest.h>

#include <string>

#include "framework/error.h"
#include "framework/inifile.h"
#include "inifile_fixture.h"

namespace {

// Joins the entry texts with a ";" after each, so one comparison checks content, order and count;
// an empty list gives an empty string.
std::string Keys(const TStringList& list) {
    std::string all;
    for (const auto& entry : list)
        all += entry.Text + ";";
    return all;
}

} // namespace

TEST_CASE("integers are read in decimal or hexadecimal, anything else gives the default") {
    const std::string path = NewTempDir("ini") + "INT.INI";
    struct TCase {
        const char* Text;
        int Expected;
    };
    // The default in the loop below is 7, which no valid row yields. A sign may stand before the
    // hexadecimal prefix, so "-$10" is -16. Hexadecimal fills all 32 bits, so "$FFFFFFFF" is -1,
    // while "$100000000" needs a 33rd bit and gives 7. Decimal stops at the signed range:
    // 2147483648 is one too many.
    const TCase cases[] = {
        {"12", 12},
        {"+5", 5},
        {"-12", -12},
        {"  42  ", 42}, // the system trims around the value
        {"$1F", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 7},
        {"-2147483649", 7},
        {"99999999999999999999999", 7},
        {"$100000000", 7},
        {"", 7},
        {"$", 7},
        {"0x", 7},
        {"-", 7},
        {"abc", 7},
        {"12abc", 7},
        {"1.5", 7},
        {"--1", 7},
        {"$G", 7},
        {"0b101", 7},
    };
    std::string text = "[S]\r\n";
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        text += "K" + std::to_string(i) + "=" + cases[i].Text + "\r\n";
    WriteTextFile(path, text);

    const TIniFile ini(path);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        CAPTURE(cases[i].Text);
        CHECK(ini.ReadInteger("S", "K" + std::to_string(i), 7) == cases[i].Expected);
    }
    CHECK(ini.ReadInteger("S", "missing", -3) == -3);
    // Section and key names match in any case: "k0" finds K0, the first row, whose value is 12.
    CHECK(ini.ReadInteger("s", "k0", 7) == 12);
    CHECK(TIniFile(path + ".none").ReadInteger("S", "K0", 9) == 9);
}

TEST_CASE("Booleans read nonzero as true and fall back to the default") {
    const std::string path = NewTempDir("ini") + "BOOL.INI";
    WriteTextFile(path, "[S]\r\nzero=0\r\none=1\r\ntwo=2\r\nminus=-1\r\nword=yes\r\nempty=\r\n");
    const TIniFile ini(path);
    // The default is the opposite of the expected answer here and in the next three checks.
    CHECK_FALSE(ini.ReadBool("S", "zero", true));
    CHECK(ini.ReadBool("S", "one", false));
    CHECK(ini.ReadBool("S", "two", false));
    CHECK(ini.ReadBool("S", "minus", false));
    // Both defaults are tried, since a reader that returned a fixed value would pass with one of
    // them.
    for (bool fallback : {false, true}) {
        CHECK(ini.ReadBool("S", "word", fallback) == fallback);
        CHECK(ini.ReadBool("S", "empty", fallback) == fallback);
        CHECK(ini.ReadBool("S", "missing", fallback) == fallback);
    }
}

TEST_CASE("strings are read through a 2048-character buffer") {
    const std::string path = NewTempDir("ini") + "STR.INI";
    const std::string longValue(3000, 'v');
    WriteTextFile(path, "[S]\r\nshort=a value\r\nlong=" + longValue + "\r\n");
    const TIniFile ini(path);
    CHECK(ini.ReadString("S", "SHORT", "d") == "a value");
    // The terminating zero takes one of the 2048 characters, so 3000 stored characters come back
    // as the first 2047, without an error.
    CHECK(ini.ReadString("S", "long", "d") == std::string(2047, 'v'));
    CHECK(ini.ReadString("S", "missing", "d") == "d");
}

TEST_CASE("writes land in the file in order, and a section can be listed and erased") {
    const std::string path = NewTempDir("ini") + "W.INI";
    TIniFile ini(path);
    ini.WriteString("A", "Name", "text");
    ini.WriteInteger("A", "Negative", -5);
    ini.WriteInteger("A", "Large", 2147483647);
    ini.WriteBool("B", "Yes", true);
    ini.WriteBool("B", "No", false);
    ini.WriteInteger("A", "negative", 3); // same key in another case: replaced in place
    CHECK(IniLines(path) == "[A]\nName=text\nNegative=3\nLarge=2147483647\n[B]\nYes=1\nNo=0\n");

    TStringList keys;
    // ReadSection must replace what the list held, so this entry may not appear in the result.
    keys.Add("stale");
    ini.ReadSection("A", keys);
    CHECK(Keys(keys) == "Name;Negative;Large;");
    ini.ReadSection("none", keys);
    CHECK(keys.Empty());

    ini.EraseSection("a");
    // Erasing a section that is not there raises no error and leaves the file as it was.
    ini.EraseSection("missing");
    CHECK(IniLines(path) == "[B]\nYes=1\nNo=0\n");
}

TEST_CASE("a refused write raises an error that names the file") {
    const std::string dir = NewTempDir("ini");
    SUBCASE("a file held open by another") {
        const std::string path = dir + "LOCKED.INI";
        WriteTextFile(path, "[S]\r\nK=1\r\n");
        TIniFile ini(path);
        TLockedFile lock(path);
        // Without the lock the writes would succeed and the checks below would mean nothing.
        REQUIRE(lock.Held());
        CHECK_THROWS_WITH_AS(ini.WriteString("S", "K", "2"), ("Unable to write to " + path).c_str(),
                             TError);
        CHECK_THROWS_AS(ini.WriteInteger("S", "K", 2), TError);
        CHECK_THROWS_AS(ini.EraseSection("S"), TError);
    }
    SUBCASE("a folder that does not exist") {
        const std::string path = dir + "missing\\X.INI";
        TIniFile ini(path);
        CHECK_THROWS_WITH_AS(ini.WriteBool("S", "K", true), ("Unable to write to " + path).c_str(),
                             TError);
        CHECK_THROWS_AS(ini.EraseSection("S"), TError);
        // Only writing raises an error: a read from the same unreachable path quietly gives the
        // default.
        CHECK(ini.ReadInteger("S", "K", 4) == 4);
    }
}
