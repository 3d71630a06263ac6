// What the writer tool shares with the library: Key_card.ini beside it, the
// link the library would choose from it, the diagnostic log it names, and a
// host that keeps the tool's window responsive while the writer is busy.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Forms.h"
#include "SteadyClock_win.h"
#include "WriterStack_win.h"
#include "WriterTool.h"

namespace writertool {

// The tool's folder, ending in a backslash: the library and Key_card.ini are there.
std::wstring ToolFolder();

// The writer as a card's call reaches it, read afresh from Key_card.ini each time
// one is made: Port=USB the MSR605X, COMn that port, none the MSR605X when one is
// plugged in and COM1 (the programs' port) otherwise.
class ToolWriter {
public:
    ToolWriter();
    ToolWriter(const ToolWriter&) = delete;
    ToolWriter& operator=(const ToolWriter&) = delete;

    openwriter::WriterLink& Link() { return writer_.Link(); }
    // Whether the link last opened was the MSR605X.
    bool OnUsb() const { return writer_.Link().OnUsb(); }
    openwriter::DiagnosticLog& Log() { return writer_.Log(); }
    const openwriter::SerialSettings& Settings() const { return settings_; }
    // Key_card.ini's settings, as a card's call takes them.
    const openwriter::WriterConfig& Config() const { return writer_.Config(); }
    // For the operator: which writer the tool uses, and why.
    std::string Describe() const;

private:
    openwriter::WriterStack writer_;
    openwriter::SerialSettings settings_;
};

// The host of the writer's conversation in a window of the tool: waits let the
// window's messages through; Esc in the window, its stop button (Cancel) or
// closing it end the wait. Swipe requests and the call's end go to onStatus.
class ToolHost : public openwriter::SelfTestHost {
public:
    explicit ToolHost(forms::Form& form) : form_(form) {}

    uint64_t NowMs() override { return openwriter::SteadyMs(); }
    void Sleep(uint32_t ms) override;
    void CallStarted() override;
    void SwipeStarted(openwriter::SwipeRequest request) override;
    void ResultUnknown() override;
    void WriterMayStillWrite() override;
    bool CancelRequested() override;
    void CallEnded() override;
    bool Consent(openwriter::SelfTestStep step) override;
    void StepDone(openwriter::SelfTestStep step, const std::string& summary) override;

    void Cancel() { cancel_ = true; }
    bool Cancelled() const { return cancel_; }

    enum class Answer { Run, Skip, Stop };
    std::function<void(const std::string&)> onStatus;
    std::function<Answer(openwriter::SelfTestStep)> onConsent;
    std::function<void(openwriter::SelfTestStep, const std::string&)> onStepDone;

private:
    forms::Form& form_;
    bool cancel_ = false;
};

// A window's Stop button and Esc: each cancels the wait on the writer under way,
// if any. Stop is enabled only during a wait, and has the focus then (the start
// button, disabled by then, had it: with none, Windows sends Esc as a system key
// and Esc stops nothing).
class WaitStopper {
public:
    WaitStopper(forms::Form& form, forms::Button& stop);

    // One wait on the writer through host, for as long as it lives.
    class Waiting {
    public:
        Waiting(WaitStopper& stopper, ToolHost& host);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        WaitStopper& stopper_;
    };

private:
    forms::Form& form_;
    forms::Button& stop_;
    ToolHost* host_ = nullptr;
};

// Sets key=value in the [writer] section of the Key_card.ini at path, every other
// byte of it kept; the file is replaced whole or not at all. On failure message
// says in Chinese what happened and which line to add by hand.
bool WriteIniValue(const std::wstring& path, const std::string& key, const std::string& value, std::string& message);

// A Win32 error code in words, as the system gives them, without a full stop at the end.
std::string SystemMessage(DWORD error);

// A text of the core for the operator: a system error in it (the English the
// log keeps, "CreateFile failed, error 5 (Access is denied.)") in the system's
// words in the operator's language.
std::string OperatorText(const std::string& text);

// A box of the tool over its active window, captioned with the tool's name, with
// the icon of its kind and the system's OK button.
enum class BoxKind { Information, Warning, Error };
void ShowBox(const std::string& text, BoxKind kind = BoxKind::Information);
// A question with yes and no (and cancel when asked): IDYES, IDNO or IDCANCEL.
int AskBox(const std::string& text, bool withCancel);

}  // namespace writertool
