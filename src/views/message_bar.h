#pragma once

#include <QFrame>
#include <QQueue>
#include <QTimer>

class QLabel;

// A transient bar at the bottom of the window. Messages are shown one at a
// time, in the order raised; one raised while another shows waits its turn.
class MessageBar : public QFrame
{
    Q_OBJECT
public:
    explicit MessageBar(QWidget *parent = nullptr);

    void showMessage(const QString &text);
    // The message on screen, empty when none.
    QString currentMessage() const;
    int pendingCount() const { return static_cast<int>(_pending.size()); }

private:
    void _next();

    QLabel *_label;
    QQueue<QString> _pending;
    QTimer _timer;
};
