/*
 * Finds the DPI of a window, a monitor or the system, and scales pixel counts from one DPI to
 * another. A window's lookup tries the most specific source first and falls back in turn: the
 * window's own DPI, its monitor's, the system's, and at last 96. The user32 functions bound by
 * name are null where the system lacks them, which is what selects the fallback.
 */
#include "framework/dpi.h"

#include "platform/platform.h"

namespace {

// Bound by name: each came with a later Windows than the program runs on.
using TGetDpiForWindow = UINT(WINAPI*)(HWND);                 // user32, 10 1607
using TEnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);       // user32, 10 1607

const DWORD cMonitorDefaultToNearest = 2; // MONITOR_DEFAULTTONEAREST
const int cEffectiveDpi = 0;              // MDT_EFFECTIVE_DPI

template <class TFunction> TFunction User32Function(const char* name) {
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("user32.dll"), name)));
}

struct TDpiFunctions {
    TGetDpiForWindow GetDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
    TEnableNonClientDpiScaling EnableNonClientDpiScaling =
        User32Function<TEnableNonClientDpiScaling>("EnableNonClientDpiScaling");
};

const TDpiFunctions& Functions() {
    // Filled on the first call and kept; a function the system lacks stays null, so callers test
    // it before use.
    static const TDpiFunctions functions;
    return functions;
}

// The monitor's DPI where the system scales per monitor (8.1 and later),
// else the system's.
int MonitorDpi(HMONITOR monitor) {
    UINT x = 0, y = 0;
    if (monitor && Platform().GetDpiForMonitor(monitor, cEffectiveDpi, &x, &y) == S_OK && y > 0)
        return static_cast<int>(y);
    return SystemDpi();
}

} // namespace

int ScaleToDpi(int value, int dpi) { return ScaleBetween(value, cDesignDpi, dpi); }

int ScaleBetween(int value, int fromDpi, int toDpi) {
    if (fromDpi <= 0 || fromDpi == toDpi) return value;
    // 64 bits keep the product from overflowing. Division truncates towards zero, so half the
    // divisor is added away from zero: -13 from 96 to 144 DPI gives (-1872 - 48) / 96 = -20.
    long long product = static_cast<long long>(value) * toDpi;
    long long half = fromDpi / 2;
    return static_cast<int>((product >= 0 ? product + half : product - half) / fromDpi);
}

int SystemDpi() {
    // Fixed for the life of the process: a change of the system's DPI
    // takes effect for programs started after it.
    static const int dpi = [] {
        HDC screen = ::GetDC(nullptr);
        int value = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen) ::ReleaseDC(nullptr, screen);
        return value > 0 ? value : cDesignDpi;
    }();
    return dpi;
}

int WindowDpi(HWND window) {
    if (Functions().GetDpiForWindow) {
        UINT dpi = Functions().GetDpiForWindow(window);
        // Zero is the answer for an invalid window; the monitor decides then.
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return MonitorDpi(Platform().MonitorFromWindow(window, cMonitorDefaultToNearest));
}

int RectDpi(const RECT& rect) { return MonitorNear(rect).Dpi; }

RECT PrimaryWorkArea() {
    // Stays an empty rectangle if the call fails.
    RECT area{};
    Platform().SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

TMonitorPlace MonitorNear(const RECT& rect) {
    TPlatform& os = Platform();
    HMONITOR monitor = os.MonitorFromRect(&rect, cMonitorDefaultToNearest);
    MONITORINFO info{};
    // GetMonitorInfo fails unless the size is set first.
    info.cbSize = sizeof info;
    if (!monitor || !os.GetMonitorInfoA(monitor, &info)) return {PrimaryWorkArea(), SystemDpi()};
    return {info.rcWork, MonitorDpi(monitor)};
}

void EnableNonClientScaling(HWND window) {
    if (Functions().EnableNonClientDpiScaling) Functions().EnableNonClientDpiScaling(window);
}
