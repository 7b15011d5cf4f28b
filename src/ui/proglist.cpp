// The program list: a fresh inventory with each program's starting status,
// one row per program, the Protect command and the status-bar texts of the
// rows under the mouse.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "common/allfuncs.h"
#include "inventory/inventory.h"
#include "inventory/protection.h"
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

// Whether the status is an outcome of the last end run: such a row keeps
// it until the next refresh. A program out of reach has no outcome and can
// be protected at any time.
bool IsOutcome(int status) {
    return status > psProtected && status != psOutOfReach;
}

} // namespace

void TVantrelForm::LoadProtects() {
    ::LoadProtects(FIniName, FProtects);
    for (const auto& name : FRunProtects)
        if (FProtects.IndexOf(name.Text) < 0) FProtects.Add(name.Text);
}

TProtection TVantrelForm::Protection() {
    if (FProtects.Count() <= cBuiltInNames) LoadProtects();
    return TProtection{FProtects, FOwnPID, FEndWindowsPrograms};
}

void TVantrelForm::RefreshList() {
    // A run under way works on the programs its rows show.
    if (EndRunning()) return;
    TProgramInventory fresh;
    try {
        ListPrograms(fresh, Protection());
    } catch (...) {
        ListView1.Clear();
        throw;
    }
    // The last run's result goes with its rows.
    FRun.reset();
    FPrograms = std::move(fresh);
    ShowPrograms(FPrograms);
}

TProcWinObj* TVantrelForm::RowRecord(int row) {
    TProgramInventory& programs = FRun ? FRun->Programs() : FPrograms;
    if (row < 0 || row >= programs.Count() || row >= ListView1.RowCount()) return nullptr;
    return programs.Value(row).get();
}

// Row i shows program i and holds no pointer to it: a refresh rewrites the
// rows in place, and a row whose program is listed as before changes in
// nothing, so the list does no work for it.
void TVantrelForm::ShowPrograms(const TProgramInventory& programs) {
    // Rows added or removed have the list lay itself out and repaint its
    // scroll bars once per row unless it holds its painting until all are
    // in. Rows rewritten in place repaint only what changed, and holding
    // would cost a repaint of the whole list.
    TListUpdate update(ListView1, ListView1.RowCount() != programs.Count());
    FVisibleApps.Clear();
    for (int i = 0; i < programs.Count(); ++i) {
        TProcWinObj& record = *programs.Value(i);
        int row = ListView1.SetRow(i, RowCaption(record.FStatus), record.FStatus, nullptr);
        record.FRow = row;
        if (record.FStatus == psVisible) FVisibleApps.Add(record.GetDescription(&FDescriptions));
        ListView1.SetSubItem(row, 0, record.ProgramName());
        ListView1.SetSubItem(row, 1, record.GetDescription(&FDescriptions));
    }
    ListView1.DeleteRowsFrom(programs.Count());
    ListView1.ScrollToTop();
    FDescriptions.EndRefresh();
    FDoneText.clear();
}

void TVantrelForm::aFreshExecute() {
    TBusyCursor busy;
    RefreshList();
}

void TVantrelForm::aProtectUpdate() {
    TProcWinObj* record = RowRecord(ListView1.Selected());
    if (!record || AlwaysProtected(*record, FOwnPID) || IsOutcome(record->FStatus)) {
        aProtect.SetEnabled(false);
        return;
    }
    aProtect.SetEnabled(true);
    aProtect.SetChecked(record->FStatus == psProtected);
}

void TVantrelForm::aProtectExecute() {
    int row = ListView1.Selected();
    // Between the phases of a run this is the run's program: the phases
    // still to come honour its new protection.
    TProcWinObj* record = RowRecord(row);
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

void TVantrelForm::ListView1KeyPress(unsigned& key) {
    // U+0020 alone, the blank the space bar types on either family.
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
    TProcWinObj* record = RowRecord(row);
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
    TProgramInventory& programs = FRun ? FRun->Programs() : FPrograms;
    const std::string text = ProgramsAsText(programs, &FDescriptions);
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
