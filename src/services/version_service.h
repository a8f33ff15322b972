#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

// The client's own version, and whether a newer one has been published.
class VersionService
{
public:
    VersionService() = delete;

    using Version = std::array<qint64, 3>;

    // Preferences key that overrides the update-check address.
    static const QString updateCheckUrlKey;
    // Where the published version lives unless the preferences say otherwise.
    static QUrl defaultUpdateCheckUrl();
    // The address the check asks: the override when set, else the default.
    // None when that is not an https address, so nothing is ever fetched in
    // the clear.
    static std::optional<QUrl> updateCheckUrl();

    // Limits of one check; the deadline covers the whole exchange.
    static constexpr int fetchDeadlineMs = 10000;
    static constexpr qint64 maxBodyBytes = 1024;

    // The trimmed text of assets/version.txt, or "0.0.0" when it cannot be read.
    static QCoro::Task<QString> getCurrentVersion();

    // The published version's text, exactly as received, when it is newer than
    // the current one; none otherwise. Never fails.
    static QCoro::Task<std::optional<QString>> checkForUpdate();

    // -1 when a is older than b, 1 when newer, 0 when equal. ArgumentError
    // when either is not three dot-separated integers.
    static int compareVersions(const QString &a, const QString &b);
    static Version _parseVersion(const QString &text);

    // The body of a 200 answer from the update-check address; none on any
    // other answer or failure, silently.
    static QCoro::Task<std::optional<QString>> _fetchLatestVersion();
};
