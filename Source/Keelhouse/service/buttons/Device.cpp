#include "Device.h"

#include "AssignmentRules.h"
#include "CHVLog.h"
#include "CQMXml.h"
#include "DeviceVKA1.h"
#include "DeviceVKC1.h"
#include "GloabInit.h"
#include "NvisSwitchControl.h"
#include "QMReg.h"

#include <cwchar>
#include <new>
#include <utility>

Device* gDevice = nullptr;

namespace {

const wchar_t* const kEnvNames[WT_COUNT] = {L"normal", L"winlogon", L"fn"};

const DWORD kSessionConsoleConnect = 1; // WTS_CONSOLE_CONNECT
const DWORD kSessionLogon = 5;          // WTS_SESSION_LOGON

bool isUserSettingBased()
{
    return isUserBased(gQMSettings);
}

using AssignmentRules::sameAssignment;
using AssignmentRules::Verdict;

bool nightVisionRuleOf(const DeviceInfo* info)
{
    return info != nullptr && AssignmentRules::nightVisionRuleApplies(
                                  std::wstring(info->modelName, wcsnlen(info->modelName, DEVICE_INFO_TEXT)));
}

AssignmentRules::ButtonRecords recordsOf(const Button& b)
{
    return AssignmentRules::ButtonRecords{b.id, b.defaultFuncs, b.currentFuncs};
}

// The rules the configuration program offers by, applied to whatever a
// user's hive holds.
Verdict judge(const Button& button, DWORD wt, const FuncData& f, DWORD unread, bool nightVision, std::wstring* why)
{
    return AssignmentRules::judge(CQMXml::getInstance(), recordsOf(button), wt, f, unread,
                                  securityButtonProgramableNow(), nightVision, why);
}

} // namespace

Device::Device(DeviceInfo* deviceInfo, DeviceFileTrust deviceFile)
    : m_deviceInfo(deviceInfo), m_deviceFile(std::move(deviceFile))
{
}

Device::~Device() = default;

bool Device::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!createBtns()) {
        gLog.log(L"Device::init createBtns fail");
        return false;
    }
    if (!loadBtnsDefaultConfigurationFromXml()) {
        gLog.log(L"Device::init loadBtnsDefaultConfigurationFromXml fail");
        return false;
    }
    if (!writeBtnsDefaultConfigurationToHLMReg()) {
        gLog.log(L"Device::init writeBtnsDefaultConfigurationToHLMReg fail");
        return false;
    }
    if (!loadBtnsCurrentConfigurationFromReg()) {
        gLog.log(L"Device::init loadBtnsCurrentConfigurationFromReg fail");
        return false;
    }
    if (!initBtns()) {
        gLog.log(L"Device::init initBtns fail");
        return false;
    }
    gLog.log(L"Device::init success");
    return true;
}

void Device::freeBtns()
{
    for (Button* b : m_btns)
        delete b;
    m_btns.clear();
}

void Device::unInit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unInitBtns();
    freeBtns();
    gLog.log(L"Device::unInit");
}

size_t Device::buttonCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_btns.size();
}

bool Device::findDefaultFuncData(DWORD code, FuncData* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Button* b : m_btns)
        for (DWORD wt : {WT_NORMAL, WT_WINLOGON, WT_FN})
            if (b->defaultFuncs[wt].FunctionCode == code) {
                *out = b->defaultFuncs[wt];
                return true;
            }
    return false;
}

bool Device::createBtns()
{
    for (size_t i = 0; i < CQMXml::getInstance().m_deviceButtons.size(); ++i) {
        Button* b = new (std::nothrow) Button();
        if (b == nullptr) {
            gLog.log(L"Device::createBtns fail, new Button=NULL");
            return false;
        }
        m_btns.push_back(b);
    }
    return true;
}

bool Device::loadFuncDataFromXml(DWORD functionId, FuncData& out)
{
    const FuncData* f = CQMXml::getInstance().findFunction(functionId);
    if (f == nullptr) {
        gLog.log(L"Device::loadFuncDataFromXml by Id:%d fail NULL == function", functionId);
        return false;
    }
    out = *f;
    return true;
}

