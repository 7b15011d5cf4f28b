#include "winsystem.h"

#include "handles.h"

namespace {

// DWMWA_CLOAKED: the headers of the systems Vantrel builds for predate it.
constexpr DWORD cDwmCloaked = 14;

} // namespace

bool IsWindowCloaked(HWND window) {
    DWORD cloaked = 0;
    HRESULT result = Platform().DwmGetWindowAttribute(window, cDwmCloaked, &cloaked, sizeof cloaked);
    return SUCCEEDED(result) && cloaked != 0;
}

bool IsCriticalProcess(DWORD processId) {
    if (!HasKernelFunction("IsProcessCritical")) return false;
    // The least access the question needs, which the system grants on
    // processes that refuse fuller access.
    TKernelHandle process(Platform().OpenProcess(cProcessQueryLimited, FALSE, processId));
    if (!process) return false;
    BOOL critical = FALSE;
    return Platform().IsProcessCritical(process.Get(), &critical) && critical;
}
