// The Windows launch-at-login entry against a real registry (Wine's, in a
// throwaway prefix): the exact values written, keys that are opened but never
// created, and what stays done when a step fails. Each test sets up the keys
// it needs itself.

#include "platform/registry_run_entry_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Both paths are relative to HKEY_CURRENT_USER; every helper below opens them under that root.
const wchar_t *const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t *const approvedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// The value name looked up in both keys; tests also write "Other App" values that must survive
// beside it.
const std::wstring name = L"Pellar Grove";
// The exact REG_BINARY data the tests expect in StartupApproved\Run after enabling; any other
// bytes there fail the equality checks.
const std::vector<BYTE> approvedEnabled = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Thrown by CHECK and caught in main, which prints the line and the failed expression; it does not
// derive from std::exception, so main catches it separately from errors that escape the code under
// test.
struct Failure
{
    int line;
    std::string what;
};

// A failing check throws at once, so the rest of that test, including any later restoring step,
// does not run; the do/while makes the macro one statement after an unbraced if.
#define CHECK(condition)                              \
    do {                                              \
        if (!(condition))                             \
            throw Failure{__LINE__, #condition};      \
    } while (0)

// The defaulted == compares type and bytes, so a REG_SZ and a REG_BINARY holding the same bytes
// differ.
struct Value
{
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const Value &) const = default;
};

// UTF-16 text as REG_SZ stores it, terminating NUL included.
Value text(const std::wstring &value)
{
    const auto *bytes = reinterpret_cast<const BYTE *>(value.c_str());
    // c_str() ends in a NUL, so size()+1 characters are taken: L"ab" gives 3 characters, 6 bytes
    // with Windows' 2-byte wchar_t.
    return {REG_SZ, std::vector<BYTE>(bytes, bytes + (value.size() + 1) * sizeof(wchar_t))};
}

Value binary(const std::vector<BYTE> &bytes)
{
    return {REG_BINARY, bytes};
}

// Opens for reading only, so it never creates the key; any open failure, not only a missing key,
// reads as absent.
bool keyExists(const wchar_t *path)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void createKey(const wchar_t *path)
{
    HKEY key;
    // RegCreateKeyExW also opens a key that already exists, leaving its values in place.
    CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS);
    RegCloseKey(key);
}

void deleteKey(const wchar_t *path)
{
    // ERROR_FILE_NOT_FOUND is accepted, so deleting a key that is already gone is not a failure.
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, path);
    CHECK(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
    // Its result is ignored; the keyExists check after it is what proves the key is gone.
    RegDeleteKeyW(HKEY_CURRENT_USER, path);
    CHECK(!keyExists(path));
}

// Returns nullopt when the key cannot be opened or the value is missing, so !readValue(...) means
// absent; the first query passes no buffer and only learns the size.
std::optional<Value> readValue(const wchar_t *path, const std::wstring &valueName)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    Value value;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, valueName.c_str(), nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.data.resize(size);
        status = RegQueryValueExW(key, valueName.c_str(), nullptr, &value.type, value.data.data(), &size);
        // Trims to the size the second query reports.
        value.data.resize(size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Opens without creating: the key must already exist, or the test fails here.
void writeValue(const wchar_t *path, const std::wstring &valueName, const Value &value)
{
    HKEY key;
    CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS);
    const LSTATUS status = RegSetValueExW(key, valueName.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    // Closed before the status check, so a failing CHECK does not leave the handle open.
    RegCloseKey(key);
    CHECK(status == ERROR_SUCCESS);
}

DWORD valueCount(const wchar_t *path)
{
    HKEY key;
    CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS);
    DWORD count = 0;
    // The eighth out-parameter receives the number of values, not subkeys; every other one is
    // passed as null.
    const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    CHECK(status == ERROR_SUCCESS);
    return count;
}

// The Run key without our value; the StartupApproved key empty or missing.
void startWith(bool approvedKeyPresent)
{
    // An existing Run key is kept with any other programs' values; only ours is removed next, and
    // its result is ignored because it may not exist.
    createKey(runKey);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, name.c_str());
    CHECK(!readValue(runKey, name));
    // The approved key goes away with all its values, so when recreated its value count starts at
    // zero.
    deleteKey(approvedKey);
    if (approvedKeyPresent)
        createKey(approvedKey);
}

