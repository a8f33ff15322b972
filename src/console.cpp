/*
 * Writes each line to standard output as UTF-8 with a newline and flushes it, then passes the same
 * text to the observer when one is set.
 */
#include "console.h"

#include <cstdio>

namespace {
std::function<void(const QString &)> g_observer;
}

void console::line(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (g_observer)
        g_observer(text);
}

void console::setObserver(std::function<void(const QString &)> observer)
{
    g_observer = std::move(observer);
}
