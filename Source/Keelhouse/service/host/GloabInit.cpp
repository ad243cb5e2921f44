#include "GloabInit.h"

#include "CHVLog.h"
#include "CQMXml.h"
#include "CCommunicateTunewell.h"
#include "CWorkEnvironment.h"
#include "DetectFunction.h"
#include "Device.h"
#include "FuncMgr.h"
#include "HvnApi64.h"
#include "OwnProgramPath.h"
#include "QMReg.h"
#include "ServiceHost.h"
#include "ServiceStopping.h"
#include "SmartChangeQmXmlData.h"
#include "SystemStartPolicy.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

std::wstring gKeelhouseFilePath;
DeviceInfo* gDeviceInfo = nullptr;
CHVButtonEvent* gHVButtonEvent = nullptr;
QMSettings gQMSettings;

namespace {

DWORD gStartFailure = START_FAILED_NONE;

// The error log's size, to tell whether a step wrote its own line.
class ErrorLineWatch {
public:
    ErrorLineWatch() : m_size(size()) {}
    // From now on: lines of earlier steps that went on do not count.
    void mark() { m_size = size(); }
    bool wrote() const { return size() != m_size; }

private:
    static LONGLONG size()
    {
        WIN32_FILE_ATTRIBUTE_DATA a = {};
        if (gErrorLog.path()[0] == L'\0' || !GetFileAttributesExW(gErrorLog.path(), GetFileExInfoStandard, &a))
            return -1;
        return (static_cast<LONGLONG>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    }
    LONGLONG m_size;
};

// Why a start stopped, for whoever reads the error log: every failing step
// has one line naming the step and its cause; a step that already wrote its
// own (the button device, a function) gets no second one.
bool failStart(DWORD step, const wchar_t* line, const ErrorLineWatch& watch, const std::wstring& cause)
{
    gLog.log(L"%s", line);
    gStartFailure = step;
    if (watch.wrote())
        return false;
    std::wstring text = L"Keelhouse start failed. Because " + cause + L".";
    text.resize(std::min<size_t>(text.size(), 1000));
    gErrorLog.log(L"%s", text.c_str()); // never a format
    if (watch.wrote())
        return false;
    // The error log cannot be written there: the cause goes to the event
    // log, and the exit code says where to look.
    gStartFailure = step | START_FAILED_ERROR_LOG_UNWRITTEN;
    gLog.log(L"GloabInit the error log %s could not be written", gErrorLog.path());
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> source(RegisterEventSourceW(nullptr, serviceName().c_str()),
                                                       DeregisterEventSource);
    const wchar_t* strings[1] = {text.c_str()};
    if (!source || !ReportEventW(source.get(), EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr))
        gLog.log(L"GloabInit ReportEvent fail, GetLastError:%d", GetLastError());
    return false;
}

std::wstring systemWords(DWORD code)
{
    wchar_t words[256] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, words,
                             ARRAYSIZE(words), nullptr);
    std::wstring text(words, n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return (text.empty() ? std::wstring() : text + L", ") + L"error " + std::to_wstring(code);
}

// Why a write under the product key fails: the key named, with the system's
// answer to opening it for writing as the store does; empty when it opens.
// Only opens: a key that does not exist yet counts as writable when the
// nearest one above it that exists lets keys be made under it. Naming the
// cause of a failed start creates and changes nothing.
std::wstring unwritableKey(const std::wstring& key)
{
    std::wstring probe = key;
    REGSAM access = KEY_ALL_ACCESS;
    for (;;) {
        HKEY h = nullptr;
        const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, probe.c_str(), 0, access | KEY_WOW64_64KEY, &h);
        if (rc == ERROR_SUCCESS) {
            RegCloseKey(h);
            return std::wstring();
        }
        const size_t cut = probe.find_last_of(L'\\');
        if (rc != ERROR_FILE_NOT_FOUND || cut == std::wstring::npos)
            return L"the registry key HKLM\\" + key + L" cannot be written (" +
                   systemWords(static_cast<DWORD>(rc)) + L")";
        probe.resize(cut);
        access = KEY_CREATE_SUB_KEY;
    }
}

std::wstring registryCause(const wchar_t* subKey)
{
    const std::wstring key = std::wstring(QMReg::productKey()) + L"\\" + subKey;
    const std::wstring cause = unwritableKey(key);
    return cause.empty() ? L"a value under HKLM\\" + key + L" could not be written" : cause;
}

// The step of a default record's write that failed, with the system's answer.
std::wstring unwrittenDefaultCause(const DeviceInitFailure& found)
{
    const std::wstring key = L"HKLM\\" + found.key;
    const std::wstring why = L" (" + systemWords(found.write.error) + L")";
    switch (found.write.step) {
    case BtnFuncWriteFailure::REMOVAL:
        return L"the default record " + key + L" could not be removed" + why;
    case BtnFuncWriteFailure::CREATION:
        return L"the registry key " + key + L" cannot be written" + why;
    case BtnFuncWriteFailure::VALUE:
        return L"the value " + found.write.value + L" under " + key + L" could not be written" + why;
    default:
        return L"the " + std::wstring(Device::layerName(found.wt)) + L" default record of Button" +
               std::to_wstring(found.buttonId) + L" has no registry key name that fits";
    }
}

std::wstring deviceCause()
{
    if (gDevice == nullptr)
        return L"the device object could not be created: out of memory";
    const DeviceInitFailure& found = gDevice->initFailure();
    if (found.kind == DeviceInitFailure::UNLISTED_FUNCTION)
        return L"the device's buttons could not be set up: the " + std::wstring(Device::layerName(found.wt)) +
               L" default assignment of Button" + std::to_wstring(found.buttonId) + L" names " +
               unlistedFunctionIdWords(found.functionIdText, found.functionId);
    if (found.kind == DeviceInitFailure::UNWRITTEN_RECORD)
        return L"the buttons' default assignments could not be recorded: " + unwrittenDefaultCause(found);
    if (found.kind == DeviceInitFailure::NO_MEMORY)
        return L"the device's buttons could not be set up: out of memory";
    return L"the device's buttons could not be set up (the debug log names the step)";
}

// An id of a function list as the file writes it: the first item of the
// list as read from the file that reads as ID (the list the functions were
// made from may have been rebuilt since, each id written as a number).
std::wstring listedAsWritten(DWORD list, DWORD id, const std::wstring& seen)
{
    const std::wstring& written = CQMXml::getInstance().m_functionIdsAsWritten[list < WT_COUNT ? list : WT_NORMAL];
    const std::vector<DWORD> ids = parseFunctionIds(written);
    const std::vector<std::wstring> items = splitString(written, L',');
    for (size_t i = 0; i < ids.size() && i < items.size(); ++i)
        if (ids[i] == id)
            return items[i];
    return seen;
}

std::wstring functionsCause()
{
    const std::wstring head = L"the button functions could not be set up: ";
    if (gFuncMgr == nullptr)
        return head + L"out of memory";
    const FuncMgrInitFailure& found = gFuncMgr->initFailure();
    const std::wstring list = L"the " + std::wstring(FuncMgr::listName(found.list)) + L" list names ";
    wchar_t code[16] = {};
    _snwprintf(code, 15, L"0x%02X", static_cast<unsigned>(found.functionCode));
    switch (found.kind) {
    case FuncMgrInitFailure::UNLISTED_FUNCTION:
        return head + list +
               unlistedFunctionIdWords(listedAsWritten(found.list, found.functionId, found.functionIdText),
                                       found.functionId);
    case FuncMgrInitFailure::NO_CLASS:
        return head + list + L"function id " + std::to_wstring(found.functionId) + L", whose function code " +
               code + L" the service has no function for";
    case FuncMgrInitFailure::NO_MEMORY:
        return head + L"out of memory";
    default:
        return L"the button functions could not be set up (the debug log names the step)";
    }
}

// A device-library text cut to the 63 characters a record field holds.
std::wstring libraryText(const char* text)
{
    if (text == nullptr)
        return std::wstring();
    char field[64] = {};
    strncpy(field, text, sizeof field - 1);
    return toWideString(field);
}

} // namespace

