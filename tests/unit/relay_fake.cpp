/*
 * Plays the part of Windows for a relay that starts copies of a program in other sessions and
 * talks to them through pipes. A handle is a made-up number that FMine maps to a kind and an index
 * into the sessions, pipes or copies; several calls pass handles they do not know on to
 * TFakePlatform. Time is the number Now, which Sleep moves on. Copies holds a script for each
 * start, and Advance plays it: early output, waiting for "go", then the answer. Advance runs
 * inside the calls a waiting caller makes, so a copy makes progress when it is polled.
 */
#include "relay_fake.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "shell/relayproto.h"

namespace {

// A made-up handle. GetUserObjectInformationA accepts this value alone, so a caller has to pass on
// what GetProcessWindowStation returned.
const HWINSTA cStation = reinterpret_cast<HWINSTA>(0x6F000);

// Writes a SID in its binary form: revision 1, five sub-authorities, authority 5, then the five
// numbers, which reads S-1-5-21-7-8-9-rid. It takes 8 + 5 * 4 = 28 bytes, and GetTokenInformation
// reserves exactly that many.
void PutSid(unsigned char* sid, DWORD rid) {
    const unsigned char head[8] = {1, 5, 0, 0, 0, 0, 0, 5};
    const DWORD parts[5] = {21, 7, 8, 9, rid};
    std::memcpy(sid, head, sizeof head);
    std::memcpy(sid + 8, parts, sizeof parts);
}

} // namespace

// Frees the environment blocks that were created but not destroyed; DestroyEnvironmentBlock takes
// the others off the list.
TRelayFake::~TRelayFake() {
    for (void* block : FBlocks)
        std::free(block);
}

HANDLE TRelayFake::Add(TMine mine) {
    auto handle = reinterpret_cast<HANDLE>(FNext);
    // The number just grows, so a closed handle is not given out again and a later use of it is
    // noticed as unknown.
    FNext += 4;
    FMine[handle] = mine;
    return handle;
}

// Returns null for an unknown handle and also for one of another kind, so a thread handle does not
// pass as a process. The pointer leads into FMine and is good until that handle is closed.
TRelayFake::TMine* TRelayFake::Mine(HANDLE handle, TMine::TKind kind) {
    auto it = FMine.find(handle);
    return it != FMine.end() && it->second.Kind == kind ? &it->second : nullptr;
}

BOOL TRelayFake::GetVersionExA(OSVERSIONINFOA* info) {
    // The base class fills in the whole structure first; afterwards the major version is replaced
    // and the rest stays.
    if (!TFakePlatform::GetVersionExA(info)) return FALSE;
    info->dwMajorVersion = Major;
    return TRUE;
}

HWINSTA TRelayFake::GetProcessWindowStation() {
    return cStation;
}

BOOL TRelayFake::GetUserObjectInformationA(HANDLE object, int index, PVOID info, DWORD length,
                                           DWORD* needed) {
    if (StationUnreadable || object != cStation || index != UOI_FLAGS ||
        length < sizeof(USEROBJECTFLAGS))
        return Fail(ERROR_ACCESS_DENIED);
    auto* flags = static_cast<USEROBJECTFLAGS*>(info);
    *flags = USEROBJECTFLAGS{};
    flags->dwFlags = StationVisible ? WSF_VISIBLE : 0;
    if (needed) *needed = sizeof *flags;
    return TRUE;
}

BOOL TRelayFake::ProcessIdToSessionId(DWORD, DWORD* sessionId) {
    // The value 0xFFFFFFFF in OwnSession makes the call fail. The process id is ignored: whichever
    // process is asked about, the answer is OwnSession.
    if (OwnSession == 0xFFFFFFFF) return Fail(ERROR_ACCESS_DENIED);
    *sessionId = OwnSession;
    return TRUE;
}

BOOL TRelayFake::WTSEnumerateSessionsW(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW** sessions,
                                       DWORD* count) {
    if (EnumerateError) return Fail(EnumerateError);
    // One element more than needed, so that an empty list still asks for a block of some size. The
    // zeros leave the fields not set below, such as the station name, null.
    auto* listed = static_cast<WTS_SESSION_INFOW*>(
        std::calloc(Sessions.size() + 1, sizeof(WTS_SESSION_INFOW)));
    for (size_t i = 0; i < Sessions.size(); ++i) {
        listed[i].SessionId = Sessions[i].Id;
        listed[i].State = Sessions[i].State;
    }
    // Counts the blocks handed out by the two WTS queries and not yet given to WTSFreeMemory. It
    // is back at 0 when the caller has released them all.
    ++WtsBlocksLeft;
    *sessions = listed;
    *count = static_cast<DWORD>(Sessions.size());
    return TRUE;
}

