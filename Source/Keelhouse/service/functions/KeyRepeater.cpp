#include "KeyRepeater.h"

#include <new>
#include <system_error>

namespace {

DWORD systemTicks()
{
    return GetTickCount();
}

std::atomic<KeyRepeater::TickSource> gTicks(systemTicks);

} // namespace

void KeyRepeater::setTickSourceForTest(TickSource ticks)
{
    gTicks = ticks ? ticks : systemTicks;
}

DWORD KeyRepeater::ticks()
{
    return gTicks.load()();
}

KeyRepeater::KeyRepeater()
    : m_running(false), m_thread(nullptr), m_upHeld(false), m_downHeld(false), m_repeatCount(0), m_lastStepTime(0),
      m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

KeyRepeater::~KeyRepeater()
{
    stop();
    if (m_wake != nullptr)
        CloseHandle(m_wake);
}

bool KeyRepeater::start(Steps steps)
{
    stop();
    if (m_wake == nullptr)
        return false;
    m_steps = std::move(steps);
    m_running = true;
    try {
        m_thread = new (std::nothrow) std::thread(&KeyRepeater::run, this);
    } catch (const std::system_error&) {
        m_thread = nullptr;
    }
    if (m_thread == nullptr) {
        m_running = false;
        return false;
    }
    return true;
}

void KeyRepeater::stop()
{
    m_running = false;
    if (m_thread != nullptr) {
        SetEvent(m_wake);
        m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
}

void KeyRepeater::arm(bool up)
{
    m_lastStepTime = ticks();
    m_repeatCount = 1;
    if (up)
        m_upHeld = true;
    else
        m_downHeld = true;
    SetEvent(m_wake);
}

void KeyRepeater::release()
{
    m_upHeld = false;
    m_downHeld = false;
}

void KeyRepeater::run()
{
    while (m_running) {
        if (!m_upHeld && !m_downHeld) {
            // A set that came before this wait is kept by the event.
            WaitForSingleObject(m_wake, INFINITE);
            continue;
        }
        DWORD interval = m_repeatCount == 1 ? FIRST_REPEAT_MS : NEXT_REPEAT_MS;
        DWORD now = ticks();
        // Modulo 2^32: the tick count wraps after 49.7 days.
        if (static_cast<DWORD>(now - m_lastStepTime) >= interval) {
            bool tried = true;
            if (m_upHeld && m_steps.canUp())
                m_steps.up();
            else if (m_downHeld && m_steps.canDown())
                m_steps.down();
            else
                tried = false;
            // A failed step waits for the rhythm too: tried again at every
            // look it would hammer a failing control, and a step that acted
            // before it failed would repeat 50 times a second.
            if (tried) {
                ++m_repeatCount;
                m_lastStepTime = now;
            }
        }
        Sleep(POLL_MS);
    }
}
