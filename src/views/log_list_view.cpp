/*
 * Shows a list of log lines as a scrollable, wrapping, selectable view that lays out only what is
 * on screen. The scroll position is an anchor: a row index plus the pixels of that row already
 * scrolled past. The scroll bar counts 16 units per row rather than pixels. Heights of rows not on
 * screen come from a cache of line counts keyed by text, or from a throwaway layout. Painting
 * walks rows down from the anchor until the viewport is filled, makes each row's layout on demand
 * and drops rows that went off screen. A selection lies within one row, and mouse, keyboard and
 * context menu all act on it.
 */
#include "views/log_list_view.h"

#include "theme/pellar_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qreal fontPixels = 12;
constexpr qreal lineHeightFactor = 1.3;
constexpr qreal rowPadding = 1; // above and below every row
// Scroll bar units per row: the bar maps rows, not pixels, since the height
// of rows nobody has looked at is unknown.
constexpr int rowUnits = 16;

} // namespace

// The colour is chosen by the first level marker found in the order error, warn, info, debug, so a
// line containing both "level=error" and "level=info" is coloured as an error. A line with none of
// the markers gets the other colour.
QColor logLevelColor(QStringView line)
{
    const PellarTheme &theme = PellarTheme::darkTheme();
    if (line.contains(QLatin1String("level=error")))
        return theme.logError;
    if (line.contains(QLatin1String("level=warn")))
        return theme.logWarn;
    if (line.contains(QLatin1String("level=info")))
        return theme.logInfo;
    if (line.contains(QLatin1String("level=debug")))
        return theme.logDebug;
    return theme.logOther;
}

// A laid-out line, held only while it is on screen; text lets the holder tell whether the line at
// its index has since changed.
struct LogListView::Row
{
    QString text; // the line the layout was made from
    QTextLayout layout;
    QColor color;
    int lineCount = 1;
};

LogListView::LogListView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , _font(logFont())
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    _syncScrollBar();
}

LogListView::~LogListView() = default;

QFont LogListView::logFont()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    // The pixel size truncates fontPixels to an int; with 12 nothing is lost.
    font.setPixelSize(static_cast<int>(fontPixels));
    return font;
}

qreal LogListView::lineHeight()
{
    return fontPixels * lineHeightFactor;
}

qreal LogListView::singleLineRowHeight()
{
    return lineHeight() + 2 * rowPadding;
}

// Row height from the line count: three wrapped lines give 3 * 15.6 + 2 = 48.8 pixels.
qreal LogListView::_heightOf(int lineCount)
{
    return lineCount * lineHeight() + 2 * rowPadding;
}

qreal LogListView::_rowHeightOf(const Row &row)
{
    return _heightOf(row.lineCount);
}

// Wraps the layout's text at the current width, each line centred in its
// slot of the line height; gives the number of lines.
int LogListView::_layOut(QTextLayout &layout) const
{
    layout.setFont(_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The width is at least 1, so a view not yet sized still yields lines, just very narrow ones.
    const qreal width = std::max(1, _layoutWidth);
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qreal slotTop = rowPadding + count * lineHeight();
        // Each line is placed so its own height sits centred in its slot: a 14-pixel line in a
        // 15.6-pixel slot starts 0.8 below the slot top.
        line.setPosition(QPointF(0, slotTop + (lineHeight() - line.height()) / 2));
        ++count;
    }
    layout.endLayout();
    ++_layoutsDone;
    // The count is never below one, so every row takes at least one line's height.
    return std::max(1, count);
}

void LogListView::_rememberLineCount(const QString &text, int lineCount)
{
    // A bound, not a policy: a few screens' worth is all that is ever reused.
    if (_lineCounts.size() >= 4096)
        _lineCounts.clear();
    // Counts are keyed by text, so duplicate lines share one entry. Every entry assumes the
    // current layout width, which is why a width change clears them all.
    _lineCounts.insert(text, lineCount);
}

// Uses the cheapest source first: the held row if it still shows this text, then the cached count
// for the text, and only then a layout made just to count lines and thrown away.
qreal LogListView::_rowHeight(int index)
{
    const QString &text = _lines.at(index);
    const auto held = _rows.find(index);
    if (held != _rows.end() && held->second->text == text)
        return _rowHeightOf(*held->second);
    if (const auto known = _lineCounts.constFind(text); known != _lineCounts.constEnd())
        return _heightOf(*known);
    QTextLayout layout(text);
    const int count = _layOut(layout);
    _rememberLineCount(text, count);
    return _heightOf(count);
}

