/*
 * Drives a report-style list view through window messages, with text converted to the form the
 * system takes, UTF-16 or the ANSI code page. Create has to come first, since the other methods
 * send to the window it makes; columns come next, then rows. Captions, images, data pointers and
 * check marks live in the control itself, and this class keeps just the column count, the index of
 * the column that fills spare width, and whether check boxes exist. User actions come back through
 * Notify and HandleMessage, which call the handlers that are set.
 */
#include "framework/listview.h"

#include <algorithm>
#include <vector>

#include "framework/components.h"
#include "platform/text.h"

namespace {

// The A or W form of a text message, as the family takes text. The A and W
// item and column structures differ only in the type of their text pointer.
UINT TextMessage(UINT ansi, UINT wide) { return WideCalls() ? wide : ansi; }

// The A structures carry UTF-16 text too: the pointer is cast to char* and the W message makes the
// list read it as wide. Message and text form must therefore match, and the TSystemText has to
// outlive the send.
char* TextPointer(const TSystemText& text) { return static_cast<char*>(text.Pointer()); }

} // namespace

void TListView::Create(TControl& parent, int left, int top, int width, int height) {
    CreateHandle(&parent, WC_LISTVIEWA, "",
                 WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                     LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS,
                 WS_EX_CLIENTEDGE, left, top, width, height);
    ::SendMessageA(FHandle, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                   LVS_EX_FULLROWSELECT);
}

// Create sets LVS_SHAREIMAGELISTS, so the control does not destroy these images; their owner must
// keep them while the list uses them.
void TListView::SetSmallImages(const TImageList& images) {
    ::SendMessageA(FHandle, LVM_SETIMAGELIST, LVSIL_SMALL,
                   reinterpret_cast<LPARAM>(images.Handle()));
}

void TListView::AddColumn(const std::string& caption, int width, bool autoSize) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = Scale(width);
    const TSystemText text(caption);
    column.pszText = TextPointer(text);
    ::SendMessageA(FHandle, TextMessage(LVM_INSERTCOLUMNA, LVM_INSERTCOLUMNW), FColumns,
                   reinterpret_cast<LPARAM>(&column));
    // FColumns is still the index of the column just inserted. If several columns ask for it, the
    // last one gets the spare width.
    if (autoSize) FAutoSizeColumn = FColumns;
    ++FColumns;
    FitAutoSizeColumn();
}

int TListView::ColumnWidth(int column) const {
    return static_cast<int>(::SendMessageA(FHandle, LVM_GETCOLUMNWIDTH, column, 0));
}

// Measures by letting the control size the column to its header and contents, then bounds the
// result. With a current width of 80 and a scaled limit of 200, a measured 150 stays, 250 becomes
// 200 and 60 goes back to 80.
void TListView::FitColumnToText(int column, int limit) {
    const int designed = ColumnWidth(column);
    ::SendMessageA(FHandle, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE_USEHEADER);
    // The upper bound is raised to the current width when the limit is smaller, as std::clamp
    // needs its bounds in order.
    const int fitted = std::clamp(ColumnWidth(column), designed, std::max(designed, Scale(limit)));
    ::SendMessageA(FHandle, LVM_SETCOLUMNWIDTH, column, fitted);
}

// Scales the current widths, so columns the user has dragged keep their proportions: 100 at 96 DPI
// becomes 150 at 144. The filling column is left out because it is worked out from the others
// afterwards.
void TListView::DpiChanged(int oldDpi) {
    TControl::DpiChanged(oldDpi);
    for (int i = 0; i < FColumns; ++i)
        if (i != FAutoSizeColumn)
            ::SendMessageA(FHandle, LVM_SETCOLUMNWIDTH, i,
                           ScaleBetween(ColumnWidth(i), oldDpi, Dpi()));
    FitAutoSizeColumn();
}

void TListView::FitAutoSizeColumn() {
    if (FAutoSizeColumn < 0) return;
    RECT client;
    ::GetClientRect(FHandle, &client);
    // With a client width of 400 and other columns of 100 and 120, the filling column gets 180.
    // When the others already overflow the client area it shrinks to 0.
    int rest = client.right;
    for (int i = 0; i < FColumns; ++i)
        if (i != FAutoSizeColumn) rest -= ColumnWidth(i);
    ::SendMessageA(FHandle, LVM_SETCOLUMNWIDTH, FAutoSizeColumn, std::max(rest, 0));
}

