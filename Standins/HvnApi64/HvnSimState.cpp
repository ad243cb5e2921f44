#include "HvnSimState.h"

#include <sddl.h>
#include <shlobj.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace hvnsim {

namespace {

// A fresh file reads as zeros and a file written for another layout has the wrong size, so open
// resets on either mismatch.
const DWORD MAGIC = 0x4D495348; // "HSIM"

struct OpName {
    const char* full;
    const char* alias;
};

const OpName OP_NAMES[OP_COUNT] = {
    {"HvnApi_HwModelName", "model"},
    {"HvnApi_Read_NVRAM", "read"},
    {"HvnApi_BiosVersion", "bios"},
    {"HvnApi_ECVersion", "ecversion"},
    {"HvnApi_BtnDevice_Open", "open"},
    {"HvnApi_BtnDevice_Register_CallBackFunc", "register"},
    {"HvnApi_BtnDevice_EnableCombinationHotKey", "hotkey"},
    {"HvnApi_BtnDevice_UnRegister_CallBackFunc", "unregister"},
    {"HvnApi_BtnDevice_Close", "close"},
    {"HvnApi_ECDevice_Open", "ecopen"},
    {"HvnApi_ECDevice_ReadByte", "ecread"},
    {"HvnApi_ECDevice_WriteByte", "ecwrite"},
    {"HvnApi_ECDevice_Close", "ecclose"},
    {"HvnApi_RadioControl_Set", "radio"},
    {"HvnApi_BarcodeScanner_Open", "scanneropen"},
    {"HvnApi_BarcodeScanner_Trigger", "trigger"},
    {"HvnApi_BarcodeScanner_Close", "scannerclose"},
    {"HvnApi_Send_AltCtrlDel_KBEvent", "altctrldel"},
};

// Truncates to TEXT_MAX - 1 characters: a 300-character source keeps 255 plus the terminator.
void copyText(char* dst, const char* src)
{
    size_t n = strlen(src);
    n = n < TEXT_MAX ? n : TEXT_MAX - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// System, administrators and interactive users: the service and hvnsim in
// the user's session both reach the objects, nobody else.
struct Security {
    SECURITY_ATTRIBUTES sa = {};
    PSECURITY_DESCRIPTOR sd = nullptr;
    // When the conversion fails, lpSecurityDescriptor stays null and the objects get default
    // security.
    Security()
    {
        sa.nLength = sizeof sa;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;IU)",
                                                                 SDDL_REVISION_1, &sd, nullptr))
            sa.lpSecurityDescriptor = sd;
    }
    ~Security()
    {
        if (sd)
            LocalFree(sd);
    }
};

} // namespace

const char* opName(Op op)
{
    return op < OP_COUNT ? OP_NAMES[op].full : "?";
}

// full + 7 skips the seven characters of "HvnApi_", so "BtnDevice_Open" matches too; the first
// matching row wins.
bool findOp(const std::string& name, Op* op)
{
    for (DWORD i = 0; i < OP_COUNT; ++i) {
        const char* full = OP_NAMES[i].full;
        if (_stricmp(name.c_str(), full) == 0 || _stricmp(name.c_str(), full + 7) == 0 ||
            _stricmp(name.c_str(), OP_NAMES[i].alias) == 0) {
            *op = static_cast<Op>(i);
            return true;
        }
    }
    return false;
}

std::string opList()
{
    std::string s;
    for (const OpName& n : OP_NAMES)
        s += std::string("  ") + n.alias + std::string(14 - strlen(n.alias), ' ') + n.full + "\n";
    return s;
}

std::wstring instanceName(HMODULE module)
{
    // The file beside the module wins: the service does not see the
    // environment of whoever installed it, but may inherit a stray one.
    std::wstring raw;
    wchar_t path[MAX_PATH] = {};
    DWORD len = GetModuleFileNameW(module, path, MAX_PATH);
    wchar_t* cut = (len > 0 && len < MAX_PATH) ? wcsrchr(path, L'\\') : nullptr;
    // Leaves room for the 11 characters of "hvnsim.name" and its terminator after the backslash.
    if (cut != nullptr && (cut - path) + 12 < MAX_PATH) {
        wcscpy(cut + 1, L"hvnsim.name");
        HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // At most 127 bytes are read and widened one by one; a trailing newline or any other
            // character outside the set is dropped by the filter below.
            char text[128] = {};
            DWORD got = 0;
            if (ReadFile(h, text, sizeof text - 1, &got, nullptr))
                for (DWORD i = 0; i < got; ++i)
                    raw.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
            CloseHandle(h);
        }
    }
    if (raw.empty()) {
        wchar_t buf[256] = {};
        DWORD n = GetEnvironmentVariableW(L"HVNSIM_NAME", buf, 256);
        // A result of 256 or more is the size needed, not the length, so an oversized value is
        // ignored.
        if (n > 0 && n < 256)
            raw.assign(buf, n);
    }
    std::wstring name;
    // Only the allowed characters are kept, up to 64: "my test!" becomes "mytest", and nothing
    // left gives "HvnSim".
    for (wchar_t c : raw)
        if (((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
             c == L'-') &&
            name.size() < 64)
            name.push_back(c);
    return name.empty() ? L"HvnSim" : name;
}

