#include "assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString g_folder;
}

void assets::setFolder(const QString &folder)
{
    g_folder = folder;
}

QString assets::folder()
{
    if (!g_folder.isEmpty())
        return g_folder;
    // The resolved executable path, so a link to the client still finds its files.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return QFileInfo(exe).absoluteDir().filePath(QStringLiteral("data/bundle"));
}

QString assets::path(const QString &relative)
{
    return QDir(folder()).filePath(relative);
}
