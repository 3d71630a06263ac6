// writer_tool.exe: the operator's tool beside our Key_card.dll, with the library's
// Key_card.ini and link. It finds the port the writer is on, reads cards back to
// check them, and runs the self-test that tells what only the writer itself can.
#include <windows.h>

#include "Controls.h"
#include "Forms.h"
#include "PlatformText.h"
#include "ToolForms.h"
#include "ToolWriter_win.h"
#include "WriterToolIds.h"

namespace writertool {

forms::Form::Look ToolLook(const char* caption) { return {caption, "宋体", -13, 13}; }

namespace {

class MainWindow : public forms::Form {
public:
    MainWindow()
        : Form({ToolLook(kToolCaption), 560, 250, /*clientSize=*/true}),
          intro_(*this, {kIniLabel + 50, {16, 14, 528, 16}, "请选择要做的事："}),
          find_(*this, {kFindButton, {16, 40, 150, 40}, "查找读写机(&F)"}),
          findText_(*this, {kFindButton + 50, {182, 52, 362, 16}, "找出读写机接在哪个串口上，可记录到 Key_card.ini。"}),
          check_(*this, {kCheckButton, {16, 92, 150, 40}, "核对卡片(&C)"}),
          checkText_(*this, {kCheckButton + 50, {182, 104, 362, 16}, "一张接一张读卡，核对卡号，列出重复和缺号。"}),
          selfTest_(*this, {kSelfTestButton, {16, 144, 150, 40}, "读写机自检(&T)"}),
          selfTestText_(*this, {kSelfTestButton + 50, {182, 156, 362, 16}, "用一张可以改写的卡，测出这台读写机的做法。"}),
          ini_(*this, {kIniLabel, {16, 200, 528, 16}, ""}),
          close_(*this, {kCloseButton, {469, 218, 75, 25}, "关闭"}) {
        ini_.SetText("设置文件：" + platform::Utf8(ToolFolder()) + "Key_card.ini");
        find_.onClick = [] { ShowFindWriter(); };
        check_.onClick = [] { ShowCheckCards(); };
        selfTest_.onClick = [] { ShowSelfTest(); };
    }

private:
    forms::Label intro_;
    forms::Button find_;
    forms::Label findText_;
    forms::Button check_;
    forms::Label checkText_;
    forms::Button selfTest_;
    forms::Label selfTestText_;
    forms::Label ini_;
    forms::CloseButton close_;
};

}  // namespace

}  // namespace writertool

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    forms::Application application;
    application.Dispatch([&] {
        application.Initialize(writertool::kToolCaption);
        writertool::MainWindow window;
        application.Run(window);
    });
    return 0;
}
