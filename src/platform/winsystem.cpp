#include "winsystem.h"

#include "handles.h"

namespace {

// DWMWA_CLOAKED: the headers of the systems Vantrel builds for predate it.
constexpr DWORD cDwmCloaked = 14;
// PROCESS_QUERY_LIMITED_INFORMATION (Vista and later): the least access
// IsProcessCritical needs, which the system grants on processes that refuse
// fuller access.
constexpr DWORD cQueryLimited = 0x1000;

} // namespace

std::string WindowsFolder() {
    char folder[MAX_PATH + 1] = {};
    UINT length = Platform().GetWindowsDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return "";
    std::string result(folder, length);
    while (!result.empty() && result.back() == '\\')
        result.pop_back();
    return result;
}

bool IsWindowCloaked(HWND window) {
    DWORD cloaked = 0;
    HRESULT result = Platform().DwmGetWindowAttribute(window, cDwmCloaked, &cloaked, sizeof cloaked);
    return SUCCEEDED(result) && cloaked != 0;
}

bool IsCriticalProcess(DWORD processId) {
    if (!HasKernelFunction("IsProcessCritical")) return false;
    TKernelHandle process(Platform().OpenProcess(cQueryLimited, FALSE, processId));
    if (!process) return false;
    BOOL critical = FALSE;
    return Platform().IsProcessCritical(process.Get(), &critical) && critical;
}