// Runs a step and returns the RegistryError it threw, printing its message, or nullopt when it
// returned normally; other exception types pass on to main.
template<typename Step>
std::optional<run_entry::RegistryError> failureOf(Step step)
{
    try {
        step();
    } catch (const run_entry::RegistryError &error) {
        std::printf("    reported: %s\n", error.what());
        return error;
    }
    return std::nullopt;
}

// A substring test, so checks can match the message up to ": " whatever system text follows.
bool mentions(const run_entry::RegistryError &error, const std::string &part)
{
    return std::string(error.what()).find(part) != std::string::npos;
}

// --- The tests ---

// A fresh profile has no StartupApproved\Run key until the shell makes one.
void approvedKeyMissingEnableWritesRunThenFails()
{
    startWith(false);
    const auto error = failureOf([] { run_entry::registerRunEntry(name, L"C:\\Pellar Grove\\pellar-grove.exe"); });
    CHECK(error);
    CHECK(error->code() == ERROR_FILE_NOT_FOUND);
    CHECK(mentions(*error, "Cannot open registry key HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run: "));
    // The Run value written before the failure stays: the path in double quotes, as REG_SZ.
    CHECK(readValue(runKey, name) == text(L"\"C:\\Pellar Grove\\pellar-grove.exe\""));
    CHECK(!keyExists(approvedKey));
}

void approvedKeyMissingDisableRemovesRunThenFails()
{
    startWith(false);
    writeValue(runKey, name, text(L"\"C:\\Pellar Grove\\pellar-grove.exe\""));
    const auto error = failureOf([] { run_entry::unregisterRunEntry(name); });
    CHECK(error);
    CHECK(error->code() == ERROR_FILE_NOT_FOUND);
    CHECK(mentions(*error, "StartupApproved\\Run: "));
    // The Run value is gone even though opening the approved key then failed.
    CHECK(!readValue(runKey, name));
    CHECK(!keyExists(approvedKey));
}

