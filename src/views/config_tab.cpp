/*
 * Builds the settings tab from four parts: a card of two startup switches, each paired with a
 * spinner; a toolbar with a copy button and a line count; a card that stacks an empty state over a
 * read-only config view; and a version label. setInputs takes a snapshot of controller state. It
 * redraws the config only when its text changed, and shows each spinner in place of its switch
 * while that setting loads. The snapshot is kept in _inputs for the next comparison. The state
 * constructor wires switch flips and copy requests to the controller and calls setInputs again on
 * each change. The version is fetched asynchronously whenever the tab is shown by the application
 * itself.
 */
#include "views/config_tab.h"

#include "pages/vpn_home_page_state.h"
#include "services/version_service.h"
#include "theme/pellar_theme.h"
#include "views/empty_state.h"
#include "views/spinner.h"
#include "views/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace {

// Each config line takes a fixed 12 × 1.4 = 16.8 px.
constexpr int configFontPixels = 12;
constexpr qreal configLineHeight = 1.4;

QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    style.applyTo(label);
    return label;
}

} // namespace

ConfigTab::ConfigTab(QWidget *parent)
    : QWidget(parent)
    , _autoConnectSwitch(new ToggleSwitch(this))
    , _autoConnectSpinner(new Spinner(PellarTheme::darkTheme().accent, 20, 2, this))
    , _autoStartSwitch(new ToggleSwitch(this))
    , _autoStartSpinner(new Spinner(PellarTheme::darkTheme().accent, 20, 2, this))
    , _version(new QLabel(this))
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    _autoConnectSwitch->setObjectName(QStringLiteral("autoConnectSwitch"));
    _autoConnectSpinner->setObjectName(QStringLiteral("autoConnectSpinner"));
    _autoStartSwitch->setObjectName(QStringLiteral("autoStartSwitch"));
    _autoStartSpinner->setObjectName(QStringLiteral("autoStartSpinner"));
    _version->setObjectName(QStringLiteral("versionLabel"));
    // Switch flips are passed on as the tab's own signals; the tab does not change its inputs
    // itself.
    connect(_autoConnectSwitch, &ToggleSwitch::flipped, this, &ConfigTab::autoConnectChanged);
    connect(_autoStartSwitch, &ToggleSwitch::flipped, this, &ConfigTab::autoStartChanged);

    theme.textStyle(TextRole::BodySmall).withColor(theme.secondaryText).applyTo(_version);
    _version->setAlignment(Qt::AlignCenter);
    // This placeholder stays until the first version request answers.
    _version->setText(QStringLiteral("Pellar Grove v0.0.0"));

    // The builders create _copyButton, _lineCount, _configText, _configContent and _empty.
    // _showConfig below uses all of them, so the builders must run first.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    layout->addWidget(_buildAutoConnectSection());
    layout->addSpacing(24);
    layout->addWidget(_buildToolbar());
    layout->addSpacing(16);
    layout->addWidget(_buildConfigCard(), 1);
    layout->addSpacing(16);
    layout->addWidget(_version);

    // Show the empty inputs in full once, then follow changes only.
    _showConfig(std::nullopt);
    // Both spinners start hidden; setInputs shows one only while its setting is loading.
    _autoConnectSpinner->hide();
    _autoStartSpinner->hide();
}

ConfigTab::ConfigTab(VpnHomePageState *state, QWidget *parent)
    : ConfigTab(parent)
{
    // The state is the connection's context, so these connections end when the state is destroyed.
    connect(this, &ConfigTab::autoConnectChanged, state, [state](bool value) { state->_toggleAutoConnect(value); });
    connect(this, &ConfigTab::autoStartChanged, state, [state](bool value) { state->_toggleAutoStart(value); });
    connect(this, &ConfigTab::copyConfigRequested, state, &VpnHomePageState::_copyConfigToClipboard);
    // Every controller change passes the full snapshot again; setInputs itself skips redrawing an
    // unchanged config.
    connect(state, &VpnHomePageState::changed, this, [this, state] { setInputs(inputsOf(*state)); });
    setInputs(inputsOf(*state));
}

ConfigTab::Inputs ConfigTab::inputsOf(const VpnHomePageState &state)
{
    return {state.savedConfig(), state.autoConnect(), state.isLoadingAutoConnect(), state.autoStart(),
            state.isLoadingAutoStart()};
}

