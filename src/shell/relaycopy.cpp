/*
 * Runs inside a copy that the relay has started, and speaks to it over the copy's standard input
 * and output. AwaitRelayGo counts what the run may have to wait for, sends those counts as the
 * ready record, then blocks until the go arrives. After a true return the caller does its work and
 * hands the outcome to AnswerRelay, which sends the answer record back.
 */
#include "shell/relaycopy.h"

#include <algorithm>
#include <exception>

#include "framework/app.h"
#include "inventory/inventory.h"
#include "platform/platform.h"
#include "shell/relayproto.h"

namespace {

// Writes all of it; false where the pipe has gone.
bool WriteAll(const std::string& bytes) {
    TPlatform& os = Platform();
    HANDLE output = os.GetStdHandle(STD_OUTPUT_HANDLE);
    size_t at = 0;
    while (at < bytes.size()) {
        // A pipe's writes in pieces its buffer takes.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 65536));
        DWORD written = 0;
        // Success with nothing written also ends the loop, which would otherwise never advance.
        if (!os.WriteFile(output, bytes.data() + at, piece, &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

// What the run may have to wait for: each unprotected program, and each of
// their visible windows.
TReady Count(const TProgramInventory& programs) {
    TReady ready;
    for (const auto& entry : programs) {
        const TProcWinObj* record = entry.Value.get();
        if (!record || (record->FStatus != psVisible && record->FStatus != psHidden)) continue;
        ++ready.Programs;
        for (const auto& window : record->FWindows)
            if (Platform().IsWindowVisible(window.Value)) ++ready.Windows;
    }
    return ready;
}

// Waits for the relay's go, reading the pipe only as far as it holds.
bool ReadGo(std::string* input) {
    TPlatform& os = Platform();
    HANDLE pipe = os.GetStdHandle(STD_INPUT_HANDLE);
    std::string bytes;
    const DWORD start = os.GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // gives 512 ms.
        if (os.GetTickCount() - start >= cGoWait) return false;
        DWORD available = 0;
        // ReadFile would block on an empty pipe and the time limit would never be looked at. The
        // peek also fails once the other end is closed, so the wait ends early.
        if (!os.PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available > 0) {
            char buffer[65536];
            DWORD read = 0;
            if (!os.ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &read,
                             nullptr))
                return false;
            bytes.append(buffer, read);
            std::string name, payload, problem;
            switch (TakeRecord(bytes, name, payload, problem)) {
            case tkRecord:
                if (name != "go") return false;
                if (input) *input = std::move(payload);
                return true;
            case tkMalformed:
                return false;
            case tkIncomplete:
                break;
            }
            // A partial record stays in bytes, and the next piece is appended to it.
            continue;
        }
        os.Sleep(cPipeLook);
    }
}

} // namespace

bool AwaitRelayGo(const TCommandLine& command, const TProtection* protection, std::string* input) {
    TReady ready;
    // Without a protection nothing is listed, and the ready record carries the default counts.
    if (protection) {
        TProgramInventory programs;
        try {
            ListPrograms(programs, *protection);
        } catch (const std::exception& e) {
            // This answer takes the place of the ready record, so the caller must not answer
            // again.
            AnswerRelay(cExitRunFailed, ReportHeader(command.Mode), "", {ErrorBoxText(e.what())});
            return false;
        }
        ready = Count(programs);
    }
    return WriteAll(ReadyBytes(ready)) && ReadGo(input);
}

int AnswerRelay(int exitCode, const std::string& report, const std::string& restartList,
                const std::vector<std::string>& messages) {
    TCopyAnswer answer;
    answer.ExitCode = exitCode;
    answer.Report = report;
    answer.RestartList = restartList;
    answer.Messages = messages;
    WriteAll(AnswerBytes(answer));
    return exitCode;
}
