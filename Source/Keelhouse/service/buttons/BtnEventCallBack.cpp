#include "CHVLog.h"
#include "CWorkEnvironment.h"
#include "Device.h"
#include "FuncMgr.h"
#include "GloabInit.h"
#include "ServiceStopping.h"
#include "StoppableWait.h"

#include <chrono>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What a press reached: its release goes there too, whatever the Fn layer,
// the logon screen or a refresh did meanwhile, so that a function acting on
// both events (a key repeat, a key held down, a trigger) is always let go.
struct HeldPress {
    bool held = false;
    FuncData record;
    DWORD weType = 0;
};

std::mutex gHeldMutex;
HeldPress gHeld[32];

void holdPress(DWORD bit, const FuncData& record, DWORD weType)
{
    std::lock_guard<std::mutex> lock(gHeldMutex);
    gHeld[bit].held = true;
    gHeld[bit].record = record;
    gHeld[bit].weType = weType;
}

bool takeHeldPress(DWORD bit, HeldPress* out)
{
    std::lock_guard<std::mutex> lock(gHeldMutex);
    if (!gHeld[bit].held)
        return false;
    *out = gHeld[bit];
    gHeld[bit] = HeldPress();
    return true;
}

void releaseAsPressed(DWORD bit, const HeldPress& press, const wchar_t* line)
{
    gLog.log(line, bit, press.weType, press.record.Name.c_str(), press.record.FunctionCode,
             press.record.AppPath.c_str(), press.record.AppParameter.c_str());
    gFuncMgr->onBtnEvent(press.record, press.weType, 0);
}

} // namespace

void btnEventCallBack(DWORD btnEventIndex, DWORD btnEvent, void*)
{
    Device* device = gDevice;
    if (device == nullptr || gFuncMgr == nullptr)
        return;
    Button* button = device->onBtnEvent(btnEventIndex, btnEvent);
    if (button == nullptr)
        return;

    HeldPress press;
    bool pairable = btnEventIndex < 32;
    if (pairable && btnEvent != 1 && takeHeldPress(btnEventIndex, &press)) {
        releaseAsPressed(btnEventIndex, press,
                         L"btnEventCallBack release of btnEventIndex=%d goes where its press went, weType=%d "
                         L"Name:%s FunctionCode=0x%04x AppPath:%s AppParameter:%s");
        return;
    }

    CWorkEnvironment& we = CWorkEnvironment::getInstance();
    DWORD weType = we.getWorkEnvironmentType();

    FuncData record = device->copyCurrentFuncData(button, weType == 1 ? WT_WINLOGON : WT_NORMAL);
    gLog.log(weType == 1 ? L"btnEventCallBack winlogon func Name:%s FunctionCode=0x%04x AppPath:%s AppParameter:%s"
                         : L"btnEventCallBack noraml func Name:%s FunctionCode=0x%04x AppPath:%s AppParameter:%s",
             record.Name.c_str(), record.FunctionCode, record.AppPath.c_str(), record.AppParameter.c_str());

    // An Fn button always runs the Fn function itself.
    if (record.FunctionCode != 0x03 && we.getFnEnableFlag(weType)) {
        record = device->copyCurrentFuncData(button, WT_FN);
        gLog.log(L"btnEventCallBack weType=%d fn func Name:%s FunctionCode=0x%04x AppPath:%s AppParameter:%s", weType,
                 record.Name.c_str(), record.FunctionCode, record.AppPath.c_str(), record.AppParameter.c_str());
    }
    if (pairable && btnEvent == 1)
        holdPress(btnEventIndex, record, weType);
    gFuncMgr->onBtnEvent(record, weType, btnEvent);
}

void releaseHeldButtons()
{
    std::vector<std::pair<DWORD, HeldPress>> held;
    for (DWORD bit = 0; bit < 32; ++bit) {
        HeldPress press;
        if (takeHeldPress(bit, &press))
            held.emplace_back(bit, press);
    }
    if (held.empty() || gFuncMgr == nullptr)
        return;
    // A release may have to start a program (a hot key's key-up), which a
    // stopping service refuses: programs may start again for these releases
    // alone, and for at most the program wait bound, so that one that never
    // ends cannot hold the stop back.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    clearServiceStopping();
    std::thread releases;
    try {
        releases = std::thread([&held, &done] {
            for (const std::pair<DWORD, HeldPress>& h : held)
                releaseAsPressed(h.first, h.second,
                                 L"releaseHeldButtons btnEventIndex=%d weType=%d Name:%s FunctionCode=0x%04x "
                                 L"AppPath:%s AppParameter:%s");
            done.set_value();
        });
    } catch (const std::system_error& e) {
        gLog.log(L"releaseHeldButtons no thread for the releases, error=%d, nothing released", e.code().value());
        signalServiceStopping();
        return;
    }
    if (finished.wait_for(std::chrono::milliseconds(PROGRAM_WAIT_BOUND_MS)) != std::future_status::ready)
        gLog.log(L"releaseHeldButtons releases not done after %d ms, the stop goes on",
                 static_cast<int>(PROGRAM_WAIT_BOUND_MS));
    signalServiceStopping();
    releases.join();
}
