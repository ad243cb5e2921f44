// Waits for a blocking start-and-wait that must not outlast the service: the
// wait also ends when the stop event is set, so one hung program cannot hold
// a stop or shutdown back.
#pragma once

#include <windows.h>

#include <functional>

// Runs RUN (which starts a program and waits for it) and returns its result.
// With a STOP_EVENT, RUN goes to a thread of its own and the wait also ends
// when the event is set: the result is then false and the thread is left to
// finish with its program. A stop that is already set starts nothing. RUN
// must own everything it touches, as it may outlive the caller. The starts
// of HvnProccess bound their own waits by PROGRAM_WAIT_BOUND_MS, so a RUN
// made of them returns within that bound as well.
bool runUntilStopped(std::function<bool()> run, HANDLE stopEvent, const wchar_t* what);

// How long a button function waits for a program it started before it lets
// the program run on and takes the next press: one program that never ends
// must not hold every button.
const DWORD PROGRAM_WAIT_BOUND_MS = 5000;

enum class ProgramWait { Ended, StillRunning, Stopping, Failed };

// Waits for PROCESS (left open) to end, for at most BOUND_MS and never past
// the service's stopping signal; the last two and a failed wait are logged
// under WHAT.
ProgramWait waitForProgram(HANDLE process, DWORD boundMs, const wchar_t* what);

// Waits for PROCESS (closed here) to end, for at most BOUND_MS and never past
// the service's stopping signal; the last two and a failed wait are logged
// under WHAT.
ProgramWait waitForStartedProgram(HANDLE process, DWORD boundMs, const wchar_t* what);
