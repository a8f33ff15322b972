#pragma once

#include <QWidget>

class MessageBar;
class QLabel;
class QPushButton;
class QStackedWidget;
class VpnHomePageState;
class WindowFacility;

// The client's only page: a progress indicator until the service client is
// ready, then the connection controls; a message bar along the bottom.
class VpnHomePage : public QWidget
{
    Q_OBJECT
public:
    explicit VpnHomePage(WindowFacility *window, QWidget *parent = nullptr);

    VpnHomePageState *state() const { return _state; }
    MessageBar *messageBar() const { return _messageBar; }

private:
    void _render();
    QWidget *_buildLoading();
    QWidget *_buildConnection();

    VpnHomePageState *_state;
    QStackedWidget *_stack;
    MessageBar *_messageBar;
    QLabel *_loadingText = nullptr;
    QPushButton *_retryButton = nullptr;
    QLabel *_statusText = nullptr;
    QLabel *_siteText = nullptr;
    QPushButton *_connectButton = nullptr;
};
