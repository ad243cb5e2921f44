// Loads Romwright64.dll as an outside program does (by path, exports by name)
// and calls every export, printing what each answers.
//   RomwrightProbe.exe [--dll PATH] [--report FILE] [--quick]
// --quick calls one export only (for lock tests). Exit code 0 when the library
// loaded and all 17 exports were found.
#include "RomwrightRecords.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Signatures the probe assumes for the exports. GetProcAddress matches by name only, so nothing
// checks these types against the library.
typedef BOOL(WINAPI* BiosVersionFn)(const void*, DWORD, char*);
typedef DWORD(WINAPI* EraseFn)(void);
typedef const char*(WINAPI* ErrorCodeFn)(int);
typedef BOOL(WINAPI* VersionFn)(wchar_t*, size_t);
typedef BOOL(WINAPI* MeOemTagFn)(DWORD*, void*, size_t);
typedef char*(WINAPI* ModelFn)(const void*, DWORD);
typedef BOOL(WINAPI* PlatformInfoFn)(void*, DWORD, const void*, DWORD);
typedef char*(WINAPI* PlatformNameFn)(void);
typedef DWORD(WINAPI* ProgramFn)(const void*, DWORD);
typedef BOOL(WINAPI* RomInfoFn)(ROMINFO*);
typedef BOOL(WINAPI* BufferUuidFn)(void*, DWORD, void*, DWORD);
typedef DWORD(WINAPI* CustomerFn)(void*, DWORD, const void*, DWORD);
typedef DWORD(WINAPI* NvramFn)(void*, DWORD, void*, DWORD);
typedef DWORD(WINAPI* RomUuidFn)(void*, DWORD);
typedef DWORD(WINAPI* ReadBiosFn)(void**);
typedef DWORD(WINAPI* RegisterFn)(void*, void*);
typedef void(WINAPI* UnRegisterFn)(DWORD);

// Every line goes here: stdout, or the file opened for --report.
FILE* gOut = stdout;

// Prints the label, then n bytes as two-digit hex, all on one line.
void hexLine(const char* label, const BYTE* data, size_t n)
{
    fprintf(gOut, "%s:", label);
    for (size_t i = 0; i < n; ++i)
        fprintf(gOut, " %02X", data[i]);
    fprintf(gOut, "\n");
}

} // namespace

