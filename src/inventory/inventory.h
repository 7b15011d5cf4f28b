// The inventory builder: what is running now, as one program record per
// process that owns at least one top-level window.
#pragma once

#include <windows.h>

#include "inventory/reobjs.h"

// True on the NT family; set once at start by InitInventoryPlatform.
extern bool IsWinNT;

// Start-up of the inventory: detects the platform family and, on the 9x
// family, binds GetProcessFlags. Runs before anything else at start.
void InitInventoryPlatform();

// Empties the inventory and fills it with the programs running now.
// Throws TError where a platform function that it needs is missing.
void BuildInventory(TProgramInventory& inventory);

// Whether the process is registered as a service process (9x family only;
// throws TError where GetProcessFlags was not bound).
bool IsServiceProcess(DWORD processId);

// The steps of BuildInventory.
void ListProcessesToolHelp(TProgramInventory& inventory);
void ListProcessesPsapi(TProgramInventory& inventory);
