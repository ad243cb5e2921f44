// The service's named events. Any user can create an object under a name in
// the global namespace before the service does; the service never uses one
// that someone else made.
#pragma once

#include <windows.h>

#include <string>

enum class NamedEventResult {
    Created,   // the service made it now
    TakenOver, // it existed, owned by the system or the administrators
    Refused,   // the name is someone else's: one line says whose
    Failed     // the creation failed for another reason (last error set)
};

// Creates the auto- or manual-reset event NAME, not set, with SA (null: the
// process's default security). An event of that name that exists already is
// taken over when this process holds it already (two functions share the
// RFID events) or when the system or the administrators own it: the
// service's own, kept alive by a client while the service restarted. Any
// other object under the name is refused and one line naming it goes to the
// debug and the error log. Null unless Created or TakenOver.
HANDLE createServiceEvent(const std::wstring& name, SECURITY_ATTRIBUTES* sa, bool manualReset,
                          NamedEventResult* result);
// Closes a handle that createServiceEvent gave for NAME.
void closeServiceEvent(const std::wstring& name, HANDLE event);
