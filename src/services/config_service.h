#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Static operations over the client's own persistent state: the preferences
// store (QSettings, per user) and the protected credential store.
class ConfigService
{
public:
    ConfigService() = delete;

    // --- Shared secret (credential store) ---

    // The secret kept under "service_secret"; moved from the preferences store
    // when an older start left it there; generated and stored when missing.
    // Never fails: any store failure yields a fresh, unsaved secret.
    static QCoro::Task<QString> getOrGenerateSecret();

    // 32 characters from [a-zA-Z0-9], drawn from the OS's secure random source.
    static QString _generateRandomString();

    // The name under which the client's credentials are kept.
    static QString credentialService();

    // --- Stored configuration (preferences key "nebula_yaml") ---

    // Reads YAML or JSON text, completes it with the Nebula defaults and stores
    // it as compact JSON, replacing what was stored. Fails, storing nothing,
    // with FormatError "Invalid YAML: ..." for unreadable text, TypeError when
    // the top level is not a mapping or a key is not text, TypeError for a real
    // JSON cannot hold (infinite, not a number), PlatformError when the
    // preferences store cannot be written.
    static QCoro::Task<void> saveConfig(QString text);

    // The stored JSON text, or none when nothing is stored. PlatformError when
    // the preferences store cannot be read.
    static QCoro::Task<std::optional<QString>> loadSavedConfig();

    // Removes "nebula_yaml" and the unused "nebula_config". PlatformError when
    // the preferences store cannot be written.
    static QCoro::Task<void> clearConfig();

    // The first key of "static_host_map", "Unknown Site" when there is none,
    // or "Invalid Config" (after a console line) when the text is not JSON or
    // not of that shape. Never fails.
    static QString parseSiteName(const QString &storedText);
    static QString _parseSiteNameFromDoc(const nlohmann::ordered_json &doc);

    // Lets the user pick a .yaml, .yml or .json file and gives its whole text.
    // Fails with GeneralError "File upload cancelled" or "File is empty or
    // could not be read", FormatError for text that is not UTF-8, and
    // PlatformError when the file cannot be read.
    static QCoro::Task<QString> uploadConfigFile();

    // --- Start with the OS (preferences flag "auto_start_with_os") ---

    // False when unset, unreadable or not a boolean (with a console line).
    static QCoro::Task<bool> getAutoStartWithOS();

    // Stores the flag, then registers or unregisters the launch at login.
    // Fails with GeneralError "Failed to set auto-start: " and the cause's
    // text; what was done before the failing step stays done, so the flag is
    // stored even when the OS refuses the entry.
    static QCoro::Task<void> setAutoStartWithOS(bool enabled);

    // Gives the launch-at-login facility the application name and this path;
    // writes nothing. Never fails: a failure becomes a console line.
    static QCoro::Task<void> initializeLaunchAtStartup(QString executablePath);
};
