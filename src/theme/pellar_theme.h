#pragma once

// The client's one look: the dark palette, the two gradients, the type scale
// by role, the icons, and the three decorative views every screen is built
// from. Views read every colour and font from here.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLinearGradient>
#include <QMargins>
#include <QPointer>
#include <QRadialGradient>
#include <QWidget>

#include <functional>

class QApplication;
class QPainter;
class QVariantAnimation;
class SoftShadow;

// The roles of the type scale.
enum class TextRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
};

// A text style; the with...() calls give the tweaked copy a view needs at its
// place of use (another colour, weight, family or line height).
struct TextStyle
{
    int pixelSize = 14;
    int weight = 400; // 100..900, as QFont::Weight
    QColor color;
    QString family; // empty: the application font's family
    qreal lineHeight = 0; // a multiple of the size; 0 keeps the font's own

    QFont font() const;
    TextStyle withColor(const QColor &value) const;
    TextStyle withWeight(int value) const;
    TextStyle withFamily(const QString &value) const;
    TextStyle withLineHeight(qreal value) const;
    // Font and foreground (WindowText and Text) of a label-like widget.
    void applyTo(QWidget *widget) const;

    bool operator==(const TextStyle &other) const = default;
};

class PellarTheme
{
public:
    static const PellarTheme &darkTheme();

    // --- Palette ---
    QColor background;       // behind everything
    QColor accent;           // spinners, switches, message bar action, gradient start
    QColor secondaryAccent;  // gradient end
    QColor error;
    QColor onError;          // text on the error colour
    QColor onAccent;         // text on accent, surface and background
    QColor surface;          // default fill of cards and the tab strip
    QColor subtleSurface;    // the faint fill of hint cards
    QColor hairline;         // 1 px borders of cards, secondary buttons, tab strip
    QColor primaryText;      // titles, labels
    QColor titleText;        // the title medium role
    QColor bodyText;         // body roles
    QColor secondaryText;    // small print, counts, unselected tabs
    QColor messageBarFill;
    QColor tooltipFill;
    QColor tooltipBorder;
    QColor accentGlow;       // primary button glow; switch track when on
    QColor cardShadow;
    QColor dimmedSurface;    // the darkened fill of the log card
    QColor greyStart;        // grey gradient, left
    QColor greyEnd;          // grey gradient, right
    QColor glowInner;        // background glow stops
    QColor glowMiddle;
    QColor glowOuter;
    // Log rows by level.
    QColor logError;
    QColor logWarn;
    QColor logInfo;
    QColor logDebug;
    QColor logOther;

    // --- Shapes ---
    static constexpr qreal cardRadius = 24;
    static constexpr qreal buttonRadius = 12;
    static constexpr qreal tooltipRadius = 8;
    static constexpr int cardPadding = 24;

    // --- Gradients, laid over the painted box ---
    // Accent: pink at the top-left corner to violet at the bottom-right, clamped.
    QLinearGradient accentGradient(const QRectF &box) const;
    // Grey: middle of the left edge to the middle of the right edge, clamped.
    QLinearGradient greyGradient(const QRectF &box) const;
    // The window's background glow over a window of the given size.
    QRadialGradient backgroundGlow(const QRectF &window) const;

    // --- Type scale ---
    TextStyle textStyle(TextRole role) const;
    QFont font(TextRole role) const { return textStyle(role).font(); }

    // --- Standard controls ---
    QPalette palette() const;
    QString styleSheet() const;
    // Installs palette, style and the standard controls' defaults application-wide.
    void install(QApplication *application) const;

private:
    PellarTheme();
};

// Icons drawn from vector shapes in any colour and size.
enum class PellarIcon {
    PadlockGlobe,       // outlined padlock over a globe
    PadlockGlobeFilled,
    Play,               // right-pointing triangle
    Stop,               // filled square
    UploadFile,         // outlined sheet with an up arrow
    UploadFileFilled,
    Bin,                // outlined rubbish bin
    Document,           // outlined sheet with lines
    Gear,               // outlined gear
    Copy,               // two overlapping sheets
    Refresh,            // circular arrow
    Terminal,           // terminal window
};

