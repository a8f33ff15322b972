// The stored Nebula configuration: parse, complete, store as JSON, read back,
// clear, name the site, and pick the file.

#include "services/config_service.h"

#include "console.h"
#include "defaults.h"
#include "errors.h"
#include "services/yaml_reader.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

using nlohmann::ordered_json;

namespace {

const QString configKey = QStringLiteral("nebula_yaml");
const QString unusedConfigKey = QStringLiteral("nebula_config");

// Qt takes a filter's patterns from its last parentheses; HideNameFilterDetails
// then drops those from the label, which leaves "Files (*.yaml,*.yml,*.json)".
const QString configFileFilter = QStringLiteral("Files (*.yaml,*.yml,*.json) (*.yaml *.yml *.json)");

// For the console only: never throws, whatever the strings hold.
std::string consoleForm(const ordered_json &value)
{
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::size_t codePoints(const std::string &utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// A configuration often carries the host's private key inline under pki.key;
// the console line shows everything but that.
QString contentWithKeyRedacted(ordered_json &config)
{
    const auto pki = config.find("pki");
    if (pki == config.end() || !pki->is_object() || !pki->contains("key"))
        return QString::fromStdString(consoleForm(config));
    ordered_json &key = (*pki)["key"];
    ordered_json hidden = "[redacted]";
    std::swap(key, hidden);
    const std::string text = consoleForm(config);
    std::swap(key, hidden);
    return QString::fromStdString(text);
}

// The path to the first real JSON cannot hold (infinite or not a number),
// built on the way out; false when there is none.
bool findNonFiniteReal(const ordered_json &value, std::string &path)
{
    if (value.is_number_float())
        return !std::isfinite(value.get<double>());
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (findNonFiniteReal(it.value(), path)) {
                path = "." + it.key() + path;
                return true;
            }
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (findNonFiniteReal(value[i], path)) {
                path = "[" + std::to_string(i) + "]" + path;
                return true;
            }
        }
    }
    return false;
}

// nlohmann writes infinite and not-a-number reals as null, which would store
// a different configuration than the user gave.
std::string toStoredJson(const ordered_json &config)
{
    std::string path;
    if (findNonFiniteReal(config, path))
        throw TypeError(QStringLiteral("JSON cannot hold the infinite or not-a-number value at %1")
                            .arg(QString::fromStdString(path.substr(1))));
    return config.dump();
}

void finishWrite(QSettings &settings)
{
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw PlatformError(QStringLiteral("The preferences store could not be written: %1").arg(settings.fileName()));
}

// The stored configuration can hold the private key, so its file gets the
// same protection as Nebula's own key files. QSettings rewrites the file
// through a temporary file that takes over the existing file's permissions,
// so a file made private before the first write stays private.
// Windows keeps the store in the user's own registry hive; macOS in its
// preferences service.
void makeStoreFilePrivate([[maybe_unused]] const QSettings &settings)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString path = settings.fileName();
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!file.open(QIODevice::WriteOnly, ownerOnly))
            throw PlatformError(QStringLiteral("Cannot create the preferences file %1: %2").arg(path, file.errorString()));
        file.close();
    }
    if (file.permissions() != ownerOnly && !file.setPermissions(ownerOnly))
        throw PlatformError(QStringLiteral("Cannot make the preferences file %1 private: %2").arg(path, file.errorString()));
#endif
}

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// The picked file's path, or an empty text when the user cancelled. The dialog
// is shown without a nested event loop, so the window keeps painting and the
// service poll keeps running while the user browses.
QCoro::Task<QString> pickConfigFile()
{
    const std::unique_ptr<QFileDialog, DeleteLater> dialog(new QFileDialog(nullptr, QString(), QString(), configFileFilter));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto finished = qCoro(dialog.get(), &QDialog::finished);
    dialog->show();
    const int result = co_await std::move(finished);
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty())
        co_return QString();
    co_return files.constFirst();
}

QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(QStringLiteral("Cannot read file %1: %2").arg(path, file.errorString()));
    // Stateless, so a sequence cut off at the end counts as an error too.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("File %1 is not valid UTF-8 text").arg(path));
    return text;
}

} // namespace

QCoro::Task<void> ConfigService::saveConfig(QString text)
{
    if (!QStringView(text).isValidUtf16())
        throw FormatError(QStringLiteral("Invalid YAML: The text holds an unpaired surrogate, which has no UTF-8 form."));
    ordered_json document;
    try {
        document = readYaml(text.toStdString());
    } catch (const FormatError &error) {
        throw FormatError(QStringLiteral("Invalid YAML: ") + error.message());
    }

    console::line(QStringLiteral("YAML Doc type: ") + yamlKindName(document));
    console::line(QStringLiteral("YAML Doc length: ") + QString::number(codePoints(consoleForm(document))));
    ordered_json config = setYAMLDefaults(std::move(document));
    console::line(QStringLiteral("YAML Doc content: ") + contentWithKeyRedacted(config));

    // Keys are known to be text: the reader refuses any other.
    const QString stored = QString::fromStdString(toStoredJson(config));

    QSettings settings;
    makeStoreFilePrivate(settings);
    settings.setValue(configKey, stored);
    finishWrite(settings);
    makeStoreFilePrivate(settings);
    co_return;
}

QCoro::Task<std::optional<QString>> ConfigService::loadSavedConfig()
{
    QSettings settings;
    if (settings.status() != QSettings::NoError)
        throw PlatformError(QStringLiteral("The preferences store could not be read: %1").arg(settings.fileName()));
    const QVariant value = settings.value(configKey);
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<void> ConfigService::clearConfig()
{
    QSettings settings;
    settings.remove(configKey);
    finishWrite(settings);
    settings.remove(unusedConfigKey);
    finishWrite(settings);
    co_return;
}

QString ConfigService::parseSiteName(const QString &storedText)
{
    ordered_json document;
    try {
        document = ordered_json::parse(storedText.toStdString());
    } catch (const std::exception &error) {
        console::line(QStringLiteral("Error parsing site name: ") + errorText(error));
        return QStringLiteral("Invalid Config");
    }
    return _parseSiteNameFromDoc(document);
}

QString ConfigService::_parseSiteNameFromDoc(const ordered_json &doc)
{
    try {
        if (!doc.is_object())
            throw TypeError(QStringLiteral("The configuration is %1, not a mapping").arg(yamlKindPhrase(doc)));
        const auto hosts = doc.find("static_host_map");
        if (hosts == doc.end() || hosts->is_null())
            return QStringLiteral("Unknown Site");
        if (!hosts->is_object())
            throw TypeError(QStringLiteral("static_host_map is %1, not a mapping").arg(yamlKindPhrase(*hosts)));
        if (hosts->empty())
            return QStringLiteral("Unknown Site");
        return QString::fromStdString(hosts->begin().key());
    } catch (const std::exception &error) {
        console::line(QStringLiteral("Error parsing site name from doc: ") + errorText(error));
        return QStringLiteral("Invalid Config");
    }
}

QCoro::Task<QString> ConfigService::uploadConfigFile()
{
    const QString path = co_await pickConfigFile();
    if (path.isEmpty())
        throw GeneralError(QStringLiteral("File upload cancelled"));
    QString text = readUtf8File(path);
    if (text.isEmpty())
        throw GeneralError(QStringLiteral("File is empty or could not be read"));
    co_return text;
}