BOOL TRelayFake::WTSQuerySessionInformationW(HANDLE, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                             LPWSTR* buffer, DWORD* bytes) {
    for (const TFakeSession& session : Sessions) {
        if (session.Id != sessionId) continue;
        // Any class other than WTSUserName is answered with the domain.
        const std::wstring text =
            WideText(infoClass == WTSUserName ? session.User : session.Domain);
        // The extra zeroed element is the terminator, and the size reported below includes it:
        // with two-byte characters a name of three letters gives 8 bytes.
        auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
        std::copy(text.begin(), text.end(), copy);
        ++WtsBlocksLeft;
        *buffer = copy;
        *bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        return TRUE;
    }
    return Fail(ERROR_FILE_NOT_FOUND);
}

void TRelayFake::WTSFreeMemory(PVOID memory) {
    --WtsBlocksLeft;
    std::free(memory);
}

BOOL TRelayFake::WTSQueryUserToken(ULONG sessionId, HANDLE* token) {
    // The token remembers the position in Sessions, not the session id, and GetTokenInformation
    // uses it to find the user. The list must therefore keep its order while tokens are in use.
    for (size_t i = 0; i < Sessions.size(); ++i) {
        if (Sessions[i].Id != sessionId) continue;
        if (Sessions[i].TokenError) return Fail(Sessions[i].TokenError);
        *token = Add({TMine::mkToken, static_cast<int>(i)});
        return TRUE;
    }
    return Fail(ERROR_FILE_NOT_FOUND);
}

BOOL TRelayFake::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                     DWORD length, DWORD* returned) {
    TMine* mine = Mine(token, TMine::mkToken);
    if (!mine) return TFakePlatform::GetTokenInformation(token, infoClass, info, length, returned);
    if (infoClass != TokenUser) return Fail(ERROR_INVALID_PARAMETER);
    // The usual two steps: a call without a buffer fails but reports the size, a second call with
    // that much room gets the data. The 28 is the length PutSid writes.
    const DWORD needed = sizeof(TOKEN_USER) + 28;
    *returned = needed;
    if (!info || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* bytes = static_cast<unsigned char*>(info);
    // The SID lies right behind the structure, and the pointer set next leads into the same
    // buffer, so it is valid as long as the caller keeps that buffer. A negative index marks a
    // token without a session, whose user is SystemRid.
    PutSid(bytes + sizeof(TOKEN_USER),
           mine->Index < 0 ? SystemRid : Sessions[static_cast<size_t>(mine->Index)].UserRid);
    reinterpret_cast<TOKEN_USER*>(bytes)->User.Sid = bytes + sizeof(TOKEN_USER);
    return TRUE;
}

BOOL TRelayFake::DuplicateTokenEx(HANDLE, DWORD, SECURITY_ATTRIBUTES*, SECURITY_IMPERSONATION_LEVEL,
                                  TOKEN_TYPE type, HANDLE* duplicate) {
    // The source token is not looked at. The copy gets index -1, so asking it for its user gives
    // SystemRid, whichever token it was made from.
    if (type != TokenPrimary) return Fail(ERROR_INVALID_PARAMETER);
    *duplicate = Add({TMine::mkToken, -1});
    return TRUE;
}

BOOL TRelayFake::SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                     DWORD length) {
    if (!Mine(token, TMine::mkToken) || infoClass != TokenSessionId || length != sizeof(DWORD))
        return Fail(ERROR_INVALID_PARAMETER);
    // Keeps the session set last, for whichever token; the token's own entry does not change.
    TokensSetToSession = static_cast<int>(*static_cast<DWORD*>(info));
    return TRUE;
}

BOOL TRelayFake::LookupPrivilegeValueA(LPCSTR, LPCSTR name, LUID* luid) {
    // The LUID is the position of the name in FPrivileges, which lets AdjustTokenPrivileges turn
    // it back into the name.
    FPrivileges.push_back(name);
    *luid = LUID{static_cast<DWORD>(FPrivileges.size() - 1), 0};
    return TRUE;
}

