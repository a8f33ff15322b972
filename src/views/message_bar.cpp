/*
 * Queues transient messages and shows them one at a time in a word-wrapped label across the full
 * width of the bottom of the parent. showMessageFor adds to the queue and starts it only when the
 * single-shot timer is idle. Each timeout calls _next, which shows the next message or, once the
 * queue is empty, clears and hides the bar. While the bar shows, the parent's resizes, seen
 * through an event filter, keep it pinned to the bottom edge.
 */
#include "views/message_bar.h"

#include "theme/pellar_theme.h"
#include "timing.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

MessageBar::MessageBar(QWidget *parent)
    : QWidget(parent)
    , _label(new QLabel(this))
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    setObjectName(QStringLiteral("messageBar"));
    theme.textStyle(TextRole::BodyMedium).withColor(theme.primaryText).applyTo(_label);
    _label->setWordWrap(true);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(_label);
    // Starts hidden; the first message shows it.
    hide();
    // Watching the parent lets eventFilter place the bar again whenever the parent is resized.
    if (parent)
        parent->installEventFilter(this);

    // Single-shot, so each message arms it afresh with its own duration in _next.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &MessageBar::_next);
}

void MessageBar::showMessage(const QString &text)
{
    showMessageFor(text, defaultDuration);
}

void MessageBar::showMessageFor(const QString &text, std::chrono::milliseconds duration)
{
    _pending.enqueue({text, duration});
    // An idle timer means nothing is on screen, so the message shows at once; otherwise it waits
    // for the current one's timeout.
    if (!_timer.isActive())
        _next();
}

QString MessageBar::currentMessage() const
{
    // Visibility relative to the parent, so a message still counts while the parent window itself
    // is hidden.
    return isVisibleTo(parentWidget()) ? _label->text() : QString();
}

void MessageBar::_next()
{
    // The queue ran dry: the timer stays stopped, so the next message shows at once.
    if (_pending.isEmpty()) {
        _label->clear();
        hide();
        return;
    }
    const Message message = _pending.dequeue();
    _label->setText(message.text);
    _place();
    show();
    // Keeps the bar above sibling widgets it is drawn over.
    raise();
    QAccessibleEvent announce(_label, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    _timer.start(timing::scaled(message.duration));
}

void MessageBar::_place()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const int width = parent->width();
    // The height the wrapped text needs at the parent's full width; with a 400 px parent and a 60
    // px bar, the bar sits at y = 340.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry(0, parent->height() - height, width, height);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden bar is skipped here because _next places it before showing it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        _place();
    return QWidget::eventFilter(watched, event);
}

void MessageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PellarTheme::darkTheme().messageBarFill);
}
