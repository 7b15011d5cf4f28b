/*
 * Checks that text held as UTF-8 reaches UTF-16 and returns without loss, even for a lone
 * surrogate, which travels as a three-byte sequence. Malformed bytes are replaced on the way to
 * UTF-16, while lone surrogates are replaced only when text is made ready for reports. The later
 * cases build on this with the code page form, the comparison of names and the files written to
 * disk. Those depend on the system running the tests, so expectations there branch on Family9x()
 * or GetACP().
 */
#include <doctest.h>

#include <string>

#include "framework/strlist.h"
#include "inventory/reobjs.h"
#include "platform/text.h"
#include "process.h"
#include "shell/report.h"

namespace {

// UTF-8 of U+FFFD, what a malformed sequence reads as.
const std::string cBad = "\xEF\xBF\xBD";

} // namespace

TEST_CASE("text crosses between UTF-8 and UTF-16 exactly, lone surrogates too; malformed input "
          "as U+FFFD") {
    struct {
        const char* Name;
        std::string Utf8;
        std::wstring Utf16;
    } cases[] = {
        {"empty", "", L""},
        {"ASCII", "NOTEPAD.EXE", L"NOTEPAD.EXE"},
        {"code-page letters", "\xC3\x84rger \xC3\xA9t\xC3\xA9", L"\u00C4rger \u00E9t\u00E9"},
        {"outside the code page", "\xC5\x81ukasz Nguy\xE1\xBB\x85n", L"\u0141ukasz Nguy\u1EC5n"},
        {"CJK", "\xE4\xB8\xAD\xE6\x96\x87.exe", L"\u4E2D\u6587.exe"},
        {"surrogate pair", "a\xF0\x9F\x98\x80z", L"a\xD83D\xDE00z"},
        {"highest code point", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
        {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        // A path or command line of another program may hold a lone
        // surrogate; it must come back to Windows as the same unit.
        {"lone high surrogate", "\xED\xA0\x80x", std::wstring(L"\xD800x")},
        {"lone low surrogate at the end", "x\xED\xB0\x80", std::wstring(L"x\xDC00")},
        {"low then high", "\xED\xBF\xBF\xED\xAF\xBF", std::wstring(L"\xDFFF\xDBFF")},
        {"lone high before a pair", "\xED\xA0\x80\xF0\x9F\x98\x80",
         std::wstring(L"\xD800\xD83D\xDE00")},
    };
    // Each row is checked in both directions, so its UTF-8 must be the one exact form that
    // Utf8Text produces, not merely one that WideText accepts.
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        CHECK(WideText(c.Utf8) == c.Utf16);
        CHECK(Utf8Text(c.Utf16) == c.Utf8);
    }

    // The number of marks matters. A sequence that is valid so far but cut off gives one: E4 B8
    // becomes a single U+FFFD. A byte that cannot continue its lead gives one for each byte: 80
    // may not follow E0, so E0 80 AF becomes three. ED A0 counts as cut off, since surrogates are
    // accepted in this form.
    struct {
        const char* Name;
        std::string Utf8;
        std::string Read;
    } malformed[] = {
        {"stray continuation byte", "a\x80z", "a" + cBad + "z"},
        {"cut-off sequence at the end", "a\xE4\xB8", "a" + cBad},
        {"cut-off sequence before ASCII", "\xE4\xB8z", cBad + "z"},
        {"overlong", "\xC0\xAF", cBad + cBad},
        {"overlong three bytes", "\xE0\x80\xAF", cBad + cBad + cBad},
        {"surrogate cut off", "\xED\xA0", cBad},
        {"past U+10FFFF", "\xF4\x90\x80\x80", cBad + cBad + cBad + cBad},
        {"invalid lead", "\xFF\xFE", cBad + cBad},
    };
    for (const auto& c : malformed) {
        CAPTURE(std::string(c.Name));
        CHECK(Utf8Text(WideText(c.Utf8)) == c.Read);
    }

    // A pair written as two surrogates of three bytes each reads as the
    // pair.
    CHECK(WideText("\xED\xA0\xBD\xED\xB8\x80") == std::wstring(L"\xD83D\xDE00"));
}

TEST_CASE("text for people and files has U+FFFD for a lone surrogate; a file's UTF-8 is told "
          "strictly") {
    // The literal is split after D800 because a hex escape takes in every hex digit that follows,
    // and the "b" would become part of the number.
    const std::string lone = Utf8Text(std::wstring(L"C:\\a\xD800" L"b\xDFFF.exe"));
    CHECK(WithoutLoneSurrogates(lone) == "C:\\a" + cBad + "b" + cBad + ".exe");
    // Ends in a genuine U+FFFD, which must pass through unchanged like any other character.
    const std::string good = "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD";
    CHECK(WithoutLoneSurrogates(good) == good);
    CHECK(WithoutLoneSurrogates("\xED\xA0") == "\xED\xA0"); // cut off: not a surrogate's form
    // Every field of a report or a copy goes through PlainField.
    CHECK(PlainField(lone + "\t") == "C:\\a" + cBad + "b" + cBad + ".exe ");

    struct {
        const char* Name;
        std::string Bytes;
        bool Utf8;
    } cases[] = {
        {"ASCII", "C:\\x.exe", true},
        {"two, three and four bytes", good, true},
        {"a code page's letter", "Caf\xE9", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"overlong", "\xC0\xAF", false},
        {"cut off at the end", "Caf\xC3", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"continuation missing", "\xE4\xB8z", false},
    };
    // IsUtf8 is stricter than WideText: ED A0 80 is refused here, although WideText reads it as
    // the unit D800.
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        CHECK(IsUtf8(c.Bytes) == c.Utf8);
    }
}

