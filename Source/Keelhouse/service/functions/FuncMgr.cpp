/*
 * Builds the function objects from the device configuration's three id lists, then serialises
 * every button event, service control and refresh to them under m_mutex. A service control that
 * cannot get the mutex within the control wait is copied into m_held. It is delivered later by
 * whichever caller holds the mutex, since every path here that takes m_mutex leaves through
 * deliverHeldAndUnlock. unInit must run before destruction for the objects to be ended; the
 * destructor only frees them.
 */
#include "FuncMgr.h"

#include "CHVLog.h"
#include "Func0012NvisSwitch.h"
#include "Func0014BrightnessWithNvisSwitch.h"
#include "MurmurletHelper.h"

#include <wtsapi32.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

FuncMgr* gFuncMgr = nullptr;

FuncMgr::FuncMgr() : m_controlWaitMs(DEFAULT_CONTROL_WAIT_MS), m_functions(nullptr) {}

FuncMgr::~FuncMgr()
{
    // unInit ends the objects; whatever is left is only freed.
    for (FuncBase* f : m_funcs)
        delete f;
}

FuncBase* FuncMgr::createFunc(DWORD code)
{
    return m_funcFactory.create(code);
}

const FuncData* FuncMgr::getFunctionById(DWORD id) const
{
    // Null before init has set the records; the first record with a matching Id wins.
    if (m_functions == nullptr)
        return nullptr;
    for (const std::unique_ptr<FuncData>& f : *m_functions)
        if (f && f->Id == id)
            return f.get();
    return nullptr;
}

FuncBase* FuncMgr::findFunc(DWORD code) const
{
    // Codes are unique in m_funcs because addFuncs skips a code already present, so the first
    // match is the only one.
    for (FuncBase* f : m_funcs)
        if (f->FunctionCode == code)
            return f;
    return nullptr;
}

bool FuncMgr::init(const std::wstring& normalIds, const std::wstring& winLogonIds, const std::wstring& fnIds,
                   const std::vector<std::unique_ptr<FuncData>>& functions, const DeviceFileTrust& deviceFile)
{
    // Only the address is kept: FUNCTIONS must outlive every later lookup through getFunctionById.
    m_functions = &functions;
    m_deviceFile = deviceFile;
    // Reset so that a repeated init reports only its own failure.
    m_initFailure = FuncMgrInitFailure();
    static const wchar_t* const adding[WT_COUNT] = {L"FuncMgr::init add normal functions:",
                                                    L"FuncMgr::init add winlogon functions:",
                                                    L"FuncMgr::init add fn functions:"};
    static const wchar_t* const failed[WT_COUNT] = {L"FuncMgr::init add normal functions fail",
                                                    L"FuncMgr::init add winlogon functions fail",
                                                    L"FuncMgr::init add fn functions fail"};
    // The lists are added in the order normal, Winlogon, Fn. The first failing list stops the
    // rest, and the objects added from earlier lists stay in m_funcs.
    const std::wstring* lists[WT_COUNT] = {&normalIds, &winLogonIds, &fnIds};
    for (DWORD list = 0; list < WT_COUNT; ++list) {
        gLog.log(L"%s", adding[list]);
        if (!addFuncs(*lists[list])) {
            gLog.log(L"%s", failed[list]);
            m_initFailure.list = list;
            return false;
        }
    }
    // The brightness function is linked to the Nvis function only when both codes were added;
    // otherwise its link is left untouched.
    Func0014BrightnessWithNvisSwitch* brightness = dynamic_cast<Func0014BrightnessWithNvisSwitch*>(findFunc(0x14));
    Func0012NvisSwitch* nvis = dynamic_cast<Func0012NvisSwitch*>(findFunc(0x12));
    if (brightness != nullptr && nvis != nullptr)
        brightness->m_func0012NvisSwitch = nvis;
    for (FuncBase* f : m_funcs)
        gLog.log(L"FuncMgr::init, add FunctionCode:0x%04x", f->FunctionCode);
    gLog.log(L"FuncMgr::init success, func count=%d", static_cast<int>(m_funcs.size()));
    return true;
}

