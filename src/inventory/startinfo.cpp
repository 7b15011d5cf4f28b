#include "inventory/startinfo.h"

#include "inventory/inventory.h"
#include "platform/handles.h"
#include "platform/platform.h"

namespace {

constexpr TOKEN_INFORMATION_CLASS cTokenElevation = static_cast<TOKEN_INFORMATION_CLASS>(20);

} // namespace

TStartInfo ReadStartInfo(DWORD, const std::string& path) {
    TStartInfo info;
    info.Path = path;
    info.Read = IsWinNT ? srUnreadable : srNoWayOn9x;
    return info;
}

bool ProcessElevated(HANDLE process) {
    TPlatform& os = Platform();
    HANDLE raw = nullptr;
    if (!os.OpenProcessToken(process, TOKEN_QUERY, &raw)) return false;
    TKernelHandle token(raw);
    DWORD elevated = 0, returned = 0;
    if (!os.GetTokenInformation(token.Get(), cTokenElevation, &elevated, sizeof elevated,
                                &returned) ||
        returned != sizeof elevated)
        return false;
    return elevated != 0;
}
