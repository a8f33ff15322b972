#pragma once

#include "theme/pellar_theme.h"

#include <QWidget>

class QLabel;

// What a card shows when it has nothing to show: a round badge in the accent
// gradient with a white icon, a title and a centred message.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    EmptyState(PellarIcon icon, const QString &title, const QString &message, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;

private:
    QLabel *_title;
    QLabel *_message;
};
