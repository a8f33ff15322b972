#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// A subscription to a Broadcast. Destroying it cancels it: no further
// deliveries, not even those already queued.
class Subscription : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

// A broadcast publisher of texts. Events reach the subscribers present when
// they are published, and are delivered after the publishing step has run to
// its end (queued on the receiving thread), never inside it.
class Broadcast : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Fails with StateError once closed.
    void add(const QString &text);
    // Ends every subscription; later adds fail.
    void close();
    bool isClosed() const { return _closed; }

    // The subscription is owned by the caller.
    std::unique_ptr<Subscription> listen(std::function<void(const QString &)> onEvent);

signals:
    void event(const QString &text);

private:
    bool _closed = false;
};
