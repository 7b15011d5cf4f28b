/*
 * Writes the programs an end run closed as tab-separated text, and later reads such text back,
 * checks it and starts the programs. Reading takes three steps: ReadRestartListFile fetches the
 * raw bytes, ParseRestartList decodes them and splits them into lines, and RestartFromList starts
 * the lines in file order while it builds the report. The parser keeps a malformed line and puts
 * its fault in Problem, so Problem has to be tested before Program is used. Writer and parser
 * share the tab and the Writable test, and a change to the line format has to be made in both.
 */
#include "shell/restartlist.h"

#include <cstring>

#include "common/allfuncs.h"
#include "framework/error.h"
#include "inventory/reobjs.h"
#include "platform/handles.h"
#include "platform/platform.h"
#include "platform/session.h"
#include "platform/text.h"

namespace {

const char cTab = '\t';
const char cLineEnd[] = "\r\n";
const char cByteOrderMark[] = "\xEF\xBB\xBF";
const char cUtf16ByteOrderMark[] = "\xFF\xFE"; // as Notepad saves "Unicode"

// Far more than the lines of every program a system can run, each with the
// longest command line: a larger file is no list of ours.
constexpr DWORD cLargestList = 16 * 1024 * 1024;

// Tab, CR and LF all lie below 0x20, so this one test also keeps the separators out of a field.
// Without the cast, a signed char would make a UTF-8 byte such as 0xC3 negative and have it
// refused.
bool Writable(std::string_view field) {
    for (char c : field)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// A line of another user's program: started as Vantrel's user, it would run
// in the wrong account.
const char cReasonAnotherUsers[] = "it ran for another user";

// Empty fields are kept, since their position gives them their meaning: "a", tab, tab, "b" yields
// "a", "" and "b". The views point into the caller's text and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find(cTab);
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// Returns the first fault found, worded to follow "the line " in the report. The field count comes
// first because the parser fills the program only when the count is right; otherwise a line with
// two fields would be reported as having no path.
std::string LineProblem(const TStartInfo& program, size_t fieldCount, bool userNamed) {
    if (fieldCount == 4 && !userNamed)
        return "has 4 fields, not 3 (path, working folder, command line), and its fourth is "
               "no user's SID";
    if (fieldCount != 3 && fieldCount != 4)
        return Format("has %u fields, not 3 (path, working folder, command line)",
                      static_cast<unsigned>(fieldCount));
    // The writer writes no control character; one read here was not
    // written by us, and a null would cut the text the system is given.
    for (const std::string* field : {&program.Path, &program.Folder, &program.CommandLine})
        if (!Writable(*field)) return "has a control character in a field";
    if (program.Path.empty()) return "has no path";
    if (!IsFullPath(program.Path)) return "names a path that is not a full path";
    if (!program.Folder.empty() && !IsFullPath(program.Folder))
        return "names a working folder that is not a full path";
    // Counted in UTF-16 units, not UTF-8 bytes: an "é" is two bytes here but one unit to Windows.
    if (WideText(program.CommandLine).size() > cLongestCommandLine)
        return "has a command line longer than Windows takes";
    return "";
}

} // namespace

std::string RestartListText(const std::vector<TStartInfo>& programs) {
    std::string text;
    for (const TStartInfo& program : programs) {
        if (program.Path.empty() || !Writable(program.Path) || NoStartAfterUpdate(program))
            continue;
        // The command line it registered to be started again with stands
        // on its own; one read is written only with its folder.
        const bool registered = !program.RegisteredCommandLine.empty() &&
                                Writable(program.RegisteredCommandLine);
        // Without a registered command line, folder and command line stand or fall together: a tab
        // in the folder leaves both empty. With one, the same tab empties the folder alone.
        const bool whole = program.Read == srRead && Writable(program.Folder) &&
                           (registered || Writable(program.CommandLine));
        const std::string& commandLine =
            registered ? program.RegisteredCommandLine : program.CommandLine;
        // Both tabs are written even around empty fields, so that the parser always counts three.
        text += program.Path + cTab + (whole ? program.Folder : "") + cTab +
                (registered || whole ? commandLine : "") + cLineEnd;
    }
    return text;
}

std::vector<TRestartLine> ParseRestartList(std::string_view bytes) {
    std::string text;
    if (bytes.substr(0, 3) == cByteOrderMark) {
        text = Utf8Text(WideText(bytes.substr(3))); // invalid sequences become U+FFFD
    } else if (bytes.substr(0, 2) == cUtf16ByteOrderMark) {
        // Windows' own wchar_t order; an odd last byte is no character.
        std::wstring wide((bytes.size() - 2) / 2, L'\0');
        // Copied byte by byte because the text after the mark need not be aligned for wchar_t.
        // Seven bytes in all give (7 - 2) / 2 = 2 characters, and the last byte is ignored.
        std::memcpy(&wide[0], bytes.data() + 2, wide.size() * sizeof(wchar_t));
        text = Utf8Text(wide);
    } else if (!IsAsciiText(bytes) && IsUtf8(bytes)) {
        // Saved as UTF-8 without a mark (Notepad's default): text of the
        // code page beyond ASCII is hardly ever valid UTF-8 as well.
        text = std::string(bytes);
    } else {
        text = TextFromAnsi(bytes);
    }

    std::vector<TRestartLine> lines;
    // The line and its fields are views into text, which must stay unchanged through the loop; the
    // entries take copies.
    std::string_view rest = text;
    for (int number = 1; !rest.empty(); ++number) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a line feed needs its own case: npos + 1 wraps to 0, nothing would
        // be removed and the loop would never end.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Only one CR is taken off, so lines ending in LF alone are read as well. A second CR
        // stays in the field and makes the line malformed.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::vector<std::string_view> fields = Fields(line);
        TRestartLine entry;
        entry.Number = number;
        const bool userNamed = fields.size() == 4 && IsSidText(fields[3]);
        if (fields.size() == 3 || userNamed) {
            entry.Program.Path = std::string(fields[0]);
            entry.Program.Folder = std::string(fields[1]);
            entry.Program.CommandLine = std::string(fields[2]);
            // An empty field is how RestartListText says that the command line was not read, so it
            // is not passed on as one that was read and found empty.
            entry.Program.Read = entry.Program.CommandLine.empty() ? srUnreadable : srRead;
            if (userNamed) entry.User = std::string(fields[3]);
        }
        entry.Problem = LineProblem(entry.Program, fields.size(), userNamed);
        lines.push_back(std::move(entry));
    }
    return lines;
}

