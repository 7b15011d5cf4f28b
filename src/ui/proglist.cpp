// The program list: a fresh inventory with each program's starting status,
// one row per program, the Protect command and the status-bar texts of the
// rows under the mouse.
#include <algorithm>
#include <memory>
#include <utility>

#include "common/allfuncs.h"
#include "inventory/describe.h"
#include "inventory/inventory.h"
#include "shell/settings.h"
#include "ui/mainform.h"

namespace {

// The two built-in names alone: nothing the user protected is held, so the
// list is taken again from the settings file.
const int cBuiltInNames = 2;

// The pointer this close to the list's right outer edge is over the
// vertical scroll bar or the border, not over a row.
const int cRightEdge = 20;

// Upper case of the letters a to z only, so that the stored name does not
// depend on the user's code page.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The record a row shows; null for no row or a row without one.
TProcWinObj* RecordOf(const TListView& list, int row) {
    return row < 0 ? nullptr : static_cast<TProcWinObj*>(list.Data(row));
}

} // namespace

void TVantrelForm::LoadProtects() {
    ::LoadProtects(FIniName, FProtects);
    for (const auto& name : FRunProtects)
        if (FProtects.IndexOf(name.Text) < 0) FProtects.Add(name.Text);
}

void TVantrelForm::RefreshList() {
    if (FProtects.Count() <= cBuiltInNames) LoadProtects();
    // The new records are made beside the old ones, which the rows point at
    // until each row is given its new record. Whatever raises, no row is
    // left pointing at a record that is gone.
    TProgramInventory fresh;
    try {
        BuildInventory(fresh);
        KeepRecordObjects(fresh);
        ShowPrograms(fresh);
    } catch (...) {
        ListView1.Clear();
        FPrograms = std::move(fresh);
        throw;
    }
    FPrograms = std::move(fresh);
    FDescriptions.EndRefresh();
}

// Row i goes on pointing at the record object it points at, which takes
// over what the fresh record found. A row whose program is listed as before
// then changes in nothing, and the list does no work for it: a changed item
// costs the list a layout of the row even while it does not paint.
void TVantrelForm::KeepRecordObjects(TProgramInventory& fresh) {
    const int kept = std::min(FPrograms.Count(), fresh.Count());
    for (int i = 0; i < kept; ++i) {
        std::unique_ptr<TProcWinObj>& old = FPrograms.Value(i);
        std::unique_ptr<TProcWinObj>& now = fresh.Value(i);
        if (!old || !now) continue;
        *old = std::move(*now);
        std::swap(old, now);
    }
}

void TVantrelForm::ShowPrograms(TProgramInventory& programs) {
    for (auto& entry : programs) {
        TProcWinObj& record = *entry.Value;
        for (const auto& name : FProtects)
            if (record.NameIs(name.Text)) record.FStatus = psProtected;
        if (record.FProcessID == FOwnPID) record.FStatus = psProtected;
        if (record.FStatus == psHidden && record.HasVisibleWindow()) record.FStatus = psVisible;
    }

    // Rows added or removed have the list lay itself out and repaint its
    // scroll bars once per row unless it holds its painting until all are
    // in. Rows rewritten in place repaint only what changed, and holding
    // would cost a repaint of the whole list.
    TListUpdate update(ListView1, ListView1.RowCount() != programs.Count());
    FVisibleApps.Clear();
    for (int i = 0; i < programs.Count(); ++i) {
        TProcWinObj& record = *programs.Value(i);
        int row = ListView1.SetRow(i, RowCaption(record.FStatus), record.FStatus, &record);
        record.FRow = row;
        if (record.FStatus == psVisible) FVisibleApps.Add(record.GetDescription(&FDescriptions));
        ListView1.SetSubItem(row, 0, DisplayName(record.FExePath));
        ListView1.SetSubItem(row, 1, record.GetDescription(&FDescriptions));
    }
    ListView1.DeleteRowsFrom(programs.Count());
    ListView1.ScrollToTop();
}

void TVantrelForm::aFreshExecute() {
    TBusyCursor busy;
    RefreshList();
}

void TVantrelForm::aProtectUpdate() {
    TProcWinObj* record = RecordOf(ListView1, ListView1.Selected());
    if (!record || record->NameIs(cExplorerName) || record->NameIs(cSysTrayName) ||
        record->FProcessID == FOwnPID || record->FStatus > psProtected) {
        aProtect.SetEnabled(false);
        return;
    }
    aProtect.SetEnabled(true);
    aProtect.SetChecked(record->FStatus == psProtected);
}

void TVantrelForm::aProtectExecute() {
    int row = ListView1.Selected();
    TProcWinObj* record = RecordOf(ListView1, row);
    if (!record) return;
    std::string name = UpperAscii(FileNamePart(record->FExePath));
    if (record->FStatus == psProtected) {
        record->FStatus = record->HasVisibleWindow() ? psVisible : psHidden;
        ListView1.SetImageIndex(row, record->FStatus);
        ListView1.SetCaption(row, RowCaption(record->FStatus));
        aProtect.SetChecked(false);
        int index = FProtects.IndexOf(name);
        if (index >= 0) FProtects.Delete(index);
    } else {
        record->FStatus = psProtected;
        ListView1.SetImageIndex(row, psProtected);
        ListView1.SetCaption(row, RowCaption(psProtected));
        aProtect.SetChecked(true);
        // A second row of the same program adds the name again; unprotecting
        // one of them later removes one copy only.
        FProtects.Add(name);
    }
}

void TVantrelForm::ListView1KeyPress(char& key) {
    if (key == ' ' && aProtect.Enabled()) aProtectExecute();
}

void TVantrelForm::ListView1DblClick() {
    if (ListView1.Selected() < 0) return;
    aProtectUpdate();
    if (aProtect.Enabled()) aProtectExecute();
}

void TVantrelForm::ListView1MouseMove(int x, int y) {
    std::string text;
    int row = ListView1.HitTest(x, y);
    TProcWinObj* record = RecordOf(ListView1, row);
    if (record && ListView1.Width() - x >= cRightEdge) {
        if (x < ListView1.ColumnWidth(0))
            text = StatusText(*record, FOwnPID);
        else
            text = record->FExePath;
    }
    StatusBar1.SetSimpleText(text);
}
