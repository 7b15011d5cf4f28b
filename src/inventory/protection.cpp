/*
 * Gives listed records their starting status: protected by name, process identifier or the
 * Windows-part rule, else by reach and window visibility. ListPrograms builds the list, adds its
 * own process if missing, then applies that pass. AlwaysProtected reads the FWindowsPart the pass
 * stored, so it has to come after it.
 */
#include "inventory/protection.h"

#include <string>
#include <utility>

#include "inventory/inventory.h"
#include "inventory/winpart.h"

void ApplyProtection(TProgramInventory& programs, const TProtection& protection) {
    const TWindowsPartRule windowsPart(!protection.EndWindowsPrograms);
    for (auto& entry : programs) {
        if (!entry.Value) continue;
        TProcWinObj& record = *entry.Value;
        for (const auto& name : protection.Names)
            if (record.NameIs(name.Text)) record.FStatus = psProtected;
        if (record.FProcessID == protection.OwnProcessId) record.FStatus = psProtected;
        record.FWindowsPart = windowsPart.Covers(record);
        if (record.FWindowsPart) record.FStatus = psProtected;
        // A record still at the default psHidden matched no rule above. Protection is only ever
        // set here, not cleared, so records must arrive fresh.
        if (record.FStatus == psHidden) record.FStatus = UnprotectedStatus(record);
    }
}

void ListPrograms(TProgramInventory& programs, const TProtection& protection) {
    TProgramInventory windowless;
    BuildInventory(programs, &windowless);
    // Vantrel itself is always listed, protected, also where it shows no
    // window: a run from the command line reports its own line.
    const std::string own = HexKey(protection.OwnProcessId);
    const int index = windowless.IndexOf(own);
    // Added before ApplyProtection so that it is marked too; the null record the move leaves
    // behind goes with windowless.
    if (index >= 0 && programs.IndexOf(own) < 0)
        programs.Add(own, std::move(windowless.Value(index)));
    ApplyProtection(programs, protection);
}

int UnprotectedStatus(TProcWinObj& record) {
    if (record.FOutOfReach) return psOutOfReach;
    return record.HasVisibleWindow() ? psVisible : psHidden;
}

bool AlwaysProtected(const TProcWinObj& record, DWORD ownProcessId) {
    return record.NameIs(cExplorerName) || record.NameIs(cSysTrayName) ||
           record.FProcessID == ownProcessId || record.FWindowsPart;
}
