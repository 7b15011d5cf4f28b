// Who an end run leaves alone. One rule for the program list, every run and
// the tests: each freshly listed program gets its starting status from the
// inventory and the settings, and nothing else decides it.
#pragma once

#include <windows.h>

#include "framework/strlist.h"
#include "inventory/reobjs.h"

struct TProtection {
    // The settings' names with the built-in ones, and any a run adds.
    TStringList Names;
    // Vantrel's own process.
    DWORD OwnProcessId = 0;
    // The settings file turns the Windows-folder rule off.
    bool EndWindowsPrograms = false;
};

// Gives each program of a fresh listing its starting status: Protected by a
// name, as Vantrel itself or as part of Windows (decided anew at each
// listing; the listing that starts a run decides for the whole run), else
// its status unprotected.
void ApplyProtection(TProgramInventory& programs, const TProtection& protection);

// Lists the programs running now, each with its starting status; Vantrel's
// own process among them, with or without a window.
void ListPrograms(TProgramInventory& programs, const TProtection& protection);

// The status of a program that is not protected: out of reach where it
// could not be opened to be ended, else visible or hidden by its windows.
int UnprotectedStatus(TProcWinObj& record);

// Whether the program's protection is fixed, whatever the user chooses:
// the shell, its tray, Vantrel itself and part of Windows.
bool AlwaysProtected(const TProcWinObj& record, DWORD ownProcessId);
