#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

namespace oribel::test {

void OnNextModal(std::function<void(QWidget*)> handler, int timeoutMs, const QWidget* skip)
{
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("OnNextModal"));
    auto deadline = std::make_shared<int>(timeoutMs / 10);
    // Held as a guarded pointer: a box on the stack that is gone may have its address taken by
    // the next box, which must not be skipped for it.
    const QPointer<const QWidget> skipped(skip);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, deadline, skipped, handler = std::move(handler)] {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (modal != nullptr && modal != skipped.data() && modal->isVisible()) {
                             timer->stop();
                             timer->deleteLater();
                             handler(modal);
                             return;
                         }
                         if (--*deadline <= 0) {
                             timer->stop();
                             timer->deleteLater();
                         }
                     });
    timer->start(10);
}

void CancelModalHandlers()
{
    const auto timers =
        qApp->findChildren<QTimer*>(QStringLiteral("OnNextModal"), Qt::FindDirectChildrenOnly);
    for (QTimer* timer : timers) {
        timer->stop();
        timer->setObjectName(QString());
        timer->deleteLater();
    }
}

void CloseNextBox(SeenBox* seen, int timeoutMs)
{
    OnNextModal(
        [seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            seen->seen = true;
            seen->objectName = w->objectName();
            seen->title = w->windowTitle();
            if (box == nullptr) {
                w->close();
                return;
            }
            seen->text = box->text();
            seen->icon = box->icon();
            const auto buttons = box->buttons();
            for (QAbstractButton* b : buttons)
                seen->buttons << b->text();
            if (!buttons.isEmpty())
                buttons.front()->click();
            else
                box->close();
        },
        timeoutMs);
}

void ChooseInFileDialog(QFileDialog* dialog, const QString& path)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) {
        dialog->close();
        return;
    }
    // As a user types: into the focused field of the active dialog, the name shown beside it
    // unselected. (The dialog keeps a name it offered selected in its list while its field has
    // no focus, and would then take both names.)
    dialog->activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(dialog, 5000)); // typed into all the same
    edit->setFocus(Qt::OtherFocusReason);
    if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView")))
        list->clearSelection();
    edit->setText(path);
    static_cast<QDialog*>(dialog)->accept(); // what the dialog's own button does
}

bool PaintCounter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++paints;
    return false;
}

bool WriteBytes(const QString& path, std::string_view bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const auto n = static_cast<qint64>(bytes.size());
    return file.write(bytes.data(), n) == n;
}

std::string ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return std::string(all.constData(), static_cast<size_t>(all.size()));
}

} // namespace oribel::test