BOOL TRelayFake::AdjustTokenPrivileges(HANDLE, BOOL, TOKEN_PRIVILEGES* privileges, DWORD,
                                       TOKEN_PRIVILEGES*, DWORD*) {
    // Records the names being enabled; entries without that flag are passed over. A LUID that did
    // not come from LookupPrivilegeValueA makes at() throw.
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
        if (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED)
            Enabled.push_back(FPrivileges.at(privileges->Privileges[i].Luid.LowPart));
    // The real call returns TRUE even when a privilege is not held, and the last error tells the
    // difference, so it has to be set here too.
    Fail(ERROR_SUCCESS); // what the system leaves: every one was held
    return TRUE;
}

BOOL TRelayFake::CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL) {
    if (!Mine(token, TMine::mkToken)) return Fail(ERROR_INVALID_HANDLE);
    *environment = std::calloc(4, 1);
    // Remembered so that DestroyEnvironmentBlock can tell its own blocks from foreign ones;
    // destroying the same block twice fails.
    FBlocks.push_back(*environment);
    return TRUE;
}

BOOL TRelayFake::DestroyEnvironmentBlock(LPVOID environment) {
    auto it = std::find(FBlocks.begin(), FBlocks.end(), environment);
    if (it == FBlocks.end()) return Fail(ERROR_INVALID_PARAMETER);
    std::free(*it);
    FBlocks.erase(it);
    return TRUE;
}

BOOL TRelayFake::CreateProcessAsUserW(HANDLE token, LPCWSTR, LPWSTR commandLine,
                                      SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL, DWORD flags,
                                      LPVOID environment, LPCWSTR, STARTUPINFOW* startup,
                                      PROCESS_INFORMATION* info) {
    // Failed starts count as well, so the nth call belongs to the nth entry of Copies. With two
    // entries, the third call gets index 2 and fails for want of memory.
    const int index = FStarts++;
    if (index >= static_cast<int>(Copies.size())) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    TFakeCopy& copy = Copies[static_cast<size_t>(index)];
    if (copy.StartError) return Fail(copy.StartError);
    // The copy must get a read end as its input and a write end as its output, with the flag that
    // makes Windows use them. Ends that are swapped or already closed make the start fail.
    TMine* input = Mine(startup->hStdInput, TMine::mkPipeRead);
    TMine* output = Mine(startup->hStdOutput, TMine::mkPipeWrite);
    if (!input || !output || !(startup->dwFlags & STARTF_USESTDHANDLES))
        return Fail(ERROR_INVALID_HANDLE);
    // Ties both pipes to the copy. From here on, what is written to the input pipe lands in the
    // copy's Input, and what the copy says is appended to the pipe marked as Output.
    FPipes[static_cast<size_t>(input->Index)].Copy = index;
    FPipes[static_cast<size_t>(output->Index)].Copy = index;
    FPipes[static_cast<size_t>(output->Index)].Output = true;
    copy.Created = true;
    copy.CommandLine = commandLine;
    copy.Desktop = startup->lpDesktop ? startup->lpDesktop : L"";
    copy.Flags = flags;
    copy.Token = token;
    copy.UserEnvironment = environment != nullptr;
    // The copy exists now but does nothing yet: Advance skips it until ResumeThread has been
    // called on this thread handle.
    info->hProcess = Add({TMine::mkProcess, index});
    info->hThread = Add({TMine::mkThread, index});
    info->dwProcessId = 0x900 + static_cast<DWORD>(index);
    info->dwThreadId = 0x901 + static_cast<DWORD>(index);
    return TRUE;
}

DWORD TRelayFake::ResumeThread(HANDLE thread) {
    TMine* mine = Mine(thread, TMine::mkThread);
    if (!mine) return static_cast<DWORD>(-1);
    TFakeCopy& copy = Copies[static_cast<size_t>(mine->Index)];
    copy.Resumed = true;
    copy.ResumedAt = Now;
    // Early output with no delay is thus in the pipe before this call returns. The 1 is the
    // earlier suspend count, meaning the thread now runs.
    Advance();
    return 1;
}

BOOL TRelayFake::TerminateProcess(HANDLE process, UINT exitCode) {
    TMine* mine = Mine(process, TMine::mkProcess);
    if (!mine) return TFakePlatform::TerminateProcess(process, exitCode);
    TFakeCopy& copy = Copies[static_cast<size_t>(mine->Index)];
    // A copy that has already ended keeps its exit code and is not marked as terminated, yet the
    // call succeeds.
    if (!copy.Ended) {
        copy.Terminated = true;
        copy.Ended = true;
        copy.ExitCode = exitCode;
    }
    return TRUE;
}

