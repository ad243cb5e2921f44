// Romwright64.dll as outside programs load it: a copy in a scratch folder
// (with or without "Log.dbg"), exports by name and ordinal, another process.
#include "Romwright64.h"
#include "RomwrightTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t kLockName[] = L"Global\\DEFAULT_HVN_FLASH_SDK_API_INTERFACE_LIBRARY_SYNCHRONIZE_LOCK";

const char* const kExportNames[] = {
    "Romwright_BiosVersion",        "Romwright_Erase_BIOS",
    "Romwright_GetErrorCode",       "Romwright_GetVersion",
    "Romwright_Get_MEOEMTag",       "Romwright_HwModelName",
    "Romwright_PlatformInformation", "Romwright_PlatformName",
    "Romwright_Program_BIOS",       "Romwright_ROM_Information",
    "Romwright_RW_Buffer_UUID",     "Romwright_RW_CustomerBlock",
    "Romwright_RW_NVRAM",           "Romwright_RW_ROM_UUID",
    "Romwright_Read_BIOS",          "Romwright_WinFlash_Register_MsgFunc",
    "Romwright_WinFlash_UnRegister_MsgFunc",
};

// A copy of one build of the library in its own folder, loaded while the object lives.
class LoadedCopy {
public:
    LoadedCopy(const wchar_t* build, const char* logDbg)
    {
        std::wstring source = kh_test::binDir() + build + L"\\Romwright64.dll";
        m_path = m_dir.file(L"Romwright64.dll");
        CopyFileW(source.c_str(), m_path.c_str(), FALSE);
        if (logDbg)
            kh_test::writeFileBytes(m_dir.file(L"Log.dbg"), logDbg);
    }
    ~LoadedCopy() { unload(); }
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;

    bool load()
    {
        m_module = LoadLibraryW(m_path.c_str());
        return m_module != nullptr;
    }
    void unload()
    {
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
    }
    template <class F>
    F get(const char* name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }
    HMODULE module() const { return m_module; }
    const std::wstring& path() const { return m_path; }
    std::string logText() const { return kh_test::readFileBytes(m_path + L".log"); }

private:
    kh_test::ScratchDir m_dir{L"rwdll"};
    std::wstring m_path;
    HMODULE m_module = nullptr;
};

// Folders that the installer run left in the temporary folder for this process.
std::vector<std::wstring> installerFolders()
{
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    wchar_t pattern[64];
    _snwprintf(pattern, 63, L"ROMWRIGHT_PID%08X_*", static_cast<unsigned>(GetCurrentProcessId()));
    pattern[63] = L'\0';
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((std::wstring(temp) + pattern).c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            found.push_back(std::wstring(temp) + fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return found;
}

// Runs a program with its standard output in OUTFILE; returns its process handle.
HANDLE startWithOutput(const std::wstring& app, const std::wstring& args, const std::wstring& outFile)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring line = L"\"" + app + L"\" " + args;
    std::vector<wchar_t> cmd(line.begin(), line.end());
    cmd.push_back(L'\0');
    BOOL ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!ok)
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::wstring probe()
{
    return kh_test::binDir() + L"\\RomwrightProbe.exe";
}

} // namespace

TEST(RomwrightDll, ExportsByNameAndOrdinal)
{
    for (const wchar_t* build : {L"", L"\\simdevice"}) {
        LoadedCopy lib(build, nullptr);
        ASSERT_TRUE(lib.load());
        for (int i = 0; i < 17; ++i) {
            FARPROC byName = GetProcAddress(lib.module(), kExportNames[i]);
            EXPECT_NE(byName, nullptr) << kExportNames[i];
            EXPECT_EQ(GetProcAddress(lib.module(), MAKEINTRESOURCEA(i + 1)), byName) << kExportNames[i];
        }
        EXPECT_EQ(GetProcAddress(lib.module(), MAKEINTRESOURCEA(18)), nullptr);
    }
}

TEST(RomwrightDll, VersionAndLogWithTheInstallerKept)
{
    for (const std::wstring& f : installerFolders())
        kh_test::removeTree(f);
    LoadedCopy lib(L"\\simdevice", "[Debug]\r\nWrite=0\r\nLevel=0\r\n");
    ASSERT_TRUE(lib.load());
    auto getVersion = lib.get<BOOL(WINAPI*)(wchar_t*, size_t)>("Romwright_GetVersion");
    wchar_t small[4];
    ASSERT_TRUE(getVersion(small, 4));
    EXPECT_STREQ(small, L"5.0");
    wchar_t full[32];
    ASSERT_TRUE(getVersion(full, 32));
    EXPECT_STREQ(full, L"5.0.0.1");
    lib.unload();

    std::string log = lib.logText();
    std::string dashes(69, '-');
    EXPECT_NE(log.find("FLASH SDK API INTERFACE [Version: 5.0.0.1]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Launch Application (\"Tollbridge64.exe\", \"/install\")\r\n"), std::string::npos);
    EXPECT_NE(log.find("Update SDK API Helper Driver!\r\n"), std::string::npos);
    EXPECT_NE(log.find("SDK Version: 5.0\r\n"), std::string::npos);
    EXPECT_NE(log.find("Initialize Driver (Device Driver Helper) Interfaces Succeed!"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - dashes.size() - 2), dashes + "\r\n") << "the closing line at unload";

    // With the log on, the installer stays for inspection, in a folder of its own.
    std::vector<std::wstring> folders = installerFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(kh_test::fileExists(folders[0] + L"\\Tollbridge64.exe"));
    EXPECT_EQ(kh_test::readFileBytes(folders[0] + L"\\Tollbridge.installed"), "/install\r\n");
    for (const std::wstring& f : folders)
        kh_test::removeTree(f);
}