int TListView::RowCount() const {
    return static_cast<int>(::SendMessageA(FHandle, LVM_GETITEMCOUNT, 0, 0));
}

int TListView::AddRow(const std::string& caption, int image, void* data) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    // The row count as index appends the row. The result is the new row's index, or -1 when the
    // insertion fails.
    item.iItem = RowCount();
    const TSystemText text(caption);
    item.pszText = TextPointer(text);
    item.iImage = image;
    item.lParam = reinterpret_cast<LPARAM>(data);
    return static_cast<int>(::SendMessageA(FHandle, TextMessage(LVM_INSERTITEMA, LVM_INSERTITEMW),
                                           0, reinterpret_cast<LPARAM>(&item)));
}

// Reuses a row in place, leaving its other columns and check mark alone. A row past the end is
// appended instead: with 3 rows, asking for row 7 creates and returns row 3.
int TListView::SetRow(int row, const std::string& caption, int image, void* data) {
    if (row >= RowCount()) return AddRow(caption, image, data);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = row;
    const TSystemText text(caption);
    item.pszText = TextPointer(text);
    item.iImage = image;
    item.lParam = reinterpret_cast<LPARAM>(data);
    // The state itself stays zero, so naming these two bits in the mask clears selection and focus
    // from the reused row.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(FHandle, TextMessage(LVM_SETITEMA, LVM_SETITEMW), 0,
                   reinterpret_cast<LPARAM>(&item));
    return row;
}

void TListView::DeleteRowsFrom(int row) {
    // Goes from the end so that the indices still to be deleted do not shift.
    for (int last = RowCount() - 1; last >= row; --last)
        ::SendMessageA(FHandle, LVM_DELETEITEM, last, 0);
}

void TListView::ScrollToTop() {
    if (RowCount() > 0) ::SendMessageA(FHandle, LVM_ENSUREVISIBLE, 0, FALSE);
}

void TListView::Clear() { ::SendMessageA(FHandle, LVM_DELETEALLITEMS, 0, 0); }

// Redrawing is a switch, not a counter: after nested calls the first EndUpdate turns it back on.
void TListView::BeginUpdate() { ::SendMessageA(FHandle, WM_SETREDRAW, FALSE, 0); }

