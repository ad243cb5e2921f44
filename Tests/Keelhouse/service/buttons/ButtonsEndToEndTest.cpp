// The real service under Wine: a press through hvnsim runs the assigned
// program on the desktop, on the logon screen and through the Fn layer.
#include "RecorderCopy.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

using kh_buttons_test::Record;
using kh_buttons_test::RecorderCopy;
using kh_buttons_test::seesOnly;
using kh_buttons_test::utf8;

namespace {

const wchar_t kCurrent[] = L"Software\\Workhaven\\Quillmark\\CurrentFunction\\";

// A current assignment of button 2 (status bit 1 on the simulated device) in
// the local-machine hive, removed again with the object.
class Assignment {
public:
    Assignment(const wchar_t* env, const std::wstring& path, const std::wstring& param)
        : m_key(std::wstring(kCurrent) + env + L"\\Button2")
    {
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        const std::wstring name = L"Program";
        DWORD code = 0x06;
        RegSetValueExW(k, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * 2));
        RegSetValueExW(k, L"FunctionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), 4);
        RegSetValueExW(k, L"AppPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * 2));
        RegSetValueExW(k, L"AppParameter", 0, REG_SZ, reinterpret_cast<const BYTE*>(param.c_str()),
                       static_cast<DWORD>((param.size() + 1) * 2));
        RegCloseKey(k);
    }
    ~Assignment() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_key.c_str()); }
    Assignment(const Assignment&) = delete;
    Assignment& operator=(const Assignment&) = delete;

private:
    std::wstring m_key;
};

bool logonUiRuns()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    bool found = false;
    for (BOOL ok = Process32FirstW(snap, &pe); ok && !found; ok = Process32NextW(snap, &pe))
        found = _wcsicmp(pe.szExeFile, L"logonui.exe") == 0;
    CloseHandle(snap);
    return found;
}

TEST(ButtonsEndToEndTest, PressRunsTheAssignedProgramInEachWorkEnvironment)
{
    kh_test::ServiceHarness svc(L"buttons");
    ASSERT_TRUE(svc.copyIn(L"Lampwick.exe"));
    RecorderCopy normal(svc.folder(), L"E2eN"), winlogon(svc.folder(), L"E2eW"), fn(svc.folder(), L"E2eF");
    const std::wstring params = L"/open \"C:\\a b\\c.txt\" x/y";
    Assignment n(L"Normal", normal.exe(), params), w(L"Winlogon", winlogon.exe(), L"/logon"),
        f(L"Fn", fn.exe(), L"");

    ASSERT_EQ(svc.sim(L"set model QM-T10"), 0);
    ASSERT_TRUE(svc.install());
    ASSERT_TRUE(svc.start());
    ASSERT_TRUE(svc.waitReady()) << utf8(svc.debugLog());
    EXPECT_TRUE(svc.waitForLog(L"FuncMgr::init success"));

    // Normal desktop: the parameters are the program's whole command line.
    ASSERT_EQ(svc.sim(L"press 1"), 0);
    ASSERT_EQ(svc.sim(L"release 1"), 0);
    std::vector<Record> runs = normal.waitRuns(1);
    ASSERT_EQ(runs.size(), 1u) << utf8(svc.debugLog());
    EXPECT_TRUE(seesOnly(runs[0], normal.exe(), params)) << runs[0]["commandline"];
    EXPECT_EQ(runs[0]["desktop"], "winsta0\\default");

    // Fn held (button 3, status bit 2): the Fn assignment runs. The words go
    // in at once, well inside the second after which the layer switches off.
    {
        hvnsim::State sim;
        ASSERT_TRUE(sim.open(svc.simName()));
        for (DWORD word : {0x4u, 0x6u, 0x4u, 0x0u})
            ASSERT_TRUE(sim.pushStatus(word));
    }
    EXPECT_EQ(fn.waitRuns(1).size(), 1u) << utf8(svc.debugLog());

    // Logon screen: the Winlogon assignment through the launcher.
    {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::wstring cmd = L"\"" + kh_test::binDir() + L"\\logonui.exe\" 60000";
        std::vector<wchar_t> buf(cmd.begin(), cmd.end());
        buf.push_back(L'\0');
        ASSERT_TRUE(CreateProcessW(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        EXPECT_TRUE(kh_test::waitFor([] { return logonUiRuns(); }, 10000));
        ASSERT_EQ(svc.sim(L"press 1"), 0);
        ASSERT_EQ(svc.sim(L"release 1"), 0);
        runs = winlogon.waitRuns(1);
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hProcess);
        ASSERT_EQ(runs.size(), 1u) << utf8(svc.debugLog());
        EXPECT_TRUE(seesOnly(runs[0], winlogon.exe(), L"/logon")) << runs[0]["commandline"];
        EXPECT_EQ(runs[0]["desktop"], "winsta0\\winlogon");
    }
    EXPECT_EQ(normal.runs().size(), 1u);
    EXPECT_TRUE(svc.stop());
}

} // namespace