TEST_CASE("every code point survives the round trip, in long text too") {
    std::wstring all;
    // Starts at 1, so no zero is included; surrogates are left out because they are not characters
    // and get their own loop below.
    for (unsigned c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) all += static_cast<wchar_t>(c);
    // The step of 257 is below 1024 and odd, so every high and every low surrogate turns up
    // without running through a million code points. For example, 0x10101 leaves 0x101 after the
    // subtraction and becomes D800 DD01.
    for (unsigned c = 0x10000; c <= 0x10FFFF; c += 0x101) {
        all += static_cast<wchar_t>(0xD800 | ((c - 0x10000) >> 10));
        all += static_cast<wchar_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
    }
    const std::string utf8 = Utf8Text(all);
    // A replacement mark put in for any other character would move the first and last positions
    // apart.
    CHECK(utf8.find(cBad) == utf8.rfind(cBad)); // U+FFFD itself, once
    CHECK(WideText(utf8) == all);

    // Every unit alone, surrogates included.
    std::wstring units;
    for (unsigned c = 0xD800; c <= 0xDFFF; ++c) {
        units += static_cast<wchar_t>(c);
        // The dot keeps neighbours apart; without it DBFF followed by DC00 would read as a pair,
        // not as two lone units.
        units += L'.';
    }
    CHECK(WideText(Utf8Text(units)) == units);
}

TEST_CASE("the code page form keeps its own characters and marks the others") {
    CHECK(AnsiText("PLAIN.EXE") == "PLAIN.EXE");
    CHECK(TextFromAnsi("PLAIN.EXE") == "PLAIN.EXE");
    CHECK(FitsCodePage("PLAIN.EXE"));
    CHECK_FALSE(FitsCodePage("\xE4\xB8\xAD\xE6\x96\x87.EXE"));
    // The expected bytes, such as DC for U+00DC, hold in code page 1252 only, so other systems
    // skip them.
    if (::GetACP() == 1252) {
        CHECK(AnsiText("\xC3\x9C" "BER.EXE") == "\xDC" "BER.EXE");
        CHECK(TextFromAnsi("\xDC" "BER.EXE") == "\xC3\x9C" "BER.EXE");
        CHECK(FitsCodePage("\xC3\x9C" "BER.EXE"));
        // A best-fit "L" is not the letter itself.
        CHECK_FALSE(FitsCodePage("\xC5\x81UKASZ.EXE"));
    }
}

TEST_CASE("names compare as the system compares them, ignoring case beyond ASCII") {
    const bool nt = !Family9x();
    struct {
        const char* A;
        const char* B;
        bool Same;
        bool NtOnly; // the 9x family sees only the code page's letters
    } cases[] = {
        {"notepad.exe", "NOTEPAD.EXE", true, false},
        {"a.exe", "b.exe", false, false},
        {"", "", true, false},
        {"\xC3\xA4rger.exe", "\xC3\x84RGER.EXE", true, false},
        {"\xC5\x82ukasz.exe", "\xC5\x81UKASZ.EXE", true, true},
        {"\xD0\xB4\xD0\xB0.exe", "\xD0\x94\xD0\x90.EXE", true, true},
        // Two equally long CJK names: "??" in the code page, apart here.
        {"\xE4\xB8\xAD\xE6\x96\x87.exe", "\xE4\xB8\xAD\xE5\xAD\x97.exe", false, true},
        {"\xE4\xB8\xAD\xE6\x96\x87.exe", "\xE4\xB8\xAD\xE6\x96\x87.EXE", true, false},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.A));
        CAPTURE(std::string(c.B));
        if (c.NtOnly && !nt) continue;
        CHECK(SameText(c.A, c.B) == c.Same);
    }
    TStringList names;
    names.Add("\xE4\xB8\xAD\xE6\x96\x87.EXE");
    CHECK(names.IndexOf("\xE4\xB8\xAD\xE6\x96\x87.exe") == 0);
    // Lookup in a list has to tell apart the same two names as SameText does above.
    if (nt) CHECK(names.IndexOf("\xE4\xB8\xAD\xE5\xAD\x97.EXE") == -1);
}

TEST_CASE("a report file keeps ASCII as it is and every other name exactly") {
    // On the NT family, a folder and a file named outside the code page.
    const bool nt = !Family9x();
    // File names are appended to dir as it stands, so the path from either helper has to end in a
    // separator for the files to land inside it.
    const std::string dir =
        nt ? MakeFolder(NewTempDir("report") + "\xE6\x8A\xA5\xE5\x91\x8A") : NewTempDir("report");
    const std::string named = dir + (nt ? "\xE4\xB8\xAD.txt" : "b.txt");
    const std::string ascii = "Status\tProcess ID\r\nRunning\t12\tNotepad\r\n";
    std::string problem;
    // REQUIRE ends the case on failure, since reading back a file that was not written would prove
    // nothing.
    REQUIRE(WriteReportFile(dir + "a.txt", ascii, problem));
    CHECK(ReadTextFile(dir + "a.txt") == ascii);

    const std::string cjk = "Running\t12\t\xE4\xB8\xAD\xE6\x96\x87\r\n";
    REQUIRE(WriteReportFile(named, cjk, problem));
    // Text beyond ASCII is written on the NT family as UTF-8 behind the mark EF BB BF, which the
    // ASCII file above must not have; the 9x family gets the code page form, without a mark.
    CHECK(ReadTextFile(named) == (nt ? "\xEF\xBB\xBF" + cjk : AnsiText(cjk)));
}
