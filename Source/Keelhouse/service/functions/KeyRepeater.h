// Key repeat of the volume and brightness keys: the first repeat 1000 ms
// after the press, then every 200 ms, while the key is held, whether a step
// succeeded or failed (a failed one is tried again at the next beat); a thread that
// polls every 20 ms while a key is held, sleeps on an event otherwise (an
// idle service must not wake), and steps through the owner's own operations.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

class KeyRepeater {
public:
    struct Steps {
        std::function<bool()> up;      // one step; true when it succeeded
        std::function<bool()> down;
        std::function<bool()> canUp;   // level below the top
        std::function<bool()> canDown; // level above the bottom
    };

    KeyRepeater();
    ~KeyRepeater();
    KeyRepeater(const KeyRepeater&) = delete;
    KeyRepeater& operator=(const KeyRepeater&) = delete;

    // False when the thread cannot be created.
    bool start(Steps steps);
    // Ends and joins the thread (within one poll).
    void stop();
    // After a first step that succeeded: repeat in that direction.
    void arm(bool up);
    // Any release stops the repetition, whichever key started it.
    void release();

    bool isHeld() const { return m_upHeld || m_downHeld; }
    // True from start until stop has joined the thread.
    bool running() const { return m_thread != nullptr; }

    static const DWORD FIRST_REPEAT_MS = 1000;
    static const DWORD NEXT_REPEAT_MS = 200;
    static const DWORD POLL_MS = 20;

    // Milliseconds of the system tick count; tests drive the repeat timing.
    typedef DWORD (*TickSource)();
    static void setTickSourceForTest(TickSource ticks);
    static DWORD ticks();

private:
    void run();

    Steps m_steps;
    std::atomic<bool> m_running;
    std::thread* m_thread;
    std::atomic<bool> m_upHeld;
    std::atomic<bool> m_downHeld;
    std::atomic<DWORD> m_repeatCount;
    std::atomic<DWORD> m_lastStepTime;
    HANDLE m_wake; // auto-reset: set by arm and stop
};
