// Shared set-up of the device and dispatch tests: a private product key and
// simulated device per test program, a small device model in the CQMXml
// singleton and the debug log in a scratch folder.
#pragma once

#include "ButtonsTestSupport.h"
#include "CHVLog.h"
#include "CQMXml.h"
#include "GloabInit.h"
#include "HvnSimState.h"
#include "QMReg.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kh_buttons_test {

class ButtonsFixture : public ::testing::Test {
protected:
    // Runs once per suite. The product key and the simulated device name both carry the process
    // id, so each test program gets its own registry tree and device. The name is put in the
    // environment before the device is opened.
    static void SetUpTestSuite()
    {
        std::wstring unique = std::to_wstring(GetCurrentProcessId());
        s_productKey = L"Software\\Workhaven\\QmButtons_" + unique;
        QMReg::setProductKeyForTest(s_productKey.c_str());
        std::wstring sim = L"buttons_" + unique;
        SetEnvironmentVariableW(L"HVNSIM_NAME", sim.c_str());
        ASSERT_TRUE(s_sim.open(sim));
        ASSERT_TRUE(initKeelhouseFilePath());
        CHVLog::setSwitchForTest(1);
        // Being a static local, the scratch folder outlives this call, so the log file stays in
        // place for every test in the suite.
        static kh_test::ScratchDir logDir(L"btnlog");
        s_logPath = logDir.file(L"buttons.log");
        gLog.init(LOG_FOLDER_GIVEN, L"buttons.log", logDir.path().c_str(), LOG_CAP_DEBUG);
    }
    static void TearDownTestSuite()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        s_sim.close();
        // Rebuilds the same per-process name used in SetUpTestSuite, so the device's state file is
        // removed only after the handle has been closed.
        DeleteFileW(hvnsim::statePath(L"buttons_" + std::to_wstring(GetCurrentProcessId())).c_str());
    }
    // Each test starts with no records in either hive, a reset device and an empty device model.
    // Tests then add their own buttons and functions through addFunction and addButton.
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, s_productKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, s_productKey.c_str());
        s_sim.lock();
        s_sim.reset();
        s_sim.unlock();
        copyFixedText(gQMSettings.settingBased, L"Device");
        CQMXml& xml = CQMXml::getInstance();
        xml.m_functions.clear();
        xml.m_deviceButtons.clear();
        // Stores the log's current length in characters. newLog cuts at this point, so it holds
        // only what this test wrote.
        m_logMark = kh_test::readUtf16File(s_logPath).size();
    }
    // Clears any user-token hook a test installed, for example noUserAtConsole, so the next test
    // gets the default behaviour.
    void TearDown() override { QMReg::setQueryUserTokenForTest(nullptr); }

    static void addFunction(DWORD id, DWORD code, const std::wstring& name, const std::wstring& path = L"",
                            const std::wstring& param = L"")
    {
        CQMXml::getInstance().m_functions.push_back(makeFuncData(id, code, name, path, param));
    }
    // Default function ids of the normal, Winlogon and Fn environment.
    static DeviceButton& addButton(DWORD id, DWORD bit, DWORD normal, DWORD winlogon, DWORD fn)
    {
        // The singleton's list takes ownership. The returned reference stays valid until the next
        // SetUp clears the list.
        std::unique_ptr<DeviceButton> b(new DeviceButton());
        b->Id = id;
        b->ButtonEvent = bit;
        b->DefaultConfigurations[WT_NORMAL].FunctionId = normal;
        b->DefaultConfigurations[WT_WINLOGON].FunctionId = winlogon;
        b->DefaultConfigurations[WT_FN].FunctionId = fn;
        CQMXml::getInstance().m_deviceButtons.push_back(std::move(b));
        return *CQMXml::getInstance().m_deviceButtons.back();
    }
    // ROOT: HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER (the console user's hive under Wine).
    static void writeRecord(HKEY root, const wchar_t* kind, const wchar_t* env, DWORD buttonId, DWORD code,
                            const std::wstring& name, const std::wstring& path = L"", const std::wstring& param = L"")
    {
        // For kind L"CurrentFunction", env L"Normal" and buttonId 2, this gives the key
        // s_productKey\CurrentFunction\Normal\Button2.
        std::wstring key = s_productKey + L"\\" + kind + L"\\" + env + L"\\Button" + std::to_wstring(buttonId);
        ASSERT_TRUE(writeFuncRecord(root, key, code, name, path, param));
    }
    static std::wstring readName(HKEY root, const wchar_t* kind, const wchar_t* env, DWORD buttonId)
    {
        std::wstring key = s_productKey + L"\\" + kind + L"\\" + env + L"\\Button" + std::to_wstring(buttonId);
        wchar_t buf[256] = {};
        DWORD bytes = sizeof buf;
        if (RegGetValueW(root, key.c_str(), L"Name", RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS)
            return L"<none>";
        return buf;
    }
    static void setEc(BYTE address, BYTE value)
    {
        // All reads and writes of the shared device state take the device lock, as ec and setNvram
        // do.
        s_sim.lock();
        s_sim.shared()->ecRam[address] = value;
        s_sim.unlock();
    }
    static BYTE ec(BYTE address)
    {
        s_sim.lock();
        BYTE v = s_sim.shared()->ecRam[address];
        s_sim.unlock();
        return v;
    }
    static void setNvram(DWORD offset, BYTE value)
    {
        s_sim.lock();
        s_sim.shared()->nvram[offset] = value;
        s_sim.unlock();
    }
    static size_t journalCount(const std::string& prefix)
    {
        // Counts the device's journal lines that start with prefix, for example a call name, so
        // repeated calls can be checked.
        size_t n = 0;
        for (const std::string& l : s_sim.journalLines())
            if (l.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }
    // Debug log written since the test began.
    std::wstring newLog() const { return kh_test::readUtf16File(s_logPath).substr(m_logMark); }
    bool logHas(const std::wstring& text) const { return newLog().find(text) != std::wstring::npos; }

    static std::wstring s_productKey;
    static std::wstring s_logPath;
    static hvnsim::State s_sim;
    size_t m_logMark = 0;
};

// C++17 inline definitions let every test file include this header without duplicate-symbol
// errors.
inline std::wstring ButtonsFixture::s_productKey;
inline std::wstring ButtonsFixture::s_logPath;
inline hvnsim::State ButtonsFixture::s_sim;

// Leaves the token null, sets ERROR_NO_TOKEN and returns FALSE, which reads as no user being
// present at the console.
inline BOOL noUserAtConsole(ULONG, PHANDLE token)
{
    *token = nullptr;
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

} // namespace kh_buttons_test