// Returns the held row for the index, remaking it when the text there changed. The row lives
// behind a unique_ptr, so the reference stays valid until _rows erases that entry.
LogListView::Row &LogListView::_row(int index)
{
    const QString &text = _lines.at(index);
    auto found = _rows.find(index);
    if (found != _rows.end() && found->second->text == text)
        return *found->second;

    auto row = std::make_unique<Row>();
    row->text = text;
    row->color = logLevelColor(text);
    row->layout.setText(text);
    row->layout.setCacheEnabled(true);
    row->lineCount = _layOut(row->layout);
    _rememberLineCount(text, row->lineCount);
    ++_rowsMade;

    Row &made = *row;
    _rows[index] = std::move(row);
    return made;
}

// Erases held rows outside first..last inclusive; with last = first - 1, meaning nothing was
// drawn, every row goes.
void LogListView::_dropRowsOutside(int first, int last)
{
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (it->first < first || it->first > last)
            it = _rows.erase(it);
        else
            ++it;
    }
}

// Only rows currently held report a colour; any other index gives an invalid QColor.
QColor LogListView::rowColor(int row) const
{
    const auto found = _rows.find(row);
    return found == _rows.end() ? QColor() : found->second->color;
}

void LogListView::setLines(const QStringList &lines)
{
    const Anchor before = _anchor;
    // The selected line's text is taken before the list is replaced, so it can be checked
    // afterwards whether that row still holds it.
    const QString selectedLine = _selection.row >= 0 ? _lines.at(_selection.row) : QString();
    _lines = lines;
    const int count = static_cast<int>(_lines.size());
    // Rows still showing the same text at the same place are kept as made.
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (it->first >= count || it->second->text != _lines.at(it->first))
            it = _rows.erase(it);
        else
            ++it;
    }
    // A selection stays only while its row still holds the same line.
    if (_selection.row >= 0 && (_selection.row >= count || _lines.at(_selection.row) != selectedLine))
        clearSelection();
    // New lines move the bottom limit, so the cached maximum anchor is dropped before the anchor
    // is clamped again.
    _max.reset();
    _anchor = {};
    if (count > 0) {
        // The scroll position carries over by row index. If the old row no longer exists, the view
        // goes to the last row with offset 0, as does an offset beyond the row's new height. For
        // example, an anchor at row 50 becomes row 29, offset 0, when 30 lines replace 200, and is
        // then clamped to the bottom limit.
        Anchor kept{std::min(before.row, count - 1), before.offset};
        if (kept.row != before.row || kept.offset >= _rowHeight(kept.row))
            kept.offset = 0;
        _anchor = _clamped(kept);
    }
    _syncScrollBar();
    viewport()->update();
}

void LogListView::setCornerRadius(qreal radius)
{
    _cornerRadius = radius;
    viewport()->update();
}

// The default anchor is row 0 with offset 0.
void LogListView::scrollToTop()
{
    _setAnchor({});
}

// Adds dy to the offset, then carries whole rows across. Scrolling down 40 from offset 10 on
// 17.6-pixel rows moves two rows on and leaves offset 14.8. Upward, rows above are borrowed until
// the offset is non-negative. _setAnchor then clamps the result.
void LogListView::scrollByPixels(qreal dy)
{
    const int count = static_cast<int>(_lines.size());
    if (count == 0)
        return;
    Anchor anchor = _anchor;
    anchor.offset += dy;
    if (dy > 0) {
        const Anchor max = _maxAnchor();
        while (anchor.row < count - 1 && anchor.offset >= _rowHeight(anchor.row)) {
            anchor.offset -= _rowHeight(anchor.row);
            ++anchor.row;
            // The loop stops once the anchor passes the bottom limit, so a long jump doesn't
            // measure every row below; the clamp brings the anchor back.
            if (max < anchor)
                break;
        }
    } else {
        while (anchor.offset < 0 && anchor.row > 0) {
            --anchor.row;
            anchor.offset += _rowHeight(anchor.row);
        }
    }
    _setAnchor(anchor);
}