QWidget *ConfigTab::_buildAutoConnectSection()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(styledLabel(QStringLiteral("Startup Settings"),
                                  theme.textStyle(TextRole::TitleLarge).withColor(theme.primaryText).withWeight(600),
                                  content));
    column->addSpacing(20);
    column->addWidget(_buildSettingRow(QStringLiteral("Auto-connect on startup"),
                                       QStringLiteral("Automatically connect to VPN when the service starts"),
                                       _autoConnectSwitch, _autoConnectSpinner));
    column->addSpacing(20);
    column->addWidget(_buildSettingRow(QStringLiteral("Start with Windows"),
                                       QStringLiteral("Launch the app automatically when Windows starts"),
                                       _autoStartSwitch, _autoStartSpinner));
    // The card wraps the column with 20 px padding on each side instead of the default 24.
    auto *card = new GlassCard(content, QMargins(20, 20, 20, 20), theme.surface);
    card->setObjectName(QStringLiteral("startupSettings"));
    return card;
}

QWidget *ConfigTab::_buildSettingRow(const QString &title, const QString &description, ToggleSwitch *toggle,
                                     Spinner *spinner)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    auto *row = new QWidget;
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    texts->addWidget(styledLabel(title, theme.textStyle(TextRole::BodyLarge).withColor(theme.primaryText).withWeight(500), row));
    texts->addSpacing(4);
    QLabel *detail = styledLabel(description, theme.textStyle(TextRole::BodySmall).withColor(theme.secondaryText), row);
    detail->setWordWrap(true);
    texts->addWidget(detail);

    // The spinner takes the switch's place while the setting is read or
    // written; the two never show together.
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    spinner->setParent(row);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(texts, 1);
    layout->addSpacing(16);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    return row;
}

QWidget *ConfigTab::_buildToolbar()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    auto *toolbar = new QWidget;
    // A secondary button with no action starts inert; _showConfig gives it an action once a saved
    // config exists.
    _copyButton = new GradientButton(QStringLiteral("Copy Config"), nullptr, pellarIcon(PellarIcon::Copy, theme.onAccent),
                                     true, false, toolbar);
    _copyButton->setObjectName(QStringLiteral("copyConfigButton"));
    _lineCount = styledLabel(QString(), theme.textStyle(TextRole::BodySmall).withColor(theme.secondaryText), toolbar);
    _lineCount->setObjectName(QStringLiteral("lineCount"));
    auto *layout = new QHBoxLayout(toolbar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_copyButton);
    // The stretch pushes the line count to the right edge.
    layout->addStretch(1);
    layout->addWidget(_lineCount);
    return toolbar;
}

QWidget *ConfigTab::_buildConfigCard()
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    _configContent = new QStackedWidget;
    _configContent->setObjectName(QStringLiteral("configContent"));
    _empty = new EmptyState(PellarIcon::Gear, QStringLiteral("No Configuration"),
                            QStringLiteral("Upload a config file or scan a QR code\nto view your configuration here"),
                            _configContent);
    _empty->setObjectName(QStringLiteral("emptyState"));

    _configText = new QTextEdit(_configContent);
    _configText->setObjectName(QStringLiteral("configText"));
    // The text is read-only but can be selected by mouse and keyboard, so parts of it can be
    // copied by hand.
    _configText->setReadOnly(true);
    _configText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _configText->setFrameShape(QFrame::NoFrame);
    _configText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _configText->setLineWrapMode(QTextEdit::WidgetWidth);
    _configText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Both the viewport and the edit are transparent, so the card's fill shows through behind the
    // text.
    _configText->viewport()->setAutoFillBackground(false);
    _configText->setAutoFillBackground(false);
    _configText->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Without a document margin, the text lines up with the card's 16 px padding.
    _configText->document()->setDocumentMargin(0);
    // The TypeWriter hint lets font matching fall back to a fixed-pitch face when no "monospace"
    // family exists.
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(configFontPixels);
    _configText->document()->setDefaultFont(font);
    theme.textStyle(TextRole::BodySmall).withFamily(QStringLiteral("monospace")).withColor(theme.bodyText).applyTo(_configText);

    // The empty state is added first, so it is the page shown until a config is set.
    _configContent->addWidget(_empty);
    _configContent->addWidget(_configText);
    auto *card = new GlassCard(_configContent, QMargins(16, 16, 16, 16), theme.surface);
    card->setObjectName(QStringLiteral("configCard"));
    return card;
}

