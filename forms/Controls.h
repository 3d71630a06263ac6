// The native controls a window is built from, one class per kind, each wrapping
// one Windows control. A window holds its controls as typed members and creates
// each from one row of its layout table; events are callback members that the
// window assigns directly.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Layout.h"

namespace forms {

class Form;

// A window or control Windows would not create. It carries a literal, not a
// std::string: libstdc++'s runtime_error and its kin bring about 19 KB of
// copy-on-write strings and their clones into every program that throws one.
class WindowError : public std::exception {
public:
    explicit WindowError(const char* what) noexcept : what_(what) {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;
};

class Control {
public:
    // One row of a window's layout table.
    struct CreateArgs {
        int id;            // dialog control identifier: GetDlgItem finds the control by it
        Bounds bounds;     // at 96 dpi; the form scales it to the screen
        const char* text;  // caption or initial text, UTF-8
    };

    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Handle() const { return handle_; }
    std::string Text() const;
    void SetText(const std::string& text);
    void SetFocus();

    // The control a child window belongs to; null for a window that is none of ours.
    static Control* FromHandle(HWND window);

    // A WM_COMMAND notification from the control.
    virtual void Command(WORD code) { (void)code; }
    // Pressed from the keyboard: Enter while it has the focus, or its mnemonic.
    virtual void Press() {}
    // A WM_NOTIFY from the control.
    virtual void Notify(const NMHDR& header) { (void)header; }

protected:
    // Creates the control's window on the form, scaled from its 96 dpi row.
    Control(Form& form, const CreateArgs& args, const wchar_t* windowClass, DWORD style, DWORD exStyle = 0);

private:
    HWND handle_ = nullptr;
};

class Label : public Control {
public:
    Label(Form& form, const CreateArgs& args);
};

class Edit : public Control {
public:
    Edit(Form& form, const CreateArgs& args);
};

// Multi-line text with both scroll bars and word wrap; holds text of any length.
class Memo : public Control {
public:
    // wrapOnly: no horizontal bar, every line wrapped at the memo's width.
    Memo(Form& form, const CreateArgs& args, bool wrapOnly = false);
    void Clear();
    // Adds text (one line, or several joined by line breaks) after the last line.
    void AppendLine(const std::string& text);
};

class Button : public Control {
public:
    Button(Form& form, const CreateArgs& args);
    void Command(WORD code) override;
    void Press() override { Click(); }
    void Click();

    std::function<void()> onClick;
};

// The stock close button: an open door left of its caption; a click closes the form.
class CloseButton : public Button {
public:
    CloseButton(Form& form, const CreateArgs& args);
    ~CloseButton() override;

private:
    HIMAGELIST glyph_ = nullptr;
};

class CheckBox : public Control {
public:
    CheckBox(Form& form, const CreateArgs& args);
    bool Checked() const;
};

// A list in report style (the native ListView): columns of text, one row per
// item, whole rows selected; the text of every cell can be read back.
class ListView : public Control {
public:
    struct Column {
        const char* caption;
        int width;  // at 96 dpi
    };
    ListView(Form& form, const CreateArgs& args, const std::vector<Column>& columns);
    int Rows() const;
    int Columns() const { return columns_; }
    // Adds a row at the end; cells past the columns are ignored. Returns its index.
    int AddRow(const std::vector<std::string>& cells);
    void SetCell(int row, int column, const std::string& text);
    std::string Cell(int row, int column) const;
    std::string ColumnCaption(int column) const;
    // The selected row, or -1.
    int Selected() const;
    void Clear();

    std::function<void()> onSelect;  // the selection changed
    void Notify(const NMHDR& header) override;

private:
    int columns_ = 0;
};

}  // namespace forms
