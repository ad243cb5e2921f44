// End-to-end harness: the service installed under Wine's service manager in
// a scratch folder beside copies of HvnApi64.dll, Quillmark.xml and Log.dbg,
// with its own simulated device.
//
// The service program is the test host (KeelhouseTestHost.exe: the service's
// library behind an entry that takes a service name), copied in as
// Keelhouse.exe; the shipped Keelhouse.exe installs only "Keelhouse". Each
// harness gets a unique service name ("-install NAME") and a unique device
// name (HVNSIM_NAME for hvnsim, the file "hvnsim.name" beside the DLL for the
// service, which does not see the test's environment). Tests that use it
// link khtestsupport and hvnsimstate and depend on KeelhouseTestHost,
// HvnApi64 and hvnsim.
//
// As the system account the service starts only the administrator's
// (AppPath, AppParameter) pairs of Quillmark.xml: addAdminPair puts one in
// the copy. Under Wine every file reads as writable by its owner, so the host
// takes program security from "filesecurity.txt" (setFileSecurity) and reads
// every other path as an administrator-installed file. Both before start().
//
//   kh_test::ServiceHarness svc(L"press");
//   ASSERT_TRUE(svc.install());
//   ASSERT_TRUE(svc.start());
//   ASSERT_TRUE(svc.waitReady());
//   svc.sim(L"press 2");
//   EXPECT_TRUE(svc.waitForLog(L"btnEventCallBack btnEventIndex=2 btnEvent=1"));
//   EXPECT_TRUE(svc.stop());
//
// The destructor stops and deletes the service if it still exists, waits for
// its process to end and removes the scratch folder and the device's state.
#pragma once

#include "HvnSimState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kh_test {

class ServiceHarness {
public:
    // FOLDER_TAG, when given, names the scratch folder in place of TAG (a
    // long one puts the service deep down).
    explicit ServiceHarness(const std::wstring& tag, const std::wstring& folderTag = std::wstring())
        : m_dir(L"svc_" + (folderTag.empty() ? tag : folderTag))
    {
        static LONG counter = 0;
        std::wstring unique = tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                              std::to_wstring(InterlockedIncrement(&counter));
        m_serviceName = L"KhTest_" + unique;
        m_simName = L"KhSim_" + unique;
        DeleteFileW(hvnsim::statePath(m_simName).c_str());
        CopyFileW((binDir() + L"\\KeelhouseTestHost.exe").c_str(), file(L"Keelhouse.exe").c_str(), FALSE);
        for (const wchar_t* f : {L"HvnApi64.dll", L"HIDdAPI.dll"})
            copyIn(f);
        std::wstring xml = binDir() + L"\\Quillmark.xml";
        if (!fileExists(xml))
            xml = sourceDir() + L"\\Data\\Quillmark.xml";
        if (fileExists(xml))
            CopyFileW(xml.c_str(), file(L"Quillmark.xml").c_str(), FALSE);
        writeFileBytes(file(L"Log.dbg"), "");
        writeFileBytes(file(L"hvnsim.name"), std::string(m_simName.begin(), m_simName.end()));
    }

    ~ServiceHarness()
    {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE svc = scm ? OpenServiceW(scm, m_serviceName.c_str(), SERVICE_ALL_ACCESS) : nullptr;
        if (svc) {
            SERVICE_STATUS st = {};
            ControlService(svc, SERVICE_CONTROL_STOP, &st);
            waitStopped(svc, 15000);
            DeleteService(svc);
            CloseServiceHandle(svc);
        }
        if (scm)
            CloseServiceHandle(scm);
        waitProcessGone(15000);
        DeleteFileW(hvnsim::statePath(m_simName).c_str());
    }

    ServiceHarness(const ServiceHarness&) = delete;
    ServiceHarness& operator=(const ServiceHarness&) = delete;

