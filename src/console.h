#pragma once

#include <QString>

#include <functional>

// Diagnostics are single lines on standard output. Tests may watch them too.
namespace console {

void line(const QString &text);

// Receives a copy of every line; pass nullptr to stop.
void setObserver(std::function<void(const QString &)> observer);

} // namespace console
