// Control program of the simulated device: sets its identity and EC bytes,
// presses buttons, makes operations fail and prints the journal.
#include "HvnSimState.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exit codes: 2 for bad input, 1 when the device cannot be opened or the queue is full, 0 on
// success.
const int EXIT_BAD_INPUT = 2;

void usage()
{
    fprintf(stderr,
            "usage: hvnsim COMMAND\n"
            "  set model|board|bios|ec TEXT   identity texts (board: NVRAM offset 64)\n"
            "  nvram OFFSET BYTE              one byte of the 256-byte NVRAM block\n"
            "  status WORD                    queue a 32-bit button status word\n"
            "  press BIT | release BIT        queue the last word with BIT (0-31) set or cleared\n"
            "  ec get ADDR | ec set ADDR VALUE\n"
            "  fail OPERATION | heal OPERATION\n"
            "  show | journal | reset\n"
            "numbers are decimal or 0x hex; the device is named by hvnsim.name beside hvnsim.exe, else HVNSIM_NAME, else HvnSim.\n"
            "operations:\n%s",
            hvnsim::opList().c_str());
}

// Prints the message and the usage, and returns the bad-input code.
int bad(const char* message)
{
    fprintf(stderr, "hvnsim: %s\n", message);
    usage();
    return EXIT_BAD_INPUT;
}

// Converts to the ANSI code page; the count includes the terminator, so the string is cut back at
// the first zero.
std::string narrow(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(strlen(s.c_str()));
    return s;
}

// Each run opens the state afresh; a null module makes instanceName look beside hvnsim.exe, and
// the State destructor closes everything on every return.
int run(const std::vector<std::wstring>& a)
{
    if (a.empty())
        return bad("no command");
    const std::wstring& cmd = a[0];
    size_t n = a.size();

    hvnsim::State state;
    if (!state.open(hvnsim::instanceName(nullptr))) {
        fprintf(stderr, "hvnsim: cannot open the device state, error %lu\n", GetLastError());
        return 1;
    }
    hvnsim::Shared* s = state.shared();
    DWORD v1 = 0, v2 = 0;

    if (cmd == L"set") {
        if (n != 3)
            return bad("set needs a field and a text");
        std::string text = narrow(a[2]);
        char* field = nullptr;
        size_t cap = hvnsim::TEXT_MAX;
        if (a[1] == L"model")
            field = s->model;
        else if (a[1] == L"bios")
            field = s->bios;
        else if (a[1] == L"ec")
            field = s->ec;
        else if (a[1] == L"board") {
            field = reinterpret_cast<char*>(s->nvram + 64);
            // 0xE1 - 64 = 161 bytes, so a board text may have up to 160 characters and clearing
            // stops before offset 0xE1.
            cap = 0xE1 - 64; // the flag byte follows
        } else
            return bad("set takes model, board, bios or ec");
        // Checked before locking, so a rejected text leaves the field as it was.
        if (text.size() >= cap)
            return bad("text too long");
        state.lock();
        // The whole field is cleared so a shorter text leaves no tail of the old one.
        memset(field, 0, cap);
        memcpy(field, text.c_str(), text.size());
        state.unlock();
        return 0;
    }
    if (cmd == L"nvram") {
        // Both values are limited to 255, so the offset stays inside the 256-byte block.
        if (n != 3 || !hvnsim::parseNumber(a[1], 255, &v1) || !hvnsim::parseNumber(a[2], 255, &v2))
            return bad("nvram needs OFFSET (0-255) and BYTE (0-255)");
        state.lock();
        s->nvram[v1] = static_cast<BYTE>(v2);
        state.unlock();
        return 0;
    }
    if (cmd == L"status" || cmd == L"press" || cmd == L"release") {
        if (n != 2)
            return bad("status, press and release take one number");
        if (cmd == L"status") {
            if (!hvnsim::parseNumber(a[1], 0xFFFFFFFF, &v1))
                return bad("status needs a 32-bit WORD");
        } else {
            if (!hvnsim::parseNumber(a[1], 31, &v2))
                return bad("press and release need a BIT from 0 to 31");
            state.lock();
            // Builds on the last queued word, so presses add up: status 0x1 and press 3 give 0x9.
            v1 = cmd == L"press" ? (s->status | (1u << v2)) : (s->status & ~(1u << v2));
            state.unlock();
        }
        // pushStatus takes the lock itself; with no delivery thread draining, the queue fills
        // after 1024 words.
        if (!state.pushStatus(v1)) {
            fprintf(stderr, "hvnsim: the status queue is full (nobody takes the words)\n");
            return 1;
        }
        return 0;
    }
    if (cmd == L"ec") {
        if (n == 3 && a[1] == L"get" && hvnsim::parseNumber(a[2], 255, &v1)) {
            state.lock();
            BYTE b = s->ecRam[v1];
            state.unlock();
            printf("0x%02X\n", b);
            return 0;
        }
        if (n == 4 && a[1] == L"set" && hvnsim::parseNumber(a[2], 255, &v1) &&
            hvnsim::parseNumber(a[3], 255, &v2)) {
            state.lock();
            s->ecRam[v1] = static_cast<BYTE>(v2);
            state.unlock();
            return 0;
        }
        return bad("ec get ADDR | ec set ADDR VALUE (0-255)");
    }
    if (cmd == L"fail" || cmd == L"heal") {
        hvnsim::Op op;
        // The name is narrowed for findOp, so full names, names without the prefix and aliases all
        // work.
        if (n != 2 || !hvnsim::findOp(narrow(a[1]), &op))
            return bad("unknown operation");
        state.lock();
        // The DLL reads this bit on each call, so the switch takes effect on the next call of that
        // operation.
        if (cmd == L"fail")
            s->failMask |= 1u << op;
        else
            s->failMask &= ~(1u << op);
        state.unlock();
        return 0;
    }
    if (cmd == L"journal" && n == 1) {
        for (const std::string& line : state.journalLines())
            printf("%s\n", line.c_str());
        return 0;
    }
    if (cmd == L"reset" && n == 1) {
        state.lock();
        // reset keeps the registration ids, so a live service keeps its callback record.
        state.reset();
        state.unlock();
        return 0;
    }
    if (cmd == L"show" && n == 1) {
        state.lock();
        // Copies the whole block under the lock so every printed field comes from one moment, then
        // prints without holding it.
        hvnsim::Shared c = *s;
        state.unlock();
        printf("model %s\nboard %s\nbios %s\nec %s\nnvram[0xE1] 0x%02X\nstatus 0x%08lX\nqueued %lu\n"
               "registration %lu\nbutton device %s\nhot keys %s\nEC device %s\nscanner %s, trigger %lu\n"
               "radios off 0x%04lX\nCtrl+Alt+Del %lu\nfailing 0x%08lX\n",
               c.model, reinterpret_cast<const char*>(c.nvram + 64), c.bios, c.ec, c.nvram[0xE1],
               static_cast<unsigned long>(c.status), static_cast<unsigned long>(c.queueHead - c.queueTail),
               static_cast<unsigned long>(c.registrationId), c.btnOpen ? "open" : "closed",
               c.hotKey ? "on" : "off", c.ecOpen ? "open" : "closed", c.scannerOpen ? "open" : "closed",
               static_cast<unsigned long>(c.scannerTrigger), static_cast<unsigned long>(c.radioOff),
               static_cast<unsigned long>(c.altCtrlDelCount), static_cast<unsigned long>(c.failMask));
        return 0;
    }
    return bad("unknown command");
}

} // namespace

// Passes the arguments after the program name to run.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return run(args);
}
