#pragma once

#include "theme/pellar_theme.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// The round badge of the status card: accent gradient with a filled padlock
// while connected, grey with an outlined one otherwise.
class StatusBadge : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBadge(QWidget *parent = nullptr);
    bool isConnected() const { return _connected; }
    void setConnected(bool connected);
    QSize sizeHint() const override { return {80, 80}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _connected = false;
};

// The VPN tab: the connection's state in a card, the one button that connects
// or disconnects, and the upload of a configuration; with no configuration,
// an upload button and a getting-started note instead. It shows its inputs
// and calls its actions; it keeps no state of its own.
class VpnTab : public QWidget
{
    Q_OBJECT
public:
    struct Inputs
    {
        bool isConnected = false;
        bool isConnecting = false;
        QString status;
        QString siteName;
        bool hasConfig = false;
        bool operator==(const Inputs &other) const = default;
    };
    struct Actions
    {
        std::function<void()> onConnect;
        std::function<void()> onDisconnect;
        std::function<void()> onUploadConfig;
    };

    explicit VpnTab(Actions actions, QWidget *parent = nullptr);

    // Updates only what the new inputs change.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return _inputs; }

    StatusBadge *statusBadge() const { return _badge; }
    QLabel *statusLabel() const { return _statusLabel; }
    GradientText *siteLabel() const { return _siteLabel; }
    // With a configuration: the connection button and "Upload New Config".
    GradientButton *connectionButton() const { return _connectionButton; }
    GradientButton *uploadNewButton() const { return _uploadNewButton; }
    // Without one: "Upload Config File" and the getting-started card.
    GradientButton *uploadFirstButton() const { return _uploadFirstButton; }
    GlassCard *gettingStartedCard() const { return _gettingStarted; }

private:
    QWidget *_buildStatusCard();
    QWidget *_buildConnectionControls();
    QWidget *_buildGettingStarted();
    void _apply(bool force);

    Actions _actions;
    Inputs _inputs;
    StatusBadge *_badge;
    QLabel *_statusLabel;
    QWidget *_siteRow;
    GradientText *_siteLabel;
    QWidget *_withConfig;
    GradientButton *_connectionButton;
    GradientButton *_uploadNewButton;
    QWidget *_withoutConfig;
    GradientButton *_uploadFirstButton;
    GlassCard *_gettingStarted;
    // What the connection button shows before its label, to skip redundant work.
    std::optional<PellarIcon> _connectionIcon;
};