void TListView::EndUpdate() {
    ::SendMessageA(FHandle, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

namespace {

// LVM_GETITEMTEXT reports only how much it copied; grow until it fits.
template <class TItem, class TChar, class TConvert>
std::string ReadSubItem(HWND list, UINT message, int row, int index, TConvert convert) {
    std::vector<TChar> buffer(256);
    for (;;) {
        TItem item{};
        item.iSubItem = index + 1;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        int length = static_cast<int>(
            ::SendMessageA(list, message, row, reinterpret_cast<LPARAM>(&item)));
        // A length of size less one may mean cut text, so it is read again. A text of 300
        // characters gives 255 at first, then fits the buffer of 1024.
        if (length < static_cast<int>(buffer.size()) - 1) return convert(buffer.data(), length);
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

std::string TListView::SubItem(int row, int index) const {
    if (WideCalls())
        return ReadSubItem<LVITEMW, wchar_t>(
            FHandle, LVM_GETITEMTEXTW, row, index,
            [](const wchar_t* text, int length) { return Utf8Text(text, length); });
    return ReadSubItem<LVITEMA, char>(
        FHandle, LVM_GETITEMTEXTA, row, index, [](const char* text, int length) {
            return TextFromAnsi(std::string_view(text, length));
        });
}

void TListView::SetSubItem(int row, int index, const std::string& text) {
    LVITEMA item{};
    // Index counts from the second column, so 0 is column 1, and -1 reaches the caption in column
    // 0.
    item.iSubItem = index + 1;
    const TSystemText systemText(text);
    item.pszText = TextPointer(systemText);
    ::SendMessageA(FHandle, TextMessage(LVM_SETITEMTEXTA, LVM_SETITEMTEXTW), row,
                   reinterpret_cast<LPARAM>(&item));
}

std::string TListView::Caption(int row) const { return SubItem(row, -1); }

void TListView::SetCaption(int row, const std::string& caption) { SetSubItem(row, -1, caption); }

int TListView::ImageIndex(int row) const {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    // No text is asked for, so the A message serves both families. A row that cannot be read gives
    // -1.
    if (!::SendMessageA(FHandle, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return -1;
    return item.iImage;
}

void TListView::SetImageIndex(int row, int image) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    ::SendMessageA(FHandle, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void* TListView::Data(int row) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!::SendMessageA(FHandle, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<void*>(item.lParam);
}

void TListView::SetData(int row, void* data) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = reinterpret_cast<LPARAM>(data);
    ::SendMessageA(FHandle, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void TListView::ShowCheckBoxes() {
    ::SendMessageA(FHandle, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    // A list of comctl32 before 4.70 knows no extended styles: it leaves the
    // messages to the default procedure, which answers 0, and shows no boxes.
    FCheckBoxes = (::SendMessageA(FHandle, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) &
                   LVS_EX_CHECKBOXES) != 0;
}

// The check box is the row's state image: 1 unchecked, 2 checked.
bool TListView::Checked(int row) const {
    // Without boxes each row counts as checked, and SetChecked does nothing.
    if (!FCheckBoxes) return true;
    const auto state = static_cast<UINT>(
        ::SendMessageA(FHandle, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
    return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

void TListView::SetChecked(int row, bool checked) {
    if (!FCheckBoxes) return;
    LVITEMA item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    ::SendMessageA(FHandle, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

int TListView::Selected() const {
    return static_cast<int>(::SendMessageA(FHandle, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                           MAKELPARAM(LVNI_SELECTED, 0)));
}

void TListView::Select(int row, bool moveFocus) {
    LVITEMA item{};
    item.stateMask = moveFocus ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED;
    // Index -1 addresses all rows at once; the zero state clears their selection, and also the
    // focus if moveFocus is set.
    if (row < 0) {
        ::SendMessageA(FHandle, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(&item));
        return;
    }
    // Clear only the rows that hold the selection now: clearing every row
    // touches, and has the list repaint, all of them. The focus moves by
    // itself, as a list has one focused row.
    for (int old = -1;
         (old = static_cast<int>(::SendMessageA(FHandle, LVM_GETNEXTITEM, old, LVNI_SELECTED))) >= 0;)
        if (old != row)
            ::SendMessageA(FHandle, LVM_SETITEMSTATE, old, reinterpret_cast<LPARAM>(&item));
    item.state = item.stateMask;
    ::SendMessageA(FHandle, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// Takes client coordinates and gives -1 where no row lies.
int TListView::HitTest(int x, int y) const {
    LVHITTESTINFO info{};
    info.pt = POINT{x, y};
    return static_cast<int>(
        ::SendMessageA(FHandle, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
}

LRESULT TListView::Notify(NMHDR* header) {
    if (header->code == NM_DBLCLK && OnDblClick) OnDblClick();
    if (header->code == LVN_ITEMCHANGED && OnCheckChange) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // This notification also reports selection and focus changes, so the state image bits are
        // compared. Unchecked to checked, 0x1000 to 0x2000, differs in 0x3000 and calls the
        // handler; a row first getting its box, 0 to 0x1000, counts as well.
        if ((change->uChanged & LVIF_STATE) &&
            ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
            OnCheckChange();
    }
    return 0;
}

bool TListView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_CHAR:
        if (OnKeyPress) {
            // The whole character: typeahead finds a row by it, and no
            // character but the one typed is taken for another key.
            auto key = static_cast<unsigned>(wParam);
            OnKeyPress(key);
            // A handler that sets the key to 0 swallows it; a changed key goes on to the list in
            // place of the typed one.
            result = key ? DefaultProc(message, key, lParam) : 0;
            return true;
        }
        break;
    case WM_SIZE:
        // The list handles its new size first, so the filling column is fitted afterwards to the
        // resulting client area.
        result = DefaultProc(message, wParam, lParam);
        FitAutoSizeColumn();
        return true;
    }
    return TControl::HandleMessage(message, wParam, lParam, result);
}
