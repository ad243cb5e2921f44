// The process-wide objects behind the exports, made and freed by DllMain.
#pragma once

#include "RomwrightMgr.h"
#include "SyncLock.h"

#include <windows.h>

extern CRomwrightMgr* gRomwrightMgr;
extern SyncLock* gSyncLock;

// Lock, manager and debug log; KEYPATH as for CRomwrightMgr, LOCKNAME and
// LOCKWAITMS for the mutex.
void RomwrightAttach(HMODULE module, const wchar_t* keyPath = kNvramKeyPath, const wchar_t* lockName = kSyncLockName,
                     DWORD lockWaitMs = kSyncLockWaitMs);
// PROCESSEXIT: the process is ending, under the loader lock with its other
// threads gone; nothing is freed then, and nothing touches the registry.
void RomwrightDetach(bool processExit);