LogListView::Anchor LogListView::_maxAnchor()
{
    if (_max)
        return *_max;
    // Walk back from the last row until a viewport's worth is covered.
    const qreal height = viewport()->height();
    qreal covered = 0;
    for (int i = static_cast<int>(_lines.size()) - 1; i >= 0; --i) {
        covered += _rowHeight(i);
        if (covered >= height) {
            // Sets the limit so the last row's bottom meets the viewport's bottom. If rows 99 and
            // 98 cover 35.2 pixels against a 30-pixel viewport, the limit is row 98 scrolled by
            // 5.2.
            _max = Anchor{i, covered - height};
            return *_max;
        }
    }
    // When all rows fit, the limit is the top, so no scrolling is possible.
    _max = Anchor{};
    return *_max;
}

// A negative row or an empty list gives the top. Otherwise the row is cut to the last line, a
// negative offset is raised to 0, and an anchor after the bottom limit becomes that limit.
LogListView::Anchor LogListView::_clamped(Anchor anchor)
{
    if (_lines.isEmpty() || anchor.row < 0)
        return {};
    anchor.row = std::min(anchor.row, static_cast<int>(_lines.size()) - 1);
    anchor.offset = std::max<qreal>(0, anchor.offset);
    const Anchor max = _maxAnchor();
    return max < anchor ? max : anchor;
}

// The scroll bar value is 16 units per row plus the scrolled share of the anchor row in
// sixteenths: row 3 scrolled halfway gives 3 * 16 + 8 = 56.
int LogListView::_valueOf(Anchor anchor)
{
    if (_lines.isEmpty())
        return 0;
    const qreal fraction = std::clamp<qreal>(anchor.offset / _rowHeight(anchor.row), 0, 1);
    return anchor.row * rowUnits + static_cast<int>(std::floor(fraction * rowUnits));
}

// Works as the inverse of _valueOf, so 56 maps back to row 3 at half its height. The bar's
// maximum, or a row beyond the list, maps exactly to the bottom limit, which the sixteenths alone
// could round off.
LogListView::Anchor LogListView::_anchorOf(int value)
{
    if (_lines.isEmpty())
        return {};
    if (value >= verticalScrollBar()->maximum())
        return _maxAnchor();
    Anchor anchor{value / rowUnits, 0};
    if (anchor.row >= static_cast<int>(_lines.size()))
        return _maxAnchor();
    anchor.offset = (value % rowUnits) / qreal(rowUnits) * _rowHeight(anchor.row);
    return _clamped(anchor);
}

void LogListView::_syncScrollBar()
{
    // _syncing marks the changes made here, so scrollContentsBy ignores them and doesn't replace
    // the anchor with its own rounded value.
    _syncing = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, _valueOf(_maxAnchor()));
    bar->setSingleStep(rowUnits);
    // The page step estimates a viewport's worth of rows at single-line height, and is at least
    // one row: a 176-pixel viewport gives 10 rows, or 160 units.
    bar->setPageStep(std::max(rowUnits, static_cast<int>(viewport()->height() / singleLineRowHeight() * rowUnits)));
    bar->setValue(_valueOf(_anchor));
    _syncing = false;
}

void LogListView::_setAnchor(Anchor anchor)
{
    _anchor = _clamped(anchor);
    _syncScrollBar();
    viewport()->update();
}

// The bar was moved by the user: jump to the row it points at.
void LogListView::scrollContentsBy(int, int)
{
    if (_syncing)
        return;
    _anchor = _anchorOf(verticalScrollBar()->value());
    viewport()->update();
}

// Calls visit with each row index, its top in viewport pixels and its made row. It starts at the
// anchor row, whose top is minus the offset, and stops when a row would start at or below the
// viewport bottom, or when visit returns false.
template<typename Visit>
void LogListView::_forVisibleRows(Visit visit)
{
    const int count = static_cast<int>(_lines.size());
    const qreal bottom = viewport()->height();
    qreal top = -_anchor.offset;
    for (int i = _anchor.row; i < count && top < bottom; ++i) {
        Row &row = _row(i);
        if (!visit(i, top, row))
            return;
        top += _rowHeightOf(row);
    }
}

