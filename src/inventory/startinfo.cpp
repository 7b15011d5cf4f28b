#include "inventory/startinfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "inventory/inventory.h"
#include "platform/bitness.h"
#include "platform/handles.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Classes of GetTokenInformation that the build's headers may lack.
constexpr TOKEN_INFORMATION_CLASS cTokenElevation = static_cast<TOKEN_INFORMATION_CLASS>(20);
constexpr TOKEN_INFORMATION_CLASS cTokenIntegrityLevel = static_cast<TOKEN_INFORMATION_CLASS>(25);
constexpr TOKEN_INFORMATION_CLASS cTokenIsAppContainer = static_cast<TOKEN_INFORMATION_CLASS>(29);

// What the reads need; a program with more rights than Vantrel refuses it
// and grants cProcessQueryLimited, which is still enough to say that it runs
// elevated.
constexpr DWORD cReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Classes of NtQueryInformationProcess.
constexpr ULONG cProcessBasicInformation = 0;
constexpr ULONG cProcessWow64Information = 26;       // a WOW64 process's 32-bit PEB
constexpr ULONG cProcessCommandLineInformation = 60; // Windows 8.1 and later

// The longest current folder the system keeps, in UTF-16 units.
constexpr size_t cLongestFolder = 32767;

// The first 64 KiB of a process are never mapped on the NT family: an
// address below is no address. Wine answers class 26 with a flag (1) where
// Windows gives the 32-bit PEB's address.
constexpr ULONGLONG cLowestAddress = 0x10000;

// Memory is mapped a page at a time: a page whose first byte could be read
// can be read to its end.
constexpr size_t cPageSize = 0x1000;

// Where the fields sit in one bitness's structures: the PEB's
// ProcessParameters, and in RTL_USER_PROCESS_PARAMETERS the
// CurrentDirectory.DosPath and CommandLine UNICODE_STRINGs (Length and
// MaximumLength, 16 bits each, then the buffer pointer one pointer in).
struct TLayout {
    size_t PointerSize;
    size_t ParametersInPeb;
    size_t FolderInParameters;
    size_t CommandLineInParameters;

    size_t StringSize() const { return 2 * PointerSize; }
    // The part of the parameters that holds both strings.
    size_t ParametersNeeded() const { return CommandLineInParameters + StringSize(); }
};
constexpr TLayout cLayout32{4, 0x10, 0x24, 0x40};
constexpr TLayout cLayout64{8, 0x20, 0x38, 0x70};
constexpr const TLayout& cOwnLayout = sizeof(void*) == 8 ? cLayout64 : cLayout32;

ULONGLONG LeValue(const unsigned char* at, size_t size) {
    ULONGLONG value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | at[i];
    return value;
}

// Another process's memory, read in whole pieces only: a read that gives
// fewer bytes than asked, whatever its result says, is no read.
class TRemoteMemory {
  public:
    // Through the 64-bit call for a 64-bit process from under WOW64, else
    // through ReadProcessMemory.
    TRemoteMemory(HANDLE process, bool wow64Reads) : FProcess(process), FWow64Reads(wow64Reads) {}

    bool Read(ULONGLONG address, void* buffer, size_t size) const {
        if (address < cLowestAddress || size == 0 || address + size < address) return false;
        TPlatform& os = Platform();
        if (FWow64Reads) {
            ULONGLONG read = 0;
            return os.NtWow64ReadVirtualMemory64(FProcess, address, buffer, size, &read) == 0 &&
                   read == size;
        }
        if (address + size - 1 > UINTPTR_MAX) return false; // beyond what a pointer of ours holds
        SIZE_T read = 0;
        return os.ReadProcessMemory(FProcess,
                                    reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)),
                                    buffer, size, &read) &&
               read == size;
    }

  private:
    HANDLE FProcess;
    bool FWow64Reads;
};

// Where a process's PEB is and how to read it.
struct TPebRoute {
    ULONGLONG Peb = 0;
    const TLayout* Layout = &cOwnLayout;
    bool Wow64Reads = false;
};

// A query of our own bitness that fills exactly its buffer.
bool Query(HANDLE process, ULONG infoClass, void* info, ULONG length) {
    ULONG returned = 0;
    return Platform().NtQueryInformationProcess(process, infoClass, info, length, &returned) == 0 &&
           returned == length;
}

// The 32-bit PEB of a process under WOW64; false where the answer is no
// address.
bool Wow64Peb(HANDLE process, ULONGLONG& peb) {
    ULONG_PTR answer = 0;
    if (!Query(process, cProcessWow64Information, &answer, sizeof answer)) return false;
    if (answer < cLowestAddress) return false;
    peb = answer;
    return true;
}

