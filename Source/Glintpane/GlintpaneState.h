// What the touch-state box shows: the switched input and its new state.
#pragma once

#include <windows.h>

// 0 not given, 1 touch, 2 touch and pen.
extern int g_controlMode;
extern bool g_stateOn;

const UINT WM_UPDATE_TOUCH_STATE = WM_USER + 1;

extern const wchar_t GLINTPANE_MUTEX_NAME[];
extern const wchar_t GLINTPANE_WINDOW_TITLE[];

// Reads "/controlmode touch|touchandpen" and "/state on|off" from every
// token of COMMANDLINE, the first included (the service passes the
// parameters alone). True only when a mode and a state were both given.
bool parseCommandLine(const wchar_t* commandLine);
