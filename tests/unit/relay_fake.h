// A scripted system for the relay from a service's session: where Vantrel
// finds itself, the sessions and their users' tokens, and the copies of
// Vantrel the relay starts, each a script of what it writes into its pipe
// and when, on a clock that moves only when someone waits.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fake_platform.h"

// A session as WTSEnumerateSessionsW lists it, with its user.
struct TFakeSession {
    DWORD Id = 0;
    WTS_CONNECTSTATE_CLASS State = WTSActive;
    DWORD TokenError = 0; // WTSQueryUserToken fails with it; 0: it gives the user's token
    DWORD UserRid = 1001; // the user is S-1-5-21-7-8-9-RID
    std::string User = "", Domain = "";
};

// The copy of Vantrel the relay starts in a session: what it writes and
// when, and what became of it.
struct TFakeCopy {
    DWORD StartError = 0; // CreateProcessAsUserW fails with it
    std::string Early;    // written as it starts: "ready", or an answer at once
    DWORD EarlyAfter = 0; // ms after it was resumed
    bool EndsAfterEarly = false;
    std::string Answer;    // written once it has read a whole go
    DWORD AnswerAfter = 0; // ms after the go
    bool EndsAfterAnswer = true;
    DWORD ExitCode = 0;

    bool Created = false, Resumed = false, Terminated = false, Ended = false;
    bool EarlyWritten = false, AnswerWritten = false;
    std::wstring CommandLine, Desktop;
    DWORD Flags = 0;
    HANDLE Token = nullptr;
    bool UserEnvironment = false;
    std::string Input; // what the relay wrote into its standard input
    DWORD ResumedAt = 0, GoAt = 0;
    bool GoSeen = false;
};

class TRelayFake : public TFakePlatform {
  public:
    // Where Vantrel runs.
    DWORD Major = 10;
    bool StationVisible = true;
    bool StationUnreadable = false;
    DWORD OwnSession = 1;
    // The sessions.
    DWORD ConsoleSession = 1;
    DWORD EnumerateError = 0; // WTSEnumerateSessionsW fails with it
    std::vector<TFakeSession> Sessions;
    DWORD SystemRid = 18; // SYSTEM: S-1-5-21-7-8-9-18 here
    // The copies, in the order they are started.
    std::vector<TFakeCopy> Copies;
    bool HandleLists = true; // the system has attribute lists (Vista and later)
    DWORD Now = 1000;        // the clock
    // The copy's side: its standard input holds this; what it writes.
    std::string StandardInput;
    std::string StandardOutput;
    bool StandardInputBroken = false;

    int TokensSetToSession = -1;      // SetTokenInformation(TokenSessionId) was given it
    std::vector<std::string> Enabled; // privileges enabled in Vantrel's own token
    int WtsBlocksLeft = 0;            // WTS memory not freed

    TRelayFake() = default;
    ~TRelayFake() override;
    // Handles of this fake still open.
    int OwnOpen() const { return static_cast<int>(FMine.size()); }

    BOOL GetVersionExA(OSVERSIONINFOA* info) override;
    HWINSTA GetProcessWindowStation() override;
    BOOL GetUserObjectInformationA(HANDLE object, int index, PVOID info, DWORD length,
                                   DWORD* needed) override;
    BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) override;
    DWORD WTSGetActiveConsoleSessionId() override { return ConsoleSession; }
    BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version,
                               WTS_SESSION_INFOW** sessions, DWORD* count) override;
    BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                     LPWSTR* buffer, DWORD* bytes) override;
    void WTSFreeMemory(PVOID memory) override;
    BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token) override;
    BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                             DWORD length, DWORD* returned) override;
    BOOL DuplicateTokenEx(HANDLE token, DWORD access, SECURITY_ATTRIBUTES* security,
                          SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type,
                          HANDLE* duplicate) override;
    BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                             DWORD length) override;
    BOOL LookupPrivilegeValueA(LPCSTR system, LPCSTR name, LUID* luid) override;
    BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* privileges,
                               DWORD length, TOKEN_PRIVILEGES* previous, DWORD* returned) override;
    BOOL CreateEnvironmentBlock(LPVOID* environment, HANDLE token, BOOL inherit) override;
    BOOL DestroyEnvironmentBlock(LPVOID environment) override;
    BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR application, LPWSTR commandLine,
                              SECURITY_ATTRIBUTES* processSecurity,
                              SECURITY_ATTRIBUTES* threadSecurity, BOOL inherit, DWORD flags,
                              LPVOID environment, LPCWSTR folder, STARTUPINFOW* startup,
                              PROCESS_INFORMATION* info) override;
    DWORD ResumeThread(HANDLE thread) override;
    BOOL TerminateProcess(HANDLE process, UINT exitCode) override;
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
    BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) override;
    BOOL InitializeProcThreadAttributeList(void* list, DWORD count, DWORD flags,
                                           SIZE_T* size) override;
    BOOL UpdateProcThreadAttribute(void* list, DWORD flags, DWORD_PTR attribute, PVOID value,
                                   SIZE_T size, PVOID previous, SIZE_T* returned) override;
    void DeleteProcThreadAttributeList(void*) override {}

    HANDLE GetStdHandle(DWORD which) override;
    BOOL CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* security,
                    DWORD size) override;
    BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD* read, DWORD* available,
                       DWORD* leftInMessage) override;
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read,
                  OVERLAPPED* overlapped) override;
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written,
                   OVERLAPPED* overlapped) override;
    BOOL SetNamedPipeHandleState(HANDLE, DWORD*, DWORD*, DWORD*) override { return TRUE; }
    BOOL SetHandleInformation(HANDLE, DWORD, DWORD) override { return TRUE; }
    BOOL CloseHandle(HANDLE handle) override;

    DWORD GetTickCount() override;
    void Sleep(DWORD milliseconds) override;

  private:
    struct TPipe {
        std::string Bytes;
        int Copy = -1;       // the copy whose standard input or output it is
        bool Output = false; // the copy's output (else its input)
    };
    struct TMine {
        enum TKind { mkPipeRead, mkPipeWrite, mkProcess, mkThread, mkToken, mkStation } Kind;
        int Index = 0; // the pipe, the copy or the session (-1: SYSTEM's token)
    };
    HANDLE Add(TMine mine);
    TMine* Mine(HANDLE handle, TMine::TKind kind);
    // Lets the copies do what is due by now.
    void Advance();

    std::map<HANDLE, TMine> FMine;
    std::vector<TPipe> FPipes;
    ULONG_PTR FNext = 0x70000;
    std::vector<void*> FBlocks;
    int FStdIn = -1, FStdOut = -1;
    int FStarts = 0;
    std::vector<std::string> FPrivileges; // by their LUIDs' low parts
};
