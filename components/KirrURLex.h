#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>

class QEnterEvent;
class QMouseEvent;

// A static text label that acts as a hyperlink. At rest it shows its caption in its own font;
// while the pointer is over it, it shows `URL` instead, underlined and in `HighlightColor`. A
// left click opens `URL` with the desktop's default handler (browser, mail program).
class TKirrURLex : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
    Q_PROPERTY(QColor HighlightColor READ HighlightColor WRITE SetHighlightColor)

public:
    // An event handler, called with the label as the sender.
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    // The style part of a font: what hovering changes and leaving puts back.
    struct TFontStyles {
        int weight = QFont::Normal;
        bool italic = false;
        bool underline = false;
        bool strikeOut = false;
        bool operator==(const TFontStyles&) const = default;
    };

    explicit TKirrURLex(QWidget* parent = nullptr);

    // The link target. Writing it has no other effect: a label under the pointer keeps showing
    // the old target until the pointer leaves and enters again.
    const QString& URL() const { return m_url; }
    void SetURL(const QString& url) { m_url = url; }

    // The text colour while the pointer is over the label. Starts as the palette's highlight
    // colour. A new value shows from the next entry of the pointer.
    const QColor& HighlightColor() const { return m_highlightColor; }
    virtual void SetHighlightColor(const QColor& color);

    // Called after the hover look is applied, and after the resting look is restored.
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // The text colour of the caption (the label's window-text colour) and the style of its font.
    QColor FontColor() const;
    void SetFontColor(const QColor& color);
    TFontStyles FontStyle() const;
    void SetFontStyle(const TFontStyles& style);

    // Opens `URL` with the desktop's default handler, as a left click does.
    void Open() const;

    // True between the pointer's entry and its leaving.
    bool IsHovered() const { return m_hovered; }

protected:
    virtual void DoMouseEnter();
    virtual void DoMouseLeave();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    // The resting look, saved at each entry of the pointer and restored when it leaves.
    QColor SavedFontColor = Qt::black;
    TFontStyles SavedFontStyle;
    QString SavedCaption;

private:
    QString m_url;
    QColor m_highlightColor;
    bool m_hovered = false;
    bool m_pressed = false;
};