bool Device::loadBtnsDefaultConfigurationFromXml()
{
    static const wchar_t* const failures[WT_COUNT] = {
        L"Device::loadBtnsDefaultConfigurationFromXml loadFuncDataFromXml(noramlDefaultFunctionId=%d) fail",
        L"Device::loadBtnsDefaultConfigurationFromXml loadFuncDataFromXml(winlogonDefaultFunctionId=%d) fail",
        L"Device::loadBtnsDefaultConfigurationFromXml loadFuncDataFromXml(fnDefaultFunctionId=%d) fail"};
    const auto& deviceButtons = CQMXml::getInstance().m_deviceButtons;
    for (size_t i = 0; i < m_btns.size() && i < deviceButtons.size(); ++i) {
        Button* b = m_btns[i];
        const DeviceButton& db = *deviceButtons[i];
        b->id = db.Id;
        b->btnEventIndex = db.ButtonEvent;
        b->Dedicated = db.Dedicated;
        b->EcAddress = db.EcAddress;
        b->BitNumber = db.BitNumber;
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            const DefaultConfiguration& dc = db.DefaultConfigurations[wt];
            FuncData f;
            if (!loadFuncDataFromXml(dc.FunctionId, f)) {
                gLog.log(failures[wt], dc.FunctionId);
                return false;
            }
            if (!dc.AppPath.empty())
                f.AppPath = dc.AppPath;
            if (!dc.AppParameter.empty())
                f.AppParameter = dc.AppParameter;
            b->defaultFuncs[wt] = f;
        }
    }
    static const wchar_t* const lines[WT_COUNT] = {
        L"Device::loadBtnsDefaultConfigurationFromXml Button%d Normal Default Function Name:%s FunctionCode:%04x AppPath:%s AppParameter:%s",
        L"Device::loadBtnsDefaultConfigurationFromXml Button%d Winlogon Default Function Name:%s FunctionCode:%04x AppPath:%s AppParameter:%s",
        L"Device::loadBtnsDefaultConfigurationFromXml Button%d Fn Default Function Name:%s FunctionCode:%04x AppPath:%s AppParameter:%s"};
    for (const Button* b : m_btns)
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            const FuncData& f = b->defaultFuncs[wt];
            gLog.log(lines[wt], b->id, f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(), f.AppParameter.c_str());
        }
    return true;
}

bool Device::writeBtnsDefaultConfigurationToHLMReg()
{
    QMReg reg;
    for (const Button* b : m_btns)
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            const FuncData& f = b->defaultFuncs[wt];
            if (!reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, wt, b->id, f)) {
                wchar_t format[192] = {};
                _snwprintf(format, 191,
                           L"Device::writeBtnsDefaultConfigurationToHLMReg write default %s func data fail, button id=%%d FunctionName=%%s FunctionCode=%%04x",
                           kEnvNames[wt]);
                gLog.log(format, b->id, f.Name.c_str(), f.FunctionCode);
                return false;
            }
        }
    return true;
}

