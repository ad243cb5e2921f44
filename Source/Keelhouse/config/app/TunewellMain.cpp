/*
 * Runs the configuration program's application object and returns its exit code.
 */
#include "CTunewellApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    CTunewellApp app;
    return app.run();
}
