#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace wendle {

constexpr quint16 servicePort = 27475;
constexpr const char *serviceVersion = "4";

// The service's own folder, readable by its owner only:
//   secret         the shared secret that every request must carry
//   settings.json  {"auto-connect": bool, "nebula": optional path of the program}
//   nebula.yml     the last configuration, what auto-connect starts
//   wendle.pid     "<pid> <start time>" of the running service
//   wendle.log     the detached service's own output
//   install.lock   held while install or update replaces the service
class StateFolder
{
public:
    // $XDG_STATE_HOME/pellar-grove-wendle, else ~/.local/state/pellar-grove-wendle.
    static StateFolder locate();

    // Creates it owner-only; refuses one that is a link or someone else's.
    bool ensure(QString *error) const;

    QString path() const { return _path; }
    QString secretFile() const { return file("secret"); }
    QString settingsFile() const { return file("settings.json"); }
    QString configFile() const { return file("nebula.yml"); }
    QString pidFile() const { return file("wendle.pid"); }
    QString logFile() const { return file("wendle.log"); }

private:
    explicit StateFolder(QString path) : _path(std::move(path)) {}
    QString file(const char *name) const;
    QString _path;
};

struct Settings
{
    bool autoConnect = false;
    QString nebula; // empty: found on PATH

    // Missing or unreadable settings read as the defaults.
    static Settings load(const StateFolder &folder);
    bool save(const StateFolder &folder, QString *error) const;
};

// Replaces the file atomically with data, readable and writable by its owner only.
bool writeOwnerOnly(const QString &path, const QByteArray &data, QString *error);
// The file's bytes, or none when it is missing, unreadable or over maxBytes.
std::optional<QByteArray> readSmall(const QString &path, qint64 maxBytes);

// A secret the service accepts: 16 to 256 printable ASCII characters, no blanks.
bool isAcceptableSecret(const QByteArray &secret);

// A process named by its pid and its start time, so a recycled pid is never
// taken for the service.
struct ProcessRecord
{
    pid_t pid = 0;
    quint64 startTime = 0;

    static std::optional<ProcessRecord> of(pid_t pid); // none when it is gone or a zombie
    static std::optional<ProcessRecord> read(const QString &path);
    bool write(const QString &path, QString *error) const;
    bool alive() const; // the same process still runs
};

} // namespace wendle
