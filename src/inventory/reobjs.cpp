#include "inventory/reobjs.h"

#include <cstdio>

#include "common/allfuncs.h"
#include "platform/bitness.h"
#include "platform/platform.h"

const char cExplorerName[] = "EXPLORER.EXE";
const char cSysTrayName[] = "SYSTRAY.EXE";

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

// Row captions, by status code. A failed forced exit still reads "Running":
// only the long text tells it apart.
constexpr const char* cCaptions[] = {"Running", "Running",    "Protected",
                                     "Closed",  "Terminated", "Running"};

} // namespace

std::string HexKey(DWORD value) {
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
    if (FDescription.empty()) {
        const std::string file = FileToRead(FExePath);
        FDescription = cache ? cache->Describe(file) : GetExeDescription(file);
        if (FDescription.empty()) FDescription = FileNamePart(FExePath);
    }
    return FDescription;
}

std::string StatusText(const TProcWinObj& record, DWORD ownProcessId) {
    switch (record.FStatus) {
    case psHidden:
        return stHidden;
    case psVisible:
        return stVisible;
    case psProtected:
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
        return stFailed;
    default:
        return "";
    }
}

const char* RowCaption(int status) {
    return status >= psHidden && status <= psFailed ? cCaptions[status] : "";
}
