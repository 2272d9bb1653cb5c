// main() for test programs that drive Qt widgets: a QApplication on the offscreen platform
// (unless another is chosen), Qt's Russian translations as the program loads them.
//
// A modal window that no test answers would hold its test until the runner kills it, and say
// nothing of what was open. So one that stays the active modal window for a minute fails the test
// that is running, naming it, and is closed.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

#include "platform/ThreadPriority.h"
#include "platform/Translations.h"

namespace {

constexpr std::chrono::seconds kModalLeftOpen{60};

void WatchForModalsLeftOpen(QApplication& app)
{
    using Clock = std::chrono::steady_clock;
    auto* timer = new QTimer(&app);
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [seen = QPointer<QWidget>(), since = Clock::now()]() mutable {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal != seen.data()) {
                seen = modal;
                since = Clock::now();
                return;
            }
            if (Clock::now() - since < kModalLeftOpen)
                return;
            QString what =
                QString::fromLatin1(modal->metaObject()->className()) +
                QStringLiteral(" \"%1\" \"%2\"").arg(modal->objectName(), modal->windowTitle());
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                what += QStringLiteral(": ") + box->text();
            ADD_FAILURE() << "a modal window nobody answered stayed open for a minute: "
                          << what.toStdString();
            seen = nullptr;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
    timer->start(1000);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oribel"));
    oribel::InstallQtTranslations(app);
    WatchForModalsLeftOpen(app);
    const int result = RUN_ALL_TESTS();
    // Reads the tests stopped end on their own, on processor time nobody else wants: they are
    // given it before the application and the program's static objects go.
    oribel::WaitForBackgroundThreads(std::chrono::seconds(5));
    return result;
}
