#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class EmptyState;
class GradientButton;
class QLabel;
class QStackedWidget;
class QTextEdit;
class Spinner;
class ToggleSwitch;
class VpnHomePageState;

// The Config tab: the two startup switches, the stored configuration as
// indented selectable text with its copy button, and the client's version.
// It shows its inputs and asks for changes; it keeps no state of its own.
class ConfigTab : public QWidget
{
    Q_OBJECT
public:
    struct Inputs
    {
        std::optional<QString> savedConfig;
        bool autoConnect = false;
        bool isLoadingAutoConnect = false;
        bool autoStart = false;
        bool isLoadingAutoStart = false;

        bool operator==(const Inputs &other) const = default;
    };

    explicit ConfigTab(QWidget *parent = nullptr);
    // Shows the controller's fields after each of its changes and calls its
    // actions from the switches and the copy button.
    explicit ConfigTab(VpnHomePageState *state, QWidget *parent = nullptr);

    static Inputs inputsOf(const VpnHomePageState &state);

    // Updates only the parts whose inputs changed.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return _inputs; }

    // JSON indented by two spaces with members in their stored order; any
    // other text unchanged.
    static QString _formatJsonConfig(const QString &text);
    // "<pieces at line feeds> lines" of the stored text.
    static QString lineCountText(const QString &text);

signals:
    void autoConnectChanged(bool value);
    void autoStartChanged(bool value);
    void copyConfigRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildAutoConnectSection();
    QWidget *_buildSettingRow(const QString &title, const QString &description, ToggleSwitch *toggle, Spinner *spinner);
    QWidget *_buildToolbar();
    QWidget *_buildConfigCard();
    void _showConfig(const std::optional<QString> &savedConfig);
    QCoro::Task<> _requestVersion();

    Inputs _inputs;
    ToggleSwitch *_autoConnectSwitch;
    Spinner *_autoConnectSpinner;
    ToggleSwitch *_autoStartSwitch;
    Spinner *_autoStartSpinner;
    GradientButton *_copyButton = nullptr;
    QLabel *_lineCount = nullptr;
    QStackedWidget *_configContent = nullptr;
    EmptyState *_empty = nullptr;
    QTextEdit *_configText = nullptr;
    QLabel *_version;
    // Only the answer to the latest version request is shown.
    quint64 _versionRequest = 0;
};