bool FuncMgr::addFuncs(const std::wstring& ids)
{
    // An empty list adds nothing and succeeds.
    if (ids.empty())
        return true;
    // The ids as read, beside their texts as the list writes them.
    const std::vector<DWORD> read = parseFunctionIds(ids);
    const std::vector<std::wstring> written = splitString(ids, L',');
    for (size_t i = 0; i < read.size(); ++i) {
        const DWORD id = read[i];
        // Records what stopped init. The id's text is the piece at the same index of the comma
        // split, or the number itself when there are fewer pieces.
        auto fail = [&](FuncMgrInitFailure::Kind kind, DWORD code) {
            m_initFailure.kind = kind;
            m_initFailure.functionId = id;
            m_initFailure.functionIdText = i < written.size() ? written[i] : std::to_wstring(id);
            m_initFailure.functionCode = code;
            return false;
        };
        const FuncData* record = getFunctionById(id);
        if (record == nullptr) {
            gLog.log(L"FuncMgr::addFuncs getFunctionById fail, id:%d", id);
            return fail(FuncMgrInitFailure::UNLISTED_FUNCTION, 0);
        }
        // A later id with a code already added is skipped, so one object serves every button of
        // that code and the first id's path and parameter are its start values.
        if (findFunc(record->FunctionCode) != nullptr)
            continue;
        FuncBase* func = createFunc(record->FunctionCode);
        if (func == nullptr) {
            gLog.log(L"FuncMgr::addFuncs m_funcFactory.create fail, code:0x%04x", record->FunctionCode);
            // The factory has a class for every code in its range: one in it
            // that gave no object ran out of memory.
            return fail(FuncFactory::hasClass(record->FunctionCode) ? FuncMgrInitFailure::NO_MEMORY
                                                                    : FuncMgrInitFailure::NO_CLASS,
                        record->FunctionCode);
        }
        // Code, program and device file are all set before init, as setDeviceFile requires for the
        // device file.
        func->FunctionCode = record->FunctionCode;
        func->setAppPath(record->AppPath);
        func->setAppParameter(record->AppParameter);
        func->setDeviceFile(m_deviceFile);
        gLog.log(L"FuncMgr::addFuncs add function id:%d code:0x%04x AppPath:%s AppParameter:%s", id,
                 record->FunctionCode, record->AppPath.c_str(), record->AppParameter.c_str());
        if (!func->init()) {
            gLog.log(L"FuncMgr::addFuncs function code:0x%04x Name:%s init fail", record->FunctionCode,
                     record->Name.c_str());
            std::wstring text = L"Keelhouse start failed. Because it initialize function[" + record->Name + L"] failed.";
            // Capped at 1023 characters before it is logged and shown in the pop-up.
            text.resize(std::min<size_t>(text.size(), 1023));
            // Never a format: a percent sign in the name stays as it is.
            gErrorLog.log(L"%s", text.c_str());
            MurmurletHelper::pop(text.c_str());
            // What the initialisation did before it failed (an EC bit, a thread) is undone.
            func->unInit();
            delete func;
            return fail(FuncMgrInitFailure::INIT_FAILED, record->FunctionCode);
        }
        // Only an object whose init succeeded is kept; a failed one was already freed above.
        m_funcs.push_back(func);
    }
    return true;
}

const wchar_t* FuncMgr::listName(DWORD list)
{
    static const wchar_t* const names[WT_COUNT] = {L"NormalFunctionIds", L"WinLogonFunctionIds", L"FnFunctionIds"};
    // An index of WT_COUNT or more gives an empty string.
    return list < WT_COUNT ? names[list] : L"";
}

