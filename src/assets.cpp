#include "assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString assets::folder()
{
    // The resolved executable path, so a link to the client still finds its files.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return QFileInfo(exe).absoluteDir().filePath(QStringLiteral("data/bundle"));
}

QString assets::path(const QString &relative)
{
    return QDir(folder()).filePath(relative);
}
