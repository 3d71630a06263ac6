/*
 * Wraps a report-style, single-selection list view whose columns are fixed at construction and
 * whose rows are appended as UTF-8 strings. Text is converted to UTF-16 on the way into the
 * control and back on the way out; the control itself holds the rows. Selection changes arrive
 * through Notify and are passed on to onSelect.
 */
#include <windows.h>
#include <commctrl.h>

#include "Controls.h"
#include "Forms.h"
#include "Win32Text.h"

namespace forms {

ListView::ListView(Form& form, const CreateArgs& args, const std::vector<Column>& columns)
    : Control(form, args, WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP,
              WS_EX_CLIENTEDGE) {
    SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (const Column& column : columns) {
        std::wstring caption = Utf16(column.caption);
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        item.pszText = caption.data();
        // Column widths follow the same scale as the form's layout: at 16/13 a width of 100
        // becomes 123, the fraction dropped.
        item.cx = Scale(column.width, form.LayoutScaling());
        item.iSubItem = columns_;
        if (SendMessageW(Handle(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(columns_), reinterpret_cast<LPARAM>(&item)) < 0)
            throw WindowError("cannot add a list column");
        // Counts only columns the control accepted, so it is both the next insert index and
        // AddRow's upper bound.
        ++columns_;
    }
}

int ListView::Rows() const { return static_cast<int>(SendMessageW(Handle(), LVM_GETITEMCOUNT, 0, 0)); }

int ListView::AddRow(const std::vector<std::string>& cells) {
    std::wstring first = cells.empty() ? std::wstring() : Utf16(cells[0]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = Rows();
    item.pszText = first.data();
    const int row = static_cast<int>(SendMessageW(Handle(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0) throw WindowError("cannot add a row to the list");
    // Cells beyond the last column are dropped, and columns without a cell stay blank.
    for (size_t column = 1; column < cells.size() && static_cast<int>(column) < columns_; ++column)
        SetCell(row, static_cast<int>(column), cells[column]);
    SendMessageW(Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    return row;
}

void ListView::SetCell(int row, int column, const std::string& text) {
    std::wstring wide = Utf16(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    SendMessageW(Handle(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string ListView::Cell(int row, int column) const {
    // LVM_GETITEMTEXT says how much it copied, not how long the text is: grow until it fits.
    std::wstring buffer(256, L'\0');
    for (;;) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const LRESULT length =
            SendMessageW(Handle(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        // A result of size - 1 may mean the text was cut, so 255 characters in a buffer of 256
        // cause another try with 1024. Growth ends at 1048576, where whatever was copied is
        // returned.
        if (length < static_cast<LRESULT>(buffer.size()) - 1 || buffer.size() >= (1u << 20))
            return Utf8(std::wstring(buffer.data(), static_cast<size_t>(length)));
        buffer.resize(buffer.size() * 4);
    }
}

std::string ListView::ColumnCaption(int column) const {
    wchar_t caption[256] = {};
    LVCOLUMNW item{};
    item.mask = LVCF_TEXT;
    item.pszText = caption;
    item.cchTextMax = ARRAYSIZE(caption);
    if (!SendMessageW(Handle(), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item))) return {};
    return Utf8(caption);
}

int ListView::Selected() const {
    // Starting at -1 includes row 0 in the search; the result is -1 when no row is selected.
    return static_cast<int>(SendMessageW(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void ListView::Clear() { SendMessageW(Handle(), LVM_DELETEALLITEMS, 0, 0); }

void ListView::Notify(const NMHDR& header) {
    if (header.code != LVN_ITEMCHANGED || !onSelect) return;
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // The XOR leaves only bits that changed, so a mere focus move is ignored. Moving the selection
    // between rows can call onSelect twice, for the row losing it and the row gaining it.
    if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED)) onSelect();
}

}  // namespace forms