    const std::wstring& folder() const { return m_dir.path(); }
    std::wstring file(const std::wstring& name) const { return m_dir.file(name); }
    const std::wstring& serviceName() const { return m_serviceName; }
    const std::wstring& simName() const { return m_simName; }
    std::wstring readyEventName() const { return L"Global\\" + m_serviceName + L"_Ready_Event___"; }

    // Copies a file of the build's bin folder into the scratch folder.
    bool copyIn(const std::wstring& name)
    {
        return CopyFileW((binDir() + L"\\" + name).c_str(), file(name).c_str(), FALSE) != FALSE;
    }

    // Runs the service program's own command line (e.g. L"-install NAME");
    // its standard output goes to OUTPUT.
    long runService(const std::wstring& args, std::string* output = nullptr, DWORD timeoutMs = 60000)
    {
        return runCaptured(file(L"Keelhouse.exe"), args, output, timeoutMs);
    }

    // Runs any program APP the same way (with this harness's device name).
    long run(const std::wstring& app, const std::wstring& args, std::string* output = nullptr,
             DWORD timeoutMs = 60000)
    {
        return runCaptured(app, args, output, timeoutMs);
    }

    // Adds a Function record (Id 900 and up) to the copy of Quillmark.xml:
    // an administrator's pair for FUNCTION_CODE, offered on the logon screen
    // (listed in every device's WinLogonFunctionIds) unless ON_LOGON_SCREEN is false.
    bool addAdminPair(DWORD functionCode, const std::wstring& appPath, const std::wstring& appParameter,
                      bool onLogonScreen = true)
    {
        std::string xml = readFileBytes(file(L"Quillmark.xml"));
        size_t at = xml.find("</FunctionType>");
        if (at == std::string::npos)
            return false;
        char code[16];
        snprintf(code, sizeof code, "0x%02lX", static_cast<unsigned long>(functionCode));
        std::string id = std::to_string(900 + m_pairs++);
        std::string record = "  <Function Id=\"" + id + "\" Name=\"Test\" FunctionCode=\"" + code + "\" AppPath=\"" +
                             escaped(appPath) + "\" AppParameter=\"" + escaped(appParameter) + "\"/>\n";
        xml.insert(at, record);
        const std::string listEnd = "</WinLogonFunctionIds>";
        for (size_t pos = xml.find(listEnd); onLogonScreen && pos != std::string::npos;
             pos = xml.find(listEnd, pos + id.size() + 1 + listEnd.size()))
            xml.insert(pos, "," + id);
        return writeFileBytes(file(L"Quillmark.xml"), xml);
    }

    // Button 6 (status bit 5) of the sample QM-T10 becomes its Security
    // button: its normal default turns into function 10, Security.
    bool makeSampleButton6Security()
    {
        std::string xml = readFileBytes(file(L"Quillmark.xml"));
        size_t at = xml.find("<Button Id=\"6\" ButtonEvent=\"5\">");
        at = at == std::string::npos ? at : xml.find("FunctionId=\"12\"", at);
        if (at == std::string::npos)
            return false;
        xml.replace(at, 15, "FunctionId=\"10\"");
        return writeFileBytes(file(L"Quillmark.xml"), xml);
    }

    // The security descriptor (SDDL) the service reads for PATH.
    bool setFileSecurity(const std::wstring& path, const std::wstring& sddl)
    {
        std::string list = readFileBytes(file(L"filesecurity.txt"));
        list += utf8(path) + "|" + utf8(sddl) + "\r\n";
        return writeFileBytes(file(L"filesecurity.txt"), list);
    }

    // The attributes the service reads for PATH (Wine shows no link as a
    // reparse point): FILE_ATTRIBUTE_REPARSE_POINT marks a junction there.
    bool setFileAttributes(const std::wstring& path, DWORD attributes)
    {
        char value[32];
        snprintf(value, sizeof value, "attributes:0x%lx", static_cast<unsigned long>(attributes));
        std::string list = readFileBytes(file(L"filesecurity.txt"));
        list += utf8(path) + "|" + value + "\r\n";
        return writeFileBytes(file(L"filesecurity.txt"), list);
    }