void paintPellarIcon(QPainter *painter, PellarIcon icon, const QRectF &box, const QColor &color);
QIcon pellarIcon(PellarIcon icon, const QColor &color);

// A translucent card: a rounded box with a hairline border and a soft drop
// shadow, holding one child inset by the padding (plus the 1 px border). Not
// interactive.
class GlassCard : public QWidget
{
    Q_OBJECT
public:
    explicit GlassCard(QWidget *child = nullptr, QWidget *parent = nullptr);
    GlassCard(QWidget *child, const QMargins &padding, QWidget *parent = nullptr);
    GlassCard(QWidget *child, const QMargins &padding, const QColor &color, QWidget *parent = nullptr);
    ~GlassCard() override;

    static QMargins defaultPadding();

    // Takes the child over; a previous child is deleted.
    void setChild(QWidget *child);
    QWidget *child() const { return _child.data(); }
    QMargins padding() const { return _padding; }
    void setPadding(const QMargins &padding);
    QColor color() const { return _color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> _child;
    QMargins _padding;
    QColor _color;
    SoftShadow *_shadow;
};

// The app's push button: accent gradient with a glow (primary) or grey with a
// hairline (secondary); spinner, icon and label centred in one row. Without
// an action it is inert: no glow, no pointer or key response.
class GradientButton : public QAbstractButton
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    GradientButton(const QString &label, Action onPressed, const QIcon &icon, bool isSecondary, bool isLoading,
                   QWidget *parent = nullptr);
    ~GradientButton() override;

    QString label() const { return text(); }
    void setLabel(const QString &label);
    bool hasAction() const { return static_cast<bool>(_onPressed); }
    void setOnPressed(Action onPressed);
    void setButtonIcon(const QIcon &icon);
    bool isSecondary() const { return _isSecondary; }
    void setSecondary(bool secondary);
    bool isLoading() const { return _isLoading; }
    void setLoading(bool loading);
    // The glow under a primary button with an action.
    bool hasGlow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the content row's items lie, for layout checks: the spinner or
    // icon (empty when neither shows) and the label.
    QRectF leadingRect() const;
    QRectF labelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void _refresh();
    void _layoutContent(QRectF *leading, QRectF *label) const;

    Action _onPressed;
    bool _isSecondary;
    bool _isLoading;
    bool _hovered = false;
    bool _keyboardFocus = false;
    QPointF _rippleCentre;
    qreal _ripple = 0; // 0..1 while a press ripple spreads
    qreal _spinPhase = 0;
    QVariantAnimation *_rippleAnimation;
    QVariantAnimation *_spinAnimation;
    SoftShadow *_glow;
};

// Text painted with the accent gradient laid over the text's own bounding
// box, whatever colour the style names.
class GradientText : public QWidget
{
    Q_OBJECT
public:
    GradientText(const QString &text, const TextStyle &style, QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    TextStyle textStyle() const { return _style; }
    void setTextStyle(const TextStyle &style);
    Qt::Alignment alignment() const { return _alignment; }
    void setAlignment(Qt::Alignment alignment);
    bool wordWrap() const { return _wordWrap; }
    void setWordWrap(bool wrap);

    // The box the text takes inside the widget; the gradient spans it.
    QRectF textBox() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _wordWrap; }
    int heightForWidth(int width) const override;

    // Paints text in the gradient within box (flags as for QPainter::drawText);
    // returns the text's bounding box.
    static QRectF paint(QPainter *painter, const QRectF &box, int flags, const QString &text, const TextStyle &style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _flags() const;

    QString _text;
    TextStyle _style;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool _wordWrap = false;
};