// PROCESS_BASIC_INFORMATION of our own bitness, PebBaseAddress its second
// field.
bool OwnBitnessPeb(HANDLE process, ULONGLONG& peb) {
    ULONG_PTR basic[6] = {};
    if (!Query(process, cProcessBasicInformation, basic, sizeof basic)) return false;
    peb = basic[1];
    return true;
}

// A 64-bit process's PEB from Vantrel under WOW64: the 64-bit
// PROCESS_BASIC_INFORMATION is 48 bytes, PebBaseAddress at 8.
bool Peb64FromWow64(HANDLE process, ULONGLONG& peb) {
    alignas(8) unsigned char basic[48] = {};
    ULONG returned = 0;
    if (Platform().NtWow64QueryInformationProcess64(process, cProcessBasicInformation, basic,
                                                    sizeof basic, &returned) != 0 ||
        returned != sizeof basic)
        return false;
    peb = LeValue(basic + 8, 8);
    return true;
}

bool FindPeb(HANDLE process, TPebRoute& route) {
    const bool ownBitness = IsOwnBitness(process);
    if (ownBitness && sizeof(void*) == 4 && RunsUnderWow64()) {
        // Both under WOW64: here the basic information gives the 64-bit PEB;
        // the 32-bit one comes from class 26, where the system answers it.
        route.Layout = &cLayout32;
        if (Wow64Peb(process, route.Peb)) return true;
    }
    if (ownBitness) {
        route.Layout = &cOwnLayout;
        return OwnBitnessPeb(process, route.Peb);
    }
    if (sizeof(void*) == 4) {
        route.Layout = &cLayout64;
        route.Wow64Reads = true;
        return Peb64FromWow64(process, route.Peb);
    }
    // A 64-bit build and a process under WOW64.
    route.Layout = &cLayout32;
    return Wow64Peb(process, route.Peb);
}

// A UNICODE_STRING's fields: its length in bytes and its buffer's
// address. False for a length that is odd, above its maximum or above
// `longest` UTF-16 units.
bool StringField(const unsigned char* field, size_t pointerSize, size_t longest, size_t& length,
                 ULONGLONG& buffer) {
    length = LeValue(field, 2);
    const size_t maximum = LeValue(field + 2, 2);
    buffer = LeValue(field + pointerSize, pointerSize);
    return length % 2 == 0 && length <= maximum && length / 2 <= longest;
}

// A text with a null inside is not taken: the program itself sees only the
// part before it, so starting it with the whole would not be starting it as
// it was.
bool WholeText(const std::wstring& text) {
    return text.find(L'\0') == std::wstring::npos;
}

// The parameter block as read: where it starts in the other process and
// its bytes up to the end of that page.
struct TCopiedBlock {
    ULONGLONG At = 0;
    std::vector<unsigned char> Bytes;

    // Whether the copy holds the range, so it needs no read of its own.
    bool Holds(ULONGLONG address, size_t size) const {
        return address >= At && address - At <= Bytes.size() &&
               size <= Bytes.size() - (address - At);
    }
};

// A UNICODE_STRING of the block at `offset`, its text taken from the copy
// where the copy holds it, else read from `memory`.
bool ReadString(const TRemoteMemory& memory, const TLayout& layout, const TCopiedBlock& block,
                size_t offset, size_t longest, std::wstring& text) {
    size_t length = 0;
    ULONGLONG buffer = 0;
    if (!StringField(block.Bytes.data() + offset, layout.PointerSize, longest, length, buffer))
        return false;
    std::wstring read(length / 2, L'\0');
    if (length != 0) {
        if (block.Holds(buffer, length))
            std::memcpy(&read[0], block.Bytes.data() + (buffer - block.At), length);
        else if (!memory.Read(buffer, &read[0], length))
            return false;
    }
    if (!WholeText(read)) return false;
    text = std::move(read);
    return true;
}

// The command line by the system's query: a UNICODE_STRING of our own
// layout, its buffer pointing into the answer after it. qNoQuery where the
// system has no such query (it fails); qUnreadable for an answer that does
// not hold together.
enum TQueried { qNoQuery, qRead, qUnreadable };
TQueried QueryCommandLine(HANDLE process, std::wstring& text) {
    const size_t head = cOwnLayout.StringSize();
    // Room for the longest answer: the head and a UNICODE_STRING's longest
    // text, so that one call is enough.
    std::vector<unsigned char> answer(head + 0x10000);
    ULONG returned = 0;
    if (Platform().NtQueryInformationProcess(process, cProcessCommandLineInformation, answer.data(),
                                             static_cast<ULONG>(answer.size()), &returned) != 0)
        return qNoQuery;
    size_t length = 0;
    ULONGLONG buffer = 0;
    if (returned < head || returned > answer.size() ||
        !StringField(answer.data(), cOwnLayout.PointerSize, cLongestCommandLine, length, buffer))
        return qUnreadable;
    const ULONGLONG first = reinterpret_cast<uintptr_t>(answer.data());
    if (buffer < first + head || buffer > first + returned || length > first + returned - buffer)
        return qUnreadable;
    std::wstring read(length / 2, L'\0');
    if (length != 0) std::memcpy(&read[0], answer.data() + (buffer - first), length);
    if (!WholeText(read)) return qUnreadable;
    text = std::move(read);
    return qRead;
}

