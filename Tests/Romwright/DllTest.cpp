// Romwright64.dll as outside programs load it: a copy in a scratch folder
// (with or without "Log.dbg"), exports by name and ordinal, another process.
#include "Romwright64.h"
#include "RomwrightTestSupport.h"
#include "SyntheticRom.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The library is expected to create a mutex under this global name when it loads.
// AnotherProcessWaitsForTheLock opens it, and the threads test takes the name first.
const wchar_t kLockName[] = L"Global\\DEFAULT_HVN_FLASH_SDK_API_INTERFACE_LIBRARY_SYNCHRONIZE_LOCK";

// These are the 17 exports in the order of their ordinals. ExportsByNameAndOrdinal expects ordinal
// i + 1 to resolve to the i-th name, so reordering this list breaks that test.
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
    // Copies the DLL from binDir plus the build subfolder ("" for the main build) into a fresh
    // scratch folder. If logDbg is given, its contents are written to Log.dbg beside the copy.
    // Nothing is loaded until load().
    LoadedCopy(const wchar_t* build, const char* logDbg)
    {
        std::wstring source = kh_test::binDir() + build + L"\\Romwright64.dll";
        m_path = m_dir.file(L"Romwright64.dll");
        CopyFileW(source.c_str(), m_path.c_str(), FALSE);
        if (logDbg)
            kh_test::writeFileBytes(m_dir.file(L"Log.dbg"), logDbg);
    }
    // The destructor body runs before the members are destroyed, so the module is freed before
    // m_dir, the scratch folder object, goes away.
    ~LoadedCopy() { unload(); }
    // Copying is deleted because two copies would each call FreeLibrary on the same handle.
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;

    bool load()
    {
        // Returns false when LoadLibraryW fails. The handle stays null then, so a later unload
        // does nothing.
        m_module = LoadLibraryW(m_path.c_str());
        return m_module != nullptr;
    }
    // Can be called more than once. A test can unload early to flush the log, and the destructor
    // then finds a null handle.
    void unload()
    {
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
    }
    // The caller supplies the function type, and nothing checks it against the export. A missing
    // name gives a null pointer.
    template <class F>
    F get(const char* name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }
    HMODULE module() const { return m_module; }
    const std::wstring& path() const { return m_path; }
    // The library writes its log next to itself as "<dll path>.log".
    std::string logText() const { return kh_test::readFileBytes(m_path + L".log"); }

private:
    // Declared before m_path so the folder exists when the constructor body builds the paths.
    kh_test::ScratchDir m_dir{L"rwdll"};
    std::wstring m_path;
    HMODULE m_module = nullptr;
};

// Folders that the installer run left in the temporary folder for this process.
std::vector<std::wstring> installerFolders()
{
    // GetTempPathW returns a path that ends in a backslash, so the pattern and the found names are
    // appended directly.
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    wchar_t pattern[64];
    // Puts the process id into the pattern as eight uppercase hex digits. For example, id 4660
    // gives "ROMWRIGHT_PID00001234_*".
    _snwprintf(pattern, 63, L"ROMWRIGHT_PID%08X_*", static_cast<unsigned>(GetCurrentProcessId()));
    // _snwprintf does not terminate the buffer when it truncates, so the last slot is terminated
    // by hand.
    pattern[63] = L'\0';
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    // FindFirstFileW gives only bare names, so the temp path is added to each one. With no match
    // the list is empty.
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
    // The handle is inheritable so the child can use the file as its standard output and error.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    // CREATE_ALWAYS empties any output left by an earlier run.
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command-line argument, so the quoted line is copied into a
    // writable, terminated buffer.
    std::wstring line = L"\"" + app + L"\" " + args;
    std::vector<wchar_t> cmd(line.begin(), line.end());
    cmd.push_back(L'\0');
    BOOL ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The parent's copy of the output handle is closed at once. On success the child keeps its
    // inherited copy, and on failure the handle is not leaked.
    CloseHandle(out);
    if (!ok)
        return nullptr;
    // Only the process handle is returned, and the caller must close it. nullptr means the start
    // failed.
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
    // Runs the check against the main build and the simdevice build.
    for (const wchar_t* build : {L"", L"\\simdevice"}) {
        LoadedCopy lib(build, nullptr);
        ASSERT_TRUE(lib.load());
        for (int i = 0; i < 17; ++i) {
            FARPROC byName = GetProcAddress(lib.module(), kExportNames[i]);
            EXPECT_NE(byName, nullptr) << kExportNames[i];
            EXPECT_EQ(GetProcAddress(lib.module(), MAKEINTRESOURCEA(i + 1)), byName) << kExportNames[i];
        }
        // No 18th ordinal may exist, so the export table holds exactly the listed functions.
        EXPECT_EQ(GetProcAddress(lib.module(), MAKEINTRESOURCEA(18)), nullptr);
    }
}

