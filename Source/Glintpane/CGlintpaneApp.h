#pragma once

#include <windows.h>

class CGlintpaneApp {
public:
    CGlintpaneApp();
    ~CGlintpaneApp();
    CGlintpaneApp(const CGlintpaneApp&) = delete;
    CGlintpaneApp& operator=(const CGlintpaneApp&) = delete;

    // Shows the box, or hands the state to the box already shown. Always
    // FALSE: the program ends when it returns.
    BOOL InitInstance(const wchar_t* commandLine);

private:
    HANDLE m_onceMutex;
};
