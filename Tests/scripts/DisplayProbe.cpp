// Prints the screen size the program sees, as WIDTHxHEIGHT: without an X
// display Wine shows a null screen of 1024x768.
#include <windows.h>

#include <cstdio>

int main()
{
    std::printf("screen %dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return 0;
}
