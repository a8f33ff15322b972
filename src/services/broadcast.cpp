#include "broadcast.h"

#include "errors.h"

void Broadcast::add(const QString &text)
{
    if (_closed)
        throw StateError(QStringLiteral("Cannot add new events after calling close"));
    emit event(text);
}

void Broadcast::close()
{
    _closed = true;
    disconnect(this, &Broadcast::event, nullptr, nullptr);
}

std::unique_ptr<Subscription> Broadcast::listen(std::function<void(const QString &)> onEvent)
{
    auto subscription = std::make_unique<Subscription>();
    // The subscription is the receiver: when it is deleted, Qt drops its
    // pending queued calls as well.
    connect(this, &Broadcast::event, subscription.get(),
            [onEvent = std::move(onEvent)](const QString &text) { onEvent(text); },
            Qt::QueuedConnection);
    return subscription;
}
