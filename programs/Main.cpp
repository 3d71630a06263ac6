// The entry point of both programs. Each program's target names the function of
// its edition that makes the main window (TESSARIN_MAIN_WINDOW, CMakeLists.txt).
#include <windows.h>

#include "Forms.h"
#include "FullEditionWindow.h"
#include "GuardedCall.h"
#include "SingleEditionWindow.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    guard::RestoreProcessorState();  // Key_card.dll's start-up code may have changed it
    forms::Application application;
    application.Dispatch([&] {
        application.Initialize();
        const std::unique_ptr<forms::Form> mainWindow = tessarin::TESSARIN_MAIN_WINDOW();
        application.Run(*mainWindow);
    });
    return 0;
}
