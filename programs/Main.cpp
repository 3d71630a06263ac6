// The entry point of both programs: each is built with its own edition's
// MainFrm.h, whose TMainForm becomes the main window.
#include <windows.h>

#include "Forms.h"
#include "MainFrm.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    forms::TApplication application;
    application.Dispatch([&] {
        application.Initialize();
        application.CreateForm<TMainForm>();
        application.Run();
    });
    return 0;
}