bool Device::loadBtnsCurrentConfigurationFromReg()
{
    HKEY root = isUserSettingBased() ? HKEY_USERS : HKEY_LOCAL_MACHINE;
    gLog.log(L"Device::loadBtnsCurrentConfigurationFromReg settingBased=%s localMachineOrCurrentUser=%x",
             gQMSettings.settingBased, static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(root)));
    QMReg reg;
    bool nightVision = nightVisionRuleOf(m_deviceInfo);
    for (Button* b : m_btns) {
        // Judged as at a start, whatever the button ran before: only the
        // environments of this pass count as its records.
        FuncData taken[WT_COUNT];
        const AssignmentRules::ButtonRecords judged = {b->id, b->defaultFuncs, taken};
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            FuncData f;
            DWORD unread = 0;
            bool read = reg.readBtnFuncData(root, BCT_CURRENT, wt, b->id, f, &unread);
            // Either hive is held to the refresh's rules, what fails them
            // counting as no record: the machine's keys may come from an
            // earlier build, which took any user's record. The button's
            // default is always its own.
            std::wstring why;
            bool refused = read && !AssignmentRules::takenWhenLoaded(CQMXml::getInstance(), judged, wt, f, unread,
                                                                     securityButtonProgramableNow(), nightVision,
                                                                     &why);
            if (refused) {
                gLog.log(L"Device::loadBtnsCurrentConfigurationFromReg Button%d the %s function refused, %s", b->id,
                         kEnvNames[wt], why.c_str());
                read = false;
            }
            if (!read) {
                if (!refused)
                    gLog.log(L"Device::loadBtnsCurrentConfigurationFromReg there is no current %s func data in reg for Button%d",
                             kEnvNames[wt], b->id);
                if (!reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, wt, b->id, f)) {
                    gLog.log(L"Device::loadBtnsCurrentConfigurationFromReg there is no current %s func data in reg for Button%d, load default %s func data fail",
                             kEnvNames[wt], b->id, kEnvNames[wt]);
                    return false;
                }
            }
            taken[wt] = f;
            gLog.log(L"Device::loadBtnsCurrentConfigurationFromReg Button%d load current %s func data, FunctionName:%s FunctionCode:%04x AppPath:%s AppParameter:%s",
                     b->id, kEnvNames[wt], f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(), f.AppParameter.c_str());
        }
        for (DWORD wt = 0; wt < WT_COUNT; ++wt)
            b->currentFuncs[wt] = taken[wt];
    }
    return true;
}

bool Device::reloadBtnsCurrentConfigurationFromReg()
{
    if (isUserSettingBased()) {
        gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg settingBased=%s localMachineOrCurrentUser=%x",
                 gQMSettings.settingBased, 0x80000003u);
        gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg HKEY_USERS == localMachineOrCurrentUser");
        wchar_t sid[QMREG_KEY_CAPACITY] = {};
        if (!QMReg().getCurrentUserSid(sid)) {
            gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg HKEY_USERS == localMachineOrCurrentUser getCurrentUserSid fail, using old(last) func data");
            for (const Button* b : m_btns)
                for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
                    const FuncData& f = b->currentFuncs[wt];
                    gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg Button%d using old(last) current %s func data, FunctionName:%s FunctionCode:%04x AppPath:%s AppParameter:%s",
                             b->id, kEnvNames[wt], f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(),
                             f.AppParameter.c_str());
                }
            return true;
        }
        gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg HKEY_USERS == localMachineOrCurrentUser getCurrentUserSid success, using loadBtnsCurrentConfigurationFromReg");
        return loadBtnsCurrentConfigurationFromReg();
    }
    gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg settingBased=%s localMachineOrCurrentUser=%x",
             gQMSettings.settingBased, 0x80000002u);
    gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg HKEY_LOCAL_MACHINE == localMachineOrCurrentUser using loadBtnsCurrentConfigurationFromReg");
    return loadBtnsCurrentConfigurationFromReg();
}