DWORD TRelayFake::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    TMine* mine = Mine(handle, TMine::mkProcess);
    if (!mine) return TFakePlatform::WaitForSingleObject(handle, milliseconds);
    // The wait takes no time: the timeout is ignored and Now stays as it is. A caller that polls
    // here has to call Sleep as well, or a delayed copy will not get any further.
    Advance();
    return Copies[static_cast<size_t>(mine->Index)].Ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL TRelayFake::GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    TMine* mine = Mine(process, TMine::mkProcess);
    if (!mine) return TFakePlatform::GetExitCodeProcess(process, exitCode);
    const TFakeCopy& copy = Copies[static_cast<size_t>(mine->Index)];
    *exitCode = copy.Ended ? copy.ExitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL TRelayFake::InitializeProcThreadAttributeList(void* list, DWORD, DWORD, SIZE_T* size) {
    if (!HandleLists) return Fail(ERROR_PROC_NOT_FOUND);
    // The first call, without a list, reports the size and fails; the second one, with a list,
    // succeeds if at least 64 bytes are offered.
    if (!list) {
        *size = 64;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    return *size >= 64 ? TRUE : Fail(ERROR_INSUFFICIENT_BUFFER);
}

BOOL TRelayFake::UpdateProcThreadAttribute(void*, DWORD, DWORD_PTR attribute, PVOID, SIZE_T size,
                                           PVOID, SIZE_T*) {
    // Accepts a single attribute, whose value must be two handles long; a list of one or three
    // handles is refused.
    return attribute == 0x20002 && size == 2 * sizeof(HANDLE) ? TRUE
                                                              : Fail(ERROR_INVALID_PARAMETER);
}

HANDLE TRelayFake::GetStdHandle(DWORD which) {
    if (which != STD_INPUT_HANDLE && which != STD_OUTPUT_HANDLE) return nullptr;
    // A reference, so that the index of the pipe made below is stored in the member. A negative
    // index means that nobody has asked for this handle before.
    int& pipe = which == STD_INPUT_HANDLE ? FStdIn : FStdOut;
    if (pipe < 0) {
        pipe = static_cast<int>(FPipes.size());
        // StandardInput is copied at the first request; a change made after that does not reach
        // the pipe.
        FPipes.push_back(TPipe{which == STD_INPUT_HANDLE ? StandardInput : "", -1, false});
    }
    // Repeated calls give the same handle while it is open. Once it has been closed, the search
    // finds nothing and a new handle to the same pipe is made.
    for (const auto& [handle, mine] : FMine)
        if (mine.Index == pipe &&
            mine.Kind == (which == STD_INPUT_HANDLE ? TMine::mkPipeRead : TMine::mkPipeWrite))
            return handle;
    return Add({which == STD_INPUT_HANDLE ? TMine::mkPipeRead : TMine::mkPipeWrite, pipe});
}

BOOL TRelayFake::CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES*, DWORD) {
    // Both ends carry the same index, so what goes in at the write end is found at the read end.
    const int index = static_cast<int>(FPipes.size());
    FPipes.push_back(TPipe{});
    *read = Add({TMine::mkPipeRead, index});
    *write = Add({TMine::mkPipeWrite, index});
    return TRUE;
}

BOOL TRelayFake::PeekNamedPipe(HANDLE pipe, LPVOID, DWORD, DWORD*, DWORD* available, DWORD*) {
    TMine* mine = Mine(pipe, TMine::mkPipeRead);
    if (!mine) return Fail(ERROR_INVALID_HANDLE);
    // Before looking, so that output due at the current time is already counted.
    Advance();
    TPipe& p = FPipes[static_cast<size_t>(mine->Index)];
    // The pipe is reported broken when it is empty and its writer has gone. What a copy wrote
    // before it ended can therefore still be read. A pipe without a copy breaks just in one case:
    // standard input with StandardInputBroken set.
    if (p.Bytes.empty()) {
        const bool writerGone = p.Copy >= 0 ? Copies[static_cast<size_t>(p.Copy)].Ended
                                            : mine->Index == FStdIn && StandardInputBroken;
        if (writerGone) return Fail(ERROR_BROKEN_PIPE);
    }
    *available = static_cast<DWORD>(p.Bytes.size());
    return TRUE;
}

