#include "components/KirrScrollText.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QTimerEvent>
#include <algorithm>
#include <limits>
#include <vector>

#include "components/ComponentAccessibility.h"

namespace oribel {

void LineList::Add(const QString& line)
{
    m_lines.append(line);
    Changed();
}

void LineList::Insert(int index, const QString& line)
{
    m_lines.insert(index, line);
    Changed();
}

void LineList::Put(int index, const QString& line)
{
    m_lines[index] = line;
    Changed();
}

void LineList::Delete(int index)
{
    m_lines.removeAt(index);
    Changed();
}

void LineList::Clear()
{
    if (m_lines.isEmpty())
        return;
    m_lines.clear();
    Changed();
}

void LineList::Assign(const QStringList& lines)
{
    m_lines = lines;
    Changed();
}

void LineList::Changed()
{
    if (m_changed)
        m_changed();
}

} // namespace oribel

namespace {

// -(stepSize x count), multiplied in 32 bits with wrap-around and then widened.
int64_t LoopEnd(int32_t stepSize, int count)
{
    const uint32_t product = (0U - static_cast<uint32_t>(stepSize)) * static_cast<uint32_t>(count);
    return static_cast<int32_t>(product);
}

// The timer period for `delay`: its low 32 bits as unsigned milliseconds, brought into the
// range a window timer accepts (10 ms up to 2^31 - 1 ms), so that a zero delay does not spin.
int TimerPeriod(int64_t delay)
{
    constexpr uint32_t kMin = 10;
    constexpr auto kMax = static_cast<uint32_t>(std::numeric_limits<int>::max());
    const auto ms = static_cast<uint32_t>(delay);
    return static_cast<int>(std::clamp(ms, kMin, kMax));
}

// Length in UTF-16 units of the character starting at `i`: a surrogate pair is one character.
qsizetype CharLength(const QString& s, qsizetype i)
{
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return 2;
    return 1;
}

} // namespace

TKirrScrollText::TKirrScrollText(QWidget* parent) : QWidget(parent)
{
    resize(100, 50);
    m_items = std::make_unique<oribel::LineList>([this] { ItemsChanged(); });
    oribel::InstallComponentAccessibility();
    m_background = palette().color(QPalette::Window);
    // Every pixel comes from the frame bitmap: nothing needs to be cleared first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FitBitmap();
}

TKirrScrollText::~TKirrScrollText() = default;

void TKirrScrollText::SetActive(bool active)
{
    if (active == m_active)
        return;
    if (active) {
        m_scrollPos = height();
        // Precise: ticks at an even pace make the motion smooth.
        TimerId = startTimer(TimerPeriod(m_delay), Qt::PreciseTimer);
        m_active = TimerId != 0;
    } else {
        killTimer(TimerId);
        TimerId = 0;
        m_active = false;
    }
}

void TKirrScrollText::SetStepSize(int32_t stepSize)
{
    if (stepSize == m_stepSize)
        return;
    m_stepSize = stepSize;
    if (m_items)
        m_scrollEnd = LoopEnd(m_stepSize, m_items->Count());
    // A screen reader reads the lines as the control's name.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void TKirrScrollText::ItemsChanged()
{
    m_scrollEnd = LoopEnd(m_stepSize, m_items->Count());
    // A screen reader reads the lines as the control's name.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Keeps the frame bitmap at the control's size (a new bitmap shows the background).
void TKirrScrollText::FitBitmap()
{
    const qreal dpr = devicePixelRatioF();
    if (OffscreenBitmap.deviceIndependentSize().toSize() == size() &&
        OffscreenBitmap.devicePixelRatio() == dpr)
        return;
    OffscreenBitmap = QPixmap(size() * dpr);
    OffscreenBitmap.setDevicePixelRatio(dpr);
    OffscreenBitmap.fill(m_background);
}

void TKirrScrollText::Tick()
{
    FitBitmap();

    const bool empty = m_items->Count() == 0;
    if (!OffscreenBitmap.isNull()) {
        QPainter p(&OffscreenBitmap);
        p.setFont(font());
        p.fillRect(0, 0, width(), height(), m_background);
        if (!empty)
            DrawLines(p);
    }
    // With no lines the screen keeps what it shows and the text does not move.
    if (empty)
        return;
    // The whole frame goes to the screen in one copy, in the paint event.
    update();

    --m_scrollPos;
    // Once the last line has left the top, the text starts again from the bottom edge. A loop
    // end raised to the position or past it (lines removed, a smaller step) wraps as well.
    if (m_scrollPos <= m_scrollEnd)
        m_scrollPos = height();
}

void TKirrScrollText::DrawLines(QPainter& p) const
{
    // Each character cell is painted with its background, as the frame is.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(m_background);
    p.setPen(palette().color(foregroundRole()));
    const QFontMetrics fm = p.fontMetrics();
    const int lineHeight = fm.height();
    const int blankWidth = fm.horizontalAdvance(QLatin1Char(' '));
    const int count = m_items->Count();

    int64_t y = m_scrollPos;
    for (int i = 0; i < count; ++i, y += m_stepSize) {
        // Lines wholly outside the frame would be clipped anyway.
        if (y <= -int64_t{2} * lineHeight || y >= height() + lineHeight)
            continue;
        const QString& line = (*m_items)[i];
        const qreal baseline = static_cast<qreal>(y) + fm.ascent();
        const auto blanks = static_cast<int64_t>(line.count(QLatin1Char(' ')));
        if (blanks == 0) {
            if (!line.isEmpty())
                p.drawText(QPointF(0, baseline), line);
            continue;
        }
        // The blanks share out what the line lacks (or has too much) for the full width; the
        // division truncates toward zero, so a line wider than the control draws its words
        // closer together, overlapping when it must.
        // The line is measured as it is drawn, character by character, so that with the gap
        // added its last character ends at the right edge (up to the division's remainder).
        std::vector<QString> chars;
        int64_t lineWidth = 0;
        for (qsizetype at = 0; at < line.size(); at += chars.back().size()) {
            chars.push_back(line.mid(at, CharLength(line, at)));
            lineWidth += fm.horizontalAdvance(chars.back());
        }
        const int64_t gap = (width() + blankWidth * blanks - lineWidth) / blanks;
        int64_t x = 0;
        for (const QString& c : chars) {
            p.drawText(QPointF(static_cast<qreal>(x), baseline), c);
            x += c == QLatin1String(" ") ? gap : fm.horizontalAdvance(c);
        }
    }
}

void TKirrScrollText::timerEvent(QTimerEvent*)
{
    Tick();
}

// Every repaint shows the last frame composed, so an exposed control never blinks empty.
void TKirrScrollText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, OffscreenBitmap);
}

void TKirrScrollText::resizeEvent(QResizeEvent*)
{
    FitBitmap();
}
