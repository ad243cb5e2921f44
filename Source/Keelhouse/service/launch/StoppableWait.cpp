/*
 * Waits for a blocking start-and-wait or for a started process without letting the wait outlast a
 * stop. runUntilStopped runs the work on the caller's thread when there is no stop event;
 * otherwise it moves the work to a thread it does not join and races that thread's completion
 * event against the stop event. A Job shared through shared_ptr by the caller and the thread is
 * freed by whichever lets go last. waitForProgram waits on a process and the service's stopping
 * event with a time bound and maps the outcome to ProgramWait; waitForStartedProgram also closes
 * the process handle.
 */
#include "StoppableWait.h"

#include "CHVLog.h"
#include "ServiceStopping.h"

#include <memory>

namespace {

struct Job {
    std::function<bool()> run;
    bool result = false;
    // Closed by the destructor, which runs when the last of the caller's and the thread's
    // references goes.
    HANDLE done = nullptr;
    ~Job()
    {
        if (done)
            CloseHandle(done);
    }
};

DWORD WINAPI jobThread(LPVOID param)
{
    // The thread takes over the heap-held shared_ptr, so its reference keeps Job alive until the
    // thread ends, even after the caller has returned.
    std::unique_ptr<std::shared_ptr<Job>> own(static_cast<std::shared_ptr<Job>*>(param));
    Job& job = **own;
    job.result = job.run();
    // The result is written before the event is set, so a caller woken by the event reads the
    // finished value.
    SetEvent(job.done);
    return 0;
}

} // namespace

bool runUntilStopped(std::function<bool()> run, HANDLE stopEvent, const wchar_t* what)
{
    // Without a stop event no thread is made: RUN blocks the caller.
    if (!stopEvent)
        return run();
    if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
        gLog.log(L"runUntilStopped service stopping, not started: %s", what);
        return false;
    }
    auto job = std::make_shared<Job>();
    job->run = std::move(run);
    job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!job->done) {
        gLog.log(L"runUntilStopped CreateEvent fail, GetLastError:%d", static_cast<int>(GetLastError()));
        return false;
    }
    // This heap copy is the thread's reference; if CreateThread fails it is deleted here, since no
    // thread will take it.
    auto* param = new std::shared_ptr<Job>(job);
    HANDLE thread = CreateThread(nullptr, 0, jobThread, param, 0, nullptr);
    if (!thread) {
        delete param;
        gLog.log(L"runUntilStopped CreateThread fail, GetLastError:%d", static_cast<int>(GetLastError()));
        return false;
    }
    // The handle is closed at once: the thread is never joined and runs on with its program.
    CloseHandle(thread);
    HANDLE events[2] = {job->done, stopEvent};
    // done is listed first, so when both events are set the finished result wins over the stop.
    DWORD ret = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (ret == WAIT_OBJECT_0)
        return job->result;
    // The stop event won, or the wait failed: false, and the thread is left to finish on its own.
    gLog.log(L"runUntilStopped service stopping, wait given up: %s", what);
    return false;
}

ProgramWait waitForStartedProgram(HANDLE process, DWORD boundMs, const wchar_t* what)
{
    ProgramWait result = waitForProgram(process, boundMs, what);
    // Closed whatever the outcome; with StillRunning the program goes on running without a handle
    // here.
    CloseHandle(process);
    return result;
}

ProgramWait waitForProgram(HANDLE process, DWORD boundMs, const wchar_t* what)
{
    HANDLE waits[2] = {process, serviceStoppingEvent()};
    // When the stopping event could not be created, only the process is waited on and Stopping
    // cannot come.
    DWORD count = waits[1] != nullptr ? 2 : 1;
    // The process is at index 0, so a process that has ended wins over a stop. Example: with
    // PROGRAM_WAIT_BOUND_MS, a program still running after 5000 ms gives WAIT_TIMEOUT and
    // StillRunning.
    DWORD ret = WaitForMultipleObjects(count, waits, FALSE, boundMs);
    // Left as Failed for a failed wait or any other return value.
    ProgramWait result = ProgramWait::Failed;
    if (ret == WAIT_OBJECT_0) {
        result = ProgramWait::Ended;
    } else if (ret == WAIT_TIMEOUT) {
        gLog.log(L"%s program still running after %d ms, no longer waited for", what, static_cast<int>(boundMs));
        result = ProgramWait::StillRunning;
    } else if (ret == WAIT_OBJECT_0 + 1) {
        gLog.log(L"%s service stopping, wait given up", what);
        result = ProgramWait::Stopping;
    } else {
        gLog.log(L"%s WaitForMultipleObjects fail ret=%x GetLastError=%d", what, static_cast<unsigned>(ret),
                 static_cast<int>(GetLastError()));
    }
    return result;
}
