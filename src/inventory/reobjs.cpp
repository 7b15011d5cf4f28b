/*
 * Holds the program record's behaviour and turns records into the texts shown or copied out. A
 * record works out its window visibility and description on first request and keeps the answers,
 * so later calls give the same result. Its status code drives everything else: it picks the row
 * caption, the long text and the summary count, and decides whether the stored reason is shown.
 * The tables here therefore depend on the order of the status codes.
 */
#include "inventory/reobjs.h"

#include <cstdio>

#include "common/allfuncs.h"
#include "framework/error.h"
#include "inventory/describe.h"
#include "platform/bitness.h"
#include "platform/platform.h"
#include "platform/text.h"

const char cExplorerName[] = "EXPLORER.EXE";
const char cSysTrayName[] = "SYSTRAY.EXE";

const char cReasonStillExiting[] =
    "still exiting: it was made to exit, but had not ended when the wait ran out";
const char cReasonWindowsClosed[] = "its windows closed, its process still runs";
const char cReasonMoreRights[] =
    "runs with more rights than Vantrel. Start Vantrel as administrator to end it.";
const char cReasonOtherUser[] =
    "runs as another user. Start Vantrel as administrator to end it.";
const char cReasonQuestion[] = "waiting for you to answer its question";
const char cReasonUnchecked[] = "Vantrel could not check whether it still runs";
// OwnStatusText compares FReason with this text and the next to choose "Left for you", so a record
// must carry the exact constant, not a reworded copy.
const char cReasonDialogOpen[] = "it had a dialog open when the run began";
const char cReasonRefused[] = "it refused to close when told the session ends";

namespace {

// Long status texts, by status code.
constexpr const char* stHidden = "Running (non-visible process)";
constexpr const char* stVisible = "Running (visible application)";
constexpr const char* stProtected = "Protected";
constexpr const char* stProtectedExplorer = "Protected - cannot unprotect Explorer";
constexpr const char* stProtectedTray = "Protected - cannot unprotect System tray";
constexpr const char* stProtectedSelf = "Protected - cannot unprotect Vantrel";
constexpr const char* stProtectedWindows = "Protected - part of Windows";
constexpr const char* stClosed = "Has been closed politely";
constexpr const char* stTerminated = "Has been terminated";
constexpr const char* stFailed = "Termination may have failed";
// Of a program never forced, which had a dialog open or refused to end:
// nothing was attempted that could fail.
constexpr const char* stLeftForYou = "Left for you";
constexpr const char* stOutOfReach = "Out of reach";
constexpr const char* stRestarted = "Restarted";
// Joins a status's own text and the record's reason.
constexpr const char* cReasonSeparator = " - ";

// Row captions, by status code. A failed forced exit still reads "Running":
// only the long text tells it apart.
constexpr const char* cCaptions[] = {"Running",    "Running", "Protected",    "Closed",
                                     "Terminated", "Running", "Out of reach", "Restarted"};
constexpr int cStatusCount = sizeof cCaptions / sizeof cCaptions[0];

const char cUnknownProgram[] = "(unknown)";

// The summary's parts, in the order they are told, each with the status it
// counts.
struct TSummaryPart {
    int Status;
    const char* Words;
};
constexpr TSummaryPart cSummaryParts[] = {
    {psClosed, "closed"},           {psTerminated, "terminated"}, {psFailed, "still running"},
    {psRestarted, "restarted"},     {psOutOfReach, "out of reach"},
};
const char cSummaryHead[] = "Done: ";
const char cSummaryNothing[] = "Done: nothing to end";

// The columns stand in the order of the fields array in ProgramsAsText; change both together.
const char cTextHeader[] = "Status\tProgram\tDescription\tPath\tProcess ID\tReason\r\n";

} // namespace

// Works byte by byte, so a CR LF inside a field becomes two spaces. The cast to unsigned char
// matters: where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would
// pass as control characters.
std::string PlainField(std::string text) {
    text = WithoutLoneSurrogates(std::move(text));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
    return text;
}

std::string HexKey(DWORD value) {
    // Eight digits and the closing null. A DWORD never needs more, and zeros fill the front: 4660
    // gives "00001234".
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return text;
}

TProcWinObj::TProcWinObj(DWORD processId, std::string exePath)
    : FProcessID(processId), FExePath(std::move(exePath)) {}

bool TProcWinObj::NameIs(std::string_view name) const {
    return SameText(FileNamePart(FExePath), name);
}

bool TProcWinObj::HasVisibleWindow() {
    if (FVisible == -1) {
        // Set before the loop, so a record without windows also counts as asked. A window shown or
        // hidden later goes unnoticed until FVisible is -1 again.
        FVisible = 0;
        for (const auto& window : FWindows)
            if (Platform().IsWindowVisible(window.Value)) {
                FVisible = 1;
                break;
            }
    }
    return FVisible > 0;
}

