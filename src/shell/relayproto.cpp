/*
 * Builds and reads the records that pass between a relay and its copies, and judges whether a
 * finished answer fits the run. Outgoing data goes through RecordBytes. Incoming bytes go to
 * TCopyListener::Take, which gathers them, cuts whole records off the front with TakeRecord and
 * hands each to Record, where FNext holds the answer to its order. Once the state is lsAnswered,
 * the answer is well framed but its contents are unjudged. CheckAnswer does that against the run
 * mode, and rewrites the texts in place as it goes.
 */
#include "shell/relayproto.h"

#include "platform/text.h"
#include "shell/report.h"
#include "shell/restartlist.h"

namespace {

// A record's name and its length field: far more than any of ours.
constexpr size_t cLongestName = 15;
// Eight digits hold the bound of 16777216, and the largest value they can spell, 99999999, still
// fits a 32-bit unsigned long.
constexpr size_t cLongestLength = 8;

const char cReady[] = "ready";
const char cGo[] = "go";
// The answer's records, in their order; "message" may come any number of
// times before "done".
const char* const cAnswerRecords[] = {"exit", "report", "restartlist", "message", "done"};
// Indexes into cAnswerRecords and also the steps FNext counts through, so both lists must keep the
// same order.
enum { arExit, arReport, arRestartList, arMessage, arDone };

// Empty text is refused. The limit is on the number of digits, not the value: nine always fit an
// int, while ten admit any 32-bit process identifier.
bool IsDigits(std::string_view text, size_t longest) {
    if (text.empty() || text.size() > longest) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Checks nothing itself: callers first make sure of digits alone, and few enough not to overflow.
// "407" runs 4, 40, 407.
unsigned long Number(std::string_view digits) {
    unsigned long value = 0;
    for (char c : digits)
        value = value * 10 + static_cast<unsigned long>(c - '0');
    return value;
}

// Text as the program keeps it: what is no UTF-8 becomes U+FFFD.
std::string AsUtf8(const std::string& text) {
    return Utf8Text(WideText(text));
}

// Keeps empty parts, so a line's fields can be counted: "a", two tabs and "b" give three parts,
// and empty text gives one empty part.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

// The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative and
// pass for control characters.
bool HasControl(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

// A mode without a case here has no valid exit code, so CheckAnswer refuses its answer before
// looking at the report.
bool ExitCodeOf(TRunMode mode, int code) {
    switch (mode) {
    case rmList:
        return code == cExitEnded || code == cExitRunFailed;
    case rmEnd:
        return code == cExitEnded || code == cExitSurvivors || code == cExitRunFailed ||
               code == cExitLater;
    case rmRestart:
        return code == cExitEnded || code == cExitNotAllStarted || code == cExitRunFailed;
    default:
        return false;
    }
}

bool CheckReport(TRunMode mode, std::string& report, std::string& problem) {
    // Converted before the checks, so that what they pass is exactly the text the caller keeps.
    report = AsUtf8(report);
    const std::string header = ReportHeader(mode);
    if (report.compare(0, header.size(), header) != 0) {
        problem = "its report does not begin with the header";
        return false;
    }
    if (report.size() > header.size() && report.compare(report.size() - 2, 2, "\r\n") != 0) {
        problem = "its report is cut short";
        return false;
    }
    // The header's own line end is taken off before counting; the /list header gives 5 fields, the
    // /end header 7.
    const size_t fields = SplitAt(header.substr(0, header.size() - 2), '\t').size();
    for (const std::string& line : ReportLines(report)) {
        const std::vector<std::string> parts = SplitAt(line, '\t');
        if (parts.size() != fields) {
            problem = "a line of its report has " + std::to_string(parts.size()) + " fields, not " +
                      std::to_string(fields);
            return false;
        }
        // Tabs and whole line ends are already gone through the splitting, so a lone carriage
        // return or line feed is caught here.
        for (const std::string& part : parts)
            if (HasControl(part)) {
                problem = "a line of its report holds a control character";
                return false;
            }
        // A restart report is known by its first field, an outcome; the other reports by their
        // second, the process identifier.
        const bool outcomeKnown = mode != rmRestart || parts[0] == cStarted ||
                                  parts[0] == cNotStarted || parts[0] == cSkipped;
        const bool idKnown = mode == rmRestart || IsDigits(parts[1], 10);
        if (!outcomeKnown || !idKnown) {
            problem = "a line of its report is not one of Vantrel's";
            return false;
        }
    }
    return true;
}

bool CheckRestartList(TRunMode mode, std::string& list, std::string& problem) {
    // No list is fine in every mode; this also keeps the look at the last byte below from running
    // on empty text.
    if (list.empty()) return true;
    if (mode != rmEnd) {
        problem = "it gave a restart list for a run that ends nothing";
        return false;
    }
    list = AsUtf8(list);
    if (list.compare(list.size() - 1, 1, "\n") != 0) {
        problem = "its restart list is cut short";
        return false;
    }
    // The copy's text is UTF-8, as a file with the byte-order mark.
    for (const TRestartLine& line : ParseRestartList("\xEF\xBB\xBF" + list))
        if (!line.Problem.empty() || !line.User.empty()) {
            problem = "a line of its restart list is not one /restart: takes";
            return false;
        }
    return true;
}

} // namespace

// The length counts bytes, not characters: "exit" with "0" becomes "exit 1", a line feed and "0".
std::string RecordBytes(std::string_view name, std::string_view payload) {
    return std::string(name) + " " + std::to_string(payload.size()) + "\n" + std::string(payload);
}

std::string ReadyBytes(const TReady& ready) {
    return RecordBytes(cReady,
                       std::to_string(ready.Programs) + " " + std::to_string(ready.Windows));
}

std::string GoBytes(std::string_view input) {
    return RecordBytes(cGo, input);
}

std::string AnswerBytes(const TCopyAnswer& answer) {
    std::string bytes = RecordBytes(cAnswerRecords[arExit], std::to_string(answer.ExitCode)) +
                        RecordBytes(cAnswerRecords[arReport], answer.Report) +
                        RecordBytes(cAnswerRecords[arRestartList], answer.RestartList);
    for (const std::string& message : answer.Messages)
        bytes += RecordBytes(cAnswerRecords[arMessage], message);
    return bytes + RecordBytes(cAnswerRecords[arDone], "");
}

// Leaves the bytes untouched unless a whole record is there, so after tkIncomplete the caller can
// append more and ask again. With "exit 1", a line feed and "0", the name ends at 4, the length
// field at 6, and 8 bytes are taken off.
TTake TakeRecord(std::string& bytes, std::string& name, std::string& payload,
                 std::string& problem) {
    size_t at = 0;
    while (at < bytes.size() && at < cLongestName && bytes[at] >= 'a' && bytes[at] <= 'z')
        ++at;
    // Letters alone so far, no more than a name holds.
    if (at == bytes.size()) return tkIncomplete;
    if (at == 0 || bytes[at] != ' ') {
        problem = "it wrote what is no record";
        return tkMalformed;
    }
    const size_t digits = at + 1;
    size_t end = digits;
    while (end < bytes.size() && end - digits < cLongestLength && bytes[end] >= '0' &&
           bytes[end] <= '9')
        ++end;
    if (end == bytes.size()) return tkIncomplete;
    if (end == digits || bytes[end] != '\n') {
        problem = "it wrote a record of no length";
        return tkMalformed;
    }
    const size_t length = Number(std::string_view(bytes).substr(digits, end - digits));
    if (length > cLargestAnswer) {
        problem = "it wrote a record larger than any answer";
        return tkMalformed;
    }
    // The line feed at end lies within the bytes, so the subtraction cannot wrap below zero.
    if (bytes.size() - (end + 1) < length) return tkIncomplete;
    name = bytes.substr(0, at);
    payload = bytes.substr(end + 1, length);
    bytes.erase(0, end + 1 + length);
    return tkRecord;
}

void TCopyListener::Take(std::string_view bytes) {
    // Even a whole answer is withdrawn if anything follows it, so the state can still go from
    // lsAnswered to lsMalformed.
    if (FState == lsAnswered && !bytes.empty()) Malformed("it wrote on after its answer");
    if (FState == lsMalformed || FState == lsAnswered) return;
    // Counts everything the copy ever sent, record headers included, not just what is still
    // buffered; many small messages thus meet the same bound as one large record.
    FTaken += bytes.size();
    if (FTaken > cLargestAnswer) {
        Malformed("it wrote more than any answer holds");
        return;
    }
    FBytes.append(bytes);
    // One call may bring several records or only part of one; the loop runs until the rest is
    // incomplete or the state is final.
    for (;;) {
        std::string name, payload, problem;
        const TTake take = TakeRecord(FBytes, name, payload, problem);
        if (take == tkIncomplete) return;
        if (take == tkMalformed) {
            Malformed(problem);
            return;
        }
        Record(name, payload);
        if (FState == lsMalformed) return;
        if (FState == lsAnswered) {
            if (!FBytes.empty()) Malformed("it wrote on after its answer");
            return;
        }
    }
}

void TCopyListener::Record(const std::string& name, const std::string& payload) {
    // Accepted once and only before "exit", without moving FNext. A second "ready" falls through
    // to the order check and is malformed.
    if (name == cReady && FNext == arExit && !FWasReady) {
        const size_t blank = payload.find(' ');
        const std::string programs = payload.substr(0, blank);
        // Without a blank the second count is empty, and with a second blank it holds one, as in
        // "3 4 5"; IsDigits refuses both.
        const std::string windows = blank == std::string::npos ? "" : payload.substr(blank + 1);
        if (!IsDigits(programs, 9) || !IsDigits(windows, 9)) {
            Malformed("its ready record is no count of programs and windows");
            return;
        }
        FReady.Programs = static_cast<unsigned>(Number(programs));
        FReady.Windows = static_cast<unsigned>(Number(windows));
        FWasReady = true;
        FState = lsReady;
        return;
    }
    // "message" repeats; every other record comes once, in its place.
    const int expected = FNext;
    // "done" is taken while a message is expected, so FNext never moves past arMessage and stays a
    // valid index.
    if (name == cAnswerRecords[arDone] && expected == arMessage) {
        FState = lsAnswered;
        return;
    }
    if (name != cAnswerRecords[expected]) {
        Malformed("it wrote \"" + name + "\" where \"" + cAnswerRecords[expected] + "\" belongs");
        return;
    }
    switch (expected) {
    case arExit:
        if (!IsDigits(payload, 9)) {
            Malformed("its exit code is no number");
            return;
        }
        FAnswer.ExitCode = static_cast<int>(Number(payload));
        break;
    case arReport:
        FAnswer.Report = payload;
        break;
    case arRestartList:
        FAnswer.RestartList = payload;
        break;
    case arMessage:
        FAnswer.Messages.push_back(payload);
        // Returns without advancing FNext, so that another message or "done" may follow.
        return;
    }
    ++FNext;
}

void TCopyListener::Malformed(std::string problem) {
    FState = lsMalformed;
    FProblem = std::move(problem);
    FBytes.clear();
}

std::string ReportHeader(TRunMode mode) {
    switch (mode) {
    case rmList:
        return ListHeader();
    case rmRestart:
        return RestartReportHeader();
    default:
        return EndHeader();
    }
}

// Does not check the header, merely skips the first line. Text without a line end gives no lines,
// and an unfinished last line is still returned.
std::vector<std::string> ReportLines(const std::string& report) {
    std::vector<std::string> lines;
    size_t at = report.find("\r\n");
    if (at == std::string::npos) return lines;
    at += 2;
    while (at < report.size()) {
        const size_t end = report.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(report.substr(at));
            break;
        }
        lines.push_back(report.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// On false the answer may already be partly converted. Messages are never a reason to refuse:
// their control characters, tabs included, become blanks, except line ends.
bool CheckAnswer(TRunMode mode, TCopyAnswer& answer, std::string& problem) {
    if (!ExitCodeOf(mode, answer.ExitCode)) {
        problem = "its exit code " + std::to_string(answer.ExitCode) + " is none of such a run";
        return false;
    }
    if (!CheckReport(mode, answer.Report, problem) ||
        !CheckRestartList(mode, answer.RestartList, problem))
        return false;
    for (std::string& message : answer.Messages) {
        message = AsUtf8(message);
        for (char& c : message)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') c = ' ';
    }
    return true;
}
