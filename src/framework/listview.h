// The report view of comctl32: columns, rows of a caption with an image,
// sub-items and a data pointer; one whole-row selection that stays visible;
// check boxes where a list asks for them.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/controls.h"

class TImageList;

class TListView : public TControl {
public:
    void Create(TControl& parent, int left, int top, int width, int height);
    void SetSmallImages(const TImageList& images);
    // Appends a column; the auto-size column takes the width the others leave.
    void AddColumn(const std::string& caption, int width, bool autoSize = false);
    int ColumnWidth(int column) const;
    // Widens the column to its widest cell or caption, never beyond the
    // limit (96-DPI pixels) nor narrower than it is: a long text then
    // scrolls the list sideways instead of being cut.
    void FitColumnToText(int column, int limit);
    // Columns keep their widths, the user's own too, in proportion.
    void DpiChanged(int oldDpi) override;

    int RowCount() const;
    // Appends a row; returns its index.
    int AddRow(const std::string& caption, int image = 0, void* data = nullptr);
    // Gives an existing row a new caption, image and data, unselected, or
    // appends one at RowCount(); returns its index. Rewriting a row costs a
    // fraction of inserting one, so a list shown again keeps its rows.
    int SetRow(int row, const std::string& caption, int image, void* data);
    // Deletes every row from the given one on.
    void DeleteRowsFrom(int row);
    // Shows the first row at the top, as a list just filled does.
    void ScrollToTop();
    void Clear();
    // Painting held off while many rows change: without it the list lays
    // itself out and resets its scroll bars once per row. EndUpdate paints
    // the whole list once.
    void BeginUpdate();
    void EndUpdate();
    std::string Caption(int row) const;
    void SetCaption(int row, const std::string& caption);
    int ImageIndex(int row) const;
    void SetImageIndex(int row, int image);
    void* Data(int row) const;
    void SetData(int row, void* data);
    // Sub-items count from 0 (the second column).
    std::string SubItem(int row, int index) const;
    void SetSubItem(int row, int index, const std::string& text);

    // A check box before each row's caption, each row unchecked when added.
    // Where the list cannot show them (comctl32 before 4.70 lacks them),
    // no boxes show and every row counts as checked.
    void ShowCheckBoxes();
    bool HasCheckBoxes() const { return FCheckBoxes; }
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);

    // The selected row, or -1.
    int Selected() const;
    // Makes row the one selected row (none for -1). The focus, the row the
    // arrow keys move from, goes with it unless moveFocus is false: moving
    // it costs the list a look at where the row lies, milliseconds each
    // time, which a row shown in passing does not need.
    void Select(int row, bool moveFocus = true);
    // The row at a point of the client area, or -1.
    int HitTest(int x, int y) const;

    TNotifyEvent OnDblClick;
    TKeyPressEvent OnKeyPress;
    // A row's check box was checked or cleared, by the user or by SetChecked.
    TNotifyEvent OnCheckChange;

    LRESULT Notify(NMHDR* header) override;

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void FitAutoSizeColumn();

    int FColumns = 0;
    int FAutoSizeColumn = -1;
    bool FCheckBoxes = false;
};

// Holds a list's painting for the life of the object (BeginUpdate), and lets
// it paint again on every way out, when asked to hold at all.
class TListUpdate {
public:
    explicit TListUpdate(TListView& list, bool hold = true) : FList(hold ? &list : nullptr) {
        if (FList) FList->BeginUpdate();
    }
    ~TListUpdate() {
        if (FList) FList->EndUpdate();
    }
    TListUpdate(const TListUpdate&) = delete;
    TListUpdate& operator=(const TListUpdate&) = delete;

private:
    TListView* FList;
};
