// TessarinSolo, the single-card edition.
#include <windows.h>

#include "Forms.h"
#include "MainFrm.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    forms::TApplication application;
    // The form is created after Initialize and before Run, with all three steps going through
    // Dispatch.
    application.Dispatch([&] {
        application.Initialize();
        application.CreateForm<TMainForm>();
        application.Run();
    });
    return 0;
}
