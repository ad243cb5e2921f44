// The exports of Romwright64.dll as outside callers see them.
#pragma once

#include "RomwrightRecords.h"

#include <windows.h>

#include <cstddef>

// Declares the DLL's exports with C linkage and the WINAPI convention. Each one forwards, under a
// mutex shared across processes, to the manager method of the same purpose. When the lock or the
// manager is missing, a BOOL export answers FALSE, a pointer export answers null, and most DWORD
// exports answer 255.
#define ROMWRIGHT_API extern "C"

ROMWRIGHT_API BOOL WINAPI Romwright_BiosVersion(const void* image, DWORD imageSize, char* version);
ROMWRIGHT_API DWORD WINAPI Romwright_Erase_BIOS(void);
ROMWRIGHT_API const char* WINAPI Romwright_GetErrorCode(int code);
ROMWRIGHT_API BOOL WINAPI Romwright_GetVersion(wchar_t* buffer, size_t length);
ROMWRIGHT_API BOOL WINAPI Romwright_Get_MEOEMTag(DWORD* support, void* tag, size_t length);
ROMWRIGHT_API char* WINAPI Romwright_HwModelName(const void* image, DWORD imageSize);
ROMWRIGHT_API BOOL WINAPI Romwright_PlatformInformation(void* record, DWORD recordSize, const void* image,
                                                        DWORD imageSize);
ROMWRIGHT_API char* WINAPI Romwright_PlatformName(void);
ROMWRIGHT_API DWORD WINAPI Romwright_Program_BIOS(const void* image, DWORD imageSize);
ROMWRIGHT_API BOOL WINAPI Romwright_ROM_Information(ROMINFO* information);
ROMWRIGHT_API BOOL WINAPI Romwright_RW_Buffer_UUID(void* image, DWORD imageSize, void* data, DWORD direction);
ROMWRIGHT_API DWORD WINAPI Romwright_RW_CustomerBlock(void* buffer, DWORD direction, const void* image,
                                                     DWORD imageSize);
ROMWRIGHT_API DWORD WINAPI Romwright_RW_NVRAM(void* data, DWORD direction, void* image, DWORD imageSize);
ROMWRIGHT_API DWORD WINAPI Romwright_RW_ROM_UUID(void* data, DWORD direction);
// Before the call, *BUFFER must already hold a non-null pointer. On success that pointer is
// replaced by the manager's cached ROM view and the cache size is returned; 0 means failure.
ROMWRIGHT_API DWORD WINAPI Romwright_Read_BIOS(void** buffer);
ROMWRIGHT_API DWORD WINAPI Romwright_WinFlash_Register_MsgFunc(void* callback, void* context);
ROMWRIGHT_API void WINAPI Romwright_WinFlash_UnRegister_MsgFunc(DWORD index);