void Device::onFreshBtnFunctionsEvent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"Device::onFreshBtnFunctionsEvent entry");
    QMReg reg;
    bool nightVision = nightVisionRuleOf(m_deviceInfo);
    bool machineWide = !isUserSettingBased();
    // Asked once, and only when a record gives a program: the judgement that
    // guards the machine-wide settings.
    int administrator = -1;
    auto consoleUserIsAdministrator = [&] {
        if (administrator < 0) {
            wchar_t sid[QMREG_KEY_CAPACITY] = {};
            bool admin = false;
            administrator = reg.getCurrentUser(sid, &admin) && admin ? 1 : 0;
        }
        return administrator == 1;
    };
    for (Button* b : m_btns) {
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            FuncData f;
            DWORD unread = 0;
            FILETIME userWritten = {};
            if (reg.readBtnFuncData(HKEY_USERS, BCT_CURRENT, wt, b->id, f, &unread, &userWritten)) {
                // The events can be set by anyone at any time: a record the
                // machine's has been written over since is an older choice,
                // and never goes back to every user.
                FILETIME machineWritten = {};
                reg.readBtnFuncWritten(HKEY_LOCAL_MACHINE, BCT_CURRENT, wt, b->id, machineWritten);
                bool newer = QMReg::storedAfter(userWritten, machineWritten);
                if (machineWide && !newer) {
                    if (!sameAssignment(f, b->currentFuncs[wt]))
                        gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d the user's %s function was stored before "
                                 L"the machine's was last written, FunctionCode:%x AppPath:%s AppParameter:%s; the "
                                 L"current one stays",
                                 b->id, kEnvNames[wt], f.FunctionCode, f.AppPath.c_str(), f.AppParameter.c_str());
                    continue;
                }
                // Only what the configuration program would have let the
                // user store, read whole, replaces the current assignment;
                // the button's own default always may, as at a start.
                std::wstring why;
                Verdict verdict = unread == 0 && sameAssignment(f, b->defaultFuncs[wt])
                                      ? Verdict::Taken
                                      : judge(*b, wt, f, unread, nightVision, &why);
                if (verdict == Verdict::NotProgrammable) {
                    if (!sameAssignment(f, b->currentFuncs[wt]))
                        gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d is not programmable, the user's %s function refused, FunctionCode:%x AppPath:%s AppParameter:%s",
                                 b->id, kEnvNames[wt], f.FunctionCode, f.AppPath.c_str(), f.AppParameter.c_str());
                    continue;
                }
                if (verdict == Verdict::Refused) {
                    gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d the user's %s function refused, %s; the current one stays",
                             b->id, kEnvNames[wt], why.c_str());
                    continue;
                }
                // A program a user picked runs for every user only when an
                // administrator gave it; a user's own counts for their presses
                // alone, so it never reaches the machine's records.
                if (AssignmentRules::givesAProgram(CQMXml::getInstance(), f) && !consoleUserIsAdministrator()) {
                    if (sameAssignment(f, b->currentFuncs[wt]))
                        continue;
                    if (machineWide) {
                        gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d the user's %s function gives a program, "
                                 L"which only an administrator gives every user, FunctionCode:%x AppPath:%s "
                                 L"AppParameter:%s; the current one stays",
                                 b->id, kEnvNames[wt], f.FunctionCode, f.AppPath.c_str(), f.AppParameter.c_str());
                        continue;
                    }
                    b->currentFuncs[wt] = f;
                    gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d current %s function Name:%s FunctionCode:%x "
                             L"AppPath:%s AppParameter:%s, the user's own: not an administrator, not copied to the "
                             L"machine's records",
                             b->id, kEnvNames[wt], f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(),
                             f.AppParameter.c_str());
                    continue;
                }
                if (!newer) {
                    // On the user's basis the user's own run their presses,
                    // as at a start; the machine's newer record stays.
                    if (!sameAssignment(f, b->currentFuncs[wt])) {
                        b->currentFuncs[wt] = f;
                        gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d current %s function Name:%s "
                                 L"FunctionCode:%x AppPath:%s AppParameter:%s, the user's own: stored before the "
                                 L"machine's was last written, not copied to the machine's records",
                                 b->id, kEnvNames[wt], f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(),
                                 f.AppParameter.c_str());
                    }
                    continue;
                }
                if (reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, wt, b->id, f)) {
                    b->currentFuncs[wt] = f;
                    gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d current %s function Name:%s FunctionCode:%x AppPath:%s AppParameter:%s",
                             b->id, kEnvNames[wt], f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(),
                             f.AppParameter.c_str());
                }
            } else if (unread == FUNC_RECORD_CHANGING) {
                gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d the user's %s function kept changing while read, "
                         L"the current one stays",
                         b->id, kEnvNames[wt]);
            } else if (machineWide) {
                // Nothing of this user's: the machine's assignment stays, in
                // memory as in its records, so no administrator's is lost.
                gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d no current %s function of the user's, the "
                         L"machine's stays",
                         b->id, kEnvNames[wt]);
            } else if (reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, wt, b->id, f)) {
                b->currentFuncs[wt] = f;
                gLog.log(L"Device::onFreshBtnFunctionsEvent Button%d current %s using default %s function Name:%s FunctionCode:%x AppPath:%s AppParameter:%s",
                         b->id, kEnvNames[wt], kEnvNames[wt], f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(),
                         f.AppParameter.c_str());
            }
        }
    }
    gLog.log(L"Device::onFreshBtnFunctionsEvent exit");
}