    bool install(std::string* output = nullptr)
    {
        // Wine's service manager can refuse a creation while another test
        // holds its database: try again a little later.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                Sleep(500);
            if (runService(L"-install " + m_serviceName, output) == 0 && exists())
                return true;
        }
        return false;
    }

    bool remove(std::string* output = nullptr)
    {
        return runService(L"-remove " + m_serviceName, output) == 0 && !exists();
    }

    bool exists() const
    {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE svc = scm ? OpenServiceW(scm, m_serviceName.c_str(), SERVICE_QUERY_STATUS) : nullptr;
        if (svc)
            CloseServiceHandle(svc);
        if (scm)
            CloseServiceHandle(scm);
        return svc != nullptr;
    }

    // Starts the service and waits until it reports running (or stopped,
    // which a failed start-up reports right after running). A failed start
    // is described by startFailure(), which LogTailOnFailure prints.
    bool start(DWORD timeoutMs = 30000)
    {
        m_startFailure.clear();
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE svc = scm ? OpenServiceW(scm, m_serviceName.c_str(), SERVICE_START | SERVICE_QUERY_STATUS)
                            : nullptr;
        bool ok = svc != nullptr;
        if (!ok)
            m_startFailure = std::string(scm ? "OpenService" : "OpenSCManager") + " failed with error " +
                             std::to_string(GetLastError());
        // Under a heavy load Wine now and then cannot start a process at all
        // (its loader fails in the new process, seen in docs/wine/launch.md);
        // the service manager then answers the start with that process
        // start's 1359. That one answer gets one more start, said in a line.
        DWORD err = ok && !StartServiceW(svc, 0, nullptr) ? GetLastError() : ERROR_SUCCESS;
        if (err == ERROR_INTERNAL_ERROR) {
            printf("ServiceHarness: StartService %s answered 1359 (Wine could not start the service's "
                   "process); it starts once more\n",
                   utf8(m_serviceName).c_str());
            fflush(stdout);
            err = StartServiceW(svc, 0, nullptr) ? ERROR_SUCCESS : GetLastError();
        }
        if (err != ERROR_SUCCESS) {
            m_startFailure = "StartService answered error " + std::to_string(err);
            ok = false;
        }
        if (ok) {
            DWORD last = 0;
            ok = waitFor([&] {
                SERVICE_STATUS_PROCESS sp = {};
                DWORD need = 0;
                if (!QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&sp), sizeof sp,
                                          &need))
                    return false;
                if (sp.dwProcessId != 0)
                    m_pid = sp.dwProcessId;
                last = sp.dwCurrentState;
                return sp.dwCurrentState == SERVICE_RUNNING || sp.dwCurrentState == SERVICE_STOPPED;
            }, timeoutMs);
            if (!ok)
                m_startFailure = "the service was neither running nor stopped within " + std::to_string(timeoutMs) +
                                 " ms (last state " + std::to_string(last) + ")";
        }
        if (ok && m_pid != 0 && m_process == nullptr)
            m_process = OpenProcess(SYNCHRONIZE, FALSE, m_pid);
        if (svc)
            CloseServiceHandle(svc);
        if (scm)
            CloseServiceHandle(scm);
        return ok;
    }

    // Why the last start() failed; empty after a start that succeeded.
    const std::string& startFailure() const { return m_startFailure; }

    DWORD state() const
    {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE svc = scm ? OpenServiceW(scm, m_serviceName.c_str(), SERVICE_QUERY_STATUS) : nullptr;
        SERVICE_STATUS st = {};
        DWORD s = svc && QueryServiceStatus(svc, &st) ? st.dwCurrentState : 0;
        if (svc)
            CloseServiceHandle(svc);
        if (scm)
            CloseServiceHandle(scm);
        return s;
    }

    // The last status the service reported (what "sc query" prints); zeroed
    // when it cannot be read.
    SERVICE_STATUS status() const
    {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE svc = scm ? OpenServiceW(scm, m_serviceName.c_str(), SERVICE_QUERY_STATUS) : nullptr;
        SERVICE_STATUS st = {};
        if (!svc || !QueryServiceStatus(svc, &st))
            st = SERVICE_STATUS();
        if (svc)
            CloseServiceHandle(svc);
        if (scm)
            CloseServiceHandle(scm);
        return st;
    }

    // True once the service's ready event exists and is set.
    bool waitReady(DWORD timeoutMs = 30000) const
    {
        return waitFor([&] { return readyNow(); }, timeoutMs);
    }

    bool readyNow() const
    {
        HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, readyEventName().c_str());
        if (h == nullptr)
            return false;
        bool set = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        CloseHandle(h);
        return set;
    }

    // Sends a control code (a user code 128-255, STOP, INTERROGATE).
    bool control(DWORD code)
    {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE svc = scm ? OpenServiceW(scm, m_serviceName.c_str(), SERVICE_ALL_ACCESS) : nullptr;
        SERVICE_STATUS st = {};
        bool ok = svc && ControlService(svc, code, &st);
        if (svc)
            CloseServiceHandle(svc);
        if (scm)
            CloseServiceHandle(scm);
        return ok;
    }

    // Stops the service and waits until it is stopped and its process ended.
    bool stop(DWORD timeoutMs = 30000)
    {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE svc = scm ? OpenServiceW(scm, m_serviceName.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS)
                            : nullptr;
        SERVICE_STATUS st = {};
        // Wine's service manager now and then loses the answer of a service
        // whose process ended while answering the stop: the control then
        // fails with ERROR_BROKEN_PIPE, and the state reached decides. Any
        // other error (1053: the handler blocked; 1062: it had already
        // stopped) is a failed stop.
        bool sent = svc && (ControlService(svc, SERVICE_CONTROL_STOP, &st) || GetLastError() == ERROR_BROKEN_PIPE);
        bool ok = sent && waitStopped(svc, timeoutMs);
        if (svc)
            CloseServiceHandle(svc);
        if (scm)
            CloseServiceHandle(scm);
        return ok && waitProcessGone(timeoutMs);
    }

    // True when the service's process (seen at start) has ended.
    bool waitProcessGone(DWORD timeoutMs)
    {
        if (m_process == nullptr)
            return true;
        bool gone = WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0;
        if (gone) {
            CloseHandle(m_process);
            m_process = nullptr;
        }
        return gone;
    }

    // Runs hvnsim on this harness's device; its output goes to OUTPUT. Under
    // a loaded Wine a start now and then never comes back: its commands set
    // states (a pressed bit, a byte), so running one again is safe.
    long sim(const std::wstring& args, std::string* output = nullptr)
    {
        long code = runCaptured(binDir() + L"\\hvnsim.exe", args, output, 30000);
        if (code == -1)
            code = runCaptured(binDir() + L"\\hvnsim.exe", args, output, 30000);
        return code;
    }

    std::wstring debugLog() const { return readUtf16File(file(L"Log\\Keelhouse.log")); }
    std::wstring errorLog() const { return readUtf16File(file(L"errors\\Keelhouse.err")); }

    // The last LINES lines of the debug log: a failed start and a slow one
    // look different there.
    std::string logTail(size_t lines = 60) const
    {
        std::vector<std::wstring> all = debugLines();
        std::string out;
        for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
            out += utf8(all[i]) + "\n";
        return out;
    }

    bool waitForLog(const std::wstring& text, DWORD timeoutMs = 15000) const
    {
        return waitFor([&] { return debugLog().find(text) != std::wstring::npos; }, timeoutMs);
    }

    // Lines of the debug log without their time prefix.
    std::vector<std::wstring> debugLines() const
    {
        std::vector<std::wstring> lines;
        std::wstring text = debugLog();
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find(L'\n', pos);
            if (end == std::wstring::npos)
                end = text.size();
            std::wstring line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == L'\r')
                line.pop_back();
            size_t body = line.find(L"  ");
            lines.push_back(body == std::wstring::npos ? line : line.substr(body + 2));
            pos = end + 1;
        }
        return lines;
    }

