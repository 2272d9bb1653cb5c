#include "platform/BackgroundWork.h"

#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "platform/QueuedCall.h"

namespace oribel {

namespace {

constexpr int kProgressSteps = 1000;
constexpr int kRefreshMs = 50;

class BackgroundProgress : public QDialog {
public:
    BackgroundProgress(QWidget* owner, const QString& caption, WorkControl& control)
        : QDialog(owner), m_control(control)
    {
        setObjectName(QStringLiteral("BackgroundWork"));
        setWindowTitle(caption);
        setModal(true);
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("pbProgress"));
        m_bar->setRange(0, kProgressSteps);
        m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
        m_cancel->setObjectName(QStringLiteral("bCancel"));
        m_cancel->setAutoDefault(false);
        connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_bar);
        layout->addLayout(buttons);
        setMinimumWidth(360);
        Refresh();
    }

    void Refresh()
    {
        const size_t total = m_control.Total;
        const size_t done = std::min(m_control.Done.load(std::memory_order_relaxed), total);
        m_bar->setValue(total == 0 ? 0
                                   : static_cast<int>(static_cast<double>(done) /
                                                      static_cast<double>(total) * kProgressSteps));
    }

    // Cancelling only raises the flag: the window stays until the work has stopped.
    void reject() override
    {
        m_control.Cancelled.store(true);
        m_cancel->setEnabled(false);
    }

private:
    WorkControl& m_control;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace

bool RunInBackground(QWidget* owner, const QString& caption, WorkControl& control,
                     const std::function<void()>& work)
{
    std::atomic<bool> finished{false};
    QEventLoop loop;
    std::thread worker([&] {
        // The window's thread goes first, so that it repaints and shows the progress at once;
        // threads the work starts inherit the lower priority.
        LowerThreadPriority();
        work();
        finished.store(true);
        PostCall(&loop, [&loop] { loop.quit(); });
    });

    // A short piece of work ends before anything shows; until then the user's input waits.
    bool due = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&due] { due = true; });
    deadline.start(kBackgroundProgressAfterMs);
    while (!finished.load() && !due)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);

    if (!finished.load()) {
        BackgroundProgress progress(owner, caption, control);
        QTimer refresh;
        refresh.setInterval(kRefreshMs);
        QObject::connect(&refresh, &QTimer::timeout, &progress, [&] { progress.Refresh(); });
        refresh.start();
        progress.show();
        while (!finished.load())
            loop.exec();
        refresh.stop();
        progress.hide();
    }
    worker.join();
    return !control.Cancelled.load();
}

} // namespace oribel
