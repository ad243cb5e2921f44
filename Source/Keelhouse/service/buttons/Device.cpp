/*
 * Builds one Button per device button of the XML model and fills in its default function for each
 * layer (normal, winlogon, fn). It writes those defaults to the machine's registry, then decides
 * each layer's current function from the machine's and the console user's registry records through
 * AssignmentRules. Decisions are made by judgeFromReg without touching the buttons and applied by
 * putInForce in one locked step. m_refreshMutex keeps init, unInit, reloads and session-change
 * passes from overlapping. m_mutex guards the button list and current records for the short reads
 * that button presses make. init must run its steps in order (create, defaults from XML, defaults
 * to registry, current records, EC bits), and DeviceFactory chooses the Device subclass by model
 * name.
 */
#include "Device.h"

#include "AssignmentRules.h"
#include "CHVLog.h"
#include "CQMXml.h"
#include "DeviceVKA1.h"
#include "DeviceVKC1.h"
#include "GloabInit.h"
#include "NvisSwitchControl.h"
#include "QMReg.h"
#include "WhatRuns.h"

#include <cwchar>
#include <new>
#include <utility>

Device* gDevice = nullptr;

namespace {

// Indexed by layer and used in log lines. The entries are lowercase, unlike the capitalised ones
// layerName returns.
const wchar_t* const kEnvNames[WT_COUNT] = {L"normal", L"winlogon", L"fn"};

const DWORD kSessionConsoleConnect = 1; // WTS_CONSOLE_CONNECT
const DWORD kSessionLogon = 5;          // WTS_SESSION_LOGON

// Reads gQMSettings on every call, so a settings change between two calls can switch a pass
// between user-based and machine-based judging.
bool isUserSettingBased()
{
    return isUserBased(gQMSettings);
}


// False for a null info. wcsnlen caps the read at DEVICE_INFO_TEXT, so a model name that fills its
// buffer with no terminator is still read only within that buffer.
bool nightVisionRuleOf(const DeviceInfo* info)
{
    return info != nullptr && AssignmentRules::nightVisionRuleApplies(
                                  std::wstring(info->modelName, wcsnlen(info->modelName, DEVICE_INFO_TEXT)));
}

} // namespace

Device::Device(DeviceInfo* deviceInfo, DeviceFileTrust deviceFile)
    : m_deviceInfo(deviceInfo), m_deviceFile(std::move(deviceFile))
{
}

Device::~Device() = default;

// Both locks are taken in the same order as unInit, so the two cannot deadlock each other. m_mutex
// is released before the current records load because putInForce takes it again, and std::mutex is
// not recursive. On any failure the buttons already created stay in m_btns, and m_initFailure says
// why.
bool Device::init()
{
    // No pass of the listener's or a session change's runs before init
    // ends; the current records are put in force under the mutex.
    std::lock_guard<std::mutex> refreshing(m_refreshMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared so that the failure of an earlier init is not reported for this one.
        m_initFailure = DeviceInitFailure();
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
    }
    // The flag is passed as atStart into the judgement. It is true only around this call, so later
    // reloads through the same function judge as a refresh would.
    m_loadingAtStart = true;
    bool loaded = loadBtnsCurrentConfigurationFromReg();
    m_loadingAtStart = false;
    if (!loaded) {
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

// Device owns each Button. unInit calls this only after unInitBtns has cleared the buttons' EC
// bits.
void Device::freeBtns()
{
    for (Button* b : m_btns)
        delete b;
    m_btns.clear();
}

// Gives the dedicated buttons back to their EC handling before the Button objects are deleted.
void Device::unInit()
{
    std::lock_guard<std::mutex> refreshing(m_refreshMutex);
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

// Searches buttons in list order and layers in the order normal, winlogon, fn, and returns the
// first match. On a miss, *out is left as it was.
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

// The list index matches the model's index, and loadBtnsDefaultConfigurationFromXml pairs buttons
// with model entries by that index. If an allocation fails, the buttons pushed so far are kept.
bool Device::createBtns()
{
    for (size_t i = 0; i < CQMXml::getInstance().m_deviceButtons.size(); ++i) {
        Button* b = new (std::nothrow) Button();
        if (b == nullptr) {
            gLog.log(L"Device::createBtns fail, new Button=NULL");
            m_initFailure.kind = DeviceInitFailure::NO_MEMORY;
            return false;
        }
        m_btns.push_back(b);
    }
    return true;
}

// out is changed only when the model lists the function.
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

// Stops at the first layer whose function id the model does not list, so the buttons after it keep
// empty defaults. The summary log is written only after every default has loaded.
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
                m_initFailure.kind = DeviceInitFailure::UNLISTED_FUNCTION;
                m_initFailure.buttonId = b->id;
                m_initFailure.wt = wt;
                m_initFailure.functionId = dc.FunctionId;
                // The file's text, unless an adjustment has replaced the id since.
                m_initFailure.functionIdText = CQMXml::decimal(dc.FunctionIdText) == dc.FunctionId
                                                   ? dc.FunctionIdText
                                                   : std::to_wstring(dc.FunctionId);
                return false;
            }
            // An empty value in the button's configuration keeps the function's own path or
            // parameter.
            if (!dc.AppPath.empty())
                f.AppPath = dc.AppPath;
            if (!dc.AppParameter.empty())
                f.AppParameter = dc.AppParameter;
            b->defaultFuncs[wt] = f;
        }
    }
    static const wchar_t* const lines[WT_COUNT] = {
        L"Device::loadBtnsDefaultConfigurationFromXml Button%d Normal Default Function Name:%s FunctionCode:0x%04x AppPath:%s AppParameter:%s",
        L"Device::loadBtnsDefaultConfigurationFromXml Button%d Winlogon Default Function Name:%s FunctionCode:0x%04x AppPath:%s AppParameter:%s",
        L"Device::loadBtnsDefaultConfigurationFromXml Button%d Fn Default Function Name:%s FunctionCode:0x%04x AppPath:%s AppParameter:%s"};
    for (const Button* b : m_btns)
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            const FuncData& f = b->defaultFuncs[wt];
            gLog.log(lines[wt], b->id, f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(), f.AppParameter.c_str());
        }
    return true;
}