bool initKeelhouseFilePath(std::wstring* problem)
{
    const std::wstring folder = ownProgramFolder(L"initKeelhouseFilePath", problem);
    if (folder.empty())
        return false;
    gKeelhouseFilePath = folder;
    return true;
}

bool loadDeviceInfo(DeviceInfo& info)
{
    info = DeviceInfo();
    const char* model = HvnApi_HwModelName();
    if (model == nullptr || model[0] == '\0')
        return false;
    copyFixedText(info.modelName, libraryText(model));

    // The other fields stay empty when their read fails; each failure is logged.
    BYTE nvram[256] = {};
    if (HvnApi_Read_NVRAM(nvram)) {
        nvram[255] = 0;
        copyFixedText(info.boardVersion, libraryText(reinterpret_cast<const char*>(nvram + 64)));
    } else {
        gLog.log(L"initDeviceInfo HvnApi_Read_NVRAM fail");
    }
    const char* bios = HvnApi_BiosVersion(1);
    if (bios == nullptr)
        gLog.log(L"initDeviceInfo HvnApi_BiosVersion fail");
    copyFixedText(info.biosVersion, libraryText(bios));
    const char* ec = HvnApi_ECVersion();
    if (ec == nullptr)
        gLog.log(L"initDeviceInfo HvnApi_ECVersion fail");
    copyFixedText(info.ecVersion, libraryText(ec));
    return true;
}

