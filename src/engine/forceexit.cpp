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

bool TEndRun::ForceExit(TKernelHandle process, std::string* reason) {
    // Owned here, so the handle is closed before this returns, not when the
    // caller's expression ends.
    TKernelHandle owned(std::move(process));
    std::string why;
    const bool exited = ExitAndWait(owned.Get(), why);
    if (reason) *reason = exited ? std::string() : std::move(why);
    return exited;
}

bool TEndRun::ExitAndWait(HANDLE process, std::string& reason) {
    TPlatform& os = Platform();
    // Code of ours run inside a process of the other bitness runs whatever
    // lies at our address there: such a process is terminated instead.
    if (!IsWinNT || !IsOwnBitness(process)) {
        if (!os.TerminateProcess(process, 0)) {
            reason = RefusedReason("TerminateProcess", os.GetLastError());
            return false;
        }
        return AwaitExit(process, reason);
    }

    HANDLE self = os.GetCurrentProcess();
    HANDLE raw = nullptr;
    if (!os.DuplicateHandle(self, process, self, &raw, cProcessAllAccess, FALSE, 0)) {
        reason = RefusedReason("DuplicateHandle", os.GetLastError());
        return false;
    }
    TKernelHandle duplicate(raw);
    // ExitProcess lies at the same address in every process of our bitness
    // that maps kernel32, so our own address is the target's; parameter 0
    // makes it exit with code 0.
    FARPROC address = os.GetProcAddress(os.GetModuleHandleA("Kernel32"), "ExitProcess");
    if (!address) {
        reason = RefusedReason("GetProcAddress", os.GetLastError());
        return false;
    }
    auto exitProcess = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(address));
    DWORD threadId = 0;
    TKernelHandle thread(
        os.CreateRemoteThread(duplicate.Get(), nullptr, 0, exitProcess, nullptr, 0, &threadId));
    if (!thread) {
        reason = RefusedReason("CreateRemoteThread", os.GetLastError());
        return false;
    }
    // The process, not the thread, is awaited: a thread can end while its
    // process lives on.
    return AwaitExit(process, reason);
}

bool TEndRun::AwaitExit(HANDLE process, std::string& reason) {
    switch (WaitSlices(process)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return true;
    case WAIT_TIMEOUT:
        reason = cReasonStillExiting;
        return false;
    default:
        reason = RefusedReason("WaitForSingleObject", Platform().GetLastError());
        return false;
    }
}

DWORD TEndRun::WaitSlices(HANDLE handle) {
    DWORD result = WAIT_TIMEOUT;
    for (int slice = 0; slice < cWaitSlices && result == WAIT_TIMEOUT; ++slice) {
        if (slice > 0) SweepTray();
        result = Platform().WaitForSingleObject(handle, cWaitSlice);
        // WAIT_FAILED: the handle cannot be waited on, and will not become
        // waitable by trying again; nothing was seen to exit.
    }
    return result;
}

void TEndRun::SweepTray() {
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

int TEndRun::TrayMiddle() const {
    // Summed in 64 bits so that no rectangle can overflow; the division
    // truncates toward zero, as the sweep always has.
    return static_cast<int>((LONGLONG{FTrayRect.top} + FTrayRect.bottom) / 2);
}

bool TEndRun::IsFolderWindow(HWND window) {
    char name[cClassNameSize] = {};
    int length = Platform().GetClassNameA(window, name, cClassNameSize);
    if (length <= 0) return false;
    if (length >= cClassNameSize) length = cClassNameSize - 1;
    std::string_view className(name, static_cast<size_t>(length));
    return className == "ExploreWClass" || className == "CabinetWClass";
}