void FuncMgr::unInit()
{
    // A held key's repeat thread reaches the object its function is linked
    // to: such functions end and drop their links first, every other one
    // ends next, and only then is any object freed.
    std::vector<FuncBase*> ended;
    for (FuncBase* f : m_funcs) {
        Func0014BrightnessWithNvisSwitch* brightness = dynamic_cast<Func0014BrightnessWithNvisSwitch*>(f);
        if (brightness == nullptr || brightness->m_func0012NvisSwitch == nullptr)
            continue;
        brightness->unInit();
        brightness->m_func0012NvisSwitch = nullptr;
        ended.push_back(f);
    }
    for (FuncBase* f : m_funcs)
        if (std::find(ended.begin(), ended.end(), f) == ended.end())
            f->unInit();
    for (FuncBase* f : m_funcs)
        delete f;
    m_funcs.clear();
    {
        // Held controls are dropped without delivery, because the objects they were meant for no
        // longer exist.
        std::lock_guard<std::mutex> held(m_heldMutex);
        m_held.clear();
    }
    gLog.log(L"FuncMgr::unInit");
}

bool FuncMgr::onBtnEvent(const FuncData& record, DWORD weType, DWORD btnEvent)
{
    // Blocks without a time limit: a button event always waits for a running function or control
    // to finish.
    std::unique_lock<std::timed_mutex> lock(m_mutex);
    gLog.log(L"FuncMgr::onBtnEvent FunctionCode=0x%04x Name=%s AppPath=%s AppParameter=%s weType=%d btnEvent=%d",
             record.FunctionCode, record.Name.c_str(), record.AppPath.c_str(), record.AppParameter.c_str(), weType,
             btnEvent);
    FuncBase* func = findFunc(record.FunctionCode);
    if (func == nullptr) {
        gLog.log(L"FuncMgr::onBtnEvent fail");
        deliverHeldAndUnlock(lock);
        return false;
    }
    // Set again on each event because the object is shared by all buttons of the code, each
    // possibly with its own program.
    func->setAppPath(record.AppPath);
    func->setAppParameter(record.AppParameter);
    // Clears a flag left over from an earlier event, so the check after the call reflects only
    // this one.
    func->takeEventFailed();
    func->onBtnEvent(weType, btnEvent);
    if (func->takeEventFailed())
        gLog.log(L"FuncMgr::onBtnEvent function failed, FunctionCode=0x%04x", record.FunctionCode);
    else
        gLog.log(L"FuncMgr::onBtnEvent success");
    deliverHeldAndUnlock(lock);
    // True even when the function's action failed; that outcome is only logged.
    return true;
}

void FuncMgr::forwardControl(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext)
{
    // Every object receives every control, and each one decides for itself whether to act.
    for (FuncBase* f : m_funcs)
        f->onServiceContrlEvent(dwControl, dwEventType, lpEventData, lpContext);
}

void FuncMgr::holdControl(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext)
{
    // The handler's data lives only for its call: keep a copy of the kinds
    // the service accepts.
    HeldControl held = {dwControl, dwEventType, std::vector<BYTE>(), lpContext};
    // Only two kinds have their data copied. Example: a power setting change with DataLength 4
    // copies the fixed header up to Data, plus 4 bytes.
    const BYTE* bytes = static_cast<const BYTE*>(lpEventData);
    if (bytes != nullptr && dwControl == SERVICE_CONTROL_POWEREVENT && dwEventType == PBT_POWERSETTINGCHANGE) {
        const POWERBROADCAST_SETTING* setting = static_cast<const POWERBROADCAST_SETTING*>(lpEventData);
        held.data.assign(bytes, bytes + offsetof(POWERBROADCAST_SETTING, Data) + setting->DataLength);
    } else if (bytes != nullptr && dwControl == SERVICE_CONTROL_SESSIONCHANGE) {
        // A session change copies exactly one WTSSESSION_NOTIFICATION.
        held.data.assign(bytes, bytes + sizeof(WTSSESSION_NOTIFICATION));
    } else if (bytes != nullptr) {
        gLog.log(L"FuncMgr::onServiceContrlEvent dwControl=%d dwEventType=%d kept without its data", dwControl,
                 dwEventType);
    }
    std::lock_guard<std::mutex> guard(m_heldMutex);
    // A kept control with the same code, event type and data bytes is removed so the new one goes
    // last; the context pointer is not compared.
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (it->control == held.control && it->eventType == held.eventType && it->data == held.data) {
            m_held.erase(it);
            break;
        }
    }
    m_held.push_back(std::move(held));
}