bool initDeviceInfo()
{
    // Allocated once and kept for the life of the process.
    if (gDeviceInfo == nullptr)
        gDeviceInfo = new (std::nothrow) DeviceInfo();
    if (gDeviceInfo == nullptr) {
        gLog.log(L"initDeviceInfo fail, NULL == gDeviceInfo");
        return false;
    }
    if (!loadDeviceInfo(*gDeviceInfo)) {
        gLog.log(L"initDeviceInfo gDeviceInfo->load fail");
        gErrorLog.log(L"Keelhouse start failed. Because it could not get device model name.");
        return false;
    }
    if (!QMReg().writeDeviceInfo(HKEY_LOCAL_MACHINE, *gDeviceInfo)) {
        gLog.log(L"initDeviceInfo gDeviceInfo->writeToReg fail");
        return false;
    }
    gLog.log(L"initDeviceInfo get device info: ModelName:%s BoardVersion:%s BiosVersion:%s ECVersion:%s",
             gDeviceInfo->modelName, gDeviceInfo->boardVersion, gDeviceInfo->biosVersion, gDeviceInfo->ecVersion);
    return true;
}

bool initQMXml()
{
    CQMXml& xml = CQMXml::getInstance();
    if (!xml.load(gDeviceInfo)) {
        gLog.log(L"initQMXml CQMXml load fail.");
        if (!xml.loadError().empty()) {
            // A file that cannot be read says so, not that the device is unknown.
            std::wstring text = L"Keelhouse start failed. Because Quillmark.xml could not be loaded: " +
                                xml.loadError();
            text.resize(std::min<size_t>(text.size(), 1000));
            gErrorLog.log(L"%s", text.c_str());
            return false;
        }
        std::wstring detail;
        const CQMXml::FileProblem problem = xml.loadProblem(&detail);
        if (problem != CQMXml::FileProblem::DeviceNotDescribed && problem != CQMXml::FileProblem::None &&
            problem != CQMXml::FileProblem::NoDeviceIdentity) {
            // The entry is there but cannot serve: say what it gets wrong, in the file's words.
            std::wstring text = L"Keelhouse start failed. Because Quillmark.xml " + detail + L".";
            text.resize(std::min<size_t>(text.size(), 1000));
            gErrorLog.log(L"%s", text.c_str());
            return false;
        }
        wchar_t text[256] = {};
        _snwprintf(text, 255, L"Keelhouse start failed. Because this device[%s] is not configured in Quillmark.xml.",
                   gDeviceInfo != nullptr ? gDeviceInfo->modelName : L"");
        gErrorLog.log(L"%s", text); // the model name is never a format
        return false;
    }
    return true;
}

