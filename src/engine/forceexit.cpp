// The means of the end sequence: forcing one process to exit, waiting for
// it, sweeping the notification area and telling Explorer's folder windows
// apart.
#include "engine/endseq.h"

#include <string_view>
#include <utility>

#include "inventory/inventory.h"
#include "platform/bitness.h"

namespace {

// A wait slice: how often the notification area is swept while a process
// is awaited.
constexpr DWORD cWaitSlice = 500;
// Eleven slices in all: 5.5 s for a process to go before it counts as
// surviving.
constexpr int cWaitSlices = 11;
// The sweep moves the cursor every 8 pixels, narrower than a tray icon,
// and pauses before each move so that the tray sees the cursor pass.
constexpr LONG cSweepStep = 8;
constexpr DWORD cSweepPause = 2;
// GetClassNameA reads at most 260 characters plus the terminating null.
constexpr int cClassNameSize = 261;

} // namespace

bool TEndSequence::ForceExit(TKernelHandle process) {
    // Owned here, so the handle is closed before this returns, not when the
    // caller's expression ends.
    TKernelHandle owned(std::move(process));
    TPlatform& os = Platform();
    if (!IsWinNT) return os.TerminateProcess(owned.Get(), 0) && WaitForExit(owned.Get());

    // Code of ours run inside a process of the other bitness runs whatever
    // lies at our address there: such a process is terminated instead.
    if (!IsOwnBitness(owned.Get()))
        return os.TerminateProcess(owned.Get(), 0) && WaitForExit(owned.Get());

    HANDLE self = os.GetCurrentProcess();
    HANDLE raw = nullptr;
    if (!os.DuplicateHandle(self, owned.Get(), self, &raw, cProcessAllAccess, FALSE, 0))
        return false;
    TKernelHandle duplicate(raw);
    // ExitProcess lies at the same address in every process of our bitness
    // that maps kernel32, so our own address is the target's; parameter 0
    // makes it exit with code 0.
    FARPROC address = os.GetProcAddress(os.GetModuleHandleA("Kernel32"), "ExitProcess");
    if (!address) return false;
    auto exitProcess = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(address));
    DWORD threadId = 0;
    TKernelHandle thread(
        os.CreateRemoteThread(duplicate.Get(), nullptr, 0, exitProcess, nullptr, 0, &threadId));
    // The process, not the thread, is awaited: a thread can end while its
    // process lives on.
    return thread && WaitForExit(owned.Get());
}

bool TEndSequence::WaitForExit(HANDLE handle) {
    for (int slice = 0; slice < cWaitSlices; ++slice) {
        if (slice > 0) SweepTray();
        switch (Platform().WaitForSingleObject(handle, cWaitSlice)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            return true;
        case WAIT_TIMEOUT:
            break;
        default:
            // WAIT_FAILED: the handle cannot be waited on, and will not
            // become waitable by trying again; nothing was seen to exit.
            return false;
        }
    }
    return false;
}

void TEndSequence::SweepTray() {
    TPlatform& os = Platform();
    RECT rect;
    // A tray that is gone leaves the last rectangle in place.
    if (os.GetWindowRect(FTrayWnd, &rect)) FTrayRect = rect;
    const int y = TrayMiddle();
    // 64-bit, so that a step past the end of the 32-bit range cannot wrap.
    for (LONGLONG x = FTrayRect.left; x < FTrayRect.right; x += cSweepStep) {
        os.Sleep(cSweepPause);
        os.SetCursorPos(static_cast<int>(x), y);
    }
    // A null window would make InvalidateRect erase and repaint every
    // window on the desktop.
    if (!FTrayWnd) return;
    // Only asks for the repaint: painting it here would wait on the
    // taskbar's thread, with no bound if that thread hangs.
    os.InvalidateRect(FTrayWnd, nullptr, TRUE);
}

int TEndSequence::TrayMiddle() const {
    // Summed in 64 bits so that no rectangle can overflow; the division
    // truncates toward zero, as the sweep always has.
    return static_cast<int>((LONGLONG{FTrayRect.top} + FTrayRect.bottom) / 2);
}

bool TEndSequence::IsFolderWindow(HWND window) {
    char name[cClassNameSize] = {};
    int length = Platform().GetClassNameA(window, name, cClassNameSize);
    if (length <= 0) return false;
    if (length >= cClassNameSize) length = cClassNameSize - 1;
    std::string_view className(name, static_cast<size_t>(length));
    return className == "ExploreWClass" || className == "CabinetWClass";
}