TEST(RomwrightDll, InstallerFolderIsRemovedWithoutTheLog)
{
    LoadedCopy lib(L"\\simdevice", nullptr);
    ASSERT_TRUE(lib.load());
    auto model = lib.get<char*(WINAPI*)(const void*, DWORD)>("Romwright_HwModelName");
    EXPECT_STREQ(model(nullptr, 0), "QM-T10X");
    EXPECT_TRUE(installerFolders().empty());
    EXPECT_FALSE(kh_test::fileExists(lib.path() + L".log"));
}

TEST(RomwrightDll, RealBuildWithoutTheDriver)
{
    LoadedCopy lib(L"", "[Debug]\r\nLevel=2\r\n");
    ASSERT_TRUE(lib.load());
    auto model = lib.get<char*(WINAPI*)(const void*, DWORD)>("Romwright_HwModelName");
    auto error = lib.get<const char*(WINAPI*)(int)>("Romwright_GetErrorCode");
    EXPECT_EQ(model(nullptr, 0), nullptr);
    EXPECT_STREQ(error(-4), "Cannot find NVRAM in ROM");
    lib.unload();
    std::string log = lib.logText();
    EXPECT_NE(log.find("Initialize Driver (Device Driver Helper) Interfaces Failed!"), std::string::npos) << log;
    EXPECT_NE(log.find("Query Failed!"), std::string::npos);
    EXPECT_EQ(log.find("[INF]"), std::string::npos) << "Level 2 keeps errors only";
    for (const std::wstring& f : installerFolders())
        kh_test::removeTree(f);
}

TEST(RomwrightDll, OutsideProgramReadsEverything)
{
    LoadedCopy lib(L"\\simdevice", nullptr);
    kh_test::ScratchDir dir(L"rwprobe");
    std::wstring report = dir.file(L"report.txt");
    long code = kh_test::runProgram(probe(), L"\"" + probe() + L"\" --dll \"" + lib.path() + L"\" --report \"" +
                                                 report + L"\"",
                                    60000);
    ASSERT_EQ(code, 0);
    std::string text;
    for (char c : kh_test::readFileBytes(report))
        if (c != '\r')
            text += c;
    for (const char* line : {
             "SDK version: 1 5.0.0.1\n",
             "Model: QM-T10X\n",
             "Platform: Insyde IHISI Platform\n",
             "BIOS version: 1 QMT10.05.01\n",
             "ROM: 1 Insyde IHISI Interface / QM-T10X / 1000000\n",
             "Platform record: 1 Total 1000000 Address FF000000 Offset C12340 Date 2026/11/02\n",
             "ME OEM tag: 1 support 1 QMOEM-2026\n",
             "ROM UUID: 0\n",
             "NVRAM: 0 same 1\n",
             "ROM image: 1000000 bytes\n",
             "Image UUID: 1 same 1\n",
             "Image model: QM-T10X\n",
             "Program: 2\n",
             "Erase: 2\n",
             "Customer block: 2\n",
             "Register: 0\n",
             "Error -2: Platform is not supported\n",
             "Error 10: (null)\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST(RomwrightDll, HostWithAConsoleGetsTheLinesOnItsStandardOutput)
{
    LoadedCopy lib(L"\\simdevice", "[Debug]\r\nWrite=0\r\n");
    kh_test::ScratchDir dir(L"rwcon");
    std::wstring out = dir.file(L"out.txt");
    HANDLE child = startWithOutput(probe(), L"--quick --dll \"" + lib.path() + L"\"", out);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    EXPECT_EQ(code, 0u);
    std::string text = kh_test::readFileBytes(out);
    EXPECT_NE(text.find("Error Code - 0: Success"), std::string::npos) << text;
    EXPECT_NE(text.find("Error 0: Success"), std::string::npos);
    EXPECT_NE(lib.logText().find("Error Code - 0: Success"), std::string::npos);
    for (const std::wstring& f : installerFolders())
        kh_test::removeTree(f);
}

TEST(RomwrightDll, AnotherProcessWaitsForTheLock)
{
    LoadedCopy lib(L"\\simdevice", nullptr);
    ASSERT_TRUE(lib.load()); // makes the mutex
    HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kLockName);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    kh_test::ScratchDir dir(L"rwlock");
    HANDLE child = startWithOutput(probe(), L"--quick --dll \"" + lib.path() + L"\"", dir.file(L"out.txt"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(WaitForSingleObject(child, 1500), static_cast<DWORD>(WAIT_TIMEOUT)) << "the call waits for the lock";
    ReleaseMutex(mutex);
    EXPECT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child);
    CloseHandle(mutex);
}