int wmain()
{
    int argc = 0;
    // argv[0], the program itself, is scanned too and matches no option. An option that needs a
    // value is ignored when it comes last, and unknown words are skipped.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring dll;
    std::wstring report;
    bool quick = false;
    for (int i = 0; argv && i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--dll" && i + 1 < argc)
            dll = argv[++i];
        else if (a == L"--report" && i + 1 < argc)
            report = argv[++i];
        else if (a == L"--quick")
            quick = true;
    }
    // The default is Romwright64.dll beside this program. With the program at
    // C:\t\RomwrightProbe.exe, the cut after the last backslash gives C:\t\Romwright64.dll. With
    // no backslash, find_last_of gives npos, npos + 1 wraps to 0, and the bare name remains.
    if (dll.empty()) {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        dll = self;
        dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"Romwright64.dll";
    }
    // Exit code 3 when the report file cannot be opened; 1 and 2 below mark a failed load and a
    // missing export.
    if (!report.empty() && !(gOut = _wfopen(report.c_str(), L"w")))
        return 3;

    HMODULE lib = LoadLibraryW(dll.c_str());
    if (!lib) {
        fprintf(gOut, "load failed: %lu\n", GetLastError());
        return 1;
    }
    auto get = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); };
    auto errorCode = reinterpret_cast<ErrorCodeFn>(get("Romwright_GetErrorCode"));
    // Quick mode resolves only Romwright_GetErrorCode and succeeds only when code 0 reads
    // "Success". A missing export counts as failure.
    if (quick) {
        const char* text = errorCode ? errorCode(0) : nullptr;
        fprintf(gOut, "Error 0: %s\n", text ? text : "(null)");
        fflush(gOut);
        // The text lives in the library: judge it before unloading.
        int code = text && strcmp(text, "Success") == 0 ? 0 : 1;
        FreeLibrary(lib);
        return code;
    }
    auto biosVersion = reinterpret_cast<BiosVersionFn>(get("Romwright_BiosVersion"));
    auto erase = reinterpret_cast<EraseFn>(get("Romwright_Erase_BIOS"));
    auto version = reinterpret_cast<VersionFn>(get("Romwright_GetVersion"));
    auto meOemTag = reinterpret_cast<MeOemTagFn>(get("Romwright_Get_MEOEMTag"));
    auto model = reinterpret_cast<ModelFn>(get("Romwright_HwModelName"));
    auto platformInfo = reinterpret_cast<PlatformInfoFn>(get("Romwright_PlatformInformation"));
    auto platformName = reinterpret_cast<PlatformNameFn>(get("Romwright_PlatformName"));
    auto program = reinterpret_cast<ProgramFn>(get("Romwright_Program_BIOS"));
    auto romInfo = reinterpret_cast<RomInfoFn>(get("Romwright_ROM_Information"));
    auto bufferUuid = reinterpret_cast<BufferUuidFn>(get("Romwright_RW_Buffer_UUID"));
    auto customer = reinterpret_cast<CustomerFn>(get("Romwright_RW_CustomerBlock"));
    auto nvram = reinterpret_cast<NvramFn>(get("Romwright_RW_NVRAM"));
    auto romUuid = reinterpret_cast<RomUuidFn>(get("Romwright_RW_ROM_UUID"));
    auto readBios = reinterpret_cast<ReadBiosFn>(get("Romwright_Read_BIOS"));
    auto reg = reinterpret_cast<RegisterFn>(get("Romwright_WinFlash_Register_MsgFunc"));
    auto unreg = reinterpret_cast<UnRegisterFn>(get("Romwright_WinFlash_UnRegister_MsgFunc"));
    // All 17 must resolve before any is called, so no call goes through a null pointer.
    if (!biosVersion || !erase || !errorCode || !version || !meOemTag || !model || !platformInfo || !platformName ||
        !program || !romInfo || !bufferUuid || !customer || !nvram || !romUuid || !readBios || !reg || !unreg) {
        fprintf(gOut, "missing export\n");
        FreeLibrary(lib);
        return 2;
    }

    // Each line prints the result the export returned before what it filled in, so a failed call
    // still shows its zeroed buffer.
    wchar_t ver[32] = {};
    BOOL ok = version(ver, 32);
    fprintf(gOut, "SDK version: %d %ls\n", ok, ver);
    // Called with no image here; the same export is called again below with the image read back.
    const char* m = model(nullptr, 0);
    fprintf(gOut, "Model: %s\n", m ? m : "(null)");
    const char* p = platformName();
    fprintf(gOut, "Platform: %s\n", p ? p : "(null)");
    char bv[32] = {};
    ok = biosVersion(nullptr, 0, bv);
    fprintf(gOut, "BIOS version: %d %s\n", ok, bv);
    ROMINFO ri = {};
    ok = romInfo(&ri);
    fprintf(gOut, "ROM: %d %s / %s / %lX\n", ok, ri.Manufacturer, ri.Model, static_cast<unsigned long>(ri.Size));
    PLATFORMINFO pi = {};
    ok = platformInfo(&pi, sizeof pi, nullptr, 0);
    fprintf(gOut, "Platform record: %d Total %lX Address %lX Offset %lX Date %s\n", ok,
            static_cast<unsigned long>(pi.Total), static_cast<unsigned long>(pi.Address),
            static_cast<unsigned long>(pi.Offset), pi.BuildDate);
    DWORD support = 0;
    BYTE tag[16] = {};
    ok = meOemTag(&support, tag, sizeof tag);
    fprintf(gOut, "ME OEM tag: %d support %lu %s\n", ok, static_cast<unsigned long>(support),
            reinterpret_cast<char*>(tag));
    BYTE block[256] = {};
    // The block starts as 256 zeros. Only its first 16 bytes are printed, but all 256 are compared
    // below.
    DWORD rc = romUuid(block, 0);
    fprintf(gOut, "ROM UUID: %lu\n", static_cast<unsigned long>(rc));
    hexLine("UUID head", block, 16);
    BYTE nv[256] = {};
    rc = nvram(nv, 0, nullptr, 0);
    // "same" is 1 when the NVRAM call filled nv byte for byte as romUuid filled block.
    fprintf(gOut, "NVRAM: %lu same %d\n", static_cast<unsigned long>(rc), memcmp(nv, block, sizeof nv) == 0);
    void* image = reinterpret_cast<void*>(1);
    // A size of 0 means no image was read, and the calls that need one are skipped.
    DWORD size = readBios(&image);
    fprintf(gOut, "ROM image: %lX bytes\n", static_cast<unsigned long>(size));
    if (size) {
        BYTE copyBlock[256] = {};
        // Compared over all 256 bytes with the UUID block read earlier.
        ok = bufferUuid(image, size, copyBlock, 0);
        fprintf(gOut, "Image UUID: %d same %d\n", ok, memcmp(copyBlock, block, sizeof block) == 0);
        const char* im = model(image, size);
        fprintf(gOut, "Image model: %s\n", im ? im : "(null)");
        // The image just read is handed back to Romwright_Program_BIOS unchanged.
        fprintf(gOut, "Program: %lu\n", static_cast<unsigned long>(program(image, size)));
    }
    // Erase and the customer block are called whether or not an image was read.
    fprintf(gOut, "Erase: %lu\n", static_cast<unsigned long>(erase()));
    fprintf(gOut, "Customer block: %lu\n", static_cast<unsigned long>(customer(block, 0, nullptr, 0)));
    // hexLine's address serves only as a non-null function pointer. Only the returned code is
    // printed, then unregistering is called with 0.
    fprintf(gOut, "Register: %lu\n", static_cast<unsigned long>(reg(reinterpret_cast<void*>(&hexLine), nullptr)));
    unreg(0);
    // A null answer prints as "(null)" instead of reaching printf as a null string.
    for (int code : {0, -2, 4, 10}) {
        const char* t = errorCode(code);
        fprintf(gOut, "Error %d: %s\n", code, t ? t : "(null)");
    }
    // Every string from the library has been printed before it is unloaded. The report is closed
    // only when it is a file, never stdout.
    FreeLibrary(lib);
    if (gOut != stdout)
        fclose(gOut);
    return 0;
}
