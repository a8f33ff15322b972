// Launch at login through an autostart entry of the freedesktop Desktop
// Application Autostart Specification: a desktop entry file in
// $XDG_CONFIG_HOME/autostart that the session starts at login.

#include "platform/launch_at_login.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Per the XDG Base Directory Specification a relative $XDG_CONFIG_HOME is
// invalid and is ignored like an unset one.
QString autostartFolder()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = QDir::isAbsolutePath(configHome) ? configHome : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

// "Pellar Grove" -> "pellar-grove.desktop": lower case, one hyphen for each
// run of other characters, so the name is safe as a desktop file ID.
QString entryPath(const QString &appName)
{
    QString id;
    for (const QChar c : appName.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            id += c;
        else if (!id.isEmpty() && !id.endsWith(u'-'))
            id += u'-';
    }
    while (id.endsWith(u'-'))
        id.chop(1);
    if (id.isEmpty())
        throw PlatformError(QStringLiteral("No autostart file name can be made from \"%1\"").arg(appName));
    return autostartFolder() + u'/' + id + QStringLiteral(".desktop");
}

// The escapes of a value of type string (Desktop Entry Specification, "Possible
// value types"). Readers drop blanks after '=', so a leading space needs one.
QString escapeStringValue(const QString &value)
{
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}

// One argument of the Exec key, quoted so that any path is that one argument
// (Desktop Entry Specification, "The Exec key"): inside double quotes '"',
// '`', '$' and '\' take a backslash, and '%' is doubled so that it is not read
// as a field code. The string escapes apply on top of this.
QString quotedExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

class XdgAutostart : public LaunchAtLogin
{
protected:
    void _register(const QString &appName, const QString &executablePath) override
    {
        const QString path = entryPath(appName);
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw PlatformError(QStringLiteral("Cannot create the autostart folder %1").arg(folder));

        // Switching the entry off in some desktops' settings writes
        // X-GNOME-Autostart-enabled=false into this file; rewriting it whole
        // switches it on again.
        const QString entry = QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=%1\n"
                                             "Exec=%2\n"
                                             "Terminal=false\n"
                                             "X-GNOME-Autostart-enabled=true\n")
                                  .arg(escapeStringValue(appName), escapeStringValue(quotedExecArgument(executablePath)));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit())
            throw PlatformError(QStringLiteral("Cannot write the autostart entry %1: %2").arg(path, file.errorString()));
    }

    void _unregister(const QString &appName) override
    {
        const QString path = entryPath(appName);
        QFile file(path);
        if (file.remove())
            return;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return;
        throw PlatformError(QStringLiteral("Cannot remove the autostart entry %1: %2").arg(path, file.errorString()));
    }
};

} // namespace

std::unique_ptr<LaunchAtLogin> createPlatformLaunchAtLogin()
{
    return std::make_unique<XdgAutostart>();
}
