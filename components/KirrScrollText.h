#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QPainter;

namespace oribel {

// An ordered list of text lines that tells its owner about every change.
class LineList {
public:
    explicit LineList(std::function<void()> changed) : m_changed(std::move(changed)) {}

    int Count() const { return static_cast<int>(m_lines.size()); }
    const QString& operator[](int index) const { return m_lines.at(index); }
    const QStringList& Lines() const { return m_lines; }

    void Add(const QString& line);
    void Insert(int index, const QString& line);
    void Put(int index, const QString& line);
    void Delete(int index);
    void Clear();
    // Replaces every line with `lines`; the list stays the same object.
    void Assign(const QStringList& lines);

private:
    void Changed();

    QStringList m_lines;
    std::function<void()> m_changed;
};

} // namespace oribel

// Text lines moving up through the control, one pixel per timer tick, in an endless loop: the
// text enters at the bottom edge, scrolls until its last line has left at the top, and starts
// again from the bottom. A line with blanks is stretched to the full width by widening its
// blanks; a line without blanks starts at the left edge. Each frame is composed off screen and
// reaches the screen in one piece, so the moving text does not flicker.
class TKirrScrollText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(int StepSize READ StepSize WRITE SetStepSize)
    Q_PROPERTY(QStringList Items READ ItemLines WRITE SetItems)
    Q_PROPERTY(qint64 Delay READ Delay WRITE SetDelay)

public:
    explicit TKirrScrollText(QWidget* parent = nullptr);
    ~TKirrScrollText() override;

    // True while the timer runs. Switching on starts the text from the bottom edge every time
    // and reads `Delay` then; switching on again while on changes nothing.
    bool Active() const { return m_active; }
    void SetActive(bool active);

    // Pixels from the top of one line to the top of the next.
    int32_t StepSize() const { return m_stepSize; }
    void SetStepSize(int32_t stepSize);

    // The lines, in display order. Writing copies `lines` into the same list.
    oribel::LineList& Items() { return *m_items; }
    const oribel::LineList& Items() const { return *m_items; }
    QStringList ItemLines() const { return m_items->Lines(); }
    void SetItems(const QStringList& lines) { m_items->Assign(lines); }

    // Milliseconds between ticks; a running timer keeps the period it was started with.
    int64_t Delay() const { return m_delay; }
    void SetDelay(int64_t delay) { m_delay = delay; }

    // Top of the first line in the next frame, from the control's top edge.
    int64_t ScrollPos() const { return m_scrollPos; }
    // The position at which the loop starts again: -(StepSize x line count).
    int64_t ScrollEnd() const { return m_scrollEnd; }

    // One tick of the timer: renders the frame for `ScrollPos`, shows it, moves the text one
    // pixel up and wraps back to the bottom edge once the last line has left the top.
    void Tick();

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ItemsChanged();
    void FitBitmap();
    void DrawLines(QPainter& p) const;

    bool m_active = false;
    QPixmap OffscreenBitmap;
    int TimerId = 0;
    int32_t m_stepSize = 12;
    int64_t m_delay = 50;
    std::unique_ptr<oribel::LineList> m_items;
    int64_t m_scrollPos = 0;
    int64_t m_scrollEnd = 0;
    // The background of every frame: the dialog face colour when the control was made.
    QColor m_background;
};