void FuncMgr::deliverHeldAndUnlock(std::unique_lock<std::timed_mutex>& lock)
{
    for (;;) {
        // Each control is taken off the queue under m_heldMutex and forwarded after that mutex is
        // released, so holdControl on another thread never waits for a function's handler.
        for (;;) {
            HeldControl held;
            {
                std::lock_guard<std::mutex> guard(m_heldMutex);
                if (m_held.empty())
                    break;
                held = std::move(m_held.front());
                m_held.erase(m_held.begin());
            }
            gLog.log(L"FuncMgr::onServiceContrlEvent deliver kept dwControl=%d dwEventType=%d", held.control,
                     held.eventType);
            forwardControl(held.control, held.eventType, held.data.empty() ? nullptr : held.data.data(),
                           held.context);
        }
        // Unlocks before the final look; every return leaves LOCK unlocked.
        lock.unlock();
        // A control kept after the look above, while the mutex was still
        // held, would otherwise wait for the next event.
        {
            std::lock_guard<std::mutex> guard(m_heldMutex);
            if (m_held.empty())
                return;
        }
        // If another caller got the mutex meanwhile, it delivers the queue itself, since every
        // holder here leaves through this method.
        if (!lock.try_lock())
            return; // its holder delivers them when it unlocks
    }
}

void FuncMgr::onServiceContrlEvent(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext)
{
    std::unique_lock<std::timed_mutex> lock(m_mutex, std::defer_lock);
    if (dwControl == SERVICE_CONTROL_STOP || dwControl == SERVICE_CONTROL_SHUTDOWN) {
        lock.lock();
    } else if (!lock.try_lock_for(std::chrono::milliseconds(m_controlWaitMs))) {
        gLog.log(L"FuncMgr::onServiceContrlEvent busy, dwControl=%d dwEventType=%d kept until the running "
                 L"function ends",
                 dwControl, dwEventType);
        // The control is queued first and then the mutex is tried once more. A holder that looked
        // at the queue before the push may already have released it, and this catches that gap.
        holdControl(dwControl, dwEventType, lpEventData, lpContext);
        if (lock.try_lock())
            deliverHeldAndUnlock(lock);
        return;
    }
    // Controls kept earlier come first.
    {
        // The flag is read and the held mutex released before holdControl, which takes it again;
        // std::mutex is not recursive.
        std::unique_lock<std::mutex> guard(m_heldMutex);
        bool any = !m_held.empty();
        guard.unlock();
        if (any) {
            // The new control is queued behind the older ones instead of being forwarded at once,
            // which keeps arrival order. This applies to stop and shutdown too.
            holdControl(dwControl, dwEventType, lpEventData, lpContext);
            deliverHeldAndUnlock(lock);
            return;
        }
    }
    forwardControl(dwControl, dwEventType, lpEventData, lpContext);
    deliverHeldAndUnlock(lock);
}

void FuncMgr::onFreshBtnFunctionsEvent()
{
    // Waits without limit like a button event, then delivers any controls held meanwhile.
    std::unique_lock<std::timed_mutex> lock(m_mutex);
    for (FuncBase* f : m_funcs)
        f->onFreshBtnFunctionsEvent();
    deliverHeldAndUnlock(lock);
}
