// The program list: a fresh inventory with each program's starting status,
// one row per program, the Protect command and the status-bar texts of the
// rows under the mouse.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "common/allfuncs.h"
#include "inventory/inventory.h"
#include "inventory/winpart.h"
#include "platform/text.h"
#include "settings/settings.h"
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

// The clipboard is open to one program at a time, each for a moment: ten
// tries 50 ms apart wait out another program's copy, and give up on one
// that keeps it open.
const int cClipboardTries = 10;
const DWORD cClipboardPause = 50;

const char cCopied[] = "The list has been copied to the clipboard";
const char cClipboardHeld[] = "The list could not be copied: another program holds the clipboard";
const char cCopyFailed[] = "The list could not be copied to the clipboard";

enum TCopyResult { crCopied, crHeld, crFailed };

// Puts the text on the clipboard: as Unicode text on the NT family, which
// gives the ANSI form to whoever asks for it, as ANSI text on the 9x family.
TCopyResult PutOnClipboard(HWND owner, const std::string& text) {
    const bool wide = WideCalls();
    const std::wstring wideText = wide ? WideText(text) : std::wstring();
    const std::string ansiText = wide ? std::string() : AnsiText(text);
    const void* source = wide ? static_cast<const void*>(wideText.c_str()) : ansiText.c_str();
    const size_t bytes =
        wide ? (wideText.size() + 1) * sizeof(wchar_t) : ansiText.size() + 1;
    TPlatform& os = Platform();
    bool open = false;
    for (int i = 0; i < cClipboardTries && !open; ++i) {
        if (i > 0) os.Sleep(cClipboardPause);
        open = os.OpenClipboard(owner) != FALSE;
    }
    if (!open) return crHeld;
    TCopyResult result = crFailed;
    if (os.EmptyClipboard())
        if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* locked = ::GlobalLock(memory)) {
                std::memcpy(locked, source, bytes);
                ::GlobalUnlock(memory);
                if (os.SetClipboardData(wide ? CF_UNICODETEXT : CF_TEXT, memory)) {
                    result = crCopied;
                    memory = nullptr; // the clipboard's now
                }
            }
            if (memory) ::GlobalFree(memory);
        }
    os.CloseClipboard();
    return result;
}

// The status of a program that is not protected: out of reach where it
// could not be opened to be ended, else visible or hidden by its windows.
int UnprotectedStatus(TProcWinObj& record) {
    if (record.FOutOfReach) return psOutOfReach;
    return record.HasVisibleWindow() ? psVisible : psHidden;
}

// Whether the status is an outcome of the last end run: such a row keeps
// it until the next refresh. A program out of reach has no outcome and can
// be protected at any time.
bool IsOutcome(int status) {
    return status > psProtected && status != psOutOfReach;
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
    FDoneText.clear();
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
    const TWindowsPartRule windowsPart(!FEndWindowsPrograms);
    for (auto& entry : programs) {
        TProcWinObj& record = *entry.Value;
        for (const auto& name : FProtects)
            if (record.NameIs(name.Text)) record.FStatus = psProtected;
        if (record.FProcessID == FOwnPID) record.FStatus = psProtected;
        // Decided again at every refresh; the refresh that starts an end run
        // decides for the whole run.
        record.FWindowsPart = windowsPart.Covers(record);
        if (record.FWindowsPart) record.FStatus = psProtected;
        if (record.FStatus == psHidden) record.FStatus = UnprotectedStatus(record);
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
        ListView1.SetSubItem(row, 0, record.ProgramName());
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
        record->FProcessID == FOwnPID || record->FWindowsPart || IsOutcome(record->FStatus)) {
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
        record->FStatus = UnprotectedStatus(*record);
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
    // Over no row: what the last end run came to, if there was one.
    std::string text = FDoneText;
    int row = ListView1.HitTest(x, y);
    TProcWinObj* record = RecordOf(ListView1, row);
    if (record) text.clear();
    if (record && ListView1.Width() - x >= ListView1.Scale(cRightEdge)) {
        if (x < ListView1.ColumnWidth(0))
            text = StatusText(*record, FOwnPID);
        else
            text = record->FExePath;
    }
    StatusBar1.SetSimpleText(text);
}

void TVantrelForm::aCopyExecute() {
    const std::string text = ProgramsAsText(FPrograms, &FDescriptions);
    switch (PutOnClipboard(Handle(), text)) {
    case crCopied:
        StatusBar1.SetSimpleText(cCopied);
        break;
    case crHeld:
        StatusBar1.SetSimpleText(cClipboardHeld);
        break;
    case crFailed:
        StatusBar1.SetSimpleText(cCopyFailed);
        break;
    }
}
