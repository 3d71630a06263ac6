// The native controls a form is built from. Each wraps one Windows control;
// events are callback members, called by the form that owns the control.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "Classes.h"
#include "Layout.h"

namespace forms {

using TNotifyEvent = std::function<void(TObject* sender)>;

class TControl : public TObject {
public:
    // Creates the window of the control on parent, scaled from its 96 dpi layout.
    TControl(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font);
    ~TControl() override = default;

    HWND Handle() const { return handle_; }
    const std::string& Name() const { return name_; }
    int Id() const { return id_; }

    std::string Text() const;
    void SetText(const std::string& text);
    void SetFocus();

    // WM_COMMAND notification from the control.
    virtual void Notify(WORD code) { (void)code; }
    // Enter pressed while the control has the focus.
    virtual bool ClickOnEnter() { return false; }

    TNotifyEvent OnClick;

protected:
    // Called by the constructors of the kinds: the window class and styles.
    void CreateHandle(const wchar_t* windowClass, DWORD style, DWORD exStyle);

private:
    HWND parent_;
    ControlLayout layout_;
    int id_;
    LayoutScale scale_;
    HFONT font_;
    std::string name_;
    HWND handle_ = nullptr;
};

class TLabel : public TControl {
public:
    TLabel(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font);
};

class TEdit : public TControl {
public:
    TEdit(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font);
};

// Multi-line text with both scroll bars and word wrap; holds text of any length.
class TMemo : public TControl {
public:
    TMemo(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font);
    void Clear();
    // Adds text (one line, or several joined by line breaks) after the last line.
    void AppendLine(const std::string& text);
};

class TButton : public TControl {
public:
    TButton(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font);
    void Notify(WORD code) override;
    bool ClickOnEnter() override { return true; }
};

// A push button with an optional glyph left of its caption. The stock close kind
// shows an open door.
class TBitBtn : public TButton {
public:
    TBitBtn(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font);
    ~TBitBtn() override;

private:
    HIMAGELIST glyph_ = nullptr;
};

class TCheckBox : public TControl {
public:
    TCheckBox(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font);
    bool Checked() const;
    void SetChecked(bool checked);
};

}  // namespace forms