private:
    // Runs APP with HVNSIM_NAME set to this harness's device and standard
    // output and error in a file; returns the exit code or -1.
    long runCaptured(const std::wstring& app, const std::wstring& args, std::string* output, DWORD timeoutMs)
    {
        std::wstring outPath = file(L"child_output.txt");
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return -1;
        std::wstring env;
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            if (_wcsnicmp(p, L"HVNSIM_NAME=", 12) != 0)
                env.append(p).push_back(L'\0');
        FreeEnvironmentStringsW(block);
        env.append(L"HVNSIM_NAME=" + m_simName).push_back(L'\0');
        env.push_back(L'\0');

        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = out;
        si.hStdError = out;
        PROCESS_INFORMATION pi = {};
        std::wstring cmd = L"\"" + app + L"\" " + args;
        std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
        cmdBuf.push_back(L'\0');
        long code = -1;
        if (CreateProcessW(app.c_str(), cmdBuf.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           &env[0], nullptr, &si, &pi))
            code = finishProcess(pi, timeoutMs);
        CloseHandle(out);
        if (output) {
            // Text-mode output: compare with "\n" line ends.
            std::string raw = readFileBytes(outPath);
            output->clear();
            for (size_t i = 0; i < raw.size(); ++i)
                if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
                    output->push_back(raw[i]);
        }
        return code;
    }

    static bool waitStopped(SC_HANDLE svc, DWORD timeoutMs)
    {
        return waitFor([&] {
            SERVICE_STATUS st = {};
            return QueryServiceStatus(svc, &st) && st.dwCurrentState == SERVICE_STOPPED;
        }, timeoutMs);
    }

    static std::string escaped(const std::wstring& text)
    {
        std::string out;
        for (char c : utf8(text)) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
            }
        }
        return out;
    }

    ScratchDir m_dir;
    int m_pairs = 0;
    std::wstring m_serviceName;
    std::wstring m_simName;
    DWORD m_pid = 0;
    HANDLE m_process = nullptr;
    std::string m_startFailure;
};

