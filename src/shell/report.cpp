#include "shell/report.h"

#include <vector>

#include "common/allfuncs.h"
#include "inventory/inventory.h"

namespace {

const char cTab = '\t';
const char cLineEnd[] = "\r\n";

// AttachConsole's "the parent's console"; the function itself is bound by
// name, as the 9x family and NT before XP lack it.
constexpr DWORD cAttachParentProcess = static_cast<DWORD>(-1);
using TAttachConsole = BOOL(WINAPI*)(DWORD processId);

std::string CommonColumns(TProcWinObj& record, int status) {
    return PlainField(RowCaption(status)) + cTab + std::to_string(record.FProcessID) + cTab +
           PlainField(record.ProgramName()) + cTab + PlainField(record.GetDescription()) + cTab +
           PlainField(record.FExePath);
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH] = "";
    DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : path;
}

// ANSI text in the console's code page, which is the OEM one unless the
// user changed it.
std::string ForConsole(const std::string& text) {
    if (text.empty()) return text;
    const int size = static_cast<int>(text.size());
    std::vector<wchar_t> wide(text.size());
    int count = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), size);
    if (count <= 0) return text;
    const UINT page = ::GetConsoleOutputCP();
    int bytes = ::WideCharToMultiByte(page, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string converted(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(page, 0, wide.data(), count, converted.data(), bytes, nullptr, nullptr);
    return converted;
}

} // namespace

std::string ListHeader() {
    return std::string("Status\tProcess ID\tProgram\tDescription\tFull path") + cLineEnd;
}

std::string ListLine(TProcWinObj& record) {
    return CommonColumns(record, record.FStatus) + cLineEnd;
}

std::string EndHeader() {
    return std::string("Status\tProcess ID\tProgram\tDescription\tFull path\tOutcome\tReason") +
           cLineEnd;
}

std::string EndLine(TProcWinObj& record, int listedStatus, const TOutcome& outcome) {
    return CommonColumns(record, listedStatus) + cTab + PlainField(outcome.Text) + cTab +
           PlainField(outcome.Reason) + cLineEnd;
}

namespace {

using TMoveFileEx = BOOL(WINAPI*)(LPCSTR from, LPCSTR to, DWORD flags);

// Writes the whole text to the file and makes it durable; ERROR_SUCCESS or
// the system's error.
DWORD WriteWhole(const std::string& path, const std::string& text) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    DWORD error = ERROR_SUCCESS;
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        error = ::GetLastError();
    else if (written != text.size())
        error = ERROR_DISK_FULL;
    else if (!::FlushFileBuffers(file))
        error = ::GetLastError();
    if (!::CloseHandle(file) && error == ERROR_SUCCESS) error = ::GetLastError();
    return error;
}

// Puts the new file in the old one's place. The NT family replaces in one
// step. The 9x family has no such call (MoveFileEx fails there): the old
// file steps aside under a name of its own first and comes back if the
// new one cannot take its place, so it is never lost.
DWORD ReplaceFile(const std::string& fresh, const std::string& target, const std::string& folder) {
    auto moveEx = reinterpret_cast<TMoveFileEx>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "MoveFileExA")));
    if (IsWinNT && moveEx)
        return moveEx(fresh.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? ERROR_SUCCESS
                   : ::GetLastError();
    if (::GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES)
        return ::MoveFileA(fresh.c_str(), target.c_str()) ? ERROR_SUCCESS : ::GetLastError();
    char aside[MAX_PATH] = "";
    if (!::GetTempFileNameA(folder.c_str(), "vnt", 0, aside)) return ::GetLastError();
    ::DeleteFileA(aside); // the name is taken; the file it made goes
    if (!::MoveFileA(target.c_str(), aside)) return ::GetLastError();
    if (!::MoveFileA(fresh.c_str(), target.c_str())) {
        const DWORD error = ::GetLastError();
        ::MoveFileA(aside, target.c_str());
        return error;
    }
    ::DeleteFileA(aside);
    return ERROR_SUCCESS;
}

} // namespace

bool WriteReportFile(const std::string& path, const std::string& text, std::string& problem) {
    const std::string full = FullPath(path);
    const size_t slash = full.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : full.substr(0, slash + 1);
    DWORD error = ERROR_SUCCESS;
    char fresh[MAX_PATH] = "";
    // A new file of a name of its own in the target's folder, so that the
    // replacement is a rename on one volume.
    if (!::GetTempFileNameA(folder.c_str(), "vnt", 0, fresh)) {
        error = ::GetLastError();
    } else {
        error = WriteWhole(fresh, text);
        if (error == ERROR_SUCCESS) error = ReplaceFile(fresh, full, folder);
        if (error != ERROR_SUCCESS) ::DeleteFileA(fresh);
    }
    if (error == ERROR_SUCCESS) return true;
    problem = "Unable to write the report to " + full + ": " + SysErrorMessage(error);
    return false;
}

TConsoleOutput::TConsoleOutput(DWORD stdHandle, bool useConsole) {
    HANDLE given = ::GetStdHandle(stdHandle);
    DWORD mode = 0;
    if (given && given != INVALID_HANDLE_VALUE && ::GetFileType(given) != FILE_TYPE_UNKNOWN) {
        FHandle = given;
        FConsole = ::GetConsoleMode(given, &mode) != FALSE;
        return;
    }
    if (!useConsole) return;
    auto attach = reinterpret_cast<TAttachConsole>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "AttachConsole")));
    if (!attach || !attach(cAttachParentProcess)) return;
    HANDLE console =
        ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        ::FreeConsole();
        return;
    }
    FHandle = console;
    FOwned = true;
    FConsole = true;
}

TConsoleOutput::~TConsoleOutput() {
    if (FOwned) ::CloseHandle(FHandle);
}

void TConsoleOutput::Write(const std::string& text) {
    if (!FHandle) return;
    const std::string bytes = FConsole ? ForConsole(text) : text;
    DWORD written = 0;
    ::WriteFile(FHandle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
