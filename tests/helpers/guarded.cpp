// A target that Vantrel cannot open with full access, as a program running
// with more rights looks to it: it gives its own process a DACL that grants
// everyone only the limited query, waiting and termination. Logs "guarded",
// or "unguarded ERROR" when the system refuses the DACL. Its window closes
// on WM_CLOSE, so a test sees whether one was sent.
#include "helper.h"

#include <aclapi.h>

// PROCESS_QUERY_LIMITED_INFORMATION, which headers for older systems lack.
static const DWORD cQueryLimited = 0x1000;

static DWORD Guard() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return ::GetLastError();
    alignas(DWORD) char buffer[256];
    PACL acl = reinterpret_cast<PACL>(buffer);
    DWORD error = ERROR_SUCCESS;
    if (!::InitializeAcl(acl, sizeof buffer, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, cQueryLimited | SYNCHRONIZE | PROCESS_TERMINATE,
                               everyone))
        error = ::GetLastError();
    else
        error = ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
    ::FreeSid(everyone);
    return error;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    DWORD error = Guard();
    if (error == ERROR_SUCCESS)
        helper::Log("guarded");
    else
        helper::Log("unguarded %lu", error);
    helper::RegisterClass("VantrelGuarded", helper::PoliteProc);
    helper::CreateTarget("VantrelGuarded", "Guarded target", true, true);
    return helper::RunMessageLoop();
}
