// Builds the service's process-wide objects in order on the service thread
// and takes them down in reverse order.
#pragma once

#include "CHVButtonEvent.h"
#include "DeviceFileTrust.h"
#include "QMRecords.h"

#include <windows.h>

#include <string>

extern std::wstring gKeelhouseFilePath;
extern DeviceInfo* gDeviceInfo;
extern CHVButtonEvent* gHVButtonEvent;
extern QMSettings gQMSettings;

// Service-specific exit codes of a failed start: the step that failed.
enum StartFailure : DWORD {
    START_FAILED_NONE = 0,
    START_FAILED_SERVICE_FOLDER = 1,
    START_FAILED_DEVICE_IDENTITY = 2,
    START_FAILED_CONFIGURATION_FILE = 3,
    START_FAILED_SETTINGS = 4,
    START_FAILED_DEVICE = 5,
    START_FAILED_FUNCTIONS = 6,
    START_FAILED_WORK_ENVIRONMENT = 7,
    START_FAILED_BUTTON_EVENTS = 8,
    START_FAILED_LISTENER = 9,
    START_FAILED_STOP_EVENT = 10,
    START_FAILED_UNKNOWN = 99,
    // Added to the step when its line could not be written to the error log
    // (the line then went to the event log).
    START_FAILED_ERROR_LOG_UNWRITTEN = 0x100
};

// True when every step succeeded; on the first failing step it logs and
// returns false without undoing anything (the caller runs GloabUnInit).
bool GloabInit();
// The step that made the last GloabInit fail, START_FAILED_NONE after a success.
DWORD GloabInitFailureCode();
// Frees whatever exists, in reverse order; safe after a partial GloabInit.
void GloabUnInit();

// Hands a service control code to the objects that act on them.
void GloabForwardServiceControl(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);

// gKeelhouseFilePath from the program's path; false with why in PROBLEM.
bool initKeelhouseFilePath(std::wstring* problem = nullptr);
// Reads the device identity from the device library; false without a model name.
bool loadDeviceInfo(DeviceInfo& info);
bool initDeviceInfo();
// Loads Quillmark.xml for gDeviceInfo into the model singleton.
bool initQMXml();
// Adapts the model to the optional parts recorded under "DetectFunction".
void adjustQMXml();
// Reads the settings, completes them with defaults and writes them back.
bool initQMSettings();
// gQMSettings.securityButtonProgramable, which an administrator's settings
// copy changes while the device object judges records on other threads.
DWORD securityButtonProgramableNow();
void setSecurityButtonProgramableNow(DWORD value);
// Who may change the loaded Quillmark.xml: judged once per start and handed
// to everything that takes privileged values from the file.
DeviceFileTrust judgeDeviceFile();
// The administrator's (program, parameters) pairs for the system-account rule.
void initSystemStartPolicy(const DeviceFileTrust& deviceFile);
bool initDevice(const DeviceFileTrust& deviceFile);
bool initFuncMgr(const DeviceFileTrust& deviceFile);
bool initWorkEnvironment();
bool initHVButtonEvent();

// Receives every single button event from the event thread.
void btnEventCallBack(DWORD btnEventIndex, DWORD btnEvent, void* context);
// Releases every press still held, where each press went: run by a stop once
// no more events come and before the function objects end. Programs may start
// for these releases, for at most the program wait bound.
void releaseHeldButtons();
