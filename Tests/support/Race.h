// A writer racing a reader proves something only once both have run side by
// side for long enough. A loaded machine starves one of them for seconds, so
// a race runs until its counts are reached, not for a set time. Header-only,
// like the other helpers.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kh_test {

// One count a race must reach: what it counts, how to read it, how many.
struct RaceGoal {
    std::string what;
    std::function<long()> count;
    long needed;
};

class Race {
public:
    // A minute: long enough for a writer starved by a loaded machine.
    explicit Race(std::vector<RaceGoal> goals, DWORD timeoutMs = 60000)
        : m_goals(std::move(goals)), m_start(GetTickCount64()), m_end(m_start + timeoutMs)
    {
    }

    // Time left before the deadline, for a wait inside a step.
    DWORD left() const
    {
        ULONGLONG now = GetTickCount64();
        return now < m_end ? static_cast<DWORD>(m_end - now) : 0;
    }

    // Waits for COND, at most until the race's deadline.
    template <class Cond>
    bool waitFor(Cond cond) const
    {
        return kh_test::waitFor(cond, left());
    }

    // For a step that cannot go on (its own wait failed, or it saw what
    // fails the test): WHY goes into the race's failure.
    bool stop(const std::string& why)
    {
        m_why = why;
        return false;
    }

    // Runs STEP (one read, refresh or press) until every goal is reached, STEP
    // answers false or the deadline passes. Fails unless every goal was
    // reached, naming each count against what it needed.
    template <class Step>
    ::testing::AssertionResult run(Step step)
    {
        long steps = 0;
        while (!reached() && GetTickCount64() < m_end) {
            ++steps;
            if (!step()) {
                if (m_why.empty())
                    m_why = "stopped by its step";
                break;
            }
        }
        std::string counts;
        bool all = true;
        for (const RaceGoal& g : m_goals) {
            long n = g.count();
            all = all && n >= g.needed;
            counts += "\n  " + g.what + ": " + std::to_string(n) + " of " + std::to_string(g.needed);
        }
        if (all)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the race ended (" << (m_why.empty() ? "its deadline" : m_why) << ") after "
               << (GetTickCount64() - m_start) << " ms and " << steps << " steps, short of its counts:" << counts;
    }

private:
    bool reached() const
    {
        for (const RaceGoal& g : m_goals)
            if (g.count() < g.needed)
                return false;
        return true;
    }

    std::vector<RaceGoal> m_goals;
    ULONGLONG m_start;
    ULONGLONG m_end;
    std::string m_why;
};

} // namespace kh_test
