// A function that starts its button's program and waits for it a bounded
// time, as the console user or as the system on one of the desktops.
#pragma once

#include "FuncBase.h"

enum class StartAs { CurrentUserOnDefault, SystemOnDefault, SystemOnWinlogon };

// As the system only the administrator's pair for the function's code
// starts. False when nothing started or the service began stopping while
// the program ran; the failed start is logged under CALLER.
bool startProgramAndWait(const FuncBase& func, StartAs how, const wchar_t* caller);