void LogListView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    if (_cornerRadius > 0) {
        QPainterPath bounds;
        // The rounded clip is built from the whole widget's rectangle mapped into viewport
        // coordinates, so the corners follow the widget's edge rather than the viewport's.
        bounds.addRoundedRect(QRectF(viewport()->mapFrom(this, QPoint(0, 0)), QSizeF(size())), _cornerRadius, _cornerRadius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(bounds);
    }
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightedText = palette().color(QPalette::HighlightedText);
    // The anchor is clamped again before drawing, so the walk starts from a row that exists.
    _anchor = _clamped(_anchor);
    int first = _anchor.row;
    // last starts one before first so that, if no row is drawn, the drop below releases every held
    // row.
    int last = first - 1;
    _forVisibleRows([&](int index, qreal top, Row &row) {
        QList<QTextLayout::FormatRange> selections;
        // Only the selected row gets a highlight range, and only when the selection is not empty.
        if (index == _selection.row && _selection.start() != _selection.end()) {
            QTextLayout::FormatRange range;
            range.start = _selection.start();
            range.length = _selection.end() - _selection.start();
            range.format.setBackground(highlight);
            range.format.setForeground(highlightedText);
            selections.append(range);
        }
        painter.setPen(row.color);
        row.layout.draw(&painter, QPointF(0, top), selections);
        last = index;
        return true;
    });
    // Rows that left the screen are let go; only the visible ones are held.
    _dropRowsOutside(first, last);
}

void LogListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int width = viewport()->width();
    if (width != _layoutWidth) {
        // Keep the first row in place and the same share of it scrolled past.
        qreal fraction = 0;
        if (!_lines.isEmpty() && _anchor.row < _lines.size())
            fraction = _anchor.offset / _rowHeight(_anchor.row);
        // Every layout and cached line count depended on the old width, so all are dropped. The
        // offset is then rescaled to the row's new height: a row scrolled 8.8 of 17.6 pixels that
        // now wraps to two lines (33.2) is kept at 16.6.
        _rows.clear();
        _lineCounts.clear();
        _layoutWidth = width;
        if (!_lines.isEmpty())
            _anchor.offset = fraction * _rowHeight(_anchor.row);
    }
    // The bottom limit also depends on the viewport height, so it is recomputed on every resize,
    // whether or not the width changed.
    _max.reset();
    _anchor = _clamped(_anchor);
    _syncScrollBar();
}

void LogListView::wheelEvent(QWheelEvent *event)
{
    qreal dy = 0;
    // Pixel deltas are used as they come. Otherwise a standard 120-unit notch scrolls the system's
    // wheel lines: one notch with 3 lines moves 46.8 pixels.
    if (!event->pixelDelta().isNull())
        dy = -event->pixelDelta().y();
    else
        dy = -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * lineHeight();
    // A zero delta is ignored, so the event can go on to the parent.
    if (dy == 0) {
        event->ignore();
        return;
    }
    scrollByPixels(dy);
    event->accept();
}

