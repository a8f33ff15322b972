/*
 * Writes and removes the launch-at-login entry as two registry values: the command under Run and
 * an approval record under StartupApproved\Run. Each value goes through a Key that opens an
 * existing key and closes it at scope exit. fail() turns every failing call into a RegistryError
 * whose UTF-8 text names the step, the key and the system's message.
 */
#include "platform/registry_run_entry_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace run_entry {
namespace {

constexpr wchar_t runKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t approvedKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// 0x02 and eleven zero bytes: "enabled". The shell writes 0x03 and a
// timestamp when the user switches the entry off.
constexpr BYTE approvedEnabled[12] = {0x02};

std::string utf8(const wchar_t *text, int length)
{
    if (length == 0)
        return {};
    // A first call without a buffer returns the number of bytes needed; zero means failure and
    // gives an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string utf8(const std::wstring &text)
{
    // Passing the size explicitly converts exactly the string's characters, without a terminating
    // NUL.
    return utf8(text.data(), static_cast<int>(text.size()));
}

// The system's text for a Win32 error code, with the code after it.
std::string systemMessage(LSTATUS code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // The returned length excludes the NUL; when no buffer was allocated the text is empty and
    // falls back to "Unknown error" below.
    std::wstring text(buffer ? buffer : L"", length);
    LocalFree(buffer);
    // System messages end in a line break, which is stripped so that the text can sit inside one
    // error line.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        text = L"Unknown error";
    return utf8(text) + " (error " + std::to_string(code) + ")";
}

[[noreturn]] void fail(const std::string &step, const wchar_t *keyPath, LSTATUS code)
{
    throw RegistryError(step + " HKEY_CURRENT_USER\\" + utf8(keyPath) + ": " + systemMessage(code), code);
}

class Key
{
public:
    // Opened, never created: the caller learns that a key is missing.
    explicit Key(const wchar_t *path) : _path(path)
    {
        // A missing key fails here, so the caller gets a RegistryError rather than a freshly
        // created empty key.
        const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &_handle);
        if (status != ERROR_SUCCESS)
            fail("Cannot open registry key", path, status);
    }
    ~Key() { RegCloseKey(_handle); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    void set(const std::wstring &name, DWORD type, const void *data, DWORD size)
    {
        const LSTATUS status = RegSetValueExW(_handle, name.c_str(), 0, type, static_cast<const BYTE *>(data), size);
        if (status != ERROR_SUCCESS)
            fail("Cannot write value \"" + utf8(name) + "\" in registry key", _path, status);
    }

    void removeIfPresent(const std::wstring &name)
    {
        const LSTATUS status = RegDeleteValueW(_handle, name.c_str());
        // Deleting an absent value is not an error, so unregistering twice succeeds.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            fail("Cannot delete value \"" + utf8(name) + "\" in registry key", _path, status);
    }

private:
    const wchar_t *_path;
    HKEY _handle = nullptr;
};

} // namespace

void registerRunEntry(const std::wstring &name, const std::wstring &executablePath)
{
    // The quotes keep a path such as C:\Program Files\App\app.exe one command instead of
    // C:\Program followed by arguments.
    const std::wstring command = L"\"" + executablePath + L"\"";
    // REG_SZ data counts its terminating NUL.
    Key(runKeyPath).set(name, REG_SZ, command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    // Each Key is a temporary closed at the end of its statement, so the Run key is closed before
    // StartupApproved is opened.
    Key(approvedKeyPath).set(name, REG_BINARY, approvedEnabled, sizeof approvedEnabled);
}

void unregisterRunEntry(const std::wstring &name)
{
    Key(runKeyPath).removeIfPresent(name);
    Key(approvedKeyPath).removeIfPresent(name);
}

} // namespace run_entry
