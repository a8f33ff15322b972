/*
 * Holds the dark theme in one shared instance whose constructor sets every colour, and derives
 * from those colours the gradients, a text style for each role, a QPalette and a style sheet.
 * install hands the Fusion style, the palette, a base font and the style sheet to the application.
 * TextStyle carries a pixel size, a weight, a colour and an optional family. Its with* methods
 * return changed copies, so a style taken from textStyle can be adjusted without touching the
 * theme.
 */
#include "theme/pellar_theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

QFont TextStyle::font() const
{
    // Starts from the application font, so an empty family keeps the application's family. The
    // pixel size then replaces any point size the base font had.
    QFont result = QApplication::font();
    if (!family.isEmpty())
        result.setFamilies({family});
    result.setPixelSize(pixelSize);
    // The weight is passed through as a number on QFont's 100 to 900 scale, so 400 is normal and
    // 700 is bold.
    result.setWeight(QFont::Weight(weight));
    return result;
}

TextStyle TextStyle::withColor(const QColor &value) const
{
    TextStyle copy = *this;
    copy.color = value;
    return copy;
}

TextStyle TextStyle::withWeight(int value) const
{
    TextStyle copy = *this;
    copy.weight = value;
    return copy;
}

TextStyle TextStyle::withFamily(const QString &value) const
{
    TextStyle copy = *this;
    copy.family = value;
    return copy;
}

TextStyle TextStyle::withLineHeight(qreal value) const
{
    TextStyle copy = *this;
    copy.lineHeight = value;
    return copy;
}