// Prints the service log's tail at each failed assertion while it lives, so
// that a failed start and a slow one can be told apart; declare it after
// the harness.
class LogTailOnFailure {
public:
    explicit LogTailOnFailure(const ServiceHarness& svc) : m_printer(new Printer(svc))
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(m_printer);
    }
    ~LogTailOnFailure() { delete ::testing::UnitTest::GetInstance()->listeners().Release(m_printer); }
    LogTailOnFailure(const LogTailOnFailure&) = delete;
    LogTailOnFailure& operator=(const LogTailOnFailure&) = delete;

private:
    class Printer : public ::testing::EmptyTestEventListener {
    public:
        explicit Printer(const ServiceHarness& svc) : m_svc(svc) {}
        void OnTestPartResult(const ::testing::TestPartResult& result) override
        {
            if (!result.failed())
                return;
            if (!m_svc.startFailure().empty())
                printf("--- the start of %s failed: %s ---\n", utf8(m_svc.serviceName()).c_str(),
                       m_svc.startFailure().c_str());
            printf("--- tail of the service log of %s ---\n%s--- end of the service log ---\n",
                   utf8(m_svc.serviceName()).c_str(), m_svc.logTail().c_str());
        }

    private:
        const ServiceHarness& m_svc;
    };

    Printer* m_printer;
};

} // namespace kh_test