std::string TProcWinObj::GetDescription(TDescCache* cache) {
    if (FDescription.empty() && FDescribe) {
        const std::string file = FileToRead(FExePath);
        FDescription = cache ? cache->Describe(file) : GetExeDescription(file);
        // The file name is kept like a real description, so a program without one is not read
        // again at each call. With FDescribe false none of this runs and FDescription is returned
        // as it stands.
        if (FDescription.empty()) FDescription = FileNamePart(FExePath);
    }
    return FDescription;
}

std::string RefusedReason(const char* call, DWORD error) {
    return Format("the system refused %s: %s", call, SysErrorMessage(error).c_str());
}

std::string RestartedReason(DWORD newProcessId) {
    return Format("process %lu runs the same program again",
                  static_cast<unsigned long>(newProcessId));
}

void TProcWinObj::SetStatus(int status, std::string reason) {
    FStatus = status;
    // The old reason is always replaced, so one from an earlier outcome cannot appear beside the
    // new status.
    FReason = std::move(reason);
}

std::string TProcWinObj::Reason() const {
    // Relies on the codes' order: the outcomes and out of reach, 3 to 7, lie above psProtected. A
    // reason left in a record whose FStatus was set directly to a lower code stays hidden.
    return FStatus > psProtected ? FReason : std::string();
}

std::string TProcWinObj::ProgramName() const {
    // Both conditions are needed: a record with FDescribe false may still hold a bare name in
    // FExePath, which is then shown.
    if (FExePath.empty() && !FDescribe) return cUnknownProgram;
    return DisplayName(FExePath);
}

namespace {

const char* OwnStatusText(const TProcWinObj& record, DWORD ownProcessId) {
    switch (record.FStatus) {
    case psHidden:
        return stHidden;
    case psVisible:
        return stVisible;
    case psProtected:
        // The first match wins. Explorer may also be part of Windows, so the names are tested
        // before FWindowsPart to give the more specific text; plain "Protected" remains for names
        // from the settings.
        if (record.NameIs(cExplorerName)) return stProtectedExplorer;
        if (record.NameIs(cSysTrayName)) return stProtectedTray;
        if (record.FProcessID == ownProcessId) return stProtectedSelf;
        if (record.FWindowsPart) return stProtectedWindows;
        return stProtected;
    case psClosed:
        return stClosed;
    case psTerminated:
        return stTerminated;
    case psFailed:
        return record.FReason == cReasonDialogOpen || record.FReason == cReasonRefused
                   ? stLeftForYou
                   : stFailed;
    case psOutOfReach:
        return stOutOfReach;
    case psRestarted:
        return stRestarted;
    default:
        return "";
    }
}

} // namespace

std::string StatusText(const TProcWinObj& record, DWORD ownProcessId) {
    std::string text = OwnStatusText(record, ownProcessId);
    const std::string reason = record.Reason();
    // An unknown code has no text of its own, so its reason is dropped too and the result is
    // empty. Otherwise the two are joined, as in "Restarted - process 1234 runs the same program
    // again".
    if (!text.empty() && !reason.empty()) text += cReasonSeparator + reason;
    return text;
}

const char* RowCaption(int status) {
    return status >= 0 && status < cStatusCount ? cCaptions[status] : "";
}

std::string SummaryText(const TProgramInventory& programs) {
    std::string text;
    // One pass over the programs for each part keeps the table's order, whatever the order of the
    // list. Hidden, visible and protected programs are in no part and are not counted.
    for (const TSummaryPart& part : cSummaryParts) {
        int count = 0;
        for (const auto& entry : programs)
            if (entry.Value && entry.Value->FStatus == part.Status) ++count;
        if (count == 0) continue;
        // The empty text marks the first part that has a count, so skipped parts leave no stray
        // comma: two closed and one failed give "Done: 2 closed, 1 still running".
        text += text.empty() ? cSummaryHead : ", ";
        text += Format("%d %s", count, part.Words);
    }
    return text.empty() ? cSummaryNothing : text;
}

std::string ProgramsAsText(TProgramInventory& programs, TDescCache* cache) {
    std::string text = cTextHeader;
    for (auto& entry : programs) {
        if (!entry.Value) continue;
        TProcWinObj& record = *entry.Value;
        const std::string fields[] = {
            RowCaption(record.FStatus),
            record.ProgramName(),
            record.GetDescription(cache),
            record.FExePath,
            Format("%lu", static_cast<unsigned long>(record.FProcessID)),
            record.Reason(),
        };
        for (const std::string& field : fields) {
            // Comparing addresses finds the first field, which gets no tab before it. Fields are
            // cleaned one at a time, since cleaning the joined line would also turn the separating
            // tabs into spaces.
            if (&field != fields) text += '\t';
            text += PlainField(field);
        }
        text += "\r\n";
    }
    return text;
}
