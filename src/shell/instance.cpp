/*
 * Keeps two window handles in a named mapping that separate copies of the program share. Open and
 * Create both end in Map, whose view HandOver reads and Publish fills. Without a view, those two
 * do nothing.
 */
#include "shell/instance.h"

const char cInstanceBlockName[] = "Kelvarn Vantrel Shared";

namespace {

constexpr DWORD cInstanceBlockBytes = 8;

HWND ToWindow(DWORD value) {
    // Widened with zeros: 0x00010A2C becomes 0x0000000000010A2C in a 64-bit build.
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
}
DWORD FromWindow(HWND window) {
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window));
}

} // namespace

bool TInstanceBlock::Open() {
    Release();
    FMapping.Reset(Platform().OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, cInstanceBlockName));
    if (!FMapping) return false;
    Map();
    // True even if Map got no view: the name alone proves that another copy runs.
    return true;
}

void TInstanceBlock::HandOver() {
    if (!FView) return;
    const HWND applicationWindow = ToWindow(Data()->ApplicationWindow);
    const HWND mainWindow = ToWindow(Data()->MainWindow);
    TPlatform& platform = Platform();
    // Asynchronous: the first copy's thread may be busy ending programs, or
    // hung, and this copy must end promptly either way.
    if (platform.IsIconic(applicationWindow))
        platform.ShowWindowAsync(applicationWindow, SW_RESTORE);
    platform.SetForegroundWindow(mainWindow);
}

bool TInstanceBlock::Create() {
    Release();
    TPlatform& platform = Platform();
    // Paging-file backed: the system hands out a new block filled with zeros.
    FMapping.Reset(platform.CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               cInstanceBlockBytes, cInstanceBlockName));
    if (!FMapping) return true;
    // Read before Map, whose own calls could replace the error code.
    const bool existed = platform.GetLastError() == ERROR_ALREADY_EXISTS;
    // For an existing block too: the handle then refers to the other copy's block, so HandOver can
    // read its windows.
    Map();
    return !existed;
}

void TInstanceBlock::Publish(HWND applicationWindow, HWND mainWindow) {
    if (!FView) return;
    Data()->ApplicationWindow = FromWindow(applicationWindow);
    Data()->MainWindow = FromWindow(mainWindow);
}

void TInstanceBlock::Release() {
    FView.Reset();
    FMapping.Reset();
}

void TInstanceBlock::Map() {
    // A length of zero maps the whole block.
    FView.Reset(Platform().MapViewOfFile(FMapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
}