// On failure bytes may hold the part read so far, so it is of use only after true. The problem
// text is left untouched on success.
bool ReadRestartListFile(const std::string& path, std::string& bytes, std::string& problem) {
    TPlatform& os = Platform();
    // Sharing for reading only makes the open fail while another program holds the file open for
    // writing, so a half-written list is not read.
    TKernelHandle file(os.CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    DWORD error = ERROR_SUCCESS;
    bytes.clear();
    if (!file) {
        error = os.GetLastError();
    } else {
        char buffer[65536];
        for (;;) {
            DWORD read = 0;
            if (!os.ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) {
                error = os.GetLastError();
                break;
            }
            // A successful read of no bytes marks the end of the file; a read shorter than the
            // buffer does not.
            if (read == 0) break;
            // Tested before the append, so bytes never grows past the limit: a file of exactly
            // 16,777,216 bytes passes, one byte more fails. No system call failed here, hence the
            // separate wording and return.
            if (bytes.size() + read > cLargestList) {
                problem = "Unable to read the restart list " + path +
                          ": it is larger than any list of programs";
                return false;
            }
            bytes.append(buffer, read);
        }
    }
    if (error == ERROR_SUCCESS) return true;
    problem = "Unable to read the restart list " + path + ": " + SysErrorMessage(error);
    return false;
}

const char cStarted[] = "Started";
const char cNotStarted[] = "Not started";
const char cSkipped[] = "Skipped";

std::string RestartReportHeader() {
    return std::string("Outcome") + cTab + "Full path" + cTab + "Reason" + cLineEnd;
}

// A malformed line ignores the outcome and reason passed in and is named by its number, since its
// path may be missing.
std::string RestartReportLine(const TRestartLine& line, const char* outcome,
                              const std::string& reason) {
    if (!line.Problem.empty())
        return cSkipped + std::string(1, cTab) + Format("line %d", line.Number) + cTab +
               "the line " + line.Problem + cLineEnd;
    return outcome + std::string(1, cTab) + PlainField(line.Program.Path) + cTab +
           PlainField(reason) + cLineEnd;
}

// One failure does not stop the rest; it only turns the result false. An empty list gives the
// header alone and true.
bool RestartFromList(const std::vector<TRestartLine>& lines, std::string& report) {
    report = RestartReportHeader();
    bool all = true;
    std::string ownUser;
    for (const TRestartLine& line : lines) {
        std::string reason;
        if (!line.Problem.empty()) {
            report += RestartReportLine(line, cSkipped, "");
            all = false;
            continue;
        }
        // Looked up at the first line that names a user, then kept for the later ones. Were the
        // result empty, it would match no such line, and none of them would be started.
        if (!line.User.empty() && ownUser.empty()) ownUser = OwnUserSid();
        if (!line.User.empty() && line.User != ownUser) {
            report += RestartReportLine(line, cNotStarted, cReasonAnotherUsers);
            all = false;
        } else if (StartProgram(line.Program, reason)) {
            report += RestartReportLine(line, cStarted, "");
        } else {
            report += RestartReportLine(line, cNotStarted, reason);
            all = false;
        }
    }
    return all;
}