bool Device::judgeCurrentAssignmentsAgain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"Device::judgeCurrentAssignmentsAgain SecurityButtonProgramable=%d", securityButtonProgramableNow());
    wchar_t sid[QMREG_KEY_CAPACITY] = {};
    if (!isUserSettingBased() || QMReg().getCurrentUserSid(sid)) {
        bool loaded = loadBtnsCurrentConfigurationFromReg();
        gLog.log(L"Device::judgeCurrentAssignmentsAgain exit");
        return loaded;
    }
    // No console user's hive to read: what the buttons hold is judged as
    // the start judges a stored record.
    bool nightVision = nightVisionRuleOf(m_deviceInfo);
    for (Button* b : m_btns) {
        FuncData taken[WT_COUNT];
        const AssignmentRules::ButtonRecords judged = {b->id, b->defaultFuncs, taken};
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            std::wstring why;
            taken[wt] = b->currentFuncs[wt];
            if (!AssignmentRules::takenWhenLoaded(CQMXml::getInstance(), judged, wt, taken[wt], 0,
                                                  securityButtonProgramableNow(), nightVision, &why)) {
                taken[wt] = b->defaultFuncs[wt];
                gLog.log(L"Device::judgeCurrentAssignmentsAgain Button%d the %s function refused, %s; the default "
                         L"runs",
                         b->id, kEnvNames[wt], why.c_str());
            }
        }
        for (DWORD wt = 0; wt < WT_COUNT; ++wt)
            b->currentFuncs[wt] = taken[wt];
    }
    gLog.log(L"Device::judgeCurrentAssignmentsAgain exit");
    return true;
}

Button* Device::onBtnEvent(DWORD btnEventIndex, DWORD btnEvent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    gLog.log(L"Device::onBtnEvent btnEventIndex(xml configued ButtonEvent)=%d btnEvent(press:1 or release:0)=%d",
             btnEventIndex, btnEvent);
    for (Button* b : m_btns)
        if (b->btnEventIndex == btnEventIndex) {
            gLog.log(L"Device::onBtnEvent button id=%d", b->id);
            return b;
        }
    gLog.log(L"Device::onBtnEvent fail, do not find button by btnEventIndex(xml configued ButtonEvent)=%d btnEvent(press or release)=%d",
             btnEventIndex, btnEvent);
    return nullptr;
}

FuncData Device::copyCurrentFuncData(const Button* button, DWORD wt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (button == nullptr || wt >= WT_COUNT)
        return FuncData();
    return button->currentFuncs[wt];
}

std::wstring Device::currentParameterOf(DWORD functionCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Button* button : m_btns)
        for (DWORD wt : {WT_NORMAL, WT_WINLOGON, WT_FN})
            if (button->currentFuncs[wt].FunctionCode == functionCode)
                return button->currentFuncs[wt].AppParameter;
    return std::wstring();
}

void Device::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID, LPVOID)
{
    if (dwControl == SERVICE_CONTROL_POWEREVENT) {
        if (dwEventType == PBT_APMRESUMESUSPEND || dwEventType == PBT_APMRESUMEAUTOMATIC) {
            gLog.log(L"Device::onServiceContrlEvent resume from suspend");
            // Reads only fields fixed by init, so no mutex.
            initBtns();
        }
        return;
    }
    if (dwControl == SERVICE_CONTROL_SESSIONCHANGE) {
        gLog.log(L"Device::onServiceContrlEvent SERVICE_CONTROL_SESSIONCHANGE dwEventType=%x", dwEventType);
        if (dwEventType == kSessionConsoleConnect || dwEventType == kSessionLogon) {
            gLog.log(L"Device::onServiceContrlEvent SERVICE_CONTROL_SESSIONCHANGE reloadBtnsCurrentConfigurationFromReg");
            std::lock_guard<std::mutex> lock(m_mutex);
            reloadBtnsCurrentConfigurationFromReg();
        }
    }
}

