// Whose a named object is. Any user can make an object under a name in the
// global namespace before the service does: the service and the
// configuration program trust one only when the system or the
// administrators own it.
#pragma once

#include <windows.h>

#include <string>

// Descriptors of the service's events. The system owns them; interactive
// users may read whose they are and wait on the ready event or set a
// listener event, nothing else.
extern const wchar_t* const SERVICE_READY_EVENT_SDDL;
extern const wchar_t* const SERVICE_LISTENER_EVENT_SDDL;

// True when SID is the local system account or the administrators group.
bool isSystemOrAdministrators(PSID sid);

// True when the system or the administrators own OBJECT (a handle with
// READ_CONTROL). Otherwise REASON (when given) says why not: whose it is, that
// it has no owner, or why its owner could not be read.
bool ownedBySystemOrAdministrators(HANDLE object, std::wstring* reason);

// The one line of a refused name, to the debug and the error log.
void logNamedObjectRefused(const std::wstring& name, const std::wstring& reason);
