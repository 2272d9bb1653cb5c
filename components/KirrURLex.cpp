#include "components/KirrURLex.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QUrl>

#include "components/ComponentAccessibility.h"

TKirrURLex::TKirrURLex(QWidget* parent) : QLabel(parent)
{
    // The caption and the target are shown as they are, never read as markup.
    setTextFormat(Qt::PlainText);
    oribel::InstallComponentAccessibility();
    m_highlightColor = palette().color(QPalette::Active, QPalette::Highlight);
}

void TKirrURLex::SetHighlightColor(const QColor& color)
{
    if (color == m_highlightColor)
        return;
    m_highlightColor = color;
    update();
}

QColor TKirrURLex::FontColor() const
{
    return palette().color(QPalette::Active, foregroundRole());
}

void TKirrURLex::SetFontColor(const QColor& color)
{
    // A disabled label keeps the style's disabled colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Active, foregroundRole(), color);
    pal.setColor(QPalette::Inactive, foregroundRole(), color);
    setPalette(pal);
}

TKirrURLex::TFontStyles TKirrURLex::FontStyle() const
{
    const QFont f = font();
    return {f.weight(), f.italic(), f.underline(), f.strikeOut()};
}

void TKirrURLex::SetFontStyle(const TFontStyles& style)
{
    QFont f = font();
    f.setWeight(static_cast<QFont::Weight>(style.weight));
    f.setItalic(style.italic);
    f.setUnderline(style.underline);
    f.setStrikeOut(style.strikeOut);
    setFont(f);
}

void TKirrURLex::DoMouseEnter()
{
    SavedCaption = text();
    SavedFontColor = FontColor();
    SavedFontStyle = FontStyle();
    SetFontColor(m_highlightColor);
    TFontStyles hovered = SavedFontStyle;
    hovered.underline = true;
    SetFontStyle(hovered);
    setText(m_url);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TKirrURLex::DoMouseLeave()
{
    SetFontStyle(SavedFontStyle);
    SetFontColor(SavedFontColor);
    setText(SavedCaption);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

// Enter and leave are taken in strict alternation: a repeated entry would save the hover look
// as the resting one, and a leave without an entry would put back values never saved.
void TKirrURLex::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (m_hovered)
        return;
    m_hovered = true;
    DoMouseEnter();
}

void TKirrURLex::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (!m_hovered)
        return;
    m_hovered = false;
    DoMouseLeave();
}

// A left click (press and release over the label) opens the target, and that is all a left
// click does: the events stay with the label, so nothing behind it reacts to them.
void TKirrURLex::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void TKirrURLex::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool clicked = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (clicked)
        Open();
}

void TKirrURLex::Open() const
{
    // Full addresses pass unchanged; a bare host or a file path becomes a web or file address.
    const QUrl target = QUrl::fromUserInput(m_url);
    if (target.isValid())
        QDesktopServices::openUrl(target);
}

// The second press of a double click is not a click: a double click opens the target once.
void TKirrURLex::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
}
