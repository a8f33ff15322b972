/*
 * Builds the placeholder a card shows when it is empty: a fixed-size round badge painted with the
 * accent gradient and an icon, then a title and a wrapped message. All of it is centred vertically
 * between two equal stretches. The badge is a private widget that repaints itself from the dark
 * theme on each paint. The labels keep the given text, and title() and message() read it back from
 * them.
 */
#include "views/empty_state.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int badgeSize = 64;
constexpr int iconSize = 32;

class Badge : public QWidget
{
public:
    Badge(PellarIcon icon, QWidget *parent)
        : QWidget(parent)
        , _icon(icon)
    {
        // The badge is fixed at 64 by 64, so the ellipse drawn over rect() is always a circle.
        setFixedSize(badgeSize, badgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PellarTheme &theme = PellarTheme::darkTheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accentGradient(box));
        painter.drawEllipse(box);
        // This centres a 32-pixel square on the badge: with the 64-pixel badge its top-left corner
        // lands at (16, 16).
        const QRectF iconBox(box.center() - QPointF(iconSize / 2.0, iconSize / 2.0), QSizeF(iconSize, iconSize));
        paintPellarIcon(&painter, _icon, iconBox, theme.onAccent);
    }

private:
    PellarIcon _icon;
};

} // namespace

EmptyState::EmptyState(PellarIcon icon, const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent)
    , _title(new QLabel(title, this))
    , _message(new QLabel(message, this))
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    theme.textStyle(TextRole::TitleLarge).withColor(theme.primaryText).withWeight(600).applyTo(_title);
    theme.textStyle(TextRole::BodyMedium).withColor(theme.secondaryText).applyTo(_message);
    _title->setAlignment(Qt::AlignCenter);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Equal stretches above and below keep the group in the vertical middle however tall the card
    // is.
    layout->addStretch(1);
    layout->addWidget(new Badge(icon, this), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(_title);
    layout->addSpacing(8);
    layout->addWidget(_message);
    layout->addStretch(1);
}

QString EmptyState::title() const
{
    return _title->text();
}

QString EmptyState::message() const
{
    return _message->text();
}
