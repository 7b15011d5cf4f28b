/* A library planted beside vantrel.exe under the name of a system library
 * (version.dll, psapi.dll), as a download can leave one: loaded, it leaves
 * NAME.loaded beside itself. It exports the version functions, failing,
 * so that a load-time import of them would bind to it; it has none of
 * psapi's. */
#define GetFileVersionInfoSizeA DeclaredGetFileVersionInfoSizeA
#define GetFileVersionInfoA DeclaredGetFileVersionInfoA
#define VerQueryValueA DeclaredVerQueryValueA
#include <windows.h>
#undef GetFileVersionInfoSizeA
#undef GetFileVersionInfoA
#undef VerQueryValueA

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 8];
        DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcpyA(path + length, ".loaded");
            HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
    }
    return TRUE;
}

__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, DWORD* handle) {
    (void)file;
    if (handle) *handle = 0;
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}

__declspec(dllexport) BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size,
                                                      LPVOID data) {
    (void)file, (void)handle, (void)size, (void)data;
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR key, LPVOID* value,
                                                 PUINT length) {
    (void)block, (void)key, (void)value, (void)length;
    return FALSE;
}