// Records in the BCT_DEFAULT class are written under HKEY_LOCAL_MACHINE. The first write that
// fails stops the loop, and noteUnwrittenDefault records which button, layer and key it was.
bool Device::writeBtnsDefaultConfigurationToHLMReg()
{
    QMReg reg;
    for (const Button* b : m_btns)
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            const FuncData& f = b->defaultFuncs[wt];
            // Written only where it differs: a record is rewritten into a new
            // key, which a reader meanwhile finds with values missing, so an
            // ordinary restart leaves nothing half-written to find.
            FuncData stored;
            if (reg.readBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, wt, b->id, stored) == RecordRead::Whole &&
                AssignmentRules::sameRecord(stored, f))
                continue;
            BtnFuncWriteFailure failure;
            if (!reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_DEFAULT, wt, b->id, f, &failure)) {
                // The format is built in two steps. The layer name goes in now, and each %%
                // becomes a single % that the log call then fills. The zero-filled buffer with a
                // limit of 191 keeps a terminator even if _snwprintf truncates.
                wchar_t format[192] = {};
                _snwprintf(format, 191,
                           L"Device::writeBtnsDefaultConfigurationToHLMReg write default %s func data fail, button id=%%d FunctionName=%%s FunctionCode=0x%%04x",
                           kEnvNames[wt]);
                gLog.log(format, b->id, f.Name.c_str(), f.FunctionCode);
                noteUnwrittenDefault(b->id, wt, failure);
                return false;
            }
        }
    return true;
}

void Device::noteUnwrittenDefault(DWORD buttonId, DWORD wt, const BtnFuncWriteFailure& failure)
{
    wchar_t subKey[QMREG_KEY_CAPACITY] = {};
    m_initFailure.kind = DeviceInitFailure::UNWRITTEN_RECORD;
    m_initFailure.buttonId = buttonId;
    m_initFailure.wt = wt;
    // The key is empty when the sub-key cannot be formed, so the failure is still recorded without
    // a path.
    m_initFailure.key = QMReg().getBtnFuncSubKey(BCT_DEFAULT, wt, buttonId, subKey) ? subKey : L"";
    m_initFailure.write = failure;
}

const wchar_t* Device::layerName(DWORD wt)
{
    static const wchar_t* const names[WT_COUNT] = {L"Normal", L"Winlogon", L"Fn"};
    // A layer outside WT_COUNT gives an empty name rather than reading past the table.
    return wt < WT_COUNT ? names[wt] : L"";
}

// Null outside tests. When set, it is called once per judgeFromReg pass, after the first button's
// first layer has been read from both hives, so a test can change the registry in the middle of a
// pass.
void (*Device::s_refreshReadHook)() = nullptr;

void Device::setRefreshReadHookForTest(void (*hook)())
{
    s_refreshReadHook = hook;
}