std::wstring statePath(const std::wstring& name)
{
    wchar_t base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, base)))
        GetTempPathW(MAX_PATH, base);
    std::wstring dir(base);
    if (!dir.empty() && dir.back() == L'\\')
        dir.pop_back();
    return dir + L"\\HvnSim\\" + name + L".state";
}

State::~State()
{
    close();
}

bool State::open(const std::wstring& name)
{
    close();
    Security sec;
    std::wstring base = L"Global\\" + name;
    m_mutex = CreateMutexW(&sec.sa, FALSE, (base + L"_Mutex").c_str());
    if (m_mutex == nullptr)
        return false;
    m_wake = CreateEventW(&sec.sa, FALSE, FALSE, (base + L"_Wake").c_str());
    // Backed by a file so that the device keeps its settings between hvnsim
    // runs while no service holds it open.
    std::wstring path = statePath(name);
    CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
    m_file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &sec.sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        close();
        return false;
    }
    // Sizing the mapping to Shared grows a shorter file with zero bytes, which then fail the magic
    // check; a later opener gets the existing mapping of the same name.
    m_mapping = CreateFileMappingW(m_file, &sec.sa, PAGE_READWRITE, 0, sizeof(Shared),
                                   (base + L"_State").c_str());
    if (m_wake == nullptr || m_mapping == nullptr) {
        close();
        return false;
    }
    m_shared = static_cast<Shared*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared)));
    if (m_shared == nullptr) {
        close();
        return false;
    }
    // The check and the reset run under the mutex, so two first openers cannot both fill the
    // defaults.
    lock();
    if (m_shared->magic != MAGIC || m_shared->size != sizeof(Shared))
        reset();
    unlock();
    return true;
}

void State::close()
{
    if (m_shared)
        UnmapViewOfFile(m_shared);
    m_shared = nullptr;
    // Handles are closed in reverse order of creation and nulled, so close can run again and open
    // can start over.
    for (HANDLE* h : {&m_mapping, &m_file, &m_wake, &m_mutex}) {
        if (*h)
            CloseHandle(*h);
        *h = nullptr;
    }
}

void State::lock()
{
    // An owner that died leaves the mutex abandoned; the state is still whole
    // enough for a simulator, so take it over.
    WaitForSingleObject(m_mutex, INFINITE);
}

void State::unlock()
{
    ReleaseMutex(m_mutex);
}

void State::reset()
{
    // The registration belongs to a live process; keep it across a reset.
    DWORD reg = m_shared->registrationId;
    DWORD nextReg = m_shared->nextRegistrationId;
    memset(m_shared, 0, sizeof(Shared));
    m_shared->magic = MAGIC;
    m_shared->size = sizeof(Shared);
    copyText(m_shared->model, "QM-T10");
    copyText(m_shared->bios, "QM10.1.07");
    copyText(m_shared->ec, "EC1.03");
    const char board[] = "QM-T10-MB-A1";
    memcpy(m_shared->nvram + 64, board, sizeof board);
    m_shared->registrationId = reg;
    // 0 stays the "none" value, so ids start at 1.
    m_shared->nextRegistrationId = nextReg == 0 ? 1 : nextReg;
}

void State::journal(const char* format, ...)
{
    // Lines overwrite the ring in slot journalCount % JOURNAL_LINES, back to slot 0 after 512
    // lines.
    char* line = m_shared->journal[m_shared->journalCount % JOURNAL_LINES];
    va_list args;
    va_start(args, format);
    int n = _vsnprintf(line, JOURNAL_LINE - 1, format, args);
    va_end(args);
    // _vsnprintf leaves no terminator when it truncates or exactly fills the space, so the last
    // byte is set; lines keep at most 159 characters.
    if (n < 0 || n >= static_cast<int>(JOURNAL_LINE) - 1)
        line[JOURNAL_LINE - 1] = '\0';
    m_shared->journalCount++;
}

bool State::pushStatus(DWORD word)
{
    lock();
    // The unsigned difference of the running sequence numbers stays correct when they wrap; at
    // 1024 pending words the queue is full.
    bool ok = m_shared->queueHead - m_shared->queueTail < QUEUE_SIZE;
    if (ok) {
        m_shared->queue[m_shared->queueHead % QUEUE_SIZE] = word;
        m_shared->queueHead++;
        m_shared->status = word;
    }
    unlock();
    // Set after unlocking, so the woken thread does not at once block on the mutex.
    if (ok)
        SetEvent(m_wake);
    return ok;
}

std::vector<std::string> State::journalLines()
{
    std::vector<std::string> lines;
    lock();
    DWORD count = m_shared->journalCount;
    // Returns at most the last 512 lines, oldest first: with count 600 it reads 88 to 599.
    DWORD first = count > JOURNAL_LINES ? count - JOURNAL_LINES : 0;
    for (DWORD i = first; i < count; ++i)
        lines.emplace_back(m_shared->journal[i % JOURNAL_LINES]);
    unlock();
    return lines;
}

bool parseNumber(const std::wstring& text, DWORD max, DWORD* value)
{
    if (text.empty())
        return false;
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        i = 2;
    }
    unsigned long long v = 0;
    for (; i < text.size(); ++i) {
        wchar_t c = text[i];
        unsigned d;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else
            return false;
        v = v * base + d;
        // Each digit is checked against max and v is 64-bit, so no step can overflow: "0x100" with
        // max 255 fails at 256.
        if (v > max)
            return false;
    }
    *value = static_cast<DWORD>(v);
    return true;
}

} // namespace hvnsim