TEST(RomwrightDll, VersionAndLogWithTheInstallerKept)
{
    // Removes installer folders left by earlier tests in this process, so the count of one below
    // refers to this load only.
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
    // Unloads before reading the log, because the closing line of 69 dashes is expected to be
    // written at unload.
    lib.unload();

    std::string log = lib.logText();
    std::string dashes(69, '-');
    EXPECT_NE(log.find("FLASH SDK API INTERFACE [Version: 5.0.0.1]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Launch Application (\"Tollbridge64.exe\", \"/install\")\r\n"), std::string::npos);
    EXPECT_NE(log.find("Update SDK API Helper Driver!\r\n"), std::string::npos);
    EXPECT_NE(log.find("SDK Version: 5.0\r\n"), std::string::npos);
    EXPECT_NE(log.find("Initialize Driver (Device Driver Helper) Interfaces Succeed!"), std::string::npos);
    // The last 71 bytes must be the dashes plus CR LF, so nothing may be logged after the closing
    // line.
    EXPECT_EQ(log.substr(log.size() - dashes.size() - 2), dashes + "\r\n") << "the closing line at unload";

    // With the log on, the installer stays for inspection, in a folder of its own.
    std::vector<std::wstring> folders = installerFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(kh_test::fileExists(folders[0] + L"\\Tollbridge64.exe"));
    // The installer is expected to leave a marker holding the argument it was started with.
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
    // Without Log.dbg the installer folder is expected to be gone once the call returns, and no
    // log file may appear.
    EXPECT_TRUE(installerFolders().empty());
    EXPECT_FALSE(kh_test::fileExists(lib.path() + L".log"));
}