// Runs without m_mutex, so presses are not held up while the registry is read. For each button and
// layer it reads both stores, asks whatRuns for an outcome, and may copy the user's record into
// the machine's current records. It returns decisions for putInForce.
std::vector<Device::Decided> Device::judgeFromReg(const wchar_t* caller, bool loading, bool atStart)
{
    QMReg reg;
    const CQMXml& model = CQMXml::getInstance();
    AssignmentRules::Standing standing;
    standing.userBased = isUserSettingBased();
    standing.securitySetting = securityButtonProgramableNow();
    standing.nightVision = nightVisionRuleOf(m_deviceInfo);
    // Asked once, and only when a record gives a program: the judgement that
    // guards the machine-wide settings.
    int administrator = -1;
    // administrator caches the answer: -1 not yet asked, 1 administrator, 0 not. A failing
    // getCurrentUser counts as not an administrator.
    standing.consoleUserIsAdministrator = [&] {
        if (administrator < 0) {
            wchar_t sid[QMREG_KEY_CAPACITY] = {};
            bool admin = false;
            administrator = reg.getCurrentUser(sid, &admin) && admin ? 1 : 0;
        }
        return administrator == 1;
    };
    bool hooked = false;
    std::vector<Decided> out;
    // The list and the buttons' ids and defaults change only in init and
    // unInit, which no pass overlaps; the current records only in
    // putInForce, which only a pass calls.
    for (Button* b : m_btns) {
        Decided d;
        d.button = b;
        const AssignmentRules::ButtonRecords judged = {b->id, b->defaultFuncs, d.records};
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            // On either basis the machine's record is read whole or not at
            // all: a half-written one must not make the user's look older.
            const AssignmentRules::StoredRecord machine =
                AssignmentRules::readCurrent(reg, HKEY_LOCAL_MACHINE, wt, b->id);
            const AssignmentRules::StoredRecord user = AssignmentRules::readCurrent(reg, HKEY_USERS, wt, b->id);
            if (!hooked && s_refreshReadHook != nullptr) {
                hooked = true;
                s_refreshReadHook();
            }
            AssignmentRules::Outcome o = AssignmentRules::whatRuns(model, judged, wt, machine, user, standing);
            if (!o.machineRefused.empty())
                gLog.log(L"%s Button%d %s, the default runs", caller, b->id, o.machineRefused.c_str());
            FuncData runs = o.record;
            // The copy is written only when the outcome asks for it. If the write fails, the
            // outcome's fallback runs instead of the user's record.
            if (o.copyToMachine && !reg.writeBtnFuncData(HKEY_LOCAL_MACHINE, BCT_CURRENT, wt, b->id, o.record)) {
                gLog.log(L"%s Button%d the user's %s function could not be copied to the machine's records, not "
                         L"taken",
                         caller, b->id, kEnvNames[wt]);
                runs = o.fallback;
            }
            // An unsettled outcome keeps the button's current record during a refresh. At start it
            // takes the judged record, because nothing earlier counts. Example: unsettled and not
            // at start gives keep true, so the record stays currentFuncs; at start keep is false,
            // so runs is used.
            d.keep[wt] = o.unsettled && !atStart;
            d.records[wt] = d.keep[wt] ? b->currentFuncs[wt] : runs;
            const FuncData& f = d.records[wt];
            gLog.log(L"%s Button%d %s Name:%s FunctionCode:0x%04x AppPath:%s AppParameter:%s%s%s", caller, b->id,
                     o.why.c_str(), f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(), f.AppParameter.c_str(),
                     o.note.c_str(), d.keep[wt] ? L", the current one stays" : L"");
            if (loading)
                gLog.log(L"Device::loadBtnsCurrentConfigurationFromReg Button%d load current %s func data, "
                         L"FunctionName:%s FunctionCode:0x%04x AppPath:%s AppParameter:%s",
                         b->id, kEnvNames[wt], f.Name.c_str(), f.FunctionCode, f.AppPath.c_str(),
                         f.AppParameter.c_str());
        }
        out.push_back(d);
    }
    return out;
}

// Only layers not marked keep are overwritten. Because this happens under m_mutex, a press reading
// through copyCurrentFuncData sees a layer's record either wholly before or wholly after the
// change.
void Device::putInForce(const std::vector<Decided>& decided)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Decided& d : decided)
        for (DWORD wt = 0; wt < WT_COUNT; ++wt)
            if (!d.keep[wt])
                d.button->currentFuncs[wt] = d.records[wt];
}

// root is only logged, since judgeFromReg reads both hives on either basis. Always returns true.
bool Device::loadBtnsCurrentConfigurationFromReg()
{
    HKEY root = isUserSettingBased() ? HKEY_USERS : HKEY_LOCAL_MACHINE;
    gLog.log(L"Device::loadBtnsCurrentConfigurationFromReg settingBased=%s localMachineOrCurrentUser=%x",
             gQMSettings.settingBased, static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(root)));
    // Judged as at a start, whatever the buttons ran before. In Device mode
    // the console user's newer records count as a refresh would count them:
    // a choice stored while the service was stopped runs after its start.
    putInForce(judgeFromReg(L"Device::loadBtnsCurrentConfigurationFromReg", true, m_loadingAtStart));
    return true;
}

