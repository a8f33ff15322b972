#pragma once

#include "console.h"

#include <QStringList>

// Collects the console lines written while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        console::setObserver([this](const QString &line) { _lines.append(line); });
    }
    ~ConsoleCapture() { console::setObserver(nullptr); }

    const QStringList &lines() const { return _lines; }
    int count(const QString &line) const { return static_cast<int>(_lines.count(line)); }
    bool contains(const QString &line) const { return _lines.contains(line); }
    // Index of the first line holding the text, or -1.
    int indexOf(const QString &text) const
    {
        for (int i = 0; i < _lines.size(); ++i)
            if (_lines[i].contains(text))
                return i;
        return -1;
    }
    void clear() { _lines.clear(); }

private:
    QStringList _lines;
};