void TextStyle::applyTo(QWidget *widget) const
{
    // QPalette::setColor without a colour group writes every group, so the three text roles get
    // this colour in the disabled state too.
    widget->setFont(font());
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

const PellarTheme &PellarTheme::darkTheme()
{
    // Built once on the first call; every caller shares that instance and its colours.
    static const PellarTheme theme;
    return theme;
}

PellarTheme::PellarTheme()
{
    // QColor::fromRgba reads each value as 0xAARRGGBB, so the top byte is alpha. For example,
    // 0x14FFFFFF has alpha 0x14, which is 20 of 255, about 8 %.
    auto argb = [](QRgb value) { return QColor::fromRgba(value); };
    background = argb(0xFF000000);
    accent = argb(0xFFFF64C8);
    secondaryAccent = argb(0xFFC864FF);
    error = argb(0xFFCF6679);
    onError = argb(0xFF000000);
    onAccent = argb(0xFFFFFFFF);
    surface = argb(0x14FFFFFF);
    subtleSurface = argb(0x0DFFFFFF);
    hairline = argb(0x1AFFFFFF);
    primaryText = argb(0xFFFFFFFF);
    titleText = argb(0xE6FFFFFF);
    bodyText = argb(0xB3FFFFFF);
    secondaryText = argb(0x99FFFFFF);
    messageBarFill = argb(0xE625010F);
    tooltipFill = argb(0xE6000000);
    tooltipBorder = argb(0x4DFF64C8);
    accentGlow = argb(0x4DFF64C8);
    cardShadow = argb(0x40000000);
    dimmedSurface = argb(0x4D000000);
    greyStart = argb(0x1FFFFFFF);
    greyEnd = argb(0x14FFFFFF);
    glowInner = argb(0x4DFF64C8);
    glowMiddle = argb(0x26C878FF);
    glowOuter = argb(0x00000000);
    logError = argb(0xFFFF5757);
    logWarn = argb(0xFFFFB74D);
    logInfo = argb(0xFFFFFFFF);
    logDebug = argb(0xFFBA68C8);
    logOther = argb(0xB3FFFFFF);
}

QLinearGradient PellarTheme::accentGradient(const QRectF &box) const
{
    // Runs diagonally from the top-left to the bottom-right corner. Pad spread keeps the end
    // colours beyond those points.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, accent);
    gradient.setColorAt(1, secondaryAccent);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

QLinearGradient PellarTheme::greyGradient(const QRectF &box) const
{
    // Runs horizontally along the box's middle line, so the grey changes only from left to right.
    const qreal middle = box.center().y();
    QLinearGradient gradient(QPointF(box.left(), middle), QPointF(box.right(), middle));
    gradient.setColorAt(0, greyStart);
    gradient.setColorAt(1, greyEnd);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

QRadialGradient PellarTheme::backgroundGlow(const QRectF &window) const
{
    // Centred at the middle, a tenth of the height down; reaches 1.5 times the
    // shorter side, fading out by 60 % of that.
    const QPointF centre(window.center().x(), window.top() + window.height() * 0.1);
    // For a 1000 by 600 window the centre is (500, 60) and the radius is 900. From 540 px out the
    // colour stays at glowOuter.
    QRadialGradient gradient(centre, 1.5 * qMin(window.width(), window.height()));
    gradient.setColorAt(0, glowInner);
    gradient.setColorAt(0.3, glowMiddle);
    gradient.setColorAt(0.6, glowOuter);
    gradient.setColorAt(1, glowOuter);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

// Each braced return fills pixelSize, weight and color in the order TextStyle declares them, and
// leaves the family empty, so font() uses the application's family. A value outside the listed
// roles falls back to 14 px, weight 400, body text.
TextStyle PellarTheme::textStyle(TextRole role) const
{
    switch (role) {
    case TextRole::DisplayLarge:
        return {32, 700, primaryText};
    case TextRole::DisplayMedium:
        return {28, 700, primaryText};
    case TextRole::DisplaySmall:
        return {24, 700, primaryText};
    case TextRole::HeadlineMedium:
        return {20, 600, primaryText};
    case TextRole::HeadlineSmall:
        return {18, 600, primaryText};
    case TextRole::TitleLarge:
        return {16, 600, primaryText};
    case TextRole::TitleMedium:
        return {14, 500, titleText};
    case TextRole::BodyLarge:
        return {16, 400, bodyText};
    case TextRole::BodyMedium:
        return {14, 400, bodyText};
    case TextRole::BodySmall:
        return {12, 400, secondaryText};
    case TextRole::LabelLarge:
        return {14, 500, primaryText};
    }
    return {14, 400, bodyText};
}

QPalette PellarTheme::palette() const
{
    QPalette result;
    result.setColor(QPalette::Window, background);
    result.setColor(QPalette::WindowText, primaryText);
    result.setColor(QPalette::Base, background);
    result.setColor(QPalette::AlternateBase, surface);
    result.setColor(QPalette::Text, primaryText);
    result.setColor(QPalette::PlaceholderText, secondaryText);
    result.setColor(QPalette::Button, background);
    result.setColor(QPalette::ButtonText, primaryText);
    result.setColor(QPalette::BrightText, onAccent);
    result.setColor(QPalette::Highlight, accent);
    result.setColor(QPalette::HighlightedText, onAccent);
    result.setColor(QPalette::Link, accent);
    result.setColor(QPalette::LinkVisited, secondaryAccent);
    result.setColor(QPalette::ToolTipBase, tooltipFill);
    result.setColor(QPalette::ToolTipText, primaryText);
    result.setColor(QPalette::Light, hairline);
    result.setColor(QPalette::Midlight, hairline);
    result.setColor(QPalette::Mid, surface);
    result.setColor(QPalette::Dark, background);
    result.setColor(QPalette::Shadow, background);
    // This must come after the group-less setColor calls above, because those write every group
    // and would otherwise overwrite the disabled text colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        result.setColor(QPalette::Disabled, role, secondaryText);
    return result;
}

namespace {

QString css(const QColor &color)
{
    // Each channel, alpha included, is written as an integer from 0 to 255.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

QString PellarTheme::styleSheet() const
{
    QStringList rules;
    // The multi-string arg fills %1 to %3 in one pass, and the next arg fills the lowest
    // placeholder left, %4.
    rules << QStringLiteral("QToolTip { color: %1; background-color: %2; border: 1px solid %3; border-radius: %4px;"
                            " padding: 2px 6px; font-size: 12px; font-weight: 500; }")
                 .arg(css(primaryText), css(tooltipFill), css(tooltipBorder))
                 .arg(tooltipRadius);
    // %3 is used twice, as the border and as the hover fill. The final arg supplies %5, the
    // disabled text colour.
    rules << QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: %4px;"
                            " padding: 8px 16px; }"
                            " QPushButton:hover { background-color: %3; }"
                            " QPushButton:disabled { color: %5; }")
                 .arg(css(primaryText), css(surface), css(hairline))
                 .arg(buttonRadius)
                 .arg(css(secondaryText));
    // A plain tab strip marks its selected tab with an accent underline.
    rules << QStringLiteral("QTabBar::tab { color: %1; background: transparent; border: none; padding: 8px 16px; }"
                            " QTabBar::tab:selected { color: %2; border-bottom: 2px solid %3; }")
                 .arg(css(secondaryText), css(primaryText), css(accent));
    // Thin, quiet scroll bars that fit the glass cards.
    rules << QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                            " QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
                            " QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
                            " QScrollBar::handle:horizontal { background: %1; border-radius: 2px; min-width: 24px; }"
                            " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                            " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                 .arg(css(secondaryText));
    // The rules are joined into one sheet, so install sets all of them at once.
    return rules.join(QLatin1Char('\n'));
}

void PellarTheme::install(QApplication *application) const
{
    // QStyleFactory::create returns null when Fusion is not available, and then the current style
    // stays.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application->setStyle(fusion);
    application->setPalette(palette());
    // Only the pixel size changes, to the BodyMedium size; the application's family is kept.
    QFont base = QApplication::font();
    base.setPixelSize(textStyle(TextRole::BodyMedium).pixelSize);
    application->setFont(base);
    // The style sheet is set last, after the style, palette and font it is applied on top of.
    application->setStyleSheet(styleSheet());
}
