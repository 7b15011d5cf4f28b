// The program record: one running process with its executable path, its
// top-level windows, a cached description and a status code.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "framework/strlist.h"
#include "inventory/desccache.h"
#include "inventory/startinfo.h"

// Status codes; a code is also the index of its row's picture.
enum : int {
    psHidden = 0,     // running, not protected, no visible top-level window
    psVisible = 1,    // running, not protected, at least one visible window
    psProtected = 2,  // protected by name, part of Windows, or this program's own process
    psClosed = 3,     // gone after the close requests
    psTerminated = 4, // forced exit confirmed, or gone at the end without one
    psFailed = 5,     // forced exit not confirmed, or still there at the end
    psOutOfReach = 6, // owns a window but cannot be opened to be ended; never touched
    psRestarted = 7,  // closed or terminated, and its executable runs again in a new process
};

// Reasons, the text after a status's own in its long text: why a program
// survived the run (psFailed), why it cannot be reached (psOutOfReach).
extern const char cReasonStillExiting[];
extern const char cReasonWindowsClosed[];
extern const char cReasonMoreRights[];
extern const char cReasonOtherUser[];
extern const char cReasonQuestion[];
extern const char cReasonUnchecked[];
// A program left alone because it already showed a dialog when the run came
// to it: its long text says so instead of "Termination may have failed".
extern const char cReasonDialogOpen[];
// A program that answered FALSE when told the session ends: left for the
// user as one that asks is, and says so.
extern const char cReasonRefused[];
// The system refused a call: the call's name and the system's message for
// the error code, "the system refused OpenProcess: Access denied".
std::string RefusedReason(const char* call, DWORD error);
// The new process of a restarted program (psRestarted).
std::string RestartedReason(DWORD newProcessId);

// The executables that are always protected: the shell and its tray.
extern const char cExplorerName[];
extern const char cSysTrayName[];

// A process identifier or window handle as exactly eight upper-case
// hexadecimal digits: the key of inventories and window lists.
std::string HexKey(DWORD value);

class TProcWinObj {
public:
    TProcWinObj(DWORD processId, std::string exePath);
    TProcWinObj(const TProcWinObj&) = delete;
    TProcWinObj& operator=(const TProcWinObj&) = delete;
    // Takes over another record whole, at this record's address.
    TProcWinObj& operator=(TProcWinObj&&) = default;

    DWORD FProcessID;
    std::string FExePath;     // may be empty
    std::string FDescription; // filled by the first GetDescription
    TStringListOf<HWND> FWindows; // HexKey of each top-level window, in enumeration order
    int FStatus = psHidden;
    int FRow = -1;            // row of the main window's list; -1 until placed
    int FVisible = -1;        // cached HasVisibleWindow: -1 not asked, 0 no, 1 yes
    bool FWindowsPart = false; // part of Windows at the last refresh (inventory/winpart.h)
    std::string FReason;      // why it survived or cannot be reached; empty for none
    // Whether the process could not be opened with the access an end needs;
    // its starting status is then psOutOfReach, unless it is protected.
    bool FOutOfReach = false;
    // False where FExePath is no file to read a description from: a program
    // out of reach whose path could not be read, shown by name or not at all.
    bool FDescribe = true;
    // The question the program asked when it was asked to close; such a
    // program is left for the user to answer. Null for none.
    HWND FQuestion = nullptr;
    // It refused to end when told the session ends (WM_QUERYENDSESSION
    // answered FALSE): it has work to save or a task to finish, and is left
    // for the user as one that asks is.
    bool FRefused = false;
    // When the process was created, read as it was listed (NT family): with
    // its identifier and path it tells this process from a later one that
    // has been given the same identifier. 0 where the system gives none.
    ULONGLONG FCreated = 0;
    // What it takes to start the program again, read as a run begins to
    // close programs, before this one is asked.
    TStartInfo FStart;

    // Sets the status and the reason that goes with it (none by default).
    void SetStatus(int status, std::string reason = {});
    // The reason, where the status has one: an outcome of the end run or
    // out of reach. A running or protected program shows none.
    std::string Reason() const;

    // Whether the file-name part of FExePath equals name, ignoring case.
    bool NameIs(std::string_view name) const;
    // Whether one of FWindows is visible; asked of the system once, then kept.
    bool HasVisibleWindow();
    // The description from the executable, else its file name; cached once
    // found. With a cache, the executable is read only if the cache has not
    // read this version of it.
    std::string GetDescription(TDescCache* cache = nullptr);
    // The short name of the Program column: the display name of FExePath,
    // "(unknown)" where nothing of it could be read.
    std::string ProgramName() const;
};

// The long status text shown in the status bar, followed by the record's
// reason where it has one; empty for an unknown code.
std::string StatusText(const TProcWinObj& record, DWORD ownProcessId);

// The short text of a row's Status column for a status code.
const char* RowCaption(int status);

// An ordered list of (HexKey of the process identifier, record); it owns
// its records.
using TProgramInventory = TStringListOf<std::unique_ptr<TProcWinObj>>;

// What an end run came to, for the status bar when it is done:
// "Done: 12 closed, 3 terminated, 1 still running, 1 out of reach".
std::string SummaryText(const TProgramInventory& programs);

// Every program as a line of tab-separated text (status, program,
// description, full path, process id, reason) under a header line, each line
// ending in CR LF; control characters in any field become spaces.
std::string ProgramsAsText(TProgramInventory& programs, TDescCache* cache = nullptr);

// A field of a line of text: a tab or line break inside it (a description
// read from a program's file may hold one) would shift the columns or rows
// of whatever reads the text; each becomes a space. A lone surrogate, which
// no text file can hold, becomes U+FFFD.
std::string PlainField(std::string text);
