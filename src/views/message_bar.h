#pragma once

#include <QQueue>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;

// The transient bar along the bottom of its parent, drawn over the content.
// Messages are shown one at a time, in the order raised; one raised while
// another shows waits its turn.
class MessageBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    explicit MessageBar(QWidget *parent = nullptr);

    void showMessage(const QString &text);
    void showMessageFor(const QString &text, std::chrono::milliseconds duration);
    // The message on screen, empty when none.
    QString currentMessage() const;
    int pendingCount() const { return static_cast<int>(_pending.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Message
    {
        QString text;
        std::chrono::milliseconds duration;
    };

    void _next();
    void _place();

    QLabel *_label;
    QQueue<Message> _pending;
    QTimer _timer;
};