TEST(RomwrightDll, RealBuildWithoutTheDriver)
{
    LoadedCopy lib(L"", "[Debug]\r\nLevel=2\r\n");
    ASSERT_TRUE(lib.load());
    auto model = lib.get<char*(WINAPI*)(const void*, DWORD)>("Romwright_HwModelName");
    auto error = lib.get<const char*(WINAPI*)(int)>("Romwright_GetErrorCode");
    // The main build has no driver here, so the model query returns null, while GetErrorCode still
    // answers from its table.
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
    // The probe gets the copy's path and a report file. The test needs only its exit code and the
    // report.
    long code = kh_test::runProgram(probe(), L"\"" + probe() + L"\" --dll \"" + lib.path() + L"\" --report \"" +
                                                 report + L"\"",
                                    60000);
    ASSERT_EQ(code, 0);
    std::string text;
    // Drops carriage returns so the expected lines can end in a bare "\n".
    for (char c : kh_test::readFileBytes(report))
        if (c != '\r')
            text += c;
    // Each expected line must appear somewhere in the report, in any order. Code 10 has no text,
    // as ErrorTexts in ExportsTest also expects.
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
    // With a log enabled and a console-style standard output, the library's "Error Code" lines are
    // expected both in the child's output and in the log file.
    LoadedCopy lib(L"\\simdevice", "[Debug]\r\nWrite=0\r\n");
    kh_test::ScratchDir dir(L"rwcon");
    std::wstring out = dir.file(L"out.txt");
    HANDLE child = startWithOutput(probe(), L"--quick --dll \"" + lib.path() + L"\"", out);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess cannot pass as exit code 0.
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
    // The test thread takes the library's mutex, so the child's first locked call must block.
    ASSERT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    kh_test::ScratchDir dir(L"rwlock");
    HANDLE child = startWithOutput(probe(), L"--quick --dll \"" + lib.path() + L"\"", dir.file(L"out.txt"));
    ASSERT_NE(child, nullptr);
    // After 1500 ms the child must still be running, which shows it is waiting on the mutex and
    // not finished.
    EXPECT_EQ(WaitForSingleObject(child, 1500), static_cast<DWORD>(WAIT_TIMEOUT)) << "the call waits for the lock";
    // Releasing lets the child run, and it is then expected to exit with 0.
    ReleaseMutex(mutex);
    EXPECT_EQ(WaitForSingleObject(child, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child);
    CloseHandle(mutex);
}

namespace {

// The search resumes one past each hit, so overlapping matches count. For example, "aa" in "aaa"
// counts 2.
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::wstring folderOf(const std::wstring& path)
{
    // Keeps the trailing backslash, so "C:\d\a.dll" gives "C:\d\". With no backslash, npos + 1
    // wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// 16 MiB, the ROM size the simulated device reports.
const DWORD kRomSize = 0x1000000;
// Where the header lies in the simulated ROM. Platform records and whole-ROM reads are checked
// against it.
const DWORD kHeaderOffset = 0xC12340;

// Every export of a loaded copy, called ROUNDS times on a thread of its own;
// counts the answers that differ from the simulated device's.
struct EveryExport {
    // Resolves every export once by name. The 64 KiB image has its header at 0x4000 and serves the
    // image-based exports.
    explicit EveryExport(const LoadedCopy& lib)
        : biosVersion(lib.get<BOOL(WINAPI*)(const void*, DWORD, char*)>("Romwright_BiosVersion")),
          erase(lib.get<DWORD(WINAPI*)()>("Romwright_Erase_BIOS")),
          errorCode(lib.get<const char*(WINAPI*)(int)>("Romwright_GetErrorCode")),
          version(lib.get<BOOL(WINAPI*)(wchar_t*, size_t)>("Romwright_GetVersion")),
          meOemTag(lib.get<BOOL(WINAPI*)(DWORD*, void*, size_t)>("Romwright_Get_MEOEMTag")),
          model(lib.get<char*(WINAPI*)(const void*, DWORD)>("Romwright_HwModelName")),
          platformInfo(lib.get<BOOL(WINAPI*)(void*, DWORD, const void*, DWORD)>("Romwright_PlatformInformation")),
          platformName(lib.get<char*(WINAPI*)()>("Romwright_PlatformName")),
          program(lib.get<DWORD(WINAPI*)(const void*, DWORD)>("Romwright_Program_BIOS")),
          romInfo(lib.get<BOOL(WINAPI*)(ROMINFO*)>("Romwright_ROM_Information")),
          bufferUuid(lib.get<BOOL(WINAPI*)(void*, DWORD, void*, DWORD)>("Romwright_RW_Buffer_UUID")),
          customer(lib.get<DWORD(WINAPI*)(void*, DWORD, const void*, DWORD)>("Romwright_RW_CustomerBlock")),
          nvram(lib.get<DWORD(WINAPI*)(void*, DWORD, void*, DWORD)>("Romwright_RW_NVRAM")),
          romUuid(lib.get<DWORD(WINAPI*)(void*, DWORD)>("Romwright_RW_ROM_UUID")),
          readBios(lib.get<DWORD(WINAPI*)(void**)>("Romwright_Read_BIOS")),
          registerMsg(lib.get<DWORD(WINAPI*)(void*, void*)>("Romwright_WinFlash_Register_MsgFunc")),
          unregisterMsg(lib.get<void(WINAPI*)(DWORD)>("Romwright_WinFlash_UnRegister_MsgFunc")),
          image(MakeImage(0x10000, 0x4000, NvramBlock()))
    {
    }

    // Each round uses fresh buffers. The && chain stops at the first mismatch, so a round counts
    // as wrong once no matter how many answers differ.
    void run()
    {
        for (int i = 0; i < rounds; ++i) {
            char text[32] = {};
            wchar_t sdk[16] = {};
            DWORD support = 0;
            BYTE tag[16] = {};
            PLATFORMINFO info = {};
            ROMINFO rom = {};
            BYTE data[256] = {};
            // Points at itself so the pointee is not null, since Read_BIOS rejects a null pointee.
            void* whole = &whole;
            const char* m = model(nullptr, 0);
            const char* p = platformName();
            const char* e = errorCode(-2);
            bool ok = m && strcmp(m, "QM-T10X") == 0 && p && strcmp(p, "Insyde IHISI Platform") == 0 && e &&
                      strcmp(e, "Platform is not supported") == 0 && biosVersion(nullptr, 0, text) &&
                      strcmp(text, "QMT10.05.01") == 0 && version(sdk, 16) && wcscmp(sdk, L"5.0.0.1") == 0 &&
                      meOemTag(&support, tag, sizeof tag) && support == 1 &&
                      platformInfo(&info, sizeof info, nullptr, 0) && info.Offset == kHeaderOffset &&
                      romInfo(&rom) && rom.Size == kRomSize && bufferUuid(image.data(), 0x10000, data, 0) &&
                      romUuid(data, 0) == 0 && nvram(data, 0, nullptr, 0) == 0 &&
                      customer(data, 0, nullptr, 0) == 2 && erase() == 2 && program(image.data(), 0x10000) == 255 &&
                      registerMsg(data, nullptr) == 0 && readBios(&whole) == kRomSize &&
                      static_cast<BYTE*>(whole)[kHeaderOffset] == 0xDE;
            // Runs after the chain even when it stopped early, so every round ends with an
            // unregister call.
            unregisterMsg(0);
            if (!ok)
                InterlockedIncrement(&wrong);
        }
    }
    // Adapts run to the CreateThread signature. p must point to an EveryExport that outlives the
    // thread.
    static DWORD WINAPI thread(void* p)
    {
        static_cast<EveryExport*>(p)->run();
        return 0;
    }

    BOOL(WINAPI* biosVersion)(const void*, DWORD, char*);
    DWORD(WINAPI* erase)();
    const char*(WINAPI* errorCode)(int);
    BOOL(WINAPI* version)(wchar_t*, size_t);
    BOOL(WINAPI* meOemTag)(DWORD*, void*, size_t);
    char*(WINAPI* model)(const void*, DWORD);
    BOOL(WINAPI* platformInfo)(void*, DWORD, const void*, DWORD);
    char*(WINAPI* platformName)();
    DWORD(WINAPI* program)(const void*, DWORD);
    BOOL(WINAPI* romInfo)(ROMINFO*);
    BOOL(WINAPI* bufferUuid)(void*, DWORD, void*, DWORD);
    DWORD(WINAPI* customer)(void*, DWORD, const void*, DWORD);
    DWORD(WINAPI* nvram)(void*, DWORD, void*, DWORD);
    DWORD(WINAPI* romUuid)(void*, DWORD);
    DWORD(WINAPI* readBios)(void**);
    DWORD(WINAPI* registerMsg)(void*, void*);
    void(WINAPI* unregisterMsg)(DWORD);
    std::vector<BYTE> image;
    int rounds = 4;
    // Bumped with InterlockedIncrement, and read only after the thread has been joined.
    LONG wrong = 0;
};

} // namespace

// Something else takes the lock name before the load, so the library's CreateMutex fails. Two
// threads through every export must still get only correct answers.
TEST(RomwrightDll, TwoThreadsThroughEveryExportWithoutTheNamedLock)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Builds the descriptor for the refusing case. It is released with LocalFree after both cases.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES refusing = {sizeof refusing, sd, FALSE};
    struct Case {
        const char* name;
        // Creates the object that holds kLockName for the whole case. It must not be null, or the
        // case would test nothing.
        std::function<HANDLE()> takeName;
    } cases[] = {
        {"an event took the name first", [] { return CreateEventW(nullptr, TRUE, FALSE, kLockName); }},
        {"the mutex's access list refuses us", [&] { return CreateMutexW(&refusing, FALSE, kLockName); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE taken = c.takeName();
        ASSERT_NE(taken, nullptr);
        {
            // The inner block destroys the library copy before the name-holding handle is closed,
            // so the library never gets the name.
            LoadedCopy lib(L"\\simdevice", "[Debug]\r\nLevel=2\r\n");
            ASSERT_TRUE(lib.load());
            EveryExport a(lib), b(lib);
            HANDLE threads[2] = {CreateThread(nullptr, 0, EveryExport::thread, &a, 0, nullptr),
                                 CreateThread(nullptr, 0, EveryExport::thread, &b, 0, nullptr)};
            // Both threads must finish within 300000 ms, and WAIT_OBJECT_0 means all of them
            // ended.
            EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 300000), WAIT_OBJECT_0);
            CloseHandle(threads[0]);
            CloseHandle(threads[1]);
            EXPECT_EQ(a.wrong + b.wrong, 0);
            lib.unload();
            // The log must record the failed CreateMutex with the full lock name.
            EXPECT_NE(lib.logText().find("Call CreateMutex (" + kh_test::utf8(kLockName) + ") Failed! - ERROR("),
                      std::string::npos)
                << lib.logText();
        }
        CloseHandle(taken);
    }
    LocalFree(sd);
    for (const std::wstring& f : installerFolders())
        kh_test::removeTree(f);
}

TEST(RomwrightDll, PartialRomReadOfTheSimulatedDevice)
{
    LoadedCopy lib(L"\\simdevice", "[Debug]\r\nLevel=2\r\n");
    // A settings file in the DLL's folder injects faults into the simulated device. Rewriting it
    // between calls changes the next read without a reload.
    const std::wstring settings = folderOf(lib.path()) + L"Quarrystep.settings.txt";
    ASSERT_TRUE(lib.load());
    auto readBios = lib.get<DWORD(WINAPI*)(void**)>("Romwright_Read_BIOS");
    // A self-pointer as the non-null pointee. The first full read must equal a freshly made image.
    void* view = &view;
    ASSERT_EQ(readBios(&view), kRomSize);
    const std::vector<BYTE> rom = MakeImage(kRomSize, kHeaderOffset, NvramBlock());
    EXPECT_EQ(memcmp(view, rom.data(), kRomSize), 0);
    for (const char* fault : {"failReadAt=FFE00000\n", "shortReadAt=FFE00800\n"}) {
        SCOPED_TRACE(fault);
        kh_test::writeFileBytes(settings, fault);
        void* mine = &mine;
        // Each injected fault must fail the whole read with 0 and leave the caller's pointer as it
        // was.
        EXPECT_EQ(readBios(&mine), 0u);
        EXPECT_EQ(mine, static_cast<void*>(&mine));
    }
    DeleteFileW(settings.c_str());
    void* again = &again;
    EXPECT_EQ(readBios(&again), kRomSize);
    // With the faults removed, the next read succeeds and returns the same view address as before.
    EXPECT_EQ(again, view);
    lib.unload();
    // One "Request Failed!" line is expected per injected fault.
    EXPECT_EQ(count(lib.logText(), "Request Failed!"), 2u) << lib.logText();
}

TEST(RomwrightDll, BlockLargerThanTheRomIsSearchedOnce)
{
    LoadedCopy lib(L"\\simdevice", "[Debug]\r\nLevel=0\r\n");
    // The block size of 0x2000000 is larger than the 0x1000000 ROM. Three model queries must log
    // the platform search line only once.
    kh_test::writeFileBytes(folderOf(lib.path()) + L"Quarrystep.settings.txt", "block=2000000\n");
    ASSERT_TRUE(lib.load());
    auto model = lib.get<char*(WINAPI*)(const void*, DWORD)>("Romwright_HwModelName");
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(model(nullptr, 0), "QM-T10X");
    lib.unload();
    EXPECT_EQ(count(lib.logText(), "Platform - Total: 1000000, Block: 2000000"), 1u) << "one search";
    for (const std::wstring& f : installerFolders())
        kh_test::removeTree(f);
}
