// Interface of the maker's device-access library as the service imports it
// (by name, C linkage). Strings are narrow and NUL-terminated and stay owned by
// the library; a non-zero result is success, zero or null is failure.
#pragma once

#include <windows.h>

#ifdef HVNAPI_BUILD
#define HVNAPI extern "C" __declspec(dllexport)
#else
#define HVNAPI extern "C" __declspec(dllimport)
#endif

// Called on the library's own thread with one bit per button event (1 pressed).
typedef void (*HvnBtnCallBack)(DWORD status, void* context);

HVNAPI const char* HvnApi_HwModelName(void);
HVNAPI BOOL HvnApi_Read_NVRAM(BYTE* buffer256);
HVNAPI const char* HvnApi_BiosVersion(int flag);
HVNAPI const char* HvnApi_ECVersion(void);

HVNAPI HANDLE HvnApi_BtnDevice_Open(void);
HVNAPI DWORD HvnApi_BtnDevice_Register_CallBackFunc(HvnBtnCallBack callback, void* context, DWORD eventMask);
HVNAPI BOOL HvnApi_BtnDevice_EnableCombinationHotKey(int enable);
HVNAPI BOOL HvnApi_BtnDevice_UnRegister_CallBackFunc(DWORD registrationId);
HVNAPI BOOL HvnApi_BtnDevice_Close(void);

HVNAPI HANDLE HvnApi_ECDevice_Open(void);
HVNAPI BOOL HvnApi_ECDevice_ReadByte(BYTE address, BYTE* value);
HVNAPI BOOL HvnApi_ECDevice_WriteByte(BYTE address, BYTE value);
HVNAPI BOOL HvnApi_ECDevice_Close(void);

// state: 1 switches the radios of RADIO off, 0 on.
HVNAPI BOOL HvnApi_RadioControl_Set(WORD radio, int state);

HVNAPI HANDLE HvnApi_BarcodeScanner_Open(void);
HVNAPI BOOL HvnApi_BarcodeScanner_Trigger(int press);
HVNAPI BOOL HvnApi_BarcodeScanner_Close(void);

HVNAPI BOOL HvnApi_Send_AltCtrlDel_KBEvent(void);
