// Glintpane.exe: shows for three seconds whether touch input was switched on or off.
#include "CGlintpaneApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    CGlintpaneApp theApp;
    return theApp.run();
}
