/*
 * Asks Windows, through Platform(), about the session and the user the process runs under, and
 * turns each failed query into a fixed answer instead of an error. The session and integrity
 * checks start from the reported version, since later steps mean something only on certain
 * systems. OwnUserSid opens the process token and passes it to TokenUserSid, which writes the
 * binary SID as text; IsSidText checks that same form without asking the system. Nothing is kept
 * between calls.
 */
#include "platform/session.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/handles.h"

namespace {

constexpr DWORD cSession0 = 0;
// A SID holds at most this many sub-authorities (SID_MAX_SUB_AUTHORITIES).
constexpr size_t cMostSubAuthorities = 15;

// The size must be set before the call, because GetVersionExA reads it to learn which structure it
// was given and fails on an unknown one.
bool VersionOf(OSVERSIONINFOA& info) {
    info = OSVERSIONINFOA{};
    info.dwOSVersionInfoSize = sizeof info;
    return Platform().GetVersionExA(&info) != FALSE;
}

bool StationInteractive() {
    TPlatform& os = Platform();
    HWINSTA station = os.GetProcessWindowStation();
    // This handle belongs to the process and must not be closed here.
    if (!station) return true;
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!os.GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace

bool InServiceSession() {
    OSVERSIONINFOA info;
    if (!VersionOf(info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    if (!StationInteractive()) return true;
    TPlatform& os = Platform();
    DWORD session = 0;
    // The version comes first because on Windows XP (5.1) the first user to sign in shares session
    // 0 with the services, so the number alone would prove nothing there.
    return info.dwMajorVersion >= 6 &&
           os.ProcessIdToSessionId(os.GetCurrentProcessId(), &session) && session == cSession0;
}

bool HasIntegrityLevels() {
    OSVERSIONINFOA info;
    return VersionOf(info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           info.dwMajorVersion >= 6;
}

std::string TokenUserSid(HANDLE token) {
    TPlatform& os = Platform();
    DWORD needed = 0;
    // This call is expected to fail for lack of room, so its result is ignored; it is made for the
    // size alone. A token that cannot be read leaves 0, which the next test rejects.
    os.GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    // A TOKEN_USER with its SID: far less than this.
    if (needed < sizeof(TOKEN_USER) || needed > 4096) return "";
    std::vector<unsigned char> buffer(needed);
    DWORD returned = 0;
    if (!os.GetTokenInformation(token, TokenUser, buffer.data(), needed, &returned) ||
        returned > needed || returned < sizeof(TOKEN_USER))
        return "";
    // The SID lies inside the answer; its fixed part first, then its
    // sub-authorities, each checked against what was returned.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const auto* sid = static_cast<const unsigned char*>(user->User.Sid);
    const unsigned char* begin = buffer.data();
    const unsigned char* end = begin + returned;
    // Testing sid against end first keeps the difference from going negative. The 8 bytes are the
    // revision, the count and the six-byte authority.
    if (sid < begin || sid > end || end - sid < 8) return "";
    const size_t count = sid[1];
    if (sid[0] != 1 || count == 0 || count > cMostSubAuthorities ||
        static_cast<size_t>(end - sid) < 8 + 4 * count)
        return "";
    // The authority is stored high byte first: 0 0 0 0 0 5 gives 5.
    ULONGLONG authority = 0;
    for (int i = 2; i < 8; ++i)
        authority = authority << 8 | sid[i];
    char number[32];
    std::string text = "S-1-";
    if (authority >> 32)
        std::snprintf(number, sizeof number, "0x%012llX", authority);
    else
        std::snprintf(number, sizeof number, "%llu", authority);
    text += number;
    for (size_t i = 0; i < count; ++i) {
        DWORD part = 0;
        std::memcpy(&part, sid + 8 + 4 * i, sizeof part);
        std::snprintf(number, sizeof number, "-%lu", static_cast<unsigned long>(part));
        text += number;
    }
    return text;
}

// Splits at the dashes: "S-1-5-18" leaves "5-18", two parts. A trailing or doubled dash makes an
// empty part, which fails.
bool IsSidText(std::string_view text) {
    if (text.substr(0, 4) != "S-1-") return false;
    text.remove_prefix(4);
    size_t parts = 0;
    for (;;) {
        const size_t dash = text.find('-');
        const std::string_view part = text.substr(0, dash);
        // Only the authority may be hexadecimal, matching the twelve digits TokenUserSid writes
        // once it passes 32 bits.
        const bool hex = parts == 0 && part.size() > 2 && part.substr(0, 2) == "0x";
        const std::string_view digits = hex ? part.substr(2) : part;
        if (digits.empty() || digits.size() > (hex ? 12u : 10u)) return false;
        for (char c : digits)
            if (!(c >= '0' && c <= '9') && !(hex && c >= 'A' && c <= 'F')) return false;
        ++parts;
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    // The authority and one to fifteen sub-authorities.
    return parts >= 2 && parts <= 1 + cMostSubAuthorities;
}

std::string OwnUserSid() {
    TPlatform& os = Platform();
    HANDLE token = nullptr;
    if (!os.OpenProcessToken(os.GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    const TKernelHandle owned(token);
    return TokenUserSid(owned.Get());
}

bool EnableOwnPrivilege(const char* name) {
    TPlatform& os = Platform();
    HANDLE token = nullptr;
    if (!os.OpenProcessToken(os.GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    const TKernelHandle owned(token);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // A privilege's LUID holds only until the system restarts, so it is looked up by name.
    if (!os.LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
    // Succeeds also for a privilege the token lacks, saying so in the error.
    return os.AdjustTokenPrivileges(owned.Get(), FALSE, &privileges, sizeof privileges, nullptr,
                                    nullptr) &&
           os.GetLastError() == ERROR_SUCCESS;
}
