// The entry point of both programs: each is built with its own edition's
// MainFrm.h, whose TMainForm becomes the main window.
#include <windows.h>

#include "Forms.h"
#include "GuardedCall.h"
#include "MainFrm.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    cardwriter::RestoreProcessorState();  // Key_card.dll's start-up code may have changed it
    forms::TApplication application;
    application.Dispatch([&] {
        application.Initialize();
        application.CreateForm<TMainForm>();
        application.Run();
    });
    return 0;
}