// The folder as the program itself sees it (GetCurrentDirectory): the
// system keeps it with a closing backslash, which only a drive's root
// shows.
std::wstring FolderAsSeen(std::wstring folder) {
    const bool driveRoot = folder.size() == 3 && folder[1] == L':';
    if (folder.size() > 1 && folder.back() == L'\\' && !driveRoot) folder.pop_back();
    return folder;
}

// The command line and working folder of an opened process, both or
// neither.
bool ReadParameters(HANDLE process, std::wstring& commandLine, std::wstring& folder) {
    std::wstring queried;
    const TQueried query = QueryCommandLine(process, queried);
    if (query == qUnreadable) return false;

    TPebRoute route;
    if (!FindPeb(process, route) || route.Peb < cLowestAddress) return false;
    const TLayout& layout = *route.Layout;
    const TRemoteMemory memory(process, route.Wow64Reads);

    unsigned char pointer[8] = {};
    if (!memory.Read(route.Peb + layout.ParametersInPeb, pointer, layout.PointerSize)) return false;
    const ULONGLONG parameters = LeValue(pointer, layout.PointerSize);

    // The system puts both texts in the block's own allocation, as a rule
    // right after it: one read to the end of the block's page takes them
    // along, and cannot run into a page that is not mapped.
    const size_t needed = layout.ParametersNeeded();
    TCopiedBlock block;
    block.At = parameters;
    block.Bytes.resize(std::max<size_t>(needed, cPageSize - parameters % cPageSize));
    if (!memory.Read(parameters, block.Bytes.data(), block.Bytes.size())) return false;
    // The block starts with its own size: one smaller than the strings'
    // places is no parameter block (what a read a page off gives).
    if (LeValue(block.Bytes.data() + 4, 4) < needed) return false;

    std::wstring readFolder, readLine;
    if (!ReadString(memory, layout, block, layout.FolderInParameters, cLongestFolder, readFolder) ||
        readFolder.empty())
        return false; // every process has a current folder
    // A process's current folder is a full path: one that is not, written
    // there by the program itself, is no folder it ran in.
    if (!IsFullPath(Utf8Text(readFolder))) return false;
    if (query == qRead) {
        readLine = std::move(queried);
    } else if (!ReadString(memory, layout, block, layout.CommandLineInParameters,
                           cLongestCommandLine, readLine)) {
        return false;
    }
    commandLine = std::move(readLine);
    folder = FolderAsSeen(std::move(readFolder));
    return true;
}

} // namespace

