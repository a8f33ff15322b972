#pragma once

// The Windows launch-at-login entry: two values under the current user's
// registry. Plain C++ over Win32, with no Qt, so that it builds and is tested
// on its own.

#include <stdexcept>
#include <string>

namespace run_entry {

// A registry call that failed. what() is UTF-8: the step, the key and the
// system's own message; code() is the Win32 error code.
class RegistryError : public std::runtime_error
{
public:
    RegistryError(const std::string &message, long code) : std::runtime_error(message), _code(code) {}
    long code() const { return _code; }

private:
    long _code;
};

// Writes, each replacing a value of the same name:
//   HKCU\Software\Microsoft\Windows\CurrentVersion\Run, REG_SZ `name`:
//     the executable's path in double quotes, so that a path with spaces
//     runs that file;
//   HKCU\...\Explorer\StartupApproved\Run, REG_BINARY `name`: the 12 bytes
//     that show the entry as enabled in the system's list of startup apps.
// Both keys are opened, never created. Throws RegistryError; a Run value
// written before a failure at the second key stays.
void registerRunEntry(const std::wstring &name, const std::wstring &executablePath);

// Deletes `name` from the Run key, then from the StartupApproved key, skipping
// a value that is not there. Throws RegistryError when a key cannot be opened
// or a value cannot be deleted.
void unregisterRunEntry(const std::wstring &name);

} // namespace run_entry
