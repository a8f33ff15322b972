#pragma once

#include <QStringList>
#include <QWidget>

#include <chrono>

class EmptyState;
class GradientButton;
class LogListView;
class QLabel;
class QStackedWidget;
class VpnHomePageState;

// The Logs tab: the tunnel's log lines as the controller last fetched them,
// one coloured row per line, with Refresh and Copy. Its inputs are the lines
// and the refresh action; it keeps nothing but the list's scroll position.
class LogsTab : public QWidget
{
    Q_OBJECT
public:
    // How long the copy messages stay up.
    static constexpr std::chrono::milliseconds messageDuration{2000};

    explicit LogsTab(QWidget *parent = nullptr);
    // Shows the controller's lines after each of its changes and fetches
    // through it on Refresh. The copy messages last two seconds rather than
    // the controller's usual time, so messageRaised is left for the page to
    // hand to its message bar.
    explicit LogsTab(VpnHomePageState *state, QWidget *parent = nullptr);

    // Cheap when the list is the one already shown; otherwise costs the rows
    // on screen, never a layout of every line.
    void setLogs(const QStringList &logs);
    const QStringList &logs() const;

    // Every line, joined by line feeds, to the clipboard; reports the outcome.
    void _copyAllLogs();

    LogListView *listView() const { return _list; }

signals:
    void refreshRequested();
    // A transient message and how long it should stay.
    void messageRaised(const QString &text, std::chrono::milliseconds duration);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QLabel *_count;
    QStackedWidget *_content;
    EmptyState *_empty;
    LogListView *_list;
    bool _openAtTop = true;
};
