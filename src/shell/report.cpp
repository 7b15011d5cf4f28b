#include "shell/report.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "common/allfuncs.h"
#include "framework/strlist.h"
#include "platform/text.h"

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
    if (WideCalls()) {
        wchar_t full[MAX_PATH] = L"";
        DWORD length = WIDE_FN("kernel32.dll", GetFullPathNameW)(WideText(path).c_str(), MAX_PATH,
                                                                full, nullptr);
        return length > 0 && length < MAX_PATH ? Utf8Text(full, length) : path;
    }
    char full[MAX_PATH] = "";
    DWORD length = ::GetFullPathNameA(AnsiText(path).c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? TextFromAnsi(std::string_view(full, length)) : path;
}

// The report file's bytes. ASCII text is written as it is on both families.
// On the NT family other text is UTF-8 after a byte-order mark, which
// PowerShell, Excel and Notepad read as UTF-8; the 9x family writes the
// code page, as it always has.
std::string ReportFileBytes(const std::string& text) {
    if (!WideCalls()) return AnsiText(text);
    if (IsAsciiText(text)) return text;
    return "\xEF\xBB\xBF" + text;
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

// File calls on paths in the program's own text form: the W calls on the NT
// family, the A calls in the code page on the 9x family.
HANDLE OpenForWriting(const std::string& path, DWORD share, DWORD disposition) {
    if (WideCalls())
        return WIDE_FN("kernel32.dll", CreateFileW)(WideText(path).c_str(), GENERIC_WRITE, share,
                                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                                    nullptr);
    return ::CreateFileA(AnsiText(path).c_str(), GENERIC_WRITE, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Shared with whoever has the file or device open: a viewer that reads it,
// the console.
constexpr DWORD cShareOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A new empty file of a name of its own in the folder; empty on failure.
std::string NewFileIn(const std::string& folder) {
    if (WideCalls()) {
        wchar_t name[MAX_PATH] = L"";
        if (!WIDE_FN("kernel32.dll", GetTempFileNameW)(WideText(folder).c_str(), L"vnt", 0, name))
            return "";
        return Utf8Text(name, wcsnlen(name, MAX_PATH));
    }
    char name[MAX_PATH] = "";
    if (!::GetTempFileNameA(AnsiText(folder).c_str(), "vnt", 0, name)) return "";
    return TextFromAnsi(std::string_view(name, strnlen(name, MAX_PATH)));
}

bool DeletePath(const std::string& path) {
    if (WideCalls()) return WIDE_FN("kernel32.dll", DeleteFileW)(WideText(path).c_str()) != FALSE;
    return ::DeleteFileA(AnsiText(path).c_str()) != FALSE;
}

// Writes the bytes at the file's position, ends the file there and makes it
// durable; closes it. ERROR_SUCCESS or the system's error.
DWORD WriteAndClose(HANDLE file, const std::string& bytes) {
    DWORD error = ERROR_SUCCESS;
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        error = ::GetLastError();
    else if (written != bytes.size())
        error = ERROR_DISK_FULL;
    else if (!::SetEndOfFile(file) || !::FlushFileBuffers(file))
        error = ::GetLastError();
    if (!::CloseHandle(file) && error == ERROR_SUCCESS) error = ::GetLastError();
    return error;
}

// The whole text as a new file of its own, shared with nobody until it is
// done.
DWORD WriteWhole(const std::string& path, const std::string& bytes) {
    HANDLE file = OpenForWriting(path, 0, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    return WriteAndClose(file, bytes);
}

// The text over the file where it stands (made where there is none):
// where it cannot be replaced in one step but can itself be written.
DWORD WriteInPlace(const std::string& path, const std::string& bytes) {
    HANDLE file = OpenForWriting(path, cShareOthers, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    return WriteAndClose(file, bytes);
}

// Puts the new file in the old one's place. The NT family replaces in one
// step. The 9x family has no such call (MoveFileEx fails there): the old
// file steps aside under a name of its own first and comes back if the
// new one cannot take its place, so it is never lost.
DWORD ReplaceFile(const std::string& fresh, const std::string& target, const std::string& folder) {
    if (WideCalls())
        return WIDE_FN("kernel32.dll", MoveFileExW)(
                   WideText(fresh).c_str(), WideText(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? ERROR_SUCCESS
                   : ::GetLastError();
    const std::string freshA = AnsiText(fresh), targetA = AnsiText(target);
    if (::GetFileAttributesA(targetA.c_str()) == INVALID_FILE_ATTRIBUTES)
        return ::MoveFileA(freshA.c_str(), targetA.c_str()) ? ERROR_SUCCESS : ::GetLastError();
    const std::string aside = NewFileIn(folder);
    if (aside.empty()) return ::GetLastError();
    DeletePath(aside); // the name is taken; the file it made goes
    const std::string asideA = AnsiText(aside);
    if (!::MoveFileA(targetA.c_str(), asideA.c_str())) return ::GetLastError();
    if (!::MoveFileA(freshA.c_str(), targetA.c_str())) {
        const DWORD error = ::GetLastError();
        ::MoveFileA(asideA.c_str(), targetA.c_str());
        return error;
    }
    DeletePath(aside);
    return ERROR_SUCCESS;
}

// The file of a disk: written in full beside it, then moved over it, so
// that an old report is never left cut short. Where that cannot be done (a
// folder where no new file can be made, a file a viewer holds open without
// delete sharing), the file is written where it stands, if it can be; a
// text that could not even be written in full beside it is not tried
// there.
DWORD WriteDiskFile(const std::string& full, const std::string& bytes) {
    const size_t slash = full.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : full.substr(0, slash + 1);
    // A new file of a name of its own in the target's folder, so that the
    // replacement is a rename on one volume.
    const std::string fresh = NewFileIn(folder);
    if (!fresh.empty()) {
        DWORD error = WriteWhole(fresh, bytes);
        if (error == ERROR_SUCCESS) error = ReplaceFile(fresh, full, folder);
        if (error == ERROR_SUCCESS) return error;
        DeletePath(fresh);
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return error;
    }
    return WriteInPlace(full, bytes);
}

// A device or pipe the path names (NUL, CON, COM1, \\.\pipe\NAME), opened
// for writing; INVALID_HANDLE_VALUE for a file of a disk, or a path that
// cannot be opened as it stands.
HANDLE OpenStream(const std::string& full) {
    HANDLE stream = OpenForWriting(full, cShareOthers, OPEN_EXISTING);
    if (stream == INVALID_HANDLE_VALUE) return stream;
    const DWORD type = ::GetFileType(stream);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return stream;
    ::CloseHandle(stream);
    return INVALID_HANDLE_VALUE;
}

// Whether the path names the console ("CON" reads so in full).
bool IsConsoleDevice(const std::string& full) {
    return SameText(full, "\\\\.\\CON") || SameText(full, "\\\\.\\CONOUT$");
}

} // namespace

bool WriteReportFile(const std::string& path, const std::string& report, std::string& problem,
                     const char* what) {
    const std::string full = FullPath(path);
    // What a stream's write that failed says; a short write may say nothing.
    auto streamError = [] {
        const DWORD error = ::GetLastError();
        return error ? error : ERROR_WRITE_FAULT;
    };
    DWORD error = ERROR_SUCCESS;
    // A device is written as a stream, as standard output is: no file of a
    // name of its own can stand beside it.
    if (HANDLE stream = OpenStream(full); stream != INVALID_HANDLE_VALUE) {
        TConsoleOutput device(stream);
        if (!device.Write(report)) error = streamError();
    } else if (IsConsoleDevice(full)) {
        // Vantrel has no console of its own: the one it was started from.
        TConsoleOutput console(0, true);
        if (!console.Present())
            error = ERROR_INVALID_HANDLE;
        else if (!console.Write(report))
            error = streamError();
    } else {
        error = WriteDiskFile(full, ReportFileBytes(report));
    }
    if (error == ERROR_SUCCESS) return true;
    problem = std::string("Unable to write ") + what + " to " + full + ": " + SysErrorMessage(error);
    return false;
}

TConsoleOutput::TConsoleOutput(DWORD stdHandle, bool useConsole) {
    HANDLE given = stdHandle ? ::GetStdHandle(stdHandle) : nullptr;
    DWORD mode = 0;
    if (given && given != INVALID_HANDLE_VALUE && ::GetFileType(given) != FILE_TYPE_UNKNOWN) {
        FHandle = given;
        FConsole = ::GetConsoleMode(given, &mode) != FALSE;
        return;
    }
    if (!useConsole) return;
    auto attach = reinterpret_cast<TAttachConsole>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "AttachConsole")));
    if (!attach) return;
    // Attached already (by an earlier output of this run): that console.
    const bool attached = attach(cAttachParentProcess) != FALSE;
    if (!attached && ::GetLastError() != ERROR_ACCESS_DENIED) return;
    HANDLE console =
        ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        if (attached) ::FreeConsole();
        return;
    }
    FHandle = console;
    FOwned = true;
    FConsole = true;
}

TConsoleOutput::TConsoleOutput(HANDLE stream) : FHandle(stream), FOwned(true) {
    DWORD mode = 0;
    FConsole = ::GetConsoleMode(stream, &mode) != FALSE;
}

TConsoleOutput::~TConsoleOutput() {
    if (FOwned) ::CloseHandle(FHandle);
}

bool TConsoleOutput::Write(const std::string& text) {
    if (!FHandle) return false;
    DWORD written = 0;
    if (FConsole && WideCalls()) {
        // The console shows every character through its own wide output.
        const std::wstring wide = WideText(text);
        return WIDE_FN("kernel32.dll", WriteConsoleW)(FHandle, wide.data(),
                                                      static_cast<DWORD>(wide.size()), &written,
                                                      nullptr) &&
               written == wide.size();
    }
    // A file or pipe gets UTF-8 on the NT family (ASCII as it is), the code
    // page on the 9x family.
    const std::string ansi = WideCalls() ? text : AnsiText(text);
    const std::string bytes = FConsole ? ForConsole(ansi) : ansi;
    return ::WriteFile(FHandle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}
