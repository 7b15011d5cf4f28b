// The inventory builder: what is running now, as one program record per
// process that owns at least one top-level window.
#pragma once

#include <windows.h>

#include <vector>

#include "inventory/reobjs.h"
#include "platform/handles.h"

// True on the NT family; set once at start by InitInventoryPlatform.
extern bool IsWinNT;

// Start-up of the inventory: detects the platform family and, on the 9x
// family, binds GetProcessFlags. Runs before anything else at start.
void InitInventoryPlatform();

// Empties the inventory and fills it with the programs running now.
// Throws TError where a platform function that it needs is missing. The
// processes that own no top-level window are dropped, or, given a second
// inventory, moved there (emptied first).
void BuildInventory(TProgramInventory& inventory, TProgramInventory* windowless = nullptr);

// The identifiers of the processes running now, as the system lists them;
// empty where it cannot list them.
std::vector<DWORD> RunningProcessIds();

// Whether the record's program still runs, with or without windows: its
// process has not ended and its identifier has not passed to another
// executable. A process the system refuses to open, but does not call
// unknown, still runs.
bool StillRuns(const TProcWinObj& record);

// A process opened to be forced, and the program it was listed as.
struct TOpenedProgram {
    TKernelHandle Process;
    TProcWinObj* Record;
};

// Keeps, in their order, the opened processes that are still the programs
// they were listed as: the path of each executable, read now by the route
// the listing took, is its record's. The others are dropped and their
// handles closed, as are those whose path cannot be read. The open handles
// keep the identifiers from passing to other processes, so what is kept
// holds until the handles are closed. The 9x family, which reads no path
// from a handle, looks all of them up in one process snapshot.
void KeepSamePrograms(std::vector<TOpenedProgram>& opened);

// Whether the process is registered as a service process (9x family only;
// throws TError where GetProcessFlags was not bound).
bool IsServiceProcess(DWORD processId);

// The steps of BuildInventory.
void ListProcessesToolHelp(TProgramInventory& inventory);
void ListProcessesPsapi(TProgramInventory& inventory);
// Reads what less access reads of each program out of reach, and drops
// those that have ended.
void ReadOutOfReach(TProgramInventory& inventory);
