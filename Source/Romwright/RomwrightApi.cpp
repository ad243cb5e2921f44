/*
 * Owns the two process-wide objects, a CRomwrightMgr and a SyncLock. RomwrightAttach creates them
 * and RomwrightDetach frees them. Every export goes through guarded: it waits for the named mutex,
 * runs one manager method while the mutex is held, and releases it when the scope ends. As a
 * result, manager state such as the last error code and the shared text buffers changes under the
 * lock.
 */
#include "RomwrightApi.h"

#include "DebugLog.h"
#include "Romwright64.h"

#include <new>

CRomwrightMgr* gRomwrightMgr = nullptr;
SyncLock* gSyncLock = nullptr;

namespace {

// Every export: lock, run, unlock. Without the objects, or when another
// process kept the mutex past the bound, it answers FAILURE.
template <class R, class Op>
R guarded(R failure, Op op)
{
    // Either object can be null here: a nothrow allocation failed at attach, or detach has already
    // freed it.
    if (!gSyncLock || !gRomwrightMgr)
        return failure;
    // The scope object releases the mutex on every return path, including the one after op runs.
    SyncLockScope scope(*gSyncLock);
    if (!scope.MutexOwned()) {
        const char* rwFn = "SyncLock::Enter";
        RW_LOG_SYSERR(scope.WaitResult(), L"Wait (Mutex) Failed!");
        return failure;
    }
    // The result is returned after the scope is destroyed, so the caller receives it with the
    // mutex already released.
    return op(*gRomwrightMgr);
}

} // namespace

// Each object is created only while its pointer is null, so a repeated attach keeps the existing
// ones. The debug log is opened only when the manager itself is created.
void RomwrightAttach(HMODULE module, const wchar_t* keyPath, const wchar_t* lockName, DWORD lockWaitMs)
{
    if (!gSyncLock)
        gSyncLock = new (std::nothrow) SyncLock(lockName, lockWaitMs);
    if (!gRomwrightMgr) {
        gRomwrightMgr = new (std::nothrow) CRomwrightMgr(module, keyPath);
        DebugLogOpen(module);
        if (gSyncLock && !gSyncLock->Mutex()) {
            // Another kind of object under the name, or an access list that
            // refuses us: only this process's callers are serialised.
            const char* rwFn = "SyncLock::SyncLock";
            RW_LOG_SYSERR(gSyncLock->CreateError(), L"Call CreateMutex (%s) Failed!", lockName);
        }
    }
}

// The teardown order matters: the manager drops its driver, configuration and cell first, then the
// log is closed, and only then are the manager and the lock deleted.
void RomwrightDetach(bool processExit)
{
    // The cached address was saved when it was found: no registry work here.
    if (processExit)
        return;
    if (gRomwrightMgr) {
        gRomwrightMgr->Uninitialize();
        DebugLogClose();
        delete gRomwrightMgr;
        gRomwrightMgr = nullptr;
    }
    // The lock is freed even when no manager was ever made; deleting a null pointer does nothing.
    delete gSyncLock;
    gSyncLock = nullptr;
}

BOOL WINAPI Romwright_BiosVersion(const void* image, DWORD imageSize, char* version)
{
    return guarded<BOOL>(FALSE, [&](CRomwrightMgr& m) { return m.BiosVersion(image, imageSize, version); });
}

DWORD WINAPI Romwright_Erase_BIOS(void)
{
    // 255 matches the manager's own failure value, so a caller cannot tell a lock failure from an
    // operation failure.
    return guarded<DWORD>(255, [&](CRomwrightMgr& m) { return m.EraseBios(); });
}

const char* WINAPI Romwright_GetErrorCode(int code)
{
    return guarded<const char*>(nullptr, [&](CRomwrightMgr& m) { return m.GetErrorCode(code); });
}

BOOL WINAPI Romwright_GetVersion(wchar_t* buffer, size_t length)
{
    return guarded<BOOL>(FALSE, [&](CRomwrightMgr& m) { return m.GetVersion(buffer, length); });
}

BOOL WINAPI Romwright_Get_MEOEMTag(DWORD* support, void* tag, size_t length)
{
    return guarded<BOOL>(FALSE, [&](CRomwrightMgr& m) { return m.GetMEOEMTag(support, tag, length); });
}

char* WINAPI Romwright_HwModelName(const void* image, DWORD imageSize)
{
    return guarded<char*>(nullptr, [&](CRomwrightMgr& m) { return m.HwModelName(image, imageSize); });
}

BOOL WINAPI Romwright_PlatformInformation(void* record, DWORD recordSize, const void* image, DWORD imageSize)
{
    return guarded<BOOL>(FALSE,
                         [&](CRomwrightMgr& m) { return m.PlatformInformation(record, recordSize, image, imageSize); });
}

char* WINAPI Romwright_PlatformName(void)
{
    return guarded<char*>(nullptr, [&](CRomwrightMgr& m) { return m.PlatformName(); });
}

DWORD WINAPI Romwright_Program_BIOS(const void* image, DWORD imageSize)
{
    return guarded<DWORD>(255, [&](CRomwrightMgr& m) { return m.ProgramBios(image, imageSize); });
}

BOOL WINAPI Romwright_ROM_Information(ROMINFO* information)
{
    return guarded<BOOL>(FALSE, [&](CRomwrightMgr& m) { return m.ROMInformation(information); });
}

BOOL WINAPI Romwright_RW_Buffer_UUID(void* image, DWORD imageSize, void* data, DWORD direction)
{
    return guarded<BOOL>(FALSE, [&](CRomwrightMgr& m) { return m.RwBufferUuid(image, imageSize, data, direction); });
}

DWORD WINAPI Romwright_RW_CustomerBlock(void* buffer, DWORD direction, const void* image, DWORD imageSize)
{
    return guarded<DWORD>(255,
                          [&](CRomwrightMgr& m) { return m.RwCustomerBlock(buffer, direction, image, imageSize); });
}

DWORD WINAPI Romwright_RW_NVRAM(void* data, DWORD direction, void* image, DWORD imageSize)
{
    return guarded<DWORD>(255, [&](CRomwrightMgr& m) { return m.RwNvram(data, direction, image, imageSize); });
}

DWORD WINAPI Romwright_RW_ROM_UUID(void* data, DWORD direction)
{
    return guarded<DWORD>(255, [&](CRomwrightMgr& m) { return m.RwRomUuid(data, direction); });
}

DWORD WINAPI Romwright_Read_BIOS(void** buffer)
{
    // This export fails with 0 rather than 255 because its success value is a byte count.
    return guarded<DWORD>(0, [&](CRomwrightMgr& m) { return m.ReadBios(buffer); });
}

DWORD WINAPI Romwright_WinFlash_Register_MsgFunc(void* callback, void* context)
{
    return guarded<DWORD>(0, [&](CRomwrightMgr& m) { return m.RegisterMsgFunc(callback, context); });
}

void WINAPI Romwright_WinFlash_UnRegister_MsgFunc(DWORD index)
{
    // guarded needs a result type, so a dummy int 0 stands in for an export that returns nothing.
    guarded<int>(0, [&](CRomwrightMgr& m) {
        m.UnRegisterMsgFunc(index);
        return 0;
    });
}
