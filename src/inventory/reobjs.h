// The program record: one running process with its executable path, its
// top-level windows, a cached description and a status code.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "framework/strlist.h"
#include "inventory/desccache.h"

// Status codes; a code is also the index of its row's picture.
enum : int {
    psHidden = 0,     // running, not protected, no visible top-level window
    psVisible = 1,    // running, not protected, at least one visible window
    psProtected = 2,  // protected by name, or this program's own process
    psClosed = 3,     // gone after the close requests
    psTerminated = 4, // forced exit confirmed, or gone at the end without one
    psFailed = 5,     // forced exit not confirmed, or still there at the end
};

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
    // The question the program asked when it was asked to close; such a
    // program is left for the user to answer. Null for none.
    HWND FQuestion = nullptr;

    // Whether the file-name part of FExePath equals name, ignoring case.
    bool NameIs(std::string_view name) const;
    // Whether one of FWindows is visible; asked of the system once, then kept.
    bool HasVisibleWindow();
    // The description from the executable, else its file name; cached once
    // found. With a cache, the executable is read only if the cache has not
    // read this version of it.
    std::string GetDescription(TDescCache* cache = nullptr);
};

// The long status text shown in the status bar; empty for an unknown code.
std::string StatusText(const TProcWinObj& record, DWORD ownProcessId);

// The short text of a row's Status column for a status code.
const char* RowCaption(int status);

// An ordered list of (HexKey of the process identifier, record); it owns
// its records.
using TProgramInventory = TStringListOf<std::unique_ptr<TProcWinObj>>;