bool IsFullPath(const std::string& path) {
    if (path.size() >= 3 &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return path[1] == ':' && path[2] == '\\';
    // \\server\share: a server's name, not "." or "?", which name the
    // system's devices and its paths beyond Win32's rules, and a share's.
    if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
    const size_t shareAt = path.find('\\', 2);
    if (shareAt == std::string::npos || shareAt == 2 || shareAt + 1 == path.size() ||
        path[shareAt + 1] == '\\')
        return false;
    const std::string server = path.substr(2, shareAt - 2);
    return server != "." && server != "?";
}

TStartInfo ReadStartInfo(DWORD processId, const std::string& path) {
    TStartInfo info;
    info.Path = path;
    if (!IsWinNT) {
        info.Read = srNoWayOn9x;
        return info;
    }
    info.Read = srUnreadable;
    info.Rights.Token = trUnreadable;
    try {
        TPlatform& os = Platform();
        TKernelHandle process(os.OpenProcess(cReadAccess, FALSE, processId));
        if (!process) {
            // Without the memory reads the folder cannot be had, and the
            // command line alone starts nothing as it was: only the rights
            // are read.
            process = TKernelHandle(os.OpenProcess(cProcessQueryLimited, FALSE, processId));
            if (process) info.Rights = ProcessRights(process.Get());
            return info;
        }
        info.Rights = ProcessRights(process.Get());
        std::wstring commandLine, folder;
        if (!ReadParameters(process.Get(), commandLine, folder)) return info;
        info.CommandLine = Utf8Text(commandLine);
        info.Folder = Utf8Text(folder);
        info.Read = srRead;
    } catch (const std::exception&) {
        // Out of memory for a text: the path alone.
        info.CommandLine.clear();
        info.Folder.clear();
        info.Read = srUnreadable;
    }
    return info;
}

namespace {

// The RID of a mandatory label's SID, which the system puts in the answer
// after the label: false where the pointer or the SID does not lie whole in
// the answer, or the SID is no mandatory label (S-1-16-RID).
bool LabelRid(const unsigned char* answer, DWORD returned, DWORD& rid) {
    const size_t head = sizeof(SID_AND_ATTRIBUTES);
    if (returned < head) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(answer);
    uintptr_t at = 0;
    std::memcpy(&at, answer, sizeof at); // Label.Sid
    constexpr size_t cSidHead = 8; // revision, count, 6-byte authority
    if (at < base + head || at - base > returned || returned - (at - base) < cSidHead) return false;
    const unsigned char* sid = answer + (at - base);
    const unsigned char cLabelAuthority[6] = {0, 0, 0, 0, 0, 16};
    const size_t count = sid[1];
    if (sid[0] != 1 || count == 0 || std::memcmp(sid + 2, cLabelAuthority, 6) != 0 ||
        returned - (at - base) < cSidHead + 4 * count)
        return false;
    std::memcpy(&rid, sid + cSidHead + 4 * (count - 1), sizeof rid);
    return true;
}

// A DWORD-sized class of the token, where the system answers it whole.
bool TokenFlag(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, bool& flag) {
    DWORD value = 0, returned = 0;
    if (!Platform().GetTokenInformation(token, infoClass, &value, sizeof value, &returned) ||
        returned != sizeof value)
        return false;
    flag = value != 0;
    return true;
}

} // namespace

TRights ProcessRights(HANDLE process) {
    TRights rights;
    TPlatform& os = Platform();
    HANDLE raw = nullptr;
    if (!os.OpenProcessToken(process, TOKEN_QUERY, &raw)) {
        rights.Token = trUnreadable;
        return rights;
    }
    TKernelHandle token(raw);
    rights.Token = trRead;
    TokenFlag(token.Get(), cTokenElevation, rights.Elevated);
    // A label and its SID; more than the largest answer (a SID of one
    // sub-authority) needs.
    alignas(8) unsigned char label[64] = {};
    DWORD returned = 0;
    rights.HasIntegrity =
        os.GetTokenInformation(token.Get(), cTokenIntegrityLevel, label, sizeof label, &returned) &&
        returned <= sizeof label && LabelRid(label, returned, rights.Integrity);
    rights.HasAppContainer = TokenFlag(token.Get(), cTokenIsAppContainer, rights.AppContainer);
    rights.Restricted = os.IsTokenRestricted(token.Get()) != FALSE;
    return rights;
}

std::unordered_map<DWORD, DWORD> ParentProcessIds() {
    std::unordered_map<DWORD, DWORD> parents;
    TPlatform& os = Platform();
    TKernelHandle snapshot(os.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return parents;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = os.Process32First(snapshot.Get(), &entry); more;
         more = os.Process32Next(snapshot.Get(), &entry))
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    return parents;
}

void ReadRestartRegistration(DWORD processId, TStartInfo& info) {
    // RESTART_MAX_CMD_LINE: the longest arguments the system registers, in
    // UTF-16 units; the answer's size counts its null as well.
    constexpr DWORD cLongestRegistered = 1024;
    if (!IsWinNT || info.Path.empty()) return;
    try {
        TPlatform& os = Platform();
        // The system finds the registration through the process's
        // environment block: the reads of ReadStartInfo.
        TKernelHandle process(os.OpenProcess(cReadAccess, FALSE, processId));
        if (!process) return;
        std::wstring arguments(cLongestRegistered + 1, L'\0');
        DWORD size = cLongestRegistered + 1;
        DWORD flags = 0;
        if (os.GetApplicationRestartSettings(process.Get(), &arguments[0], &size, &flags) != S_OK)
            return;
        // Never past the buffer, whatever the size says; the text ends at
        // its first null.
        arguments.resize(std::min<size_t>(size, cLongestRegistered + 1));
        arguments.resize(std::min(arguments.size(), arguments.find(L'\0')));
        const std::string text = Utf8Text(arguments);
        info.RegisteredCommandLine = "\"" + info.Path + "\"" + (text.empty() ? "" : " " + text);
        info.RestartFlags = flags;
    } catch (const std::exception&) {
        // Out of memory for a text: as if it had registered none.
        info.RegisteredCommandLine.clear();
        info.RestartFlags = 0;
    }
}
