#pragma once

#include <QString>

// The client's packaged files live in an asset folder beside the executable:
// <executable folder>/data/bundle/{assets,resources}/...
namespace assets {

// The asset folder itself.
QString folder();

// Points the asset folder elsewhere (tests); an empty text restores it.
void setFolder(const QString &folder);

// A path inside the asset folder, such as "assets/version.txt".
QString path(const QString &relative);

} // namespace assets
