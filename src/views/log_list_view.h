#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>
#include <unordered_map>

class QTextLayout;

// The colour of a log line, from the first level mark it contains. Plain,
// case-sensitive tests, so "level=warning" is a warning and "level=ERROR" none.
QColor logLevelColor(QStringView line);

// A scrolling list of log lines, one wrapped row per line, that only ever
// lays out the rows on screen. Lists run to a hundred thousand lines and are
// replaced every two seconds, so nothing here walks all the lines: the
// position is a row and a pixel offset into it, the scroll bar maps rows
// proportionally, and a row's layout (and its level test) is made when it
// comes into view and dropped when it leaves.
//
// Text can be selected with the mouse within one row at a time, and copied
// with the usual shortcut or the context menu.
class LogListView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit LogListView(QWidget *parent = nullptr);
    ~LogListView() override;

    // Shares the list; the position stays where it was (clamped to the end).
    void setLines(const QStringList &lines);
    const QStringList &lines() const { return _lines; }

    void scrollToTop();
    // Rows are clipped to the list's bounds with corners of this radius, for
    // a list that fills a rounded card.
    void setCornerRadius(qreal radius);
    // The first row on screen and how many pixels of it are scrolled past.
    int firstVisibleRow() const { return _anchor.row; }
    qreal firstRowOffset() const { return _anchor.offset; }
    void scrollByPixels(qreal dy);

    // Height of one text line and of a row of one line.
    static qreal lineHeight();
    static qreal singleLineRowHeight();
    static QFont logFont();

    // Selection, always inside one row.
    int selectedRow() const { return _selection.row; }
    QString selectedText() const;
    void selectRange(int row, int start, int end);
    void clearSelection();
    void copySelection() const;

    // How many rows have been made (laid out, level-tested and held) so far,
    // how many texts have been laid out in all (rows made and heights
    // measured), and how many rows are held now: the cost of a change is
    // told by the first two.
    qint64 rowsMade() const { return _rowsMade; }
    qint64 layoutsDone() const { return _layoutsDone; }
    int rowsHeld() const { return static_cast<int>(_rows.size()); }
    // The colour a row was drawn in; invalid when the row is not held.
    QColor rowColor(int row) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Row;
    struct Anchor
    {
        int row = 0;
        qreal offset = 0;
        bool operator<(const Anchor &other) const
        {
            return row != other.row ? row < other.row : offset < other.offset;
        }
    };
    struct Hit
    {
        int row = -1;
        int position = 0;
    };
    struct Selection
    {
        int row = -1;
        int anchor = 0;
        int cursor = 0;
        int start() const { return std::min(anchor, cursor); }
        int end() const { return std::max(anchor, cursor); }
    };

    Row &_row(int index);
    // A row's height without making it: the held row's, else the remembered
    // line count of its text, else a throwaway layout's.
    qreal _rowHeight(int index);
    static qreal _heightOf(int lineCount);
    static qreal _rowHeightOf(const Row &row);
    int _layOut(QTextLayout &layout) const;
    void _rememberLineCount(const QString &text, int lineCount);
    void _dropRowsOutside(int first, int last);
    Anchor _maxAnchor();
    Anchor _clamped(Anchor anchor);
    int _valueOf(Anchor anchor);
    Anchor _anchorOf(int value);
    void _syncScrollBar();
    void _setAnchor(Anchor anchor);
    Hit _hit(const QPoint &point, int onlyRow = -1);
    // The top of each row on screen from the anchor down, with its index.
    template<typename Visit>
    void _forVisibleRows(Visit visit);

    QStringList _lines;
    QFont _font;
    std::unordered_map<int, std::unique_ptr<Row>> _rows;
    // Wrapped line counts by text at the current width, so that measuring the
    // end of a grown log (for the scroll range) lays out only its new lines.
    QHash<QString, int> _lineCounts;
    int _layoutWidth = -1;
    Anchor _anchor;
    std::optional<Anchor> _max;
    bool _syncing = false;
    Selection _selection;
    bool _dragging = false;
    qint64 _rowsMade = 0;
    mutable qint64 _layoutsDone = 0;
    qreal _cornerRadius = 0;
};
