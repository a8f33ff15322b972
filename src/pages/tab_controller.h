#pragma once

#include <QObject>

// The selected tab, shared by the tab strip and the tab views.
class TabController : public QObject
{
    Q_OBJECT
public:
    explicit TabController(int length, QObject *parent = nullptr) : QObject(parent), _length(length) {}

    int length() const { return _length; }
    int index() const { return _index; }
    void setIndex(int index)
    {
        if (index == _index || index < 0 || index >= _length)
            return;
        _index = index;
        emit indexChanged(index);
    }

signals:
    void indexChanged(int index);

private:
    int _length;
    int _index = 0;
};