void ConfigTab::setInputs(const Inputs &inputs)
{
    // Only a changed config is redrawn, so unrelated state changes keep the reader's scroll
    // position and selection.
    if (inputs.savedConfig != _inputs.savedConfig)
        _showConfig(inputs.savedConfig);

    // The switch is set even while it is hidden, so it shows the current value as soon as loading
    // ends.
    _autoConnectSwitch->setOn(inputs.autoConnect);
    _autoConnectSwitch->setVisible(!inputs.isLoadingAutoConnect);
    _autoConnectSpinner->setVisible(inputs.isLoadingAutoConnect);
    _autoStartSwitch->setOn(inputs.autoStart);
    _autoStartSwitch->setVisible(!inputs.isLoadingAutoStart);
    _autoStartSpinner->setVisible(inputs.isLoadingAutoStart);

    // The snapshot is stored last, because the config comparison above needs the previous one.
    _inputs = inputs;
}

// The version is asked for when the tab comes into view rather than on every
// change of the controller: it cannot change while the client runs.
void ConfigTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring the window; only shows the
    // application triggers fetch again.
    if (!event->spontaneous())
        _requestVersion();
}

void ConfigTab::_showConfig(const std::optional<QString> &savedConfig)
{
    // The copy takes the stored text, so the button is inert without one.
    if (savedConfig)
        _copyButton->setOnPressed([this] { emit copyConfigRequested(); });
    else
        _copyButton->setOnPressed(nullptr);
    // The line count shows only with a saved config; without one it is hidden and blank.
    _lineCount->setVisible(savedConfig.has_value());
    _lineCount->setText(savedConfig ? lineCountText(*savedConfig) : QString());

    if (!savedConfig) {
        _configText->clear();
        _configContent->setCurrentWidget(_empty);
        return;
    }
    const PellarTheme &theme = PellarTheme::darkTheme();
    QTextDocument *document = _configText->document();
    // The document is rebuilt from scratch: one block format with a fixed 16.8 px line height, and
    // body-coloured characters for the inserted text.
    document->clear();
    QTextCursor cursor(document);
    QTextBlockFormat block;
    block.setLineHeight(configFontPixels * configLineHeight, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat characters;
    characters.setForeground(theme.bodyText);
    cursor.setCharFormat(characters);
    cursor.insertText(_formatJsonConfig(*savedConfig));
    // A new configuration is read from its top.
    _configText->setTextCursor(QTextCursor(document));
    _configText->ensureCursorVisible();
    _configContent->setCurrentWidget(_configText);
}

QCoro::Task<> ConfigTab::_requestVersion()
{
    // Each call takes a new number; only the latest may write the label. If requests 1 and 2 are
    // pending and 1 answers last, its answer is dropped.
    const quint64 request = ++_versionRequest;
    // The tab may be destroyed during the await; self is checked before _versionRequest is read.
    QPointer<ConfigTab> self(this);
    QString version;
    try {
        version = co_await VersionService::getCurrentVersion();
    } catch (const std::exception &) {
        // Any failure shows as version 0.0.0.
        version = QStringLiteral("0.0.0");
    }
    // While a request is pending the label keeps the last answer.
    if (!self || request != _versionRequest)
        co_return;
    _version->setText(QStringLiteral("Pellar Grove v") + version);
}

QString ConfigTab::_formatJsonConfig(const QString &text)
{
    try {
        // ordered_json keeps the file's key order. The dump uses a two-space indent, and invalid
        // UTF-8 is replaced instead of throwing. Text that is not JSON is shown unchanged.
        const auto value = nlohmann::ordered_json::parse(text.toStdString());
        return QString::fromStdString(value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } catch (const std::exception &) {
        return text;
    }
}

QString ConfigTab::lineCountText(const QString &text)
{
    // Counts newlines plus one: "a\nb" gives "2 lines", and "a\nb\n" gives 3, because the empty
    // line after the last newline counts.
    return QString::number(text.count(QLatin1Char('\n')) + 1) + QStringLiteral(" lines");
}