void runKeyMissingEnableFailsAndCreatesNothing()
{
    startWith(true);
    // Removed after startWith, so registering meets a missing Run key while an empty approved key
    // exists.
    deleteKey(runKey);
    const auto error = failureOf([] { run_entry::registerRunEntry(name, L"C:\\Pellar Grove\\pellar-grove.exe"); });
    // Recreated before any CHECK can throw, so the profile keeps a Run key whatever this test
    // finds.
    createKey(runKey);
    CHECK(error);
    CHECK(error->code() == ERROR_FILE_NOT_FOUND);
    CHECK(mentions(*error, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: "));
    CHECK(!readValue(runKey, name));
    CHECK(valueCount(approvedKey) == 0);
}

void enablingTwiceLeavesOneExactValueInEachKey()
{
    // Paths with spaces, parentheses and a non-ASCII letter; each must come back only wrapped in
    // double quotes.
    const std::wstring paths[] = {
        L"C:\\Program Files\\Pellar Grove\\pellar-grove.exe",
        L"C:\\Users\\Zo\u00eb\\AppData\\Local\\Pellar Grove (x64)\\pellar grove.exe",
        L"D:\\pellar-grove.exe",
    };
    for (const std::wstring &path : paths) {
        startWith(true);
        // An unrelated value, so the count of 2 below shows ours was added exactly once beside it.
        writeValue(approvedKey, L"Other App", binary({0x03, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0}));
        // Counted after startWith, since Run may still hold other programs' values.
        const DWORD runBefore = valueCount(runKey);
        // The second round shows that registering again overwrites the values rather than adding
        // new ones.
        for (int round = 0; round < 2; ++round) {
            run_entry::registerRunEntry(name, path);
            CHECK(valueCount(runKey) == runBefore + 1);
            CHECK(valueCount(approvedKey) == 2);
            CHECK(readValue(runKey, name) == text(L"\"" + path + L"\""));
            CHECK(readValue(approvedKey, name) == binary(approvedEnabled));
        }
    }
}

// An entry from an older place, switched off in the system's startup list:
// turning the setting on writes both values afresh.
void enablingReplacesAnOldDisabledEntry()
{
    startWith(true);
    // Both old values differ from what registering writes, so the checks show each is replaced,
    // the trailing argument included.
    writeValue(runKey, name, text(L"\"C:\\Old\\pellar-grove.exe\" --old"));
    writeValue(approvedKey, name, binary({0x03, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0, 0, 0, 0}));
    run_entry::registerRunEntry(name, L"C:\\New\\pellar-grove.exe");
    CHECK(readValue(runKey, name) == text(L"\"C:\\New\\pellar-grove.exe\""));
    CHECK(readValue(approvedKey, name) == binary(approvedEnabled));
}

void disablingRemovesOnlyOurValuesAndSucceedsWhenNothingIsLeft()
{
    startWith(true);
    const Value otherRun = text(L"\"C:\\Other\\other.exe\"");
    // The same bytes as ours, so its survival shows unregistering matches by name, not by data.
    const Value otherApproved = binary(approvedEnabled);
    writeValue(runKey, L"Other App", otherRun);
    writeValue(approvedKey, L"Other App", otherApproved);
    const DWORD runBefore = valueCount(runKey);

    // Registered once, unregistered twice: the second round, with nothing of ours left, must also
    // succeed and change nothing.
    run_entry::registerRunEntry(name, L"C:\\Pellar Grove\\pellar-grove.exe");
    for (int round = 0; round < 2; ++round) {
        run_entry::unregisterRunEntry(name);
        CHECK(!readValue(runKey, name));
        CHECK(!readValue(approvedKey, name));
        CHECK(valueCount(runKey) == runBefore);
        CHECK(valueCount(approvedKey) == 1);
        CHECK(readValue(runKey, L"Other App") == otherRun);
        CHECK(readValue(approvedKey, L"Other App") == otherApproved);
    }
}

void disablingWithOnlyTheRunValueRemovesIt()
{
    startWith(true);
    // The approved key exists but is empty: unregistering still succeeds with no approved value to
    // delete.
    writeValue(runKey, name, text(L"\"C:\\Pellar Grove\\pellar-grove.exe\""));
    run_entry::unregisterRunEntry(name);
    CHECK(!readValue(runKey, name));
    CHECK(valueCount(approvedKey) == 0);
}

struct Test
{
    const char *name;
    void (*run)();
};

// Each test calls startWith itself, so none relies on what an earlier one left behind.
const Test tests[] = {
    {"approved key missing: enabling writes Run, then fails", approvedKeyMissingEnableWritesRunThenFails},
    {"approved key missing: disabling removes Run, then fails", approvedKeyMissingDisableRemovesRunThenFails},
    {"Run key missing: enabling fails and creates nothing", runKeyMissingEnableFailsAndCreatesNothing},
    {"enabling twice leaves one exact value in each key", enablingTwiceLeavesOneExactValueInEachKey},
    {"enabling replaces an old, disabled entry", enablingReplacesAnOldDisabledEntry},
    {"disabling removes only our values, again with nothing left", disablingRemovesOnlyOurValuesAndSucceedsWhenNothingIsLeft},
    {"disabling with only the Run value removes it", disablingWithOnlyTheRunValueRemovesIt},
};

} // namespace

int main()
{
    // Report what the prefix had before any test changed it.
    std::printf("StartupApproved\\Run in this profile at start: %s\n", keyExists(approvedKey) ? "present" : "missing");
    int passed = 0;
    int failed = 0;
    for (const Test &test : tests) {
        try {
            test.run();
            std::printf("PASS %s\n", test.name);
            ++passed;
        } catch (const Failure &failure) {
            std::printf("FAIL %s: line %d: %s\n", test.name, failure.line, failure.what.c_str());
            ++failed;
        } catch (const std::exception &error) {
            std::printf("FAIL %s: %s\n", test.name, error.what());
            ++failed;
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // Exit status 1 when any test failed.
    return failed == 0 ? 0 : 1;
}