void adjustQMXml()
{
    SmartChangeQmXmlData(&CQMXml::getInstance()).adjustForDetectedFunctions();
}

bool initQMSettings()
{
    // A choice stored while no service listened (its event lost with the
    // stopped service) counts as the settings event would have counted it.
    QMSettings copied;
    if (copyConsoleUsersSettings(L"initQMSettings", &copied))
        gLog.log(L"initQMSettings the console user's newer settings taken, settingBased=%s "
                 L"securityButtonProgramable=%d themeMode=%d",
                 copied.settingBased, copied.securityButtonProgramable, copied.themeMode);
    QMReg reg;
    reg.readQMSettings(HKEY_LOCAL_MACHINE, gQMSettings);
    if (gQMSettings.settingBased[0] == L'\0')
        copyFixedText(gQMSettings.settingBased, L"Device");
    if (gQMSettings.themeMode == QM_UNSET)
        gQMSettings.themeMode = 0;
    // Any user's refresh writes the machine's assignments; a user's own are theirs.
    SystemStartPolicy::setAssignmentsMachineWide(!isUserBased(gQMSettings));
    if (!reg.writeQMSettings(HKEY_LOCAL_MACHINE, gQMSettings))
        return false;
    // The machine's copy changes when a user's choice is copied, this start's
    // basis does not: Settings asks for a restart only against this one.
    // Without it (or once this process is gone) the program falls back to
    // the machine's copy.
    if (!reg.writeRunningSettingBased(isUserBased(gQMSettings), serviceName(), GetCurrentProcessId()))
        gLog.log(L"initQMSettings the running SettingBased not recorded");
    return true;
}

DWORD securityButtonProgramableNow()
{
    return static_cast<DWORD>(
        InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&gQMSettings.securityButtonProgramable), 0, 0));
}

void setSecurityButtonProgramableNow(DWORD value)
{
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&gQMSettings.securityButtonProgramable),
                        static_cast<LONG>(value));
}

bool initHVButtonEvent()
{
    gHVButtonEvent = new (std::nothrow) CHVButtonEvent();
    if (gHVButtonEvent == nullptr) {
        gLog.log(L"initHVButtonEvent fail, NULL == gHVButtonEvent");
        return false;
    }
    gHVButtonEvent->setDispatch(btnEventCallBack, gDevice);
    if (!gHVButtonEvent->init()) {
        gLog.log(L"initHVButtonEvent fail, gHVButtonEvent->init fail");
        return false;
    }
    return true;
}

DeviceFileTrust judgeDeviceFile()
{
    return DeviceFileTrust::judge(CQMXml::getInstance().getXmlFilePath());
}

void initSystemStartPolicy(const DeviceFileTrust& deviceFile)
{
    // The pairs an administrator placed in the device configuration file; a
    // default configuration counts for the code of the function it names.
    const CQMXml& xml = CQMXml::getInstance();
    // A pair may start on the logon screen only for a function the device
    // offers there: whatever the file lists there runs as the system account.
    const std::vector<DWORD> logonIds = parseFunctionIds(xml.m_winLogonFunctionIds);
    auto onLogonScreen = [&](DWORD id) { return std::find(logonIds.begin(), logonIds.end(), id) != logonIds.end(); };
    std::vector<AdminPair> pairs;
    for (const std::unique_ptr<FuncData>& f : xml.m_functions)
        if (f && !f->AppPath.empty())
            pairs.push_back(AdminPair{f->FunctionCode, f->AppPath, f->AppParameter, onLogonScreen(f->Id)});
    for (const std::unique_ptr<DeviceButton>& b : xml.m_deviceButtons) {
        for (const DefaultConfiguration& dc : b->DefaultConfigurations) {
            for (const std::unique_ptr<FuncData>& f : xml.m_functions) {
                if (!f || f->Id != dc.FunctionId)
                    continue;
                // The default record as the device builds it: the function's
                // own path and parameter where the default gives none.
                std::wstring path = dc.AppPath.empty() ? f->AppPath : dc.AppPath;
                std::wstring parameter = dc.AppParameter.empty() ? f->AppParameter : dc.AppParameter;
                if (!path.empty())
                    pairs.push_back(AdminPair{f->FunctionCode, path, parameter, onLogonScreen(f->Id)});
                break;
            }
        }
    }
    // Only from a file that users cannot change.
    SystemStartPolicy::setAdminPairsFromFile(deviceFile, pairs);
}

