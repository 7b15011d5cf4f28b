#include "framework/comctl.h"

#include "platform/platform.h"

namespace {

// From Windows XP on, the manifest asks for the common controls 6, and a
// load by name is answered from the side-by-side store before any folder is
// searched. Earlier systems know no such store: there the system folder's
// copy is loaded by its full path, so that a file of that name beside
// Vantrel never runs. Loaded once and never freed: the controls live in it.
HMODULE Library() {
    static HMODULE library = [] {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        ::GetVersionExA(&info);
        const bool sideBySide =
            info.dwPlatformId == VER_PLATFORM_WIN32_NT &&
            (info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion >= 1));
        return sideBySide ? ::LoadLibraryA("comctl32.dll") : LoadSystemLibrary("comctl32.dll");
    }();
    return library;
}

template <class TFunc> TFunc Bound(const char* name) {
    HMODULE library = Library();
    return library
               ? reinterpret_cast<TFunc>(reinterpret_cast<void*>(::GetProcAddress(library, name)))
               : nullptr;
}

} // namespace

bool InitCommonControlsBound() {
    using TInit = void(WINAPI*)();
    static const auto init = Bound<TInit>("InitCommonControls");
    if (init) init();
    return init != nullptr;
}

HIMAGELIST ImageListLoadImage(HINSTANCE instance, LPCSTR name, int width, int grow, COLORREF mask,
                              UINT type, UINT flags) {
    using TLoad = HIMAGELIST(WINAPI*)(HINSTANCE, LPCSTR, int, int, COLORREF, UINT, UINT);
    static const auto load = Bound<TLoad>("ImageList_LoadImageA");
    return load ? load(instance, name, width, grow, mask, type, flags) : nullptr;
}

BOOL ImageListDestroy(HIMAGELIST list) {
    using TDestroy = BOOL(WINAPI*)(HIMAGELIST);
    static const auto destroy = Bound<TDestroy>("ImageList_Destroy");
    return destroy ? destroy(list) : FALSE;
}

int ImageListCount(HIMAGELIST list) {
    using TCount = int(WINAPI*)(HIMAGELIST);
    static const auto count = Bound<TCount>("ImageList_GetImageCount");
    return count ? count(list) : 0;
}
