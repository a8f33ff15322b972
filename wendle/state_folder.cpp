/*
 * Finds the service's private state folder and reads and writes the small files in it. ensure
 * creates the folder and checks that it is a real directory owned by the caller with no group or
 * other permission bits. writeOwnerOnly is the writer used for settings, pid records and the
 * runner's configuration, and readSmall is the size-capped reader the loaders use. Settings::load
 * and ProcessRecord::read are lenient: missing or malformed input gives defaults or no value,
 * never an error. A ProcessRecord pairs a pid with its start time from /proc, so alive() can tell
 * the same process from one that reused the pid.
 */
#include "state_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace wendle {

StateFolder StateFolder::locate()
{
    // The XDG rules: a relative value is invalid and ignored.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative value falls back to ~/.local/state under the home folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    // cleanPath collapses doubled or trailing slashes: "/x/" joined with "/name" gives "/x/name".
    return StateFolder(QDir::cleanPath(base + QStringLiteral("/pellar-grove-wendle")));
}

QString StateFolder::file(const char *name) const
{
    return _path + QLatin1Char('/') + QLatin1String(name);
}

bool StateFolder::ensure(QString *error) const
{
    // Only the parent chain is made with mkpath at default permissions. The folder itself is made
    // below with mode 0700, so it is never open to others, even for a moment.
    const QFileInfo parent(QFileInfo(_path).absolutePath());
    if (!parent.exists() && !QDir().mkpath(parent.absoluteFilePath())) {
        *error = QStringLiteral("cannot create ") + parent.absoluteFilePath();
        return false;
    }
    const QByteArray native = QFile::encodeName(_path);
    // EEXIST is accepted; the checks below then decide whether the existing entry is usable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(_path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a symlink to a directory fails S_ISDIR and is refused.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = _path + QStringLiteral(" is not a folder");
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *error = _path + QStringLiteral(" belongs to another user");
        return false;
    }
    // chmod runs only when a group or other bit is set. For example, 0755 becomes 0700, while 0500
    // is left as it is.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot make %1 private: %2").arg(_path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

Settings Settings::load(const StateFolder &folder)
{
    Settings settings;
    // A file over 64 KiB is treated as missing, so the defaults apply.
    const auto text = readSmall(folder.settingsFile(), 64 * 1024);
    if (!text)
        return settings;
    // With exceptions off, bad JSON yields a discarded value, which is not an object, so the
    // defaults are returned.
    const auto json = nlohmann::json::parse(text->cbegin(), text->cend(), nullptr, false);
    if (!json.is_object())
        return settings;
    // Each key is type-checked on its own: a wrong type keeps that default while the other keys
    // still apply.
    if (const auto it = json.find("auto-connect"); it != json.end() && it->is_boolean())
        settings.autoConnect = it->get<bool>();
    if (const auto it = json.find("nebula"); it != json.end() && it->is_string())
        settings.nebula = QString::fromStdString(it->get<std::string>());
    return settings;
}

bool Settings::save(const StateFolder &folder, QString *error) const
{
    nlohmann::json json{{"auto-connect", autoConnect}};
    // An empty path is left out, so load reads it back as empty, which means the PATH search.
    if (!nebula.isEmpty())
        json["nebula"] = nebula.toStdString();
    return writeOwnerOnly(folder.settingsFile(), QByteArray::fromStdString(json.dump(2) + "\n"), error);
}

bool writeOwnerOnly(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    // Private from the first byte: the permissions go on before the data does.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(data) != data.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<QByteArray> readSmall(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    // Files under /proc report size 0 and pass this check, so read(maxBytes) is what bounds them.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    return file.read(maxBytes);
}

bool isAcceptableSecret(const QByteArray &secret)
{
    // Both bounds are inclusive: 16 and 256 bytes pass.
    if (secret.size() < 16 || secret.size() > 256)
        return false;
    // Only bytes strictly between space and DEL pass, so blanks, control bytes and bytes above 127
    // all fail.
    return std::all_of(secret.cbegin(), secret.cend(), [](char c) { return c > ' ' && c < 127; });
}

std::optional<ProcessRecord> ProcessRecord::of(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const auto stat = readSmall(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    if (!stat)
        return std::nullopt;
    // The command name may hold blanks and parentheses; the fields after its
    // closing parenthesis are plain: state is the 3rd field, start time the 22nd.
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // The offset close + 2 skips ") ", so fields[0] is the state (field 3) and the start time,
    // field 22, is fields[19]. That is why at least 20 fields are required.
    const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    // A zombie or dead process counts as gone.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessRecord{pid, start};
}

std::optional<ProcessRecord> ProcessRecord::read(const QString &path)
{
    const auto text = readSmall(path, 256);
    if (!text)
        return std::nullopt;
    // Expects exactly "<pid> <start>". trimmed drops the newline that write adds, and any extra
    // field is rejected.
    const QList<QByteArray> parts = text->trimmed().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool pidOk = false, startOk = false;
    ProcessRecord record{pid_t(parts[0].toInt(&pidOk)), parts[1].toULongLong(&startOk)};
    if (!pidOk || !startOk || record.pid <= 0)
        return std::nullopt;
    return record;
}

bool ProcessRecord::write(const QString &path, QString *error) const
{
    // Writes the same form that read parses.
    return writeOwnerOnly(path, QByteArray::number(pid) + ' ' + QByteArray::number(startTime) + '\n', error);
}

bool ProcessRecord::alive() const
{
    const auto now = of(pid);
    // A pid reused by another process has a different start time, so the comparison fails.
    return now && now->startTime == startTime;
}

} // namespace wendle
