// The inventory builder: what is running now, as one program record per
// process that owns at least one top-level window.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/error.h"
#include "inventory/reobjs.h"
#include "platform/handles.h"

// The system gave no list of the running processes: what runs is unknown.
class TNoProcessList : public TError {
public:
    using TError::TError;
};

// True on the NT family; set once at start by InitInventoryPlatform.
extern bool IsWinNT;

// Start-up of the inventory: detects the platform family and, on the 9x
// family, binds GetProcessFlags. Runs before anything else at start.
void InitInventoryPlatform();

// Empties the inventory and fills it with the programs running now.
// Throws TError where a platform function that it needs is missing, and
// TNoProcessList where the system gives no list of processes (nothing runs
// is no answer then). The
// processes that own no top-level window are dropped, or, given a second
// inventory, moved there (emptied first).
void BuildInventory(TProgramInventory& inventory, TProgramInventory* windowless = nullptr);

// The identifiers of the processes running now, as the system lists them;
// false where it cannot list them.
bool RunningProcessIds(std::vector<DWORD>& ids);

// The creation time of an open process (NT family); 0 where the system
// gives none.
ULONGLONG CreationTime(HANDLE process);

enum TRunState {
    rsEnded,   // its process has ended, or its identifier is another program's now
    rsRuns,    // the process runs; refused to be opened, it is there all the same
    rsUnknown, // the system could not say (no process list, no creation time)
};

// Whether the record's program still runs, with or without windows: its
// process has not ended and its identifier has not passed to another
// program (another executable, or on the NT family a process created at
// another time).
TRunState RunState(const TProcWinObj& record);
// Unknown counts as running: a program is never called ended on a guess.
inline bool StillRuns(const TProcWinObj& record) { return RunState(record) != rsEnded; }

// A process opened to be forced, and the program it was listed as.
struct TOpenedProgram {
    TKernelHandle Process;
    TProcWinObj* Record;
};

// A program KeepSamePrograms did not keep: rsEnded where its process is
// another program now, rsUnknown where that could not be checked.
struct TSetAside {
    TProcWinObj* Record;
    TRunState State;
};

// Keeps, in their order, the opened processes that are still the programs
// they were listed as: the path of each executable, read now by the route
// the listing took, is its record's, and on the NT family so is its
// creation time. The others are dropped, their handles closed, and given
// back with what is known of them: another program holds the identifier
// now, or the path or time could not be read. The open handles keep the
// identifiers from passing to other processes, so what is kept holds until
// the handles are closed. The 9x family, which reads no path from a handle
// and has no creation times, looks all of them up in one process snapshot;
// without one, none can be checked.
std::vector<TSetAside> KeepSamePrograms(std::vector<TOpenedProgram>& opened);

// Whether the process is registered as a service process (9x family only;
// throws TError where GetProcessFlags was not bound).
bool IsServiceProcess(DWORD processId);

// The steps of BuildInventory.
void ListProcessesToolHelp(TProgramInventory& inventory);
void ListProcessesPsapi(TProgramInventory& inventory);
// Reads what less access reads of each program out of reach, and drops
// those that have ended.
void ReadOutOfReach(TProgramInventory& inventory);
