#pragma once

#include <QTreeView>

namespace oribel {

// The playlist list: a flat report view with whole-row, multiple selection. It reports key
// presses before its own handling and mouse presses after it, as the window's handlers expect.
class PlaylistView : public QTreeView {
    Q_OBJECT

public:
    explicit PlaylistView(QWidget* parent = nullptr);

Q_SIGNALS:
    // A key went down on the list (also auto-repeats); sent before the list handles it.
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    // A mouse button went down on the list; sent after the list's own handling of the press,
    // also for the second press of a double click.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // A double click with the left button anywhere in the list.
    void DoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
};

} // namespace oribel