void LogListView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
    } else if (event == QKeySequence::SelectAll) {
        // With no selection, Select All takes the row at the top of the view. The int maximum is
        // cut to the row's length by selectRange.
        const int row = _selection.row >= 0 ? _selection.row : _anchor.row;
        selectRange(row, 0, std::numeric_limits<int>::max());
    } else if (event->key() == Qt::Key_Down) {
        scrollByPixels(lineHeight());
    } else if (event->key() == Qt::Key_Up) {
        scrollByPixels(-lineHeight());
    } else if (event->key() == Qt::Key_PageDown) {
        scrollByPixels(viewport()->height());
    } else if (event->key() == Qt::Key_PageUp) {
        scrollByPixels(-viewport()->height());
    } else if (event->key() == Qt::Key_Home) {
        scrollToTop();
    } else if (event->key() == Qt::Key_End) {
        _setAnchor(_maxAnchor());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Finds the row and character under the point among the visible rows. If onlyRow is given and the
// point lies in another row, the position snaps to the start of onlyRow when the point is above
// it, or to its end when below. With no onlyRow and no row under the point, the hit is returned as
// constructed.
LogListView::Hit LogListView::_hit(const QPoint &point, int onlyRow)
{
    Hit hit;
    int index = -1;
    qreal rowTop = 0;
    bool inside = false;
    int lastIndex = _anchor.row - 1;
    _forVisibleRows([&](int i, qreal top, Row &row) {
        lastIndex = i;
        if (point.y() < top) {
            index = i - 1;
            return false;
        }
        if (point.y() < top + _rowHeightOf(row)) {
            index = i;
            rowTop = top;
            inside = true;
            return false;
        }
        return true;
    });
    if (index < 0 && !inside && point.y() >= 0)
        index = lastIndex + 1; // below the last row on screen
    if (onlyRow >= 0 && index != onlyRow) {
        // Dragging off the row selects to its start or its end.
        hit.row = onlyRow;
        hit.position = index < onlyRow ? 0 : static_cast<int>(_lines.at(onlyRow).size());
        return hit;
    }
    if (!inside)
        return hit;
    Row &row = _row(index);
    const qreal y = point.y() - rowTop - rowPadding;
    // The line within the row comes from the fixed slot height, clamped to the layout's lines, so
    // a point in the padding maps to the first or last line.
    const int lineIndex = std::clamp(static_cast<int>(std::floor(y / lineHeight())), 0, row.layout.lineCount() - 1);
    hit.row = index;
    hit.position = row.layout.lineCount() > 0 ? row.layout.lineAt(lineIndex).xToCursor(point.x()) : 0;
    return hit;
}

QString LogListView::selectedText() const
{
    if (_selection.row < 0 || _selection.row >= _lines.size())
        return {};
    return _lines.at(_selection.row).mid(_selection.start(), _selection.end() - _selection.start());
}

void LogListView::selectRange(int row, int start, int end)
{
    // An invalid row clears the selection. Start and end are clamped to the row's length, so the
    // int maximum means the row's end.
    if (row < 0 || row >= _lines.size())
        return clearSelection();
    const int length = static_cast<int>(_lines.at(row).size());
    _selection = {row, std::clamp(start, 0, length), std::clamp(end, 0, length)};
    viewport()->update();
}

void LogListView::clearSelection()
{
    _selection = {};
    viewport()->update();
}

void LogListView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LogListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const Hit hit = _hit(event->position().toPoint());
    if (hit.row < 0) {
        clearSelection();
        return;
    }
    // Shift-click on the selected row moves only the cursor end, extending the selection; any
    // other click starts an empty selection at the hit.
    if (event->modifiers() & Qt::ShiftModifier && hit.row == _selection.row)
        _selection.cursor = hit.position;
    else
        _selection = {hit.row, hit.position, hit.position};
    _dragging = true;
    viewport()->update();
}

void LogListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging || _selection.row < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    // A drag stays within the row where it started; _hit snaps positions outside that row to its
    // start or end.
    _selection.cursor = _hit(event->position().toPoint(), _selection.row).position;
    viewport()->update();
}

void LogListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    _dragging = false;
    // Like any selectable text, a mouse selection also fills the primary selection.
    QClipboard *clipboard = QApplication::clipboard();
    const QString text = selectedText();
    if (!text.isEmpty() && clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

void LogListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const Hit hit = _hit(event->position().toPoint());
    if (hit.row < 0)
        return;
    const QString &text = _lines.at(hit.row);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(hit.position);
    int start = hit.position;
    // Moves back to the start of the word unless the click is already at one, then forward to the
    // next boundary. A result of -1 from the finder means no boundary, so the text's ends are
    // used.
    if (!(finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)))
        start = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(hit.position);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = text.size();
    selectRange(hit.row, start, static_cast<int>(end));
    // Dragging is turned off so moving the mouse afterwards leaves the word selection as it is.
    _dragging = false;
}

void LogListView::contextMenuEvent(QContextMenuEvent *event)
{
    const Hit hit = _hit(event->pos());
    // Select All acts on the row under the pointer, or else on the selected row, taken when the
    // menu opens; Copy is enabled only when some text is selected.
    const int row = hit.row >= 0 ? hit.row : _selection.row;
    QMenu menu(this);
    QAction *copy = menu.addAction(tr("&Copy"), this, &LogListView::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!selectedText().isEmpty());
    QAction *selectAll = menu.addAction(tr("Select All"), this, [this, row] {
        selectRange(row, 0, std::numeric_limits<int>::max());
    });
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setEnabled(row >= 0 && row < _lines.size());
    menu.exec(event->globalPos());
}