bool Device::initBtns()
{
    gLog.log(L"Device::initBtns enter");
    for (Button* b : m_btns)
        judgeAndchangeDedicatedButtonToAppControl(b, true);
    return true;
}

void Device::unInitBtns()
{
    gLog.log(L"Device::unInitBtns enter");
    for (Button* b : m_btns)
        judgeAndchangeDedicatedButtonToAppControl(b, false);
}

bool Device::judgeAndchangeDedicatedButtonToAppControl(Button* button, bool isAppControl)
{
    gLog.log(L"Device::judgeAndchangeDedicatedButtonToAppControl Dedicated:%d EcAddress:0x%02x BitNumber:%d isAppControl:%d",
             button->Dedicated, button->EcAddress, button->BitNumber, isAppControl ? 1 : 0);
    if ((button->Dedicated & 3) != 3)
        return true;
    // The address and bit come from the device configuration file: any EC
    // register would do for a user who may write it.
    wchar_t use[96] = {};
    _snwprintf(use, 95, L"the EC address 0x%02x bit %d of Button%d", button->EcAddress, button->BitNumber,
               button->id);
    if (!m_deviceFile.allows(use))
        return false;
    gLog.log(L"Device::judgeAndchangeDedicatedButtonToAppControl, changeDedicatedButtonToAppControl buttonid:%d isAppControl:%d",
             button->id, isAppControl ? 1 : 0);
    BYTE data = 0;
    if (!gHvnRwEc.readByte(button->EcAddress, &data)) {
        gLog.log(L"Device::changeDedicatedButtonToAppControl HvnApi_ECDevice_ReadByte fail isAppControl=%d ecAddress=0x%02x data=0x%02x",
                 isAppControl ? 1 : 0, button->EcAddress, data);
        return false;
    }
    gLog.log(L"Device::changeDedicatedButtonToAppControl ecAddress=0x%02x dataOld=0x%02x", button->EcAddress, data);
    BYTE bit = static_cast<BYTE>(1u << (button->BitNumber & 7));
    BYTE newData = isAppControl ? static_cast<BYTE>(data | bit) : static_cast<BYTE>(data & ~bit);
    gLog.log(L"Device::changeDedicatedButtonToAppControl ecAddress=0x%02x data=0x%02x", button->EcAddress, newData);
    if (newData == data)
        return true;
    gLog.log(L"Device::changeDedicatedButtonToAppControl gHvnRwEc.writeByte ecAddress=0x%02x data=0x%02x",
             button->EcAddress, newData);
    if (!gHvnRwEc.writeByte(button->EcAddress, newData)) {
        gLog.log(L"Device::changeDedicatedButtonToAppControl HvnApi_ECDevice_WriteByte fail isAppControl=%d ecAddress=0x%02x data=0x%02x",
                 isAppControl ? 1 : 0, button->EcAddress, newData);
        return false;
    }
    Sleep(20);
    return true;
}

Device* DeviceFactory::create(DeviceInfo* deviceInfo, const DeviceFileTrust& deviceFile) const
{
    static const wchar_t* const vka1[] = {L"VKA1", L"VKA2", L"VKA3", L"VKA4", L"VKB1", L"VKB4"};
    static const wchar_t* const vkc1[] = {L"VKC1", L"VKD1", L"VKE1", L"VKC4", L"VKD4", L"VKE4"};
    const wchar_t* model = deviceInfo != nullptr ? deviceInfo->modelName : L"";
    for (const wchar_t* name : vka1)
        if (wcscmp(model, name) == 0)
            return new (std::nothrow) DeviceVKA1(deviceInfo, deviceFile);
    for (const wchar_t* name : vkc1)
        if (wcscmp(model, name) == 0)
            return new (std::nothrow) DeviceVKC1(deviceInfo, deviceFile);
    return new (std::nothrow) Device(deviceInfo, deviceFile);
}
