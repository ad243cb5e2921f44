/*
 * Runs Shutterbell.exe as a separate process alongside helper programs from the build folder,
 * Snapwick.exe and WindowsCamera.exe, which append each event they get as a line to a record file.
 * A case starts the helpers with Standin and waits for their first record line. It then runs
 * Shutterbell through ShutterbellRun with APPDATA pointed at a scratch folder, and checks the exit
 * code, the helpers' records and the program's UTF-16 log. CameraUri registers the camera protocol
 * for the cases where bringing the camera forward must work. The ShutterbellParts cases call
 * CameraAppCheck, CameraAppFactory and CameraAppMSCamera inside this process instead.
 */
#include "CHVLog.h"
#include "CameraAppCheck.h"
#include "CameraAppFactory.h"
#include "CameraAppHVSnapwick.h"
#include "CameraAppMSCamera.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using kh_test::ScratchDir;

namespace {

std::wstring bin(const wchar_t* name)
{
    return kh_test::binDir() + L"\\" + name;
}

// A stand-in started by the test and ended with it.
class Standin {
public:
    // CreateProcessW may write into its command line, so the string's own buffer is passed. The
    // thread handle is closed at once and only the process handle is kept. On failure m_pi stays
    // zeroed, and the destructor does nothing.
    Standin(const std::wstring& exe, const std::wstring& args)
    {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + exe + L"\" " + args;
        if (CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
    }
    // Ends the helper and waits up to 5 s for it, so its record file is released before the
    // ScratchDir, declared earlier in each case, is destroyed.
    ~Standin()
    {
        if (m_pi.hProcess != nullptr) {
            TerminateProcess(m_pi.hProcess, 0);
            WaitForSingleObject(m_pi.hProcess, 5000);
            CloseHandle(m_pi.hProcess);
        }
    }
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

private:
    PROCESS_INFORMATION m_pi = {};
};

bool recorded(const std::wstring& file, const std::string& line)
{
    // The trailing newline must be present, so a line still being written, such as "rea" of
    // "ready", never counts.
    return kh_test::readFileBytes(file).find(line + "\n") != std::string::npos;
}

bool waitRecorded(const std::wstring& file, const std::string& line)
{
    // Helpers need time to start; polling stops at 30000, the limit passed to waitFor.
    return kh_test::waitFor([&] { return recorded(file, line); }, 30000);
}

// The camera's URI handed to the stand-in (Wine honours the protocol only
// under HKEY_CLASSES_ROOT itself).
class CameraUri {
public:
    CameraUri()
    {
        HKEY key = nullptr;
        // "%1" hands the URI on to WindowsCamera.exe; the program path is quoted so it may contain
        // spaces.
        std::wstring command = L"\"" + bin(L"WindowsCamera.exe") + L"\" \"%1\"";
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"microsoft.windows.camera\\shell\\open\\command", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, nullptr, 0, REG_SZ, (const BYTE*)command.c_str(),
                           (DWORD)((command.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
        // An empty "URL Protocol" value, sized as one wchar_t for its terminator, marks the key as
        // a URI protocol.
        RegSetKeyValueW(HKEY_CLASSES_ROOT, L"microsoft.windows.camera", L"URL Protocol", REG_SZ, L"", sizeof(wchar_t));
    }
    // The whole tree is deleted, so the next case starts with no protocol registered.
    ~CameraUri() { RegDeleteTreeW(HKEY_CLASSES_ROOT, L"microsoft.windows.camera"); }
};

// Shutterbell.exe copied into a scratch folder with "Log.dbg" beside it and
// APPDATA pointing there, so each run has its own log.
class ShutterbellRun {
public:
    ShutterbellRun()
    {
        CopyFileW(bin(L"Shutterbell.exe").c_str(), m_dir.file(L"Shutterbell.exe").c_str(), FALSE);
        kh_test::writeFileBytes(m_dir.file(L"Log.dbg"), "");
    }
    // The child inherits APPDATA when it is created, so the variable is set just around runProgram
    // and restored afterwards. args is appended right after the quoted path and so must start with
    // a space, as " /any arguments" does. Each run gets 60 s.
    long run(const std::wstring& args = std::wstring())
    {
        wchar_t saved[MAX_PATH] = {};
        GetEnvironmentVariableW(L"APPDATA", saved, MAX_PATH);
        SetEnvironmentVariableW(L"APPDATA", m_dir.path().c_str());
        long code = kh_test::runProgram(m_dir.file(L"Shutterbell.exe"), L"\"" + m_dir.file(L"Shutterbell.exe") + L"\"" + args,
                                        60000);
        SetEnvironmentVariableW(L"APPDATA", saved);
        return code;
    }
    std::wstring log() const { return kh_test::readUtf16File(logPath()); }
    // Log lines carry two leading spaces and end in CRLF. Requiring both means only the whole
    // message matches, not just its start.
    bool logged(const std::wstring& line) const { return log().find(L"  " + line + L"\r\n") != std::wstring::npos; }
    const ScratchDir& dir() const { return m_dir; }

private:
    // Where the shared log object puts "Shutterbell.log" of kind 1 under this APPDATA.
    std::wstring logPath() const
    {
        // The log path is found by initialising a CHVLog the same way under the same APPDATA, with
        // the switch forced to 1 and then reset to -1, so it names where the program's own log
        // lands.
        wchar_t saved[MAX_PATH] = {};
        GetEnvironmentVariableW(L"APPDATA", saved, MAX_PATH);
        SetEnvironmentVariableW(L"APPDATA", m_dir.path().c_str());
        CHVLog::setSwitchForTest(1);
        CHVLog probe;
        probe.init(LOG_FOLDER_APPDATA, L"Shutterbell.log", nullptr, LOG_CAP_DEBUG);
        CHVLog::setSwitchForTest(-1);
        SetEnvironmentVariableW(L"APPDATA", saved);
        return probe.path();
    }

    ScratchDir m_dir{L"shutter"};
};

} // namespace

TEST(ShutterbellProgram, NoCameraApplicationRunning)
{
    ShutterbellRun sb;
    // The arguments change nothing: with no camera application running, the program logs why and
    // exits 0.
    EXPECT_EQ(sb.run(L" /any arguments"), 0);
    EXPECT_TRUE(sb.logged(L"CameraAppCheck::whoRunning, do not found camera app running")) << sb.log();
    EXPECT_TRUE(sb.logged(L"main fail, getRunningCameraAppProcessName is empty"));
    EXPECT_TRUE(sb.logged(L"main return 0"));
}

TEST(ShutterbellProgram, SnapwickAloneGetsTheEvent)
{
    ScratchDir dir(L"snap");
    std::wstring rec = dir.file(L"snap.txt");
    Standin snap(bin(L"Snapwick.exe"), L"/record \"" + rec + L"\"");
    // Shutterbell runs only after Snapwick has recorded "ready", so the event cannot arrive before
    // Snapwick listens.
    ASSERT_TRUE(waitRecorded(rec, "ready"));
    ShutterbellRun sb;
    // Exit code 1 means the trigger worked.
    EXPECT_EQ(sb.run(), 1);
    EXPECT_TRUE(waitRecorded(rec, "event"));
    EXPECT_TRUE(sb.logged(L"CameraAppCheck::whoRunning, found out cameraAppProcessName:Snapwick.exe")) << sb.log();
    EXPECT_TRUE(sb.logged(L"CameraAppHVSnapwick::trigger success"));
    EXPECT_TRUE(sb.logged(L"main return 1"));
}

TEST(ShutterbellProgram, WindowsCameraWinsAndGetsOneSpacePress)
{
    ScratchDir dir(L"cam");
    std::wstring camRec = dir.file(L"cam.txt"), snapRec = dir.file(L"snap.txt");
    CameraUri uri;
    Standin snap(bin(L"Snapwick.exe"), L"/record \"" + snapRec + L"\"");
    Standin cam(bin(L"WindowsCamera.exe"), L"/record \"" + camRec + L"\"");
    ASSERT_TRUE(waitRecorded(snapRec, "ready"));
    ASSERT_TRUE(waitRecorded(camRec, "started"));
    ShutterbellRun sb;
    // With both helpers running, the Windows camera is chosen. Its record must show it came to the
    // front and then got exactly one press of key 32.
    EXPECT_EQ(sb.run(), 1) << sb.log();
    ASSERT_TRUE(waitRecorded(camRec, "keyup 32"));
    EXPECT_EQ(kh_test::readFileBytes(camRec), "started\nfront\nkeydown 32\nkeyup 32\n");
    EXPECT_TRUE(sb.logged(L"CameraAppMSCamera::trigger success"));
    // Gives any stray event time to reach Snapwick before its record is checked to be still just
    // "ready".
    Sleep(300);
    EXPECT_EQ(kh_test::readFileBytes(snapRec), "ready\n");
}

TEST(ShutterbellProgram, FailedCameraStartIsAFailureAndOnlyTheSystemInterpreterRuns)
{
    ScratchDir dir(L"nouri");
    std::wstring camRec = dir.file(L"cam.txt");
    // No CameraUri here, so starting the camera by its URI fails, and the log reports exit code 1.
    Standin cam(bin(L"WindowsCamera.exe"), L"/record \"" + camRec + L"\"");
    ASSERT_TRUE(waitRecorded(camRec, "started"));
    ShutterbellRun sb;
    // A "cmd.exe" beside the program would bring the camera to the front if
    // the interpreter were looked up by name.
    CopyFileW(bin(L"WindowsCamera.exe").c_str(), sb.dir().file(L"cmd.exe").c_str(), FALSE);
    EXPECT_EQ(sb.run(), 0);
    EXPECT_TRUE(sb.logged(L"CameraAppMSCamera::makeAppFront start camera fail, exit code:1")) << sb.log();
    EXPECT_TRUE(sb.logged(L"CameraAppMSCamera::trigger makeAppFront fail"));
    EXPECT_TRUE(sb.logged(L"main, controller->trigger fail"));
    // After the wait, the camera's record has no "front": neither the copied cmd.exe nor the
    // program brought it forward.
    Sleep(300);
    EXPECT_EQ(kh_test::readFileBytes(camRec), "started\n");
}

TEST(ShutterbellProgram, NoKeyWhenTheCameraStaysBehind)
{
    ScratchDir dir(L"behind");
    std::wstring camRec = dir.file(L"cam.txt");
    CameraUri uri;
    // /nofront makes the helper record "front ignored" instead of coming forward.
    Standin cam(bin(L"WindowsCamera.exe"), L"/record \"" + camRec + L"\" /nofront");
    ASSERT_TRUE(waitRecorded(camRec, "started"));
    // Another window has the focus: it must not get the key.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    SetFocus(other);
    ShutterbellRun sb;
    EXPECT_EQ(sb.run(), 0);
    EXPECT_TRUE(sb.logged(L"CameraAppMSCamera::trigger camera window not in front, no key sent")) << sb.log();
    EXPECT_TRUE(waitRecorded(camRec, "front ignored"));
    // The other window belongs to this thread, so a key sent to the foreground window would queue
    // here; none may.
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(kh_test::readFileBytes(camRec), "started\nfront ignored\n");
    DestroyWindow(other);
}

TEST(ShutterbellParts, ProcessSearchIgnoresCaseAndKeepsTheListedName)
{
    ScratchDir dir(L"caps");
    std::wstring caps = dir.file(L"WINDOWSCAMERA.EXE");
    ASSERT_TRUE(CopyFileW(bin(L"WindowsCamera.exe").c_str(), caps.c_str(), FALSE));
    {
        // The helper runs as WINDOWSCAMERA.EXE. whoRunning must still find it and answer with the
        // listed spelling, "WindowsCamera.exe".
        Standin cam(caps, L"/record \"" + dir.file(L"cam.txt") + L"\"");
        ASSERT_TRUE(waitRecorded(dir.file(L"cam.txt"), "started"));
        EXPECT_EQ(CameraAppCheck().whoRunning(), L"WindowsCamera.exe");
    }
    // Leaving the scope ended the process, so nothing is found any more.
    EXPECT_EQ(CameraAppCheck().whoRunning(), L"");
}

TEST(ShutterbellParts, FactoryChoosesByFoldedName)
{
    std::unique_ptr<CameraApp> a(CameraAppFactory::create(L"WindowsCamera.exe"));
    std::unique_ptr<CameraApp> b(CameraAppFactory::create(L"SNAPWICK.EXE"));
    // Camera.exe is not a name the factory knows, so it returns null.
    std::unique_ptr<CameraApp> c(CameraAppFactory::create(L"Camera.exe"));
    EXPECT_NE(dynamic_cast<CameraAppMSCamera*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<CameraAppHVSnapwick*>(b.get()), nullptr);
    EXPECT_EQ(c, nullptr);
}

TEST(ShutterbellParts, InterpreterThatCannotStart)
{
    ScratchDir dir(L"nocmd");
    // The switch is forced on so that gLog writes t.log into the scratch folder.
    CHVLog::setSwitchForTest(1);
    ASSERT_TRUE(gLog.init(LOG_FOLDER_GIVEN, L"t.log", dir.path().c_str(), LOG_CAP_DEBUG));
    // A cmd.exe in a folder that does not exist: CreateProcess fails with 3, path not found, and
    // trigger reports failure.
    EXPECT_FALSE(CameraAppMSCamera(dir.file(L"missing\\cmd.exe")).trigger());
    std::wstring log = kh_test::readUtf16File(dir.file(L"t.log"));
    EXPECT_NE(log.find(L"  HvnProccess::create CreateProcess fail GetLastError=3\r\n"), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"  CameraAppMSCamera::trigger makeAppFront fail\r\n"), std::wstring::npos);
    gLog.init(LOG_FOLDER_GIVEN, L"t2.log", dir.path().c_str(), LOG_CAP_DEBUG); // let go of t.log
    CHVLog::setSwitchForTest(-1);
}