bool initDevice(const DeviceFileTrust& deviceFile)
{
    gDevice = DeviceFactory().create(gDeviceInfo, deviceFile);
    if (gDevice == nullptr) {
        gLog.log(L"initDevice deviceFactory->create fail");
        return false;
    }
    if (!gDevice->init()) {
        gLog.log(L"initDevice device->init fail");
        gDevice->unInit();
        return false;
    }
    return true;
}

bool initFuncMgr(const DeviceFileTrust& deviceFile)
{
    gFuncMgr = new (std::nothrow) FuncMgr();
    if (gFuncMgr == nullptr) {
        gLog.log(L"initFuncMgr fail, NULL == gFuncMgr");
        return false;
    }
    const CQMXml& xml = CQMXml::getInstance();
    if (!gFuncMgr->init(xml.m_normalFunctionIds, xml.m_winLogonFunctionIds, xml.m_fnFunctionIds, xml.m_functions,
                        deviceFile)) {
        gLog.log(L"initFuncMgr gFuncMgr->init fail");
        return false;
    }
    return true;
}

bool initWorkEnvironment()
{
    if (!CWorkEnvironment::getInstance().Init()) {
        gLog.log(L"initWorkEnvironment WorkEnvironment::getInstance().init fail");
        return false;
    }
    return true;
}

namespace {

// The listener's refresh: the device object first, then the functions under
// the function manager's mutex.
void freshBtnFunctions()
{
    if (gDevice != nullptr)
        gDevice->onFreshBtnFunctionsEvent();
    if (gFuncMgr != nullptr)
        gFuncMgr->onFreshBtnFunctionsEvent();
}

// The listener's answer to a changed Security setting: the assignments
// judged again, then the functions refreshed as after a refresh.
void judgeBtnFunctionsAgain()
{
    if (gDevice != nullptr && !gDevice->judgeCurrentAssignmentsAgain())
        gLog.log(L"judgeBtnFunctionsAgain judgeCurrentAssignmentsAgain fail");
    if (gFuncMgr != nullptr)
        gFuncMgr->onFreshBtnFunctionsEvent();
}

// A service installed under another name (tests run several at once) listens
// on events of its own, as its ready event is its own.
std::wstring listenerEventName(const wchar_t* name)
{
    const std::wstring& service = serviceName();
    return service == L"Keelhouse" || service.empty() ? std::wstring(name) : name + (L"_" + service);
}

} // namespace

DWORD GloabInitFailureCode()
{
    return gStartFailure;
}

