#pragma once

#include <QWidget>

class BrandTitle;
class GradientButton;
class IconButton;
class LogsTab;
class MessageBar;
class PillTabBar;
class QLabel;
class QStackedWidget;
class SlidingTabView;
class Spinner;
class VpnHomePageState;
class VpnTab;
class WindowFacility;

// The client's only page: the glowing background, the header with the title,
// the Clear Config action and the tab strip; below it a spinner until the
// controller is ready, then the three tab views; a message bar at the bottom.
// It shows the controller's fields and calls its actions; each update touches
// only what changed, so an unchanged state repaints nothing.
class VpnHomePage : public QWidget
{
    Q_OBJECT
public:
    explicit VpnHomePage(WindowFacility *window, QWidget *parent = nullptr);

    VpnHomePageState *state() const { return _state; }
    MessageBar *messageBar() const { return _messageBar; }
    BrandTitle *title() const { return _title; }
    IconButton *clearConfigButton() const { return _clearButton; }
    PillTabBar *tabBar() const { return _tabBar; }
    SlidingTabView *tabViews() const { return _tabViews; }
    VpnTab *vpnTab() const { return _vpnTab; }
    Spinner *loadingSpinner() const { return _spinner; }
    GradientButton *retryButton() const { return _retryButton; }
    // Whether the spinner (false) or the tab views (true) fill the content area.
    bool showsTabs() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _render();
    QWidget *_buildHeader();
    QWidget *_buildLoading();
    QWidget *_buildTabs();
    QWidget *_buildLogsTab();
    QWidget *_buildConfigTab();

    VpnHomePageState *_state;
    BrandTitle *_title = nullptr;
    IconButton *_clearButton = nullptr;
    PillTabBar *_tabBar = nullptr;
    QStackedWidget *_content = nullptr;
    Spinner *_spinner = nullptr;
    QWidget *_failure = nullptr;
    QLabel *_loadingText = nullptr;
    GradientButton *_retryButton = nullptr;
    SlidingTabView *_tabViews = nullptr;
    VpnTab *_vpnTab = nullptr;
    MessageBar *_messageBar;
    LogsTab *_logsTab = nullptr;
};