BOOL TRelayFake::ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read,
                          OVERLAPPED* overlapped) {
    TMine* mine = Mine(file, TMine::mkPipeRead);
    if (!mine) return TFakePlatform::ReadFile(file, buffer, toRead, read, overlapped);
    TPipe& p = FPipes[static_cast<size_t>(mine->Index)];
    // Does not block: an empty pipe gives success with 0 bytes, and a longer content is handed
    // over in parts, the rest staying for the next call.
    const size_t n = std::min<size_t>(toRead, p.Bytes.size());
    std::memcpy(buffer, p.Bytes.data(), n);
    p.Bytes.erase(0, n);
    *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL TRelayFake::WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written,
                           OVERLAPPED*) {
    TMine* mine = Mine(file, TMine::mkPipeWrite);
    if (!mine) return Fail(ERROR_INVALID_HANDLE);
    TPipe& p = FPipes[static_cast<size_t>(mine->Index)];
    const std::string bytes(static_cast<const char*>(buffer), toWrite);
    // Three destinations: the program's own output is collected for the test, bytes for a copy go
    // to its Input, and everything else stays in the pipe.
    if (mine->Index == FStdOut) {
        StandardOutput += bytes;
    } else if (p.Copy >= 0 && !p.Output) {
        TFakeCopy& copy = Copies[static_cast<size_t>(p.Copy)];
        // Nobody reads the pipe of an ended copy, so the write fails, as on a real pipe whose
        // reader is gone.
        if (copy.Ended) return Fail(ERROR_NO_DATA);
        copy.Input += bytes;
    } else {
        p.Bytes += bytes;
    }
    *written = toWrite;
    return TRUE;
}

BOOL TRelayFake::CloseHandle(HANDLE handle) {
    // Handles of this class are counted in Closed. A second close no longer finds the handle and
    // goes on to the base class. Pipes and copies remain; closing a handle does not end a process.
    if (FMine.erase(handle)) {
        ++Closed;
        return TRUE;
    }
    return TFakePlatform::CloseHandle(handle);
}

DWORD TRelayFake::GetTickCount() {
    return Now;
}

void TRelayFake::Sleep(DWORD milliseconds) {
    Now += milliseconds;
    Advance();
}

// Takes the running copies one step or more through their scripts. The stages are tested in order
// within one pass, so a copy without delays whose "go" has already arrived writes both its outputs
// in a single call.
void TRelayFake::Advance() {
    for (size_t i = 0; i < Copies.size(); ++i) {
        TFakeCopy& copy = Copies[i];
        if (!copy.Created || !copy.Resumed || copy.Ended) continue;
        // Bound to the bytes of the copy's own output pipe, so that appending below is what
        // PeekNamedPipe and ReadFile will find.
        std::string& output = [&]() -> std::string& {
            for (TPipe& p : FPipes)
                if (p.Copy == static_cast<int>(i) && p.Output) return p.Bytes;
            static std::string none;
            return none;
        }();
        // Counted from ResumeThread, not from the start: resumed at 1000 with a delay of 200, the
        // output is due once Now reaches 1200.
        if (!copy.EarlyWritten && Now - copy.ResumedAt >= copy.EarlyAfter) {
            copy.EarlyWritten = true;
            output += copy.Early;
            // Such a copy ends without reading its input, so it neither sees "go" nor gives an
            // answer.
            if (copy.EndsAfterEarly) {
                copy.Ended = true;
                continue;
            }
        }
        if (copy.EarlyWritten && !copy.GoSeen) {
            // Parses a copy of the input, so that Input keeps what was sent and an incomplete
            // record is tried again from its beginning next time. It is the first record that
            // counts: if that is not "go", later ones do not help.
            std::string bytes = copy.Input, name, payload, problem;
            if (TakeRecord(bytes, name, payload, problem) == tkRecord && name == "go") {
                copy.GoSeen = true;
                copy.GoAt = Now;
            }
        }
        // The delay runs from the pass that noticed "go", not from the moment it was written. With
        // a delay of 0 the answer follows in the same pass.
        if (copy.GoSeen && !copy.AnswerWritten && Now - copy.GoAt >= copy.AnswerAfter) {
            copy.AnswerWritten = true;
            output += copy.Answer;
            if (copy.EndsAfterAnswer) copy.Ended = true;
        }
    }
}