bool GloabInit()
{
    gStartFailure = START_FAILED_NONE;
    clearServiceStopping();
    ErrorLineWatch watch;
    std::wstring pathProblem;
    if (!initKeelhouseFilePath(&pathProblem))
        return failStart(START_FAILED_SERVICE_FOLDER, L"GloabInit initKeelhouseFilePath fail", watch, pathProblem);
    watch.mark();
    if (!initDeviceInfo()) {
        return failStart(START_FAILED_DEVICE_IDENTITY, L"GloabInit initDeviceInfo fail", watch,
                         gDeviceInfo == nullptr ? std::wstring(L"the device identity could not be kept: out of memory")
                                                : L"the device identity could not be recorded: " +
                                                      registryCause(L"DeviceInfo"));
    }
    watch.mark();
    if (!initQMXml()) {
        return failStart(START_FAILED_CONFIGURATION_FILE, L"GloabInit initQMXml fail", watch,
                         L"Quillmark.xml could not be used");
    }
    DetectFunction::detectFunctions(CQMXml::getInstance());
    adjustQMXml();
    const DeviceFileTrust deviceFile = judgeDeviceFile();
    initSystemStartPolicy(deviceFile);
    watch.mark();
    if (!initQMSettings()) {
        return failStart(START_FAILED_SETTINGS, L"GloabInit initQMSettings fail", watch,
                         L"the settings could not be recorded: " + registryCause(L"Settings"));
    }
    watch.mark();
    if (!initDevice(deviceFile)) {
        return failStart(START_FAILED_DEVICE, L"GloabInit initDevice fail", watch, deviceCause());
    }
    watch.mark();
    if (!initFuncMgr(deviceFile)) {
        return failStart(START_FAILED_FUNCTIONS, L"GloabInit initFuncMgr fail", watch, functionsCause());
    }
    watch.mark();
    if (!initWorkEnvironment()) {
        return failStart(START_FAILED_WORK_ENVIRONMENT, L"GloabInit initWorkEnvironment fail", watch,
                         L"the Fn layer's reset thread could not be started");
    }
    watch.mark();
    if (!initHVButtonEvent()) {
        return failStart(START_FAILED_BUTTON_EVENTS, L"GloabInit initHVButtonEvent fail", watch,
                         L"the button events could not be received (their buffer, events or thread)");
    }
    watch.mark();
    if (!initCommunicateTunewell(freshBtnFunctions, listenerEventName(CTW_FRESH_BTN_FUNCS_FROM_REG_EVENT_NAME),
                                 listenerEventName(CTW_UPDATE_SETTING_EVENT_NAME), judgeBtnFunctionsAgain)) {
        return failStart(START_FAILED_LISTENER, L"GloabInit initCommunicateTunewell fail", watch,
                         L"the configuration program's events could not be listened to");
    }
    return true;
}

void GloabUnInit()
{
    gLog.log(L"BOOL GloabUnInit Entry.");
    // Before any lock: a function waiting for a program gives up its wait.
    signalServiceStopping();
    // The listener and the button thread end first, so that no refresh and no
    // button event reaches the objects freed after them.
    if (gCommunicateTunewell != nullptr) {
        gCommunicateTunewell->UnInit();
        delete gCommunicateTunewell;
        gCommunicateTunewell = nullptr;
    }
    // Stopped, the service uses no basis: Settings reads the machine's copy.
    QMReg().deleteRunningSettingBased();
    if (gHVButtonEvent != nullptr) {
        gHVButtonEvent->unInit();
        delete gHVButtonEvent;
        gHVButtonEvent = nullptr;
    }
    releaseHeldButtons();
    CWorkEnvironment::getInstance().UnInit();
    if (gFuncMgr != nullptr) {
        gFuncMgr->unInit();
        delete gFuncMgr;
        gFuncMgr = nullptr;
    }
    if (gDevice != nullptr) {
        gDevice->unInit();
        delete gDevice;
        gDevice = nullptr;
    }
    gLog.log(L"BOOL GloabUnInit Eixt.");
}

void GloabForwardServiceControl(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext)
{
    // A stop or shutdown must not queue behind a function that waits for its
    // program under the function manager's mutex.
    if (dwControl == SERVICE_CONTROL_STOP || dwControl == SERVICE_CONTROL_SHUTDOWN)
        signalServiceStopping();
    // First: a function waiting under the manager's mutex must not delay it.
    if (dwControl == SERVICE_CONTROL_SESSIONCHANGE)
        CWorkEnvironment::getInstance().onSessionChange(dwEventType);
    if (gFuncMgr != nullptr)
        gFuncMgr->onServiceContrlEvent(dwControl, dwEventType, lpEventData, lpContext);
    if (gDevice != nullptr)
        gDevice->onServiceContrlEvent(dwControl, dwEventType, lpEventData, lpContext);
}