// In user-based mode with no console user's SID, the current records are left as they are, only
// logged, and true is returned. Every other case does the full load.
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
                    gLog.log(L"Device::reloadBtnsCurrentConfigurationFromReg Button%d using old(last) current %s func data, FunctionName:%s FunctionCode:0x%04x AppPath:%s AppParameter:%s",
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

// Runs the same judgement as a load, but as a refresh: atStart is false, so unsettled layers keep
// what they run.
void Device::onFreshBtnFunctionsEvent()
{
    // Reads and judgements without the lock presses take; the result is put
    // in force in one short step.
    std::lock_guard<std::mutex> refreshing(m_refreshMutex);
    gLog.log(L"Device::onFreshBtnFunctionsEvent entry");
    putInForce(judgeFromReg(L"Device::onFreshBtnFunctionsEvent", false, false));
    gLog.log(L"Device::onFreshBtnFunctionsEvent exit");
}

// Does a full registry judgement when settings are machine-based or a console user's SID exists.
// The || means the SID is looked up only in user-based mode.
bool Device::judgeCurrentAssignmentsAgain()
{
    std::lock_guard<std::mutex> refreshing(m_refreshMutex);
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
    std::vector<Decided> decided;
    for (Button* b : m_btns) {
        Decided d;
        d.button = b;
        const AssignmentRules::ButtonRecords judged = {b->id, b->defaultFuncs, d.records};
        for (DWORD wt = 0; wt < WT_COUNT; ++wt) {
            std::wstring why;
            d.records[wt] = b->currentFuncs[wt];
            if (!AssignmentRules::takenWhenLoaded(CQMXml::getInstance(), judged, wt, d.records[wt],
                                                  securityButtonProgramableNow(), nightVision, &why)) {
                d.records[wt] = b->defaultFuncs[wt];
                gLog.log(L"Device::judgeCurrentAssignmentsAgain Button%d the %s function refused, %s; the default "
                         L"runs",
                         b->id, kEnvNames[wt], why.c_str());
            }
        }
        decided.push_back(d);
    }
    putInForce(decided);
    gLog.log(L"Device::judgeCurrentAssignmentsAgain exit");
    return true;
}

// Returns the first button whose btnEventIndex matches. btnEvent is only logged. The pointer stays
// valid until unInit frees the buttons.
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

// Returned by value, so the caller keeps the record after the lock is released. A null button or a
// layer outside WT_COUNT gives an empty FuncData.
FuncData Device::copyCurrentFuncData(const Button* button, DWORD wt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (button == nullptr || wt >= WT_COUNT)
        return FuncData();
    return button->currentFuncs[wt];
}

// Returns the first match across buttons and then layers. An empty result cannot be told apart
// from a matching record whose parameter is empty.
std::wstring Device::currentParameterOf(DWORD functionCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Button* button : m_btns)
        for (DWORD wt : {WT_NORMAL, WT_WINLOGON, WT_FN})
            if (button->currentFuncs[wt].FunctionCode == functionCode)
                return button->currentFuncs[wt].AppParameter;
    return std::wstring();
}

// On resume from suspend, the app-control bits are set again. A session change reloads the current
// records only on a console connect or a logon, under m_refreshMutex so it cannot overlap another
// pass. All other controls are ignored.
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
            std::lock_guard<std::mutex> refreshing(m_refreshMutex);
            reloadBtnsCurrentConfigurationFromReg();
        }
    }
}

// Returns true whatever each button's result was; per-button failures only appear in the log.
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

// Only buttons whose Dedicated has both low bits set are touched, and the others return true. A
// use the device file does not allow returns false before the EC is read. Otherwise one bit of one
// EC byte is read, changed and written back.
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
    // BitNumber & 7 keeps the shift inside a byte. Example: BitNumber 10 gives mask 0x04. With
    // data 0x41, app control makes 0x45 and the release path makes 0x41.
    BYTE bit = static_cast<BYTE>(1u << (button->BitNumber & 7));
    BYTE newData = isAppControl ? static_cast<BYTE>(data | bit) : static_cast<BYTE>(data & ~bit);
    gLog.log(L"Device::changeDedicatedButtonToAppControl ecAddress=0x%02x data=0x%02x", button->EcAddress, newData);
    // When the bit already has the wanted value, there is no write and no pause.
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

// Model names are matched exactly and with case against the two lists; anything else, including a
// null deviceInfo, gets the base Device. The nothrow allocation returns null on failure, which the
// caller must check.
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
