#include "views/message_bar.h"

#include "timing.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace std::chrono_literals;

namespace {
constexpr auto displayTime = 4s;
}

MessageBar::MessageBar(QWidget *parent)
    : QFrame(parent)
    , _label(new QLabel(this))
{
    setObjectName(QStringLiteral("messageBar"));
    setStyleSheet(QStringLiteral("#messageBar { background: #323232; border-radius: 4px; }"
                                 "QLabel { color: white; padding: 10px 14px; }"));
    _label->setWordWrap(true);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_label);
    hide();

    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &MessageBar::_next);
}

void MessageBar::showMessage(const QString &text)
{
    _pending.enqueue(text);
    if (!_timer.isActive())
        _next();
}

QString MessageBar::currentMessage() const
{
    return isVisibleTo(parentWidget()) ? _label->text() : QString();
}

void MessageBar::_next()
{
    if (_pending.isEmpty()) {
        _label->clear();
        hide();
        return;
    }
    _label->setText(_pending.dequeue());
    show();
    _timer.start(timing::scaled(displayTime));
}
