#include "platform/BackgroundWork.h"

#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>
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

// What the worker thread shares with the window's thread: it may outlive the call that started it.
struct WorkerState {
    std::atomic<bool> finished{false};
    std::mutex mutex;
    QObject* wake = nullptr; // the waiting loop, while it waits; guarded by `mutex`
};

bool Run(QWidget* owner, const QString& caption, const std::shared_ptr<WorkControl>& control,
         std::function<void()> work, bool abandonable)
{
    auto state = std::make_shared<WorkerState>();
    QEventLoop loop;
    state->wake = &loop;
    std::thread worker([state, work = std::move(work)] {
        // The window's thread goes first, so that it repaints and shows the progress at once;
        // threads the work starts inherit the lower priority.
        LowerThreadPriority();
        work();
        state->finished.store(true);
        std::lock_guard lock(state->mutex);
        if (state->wake != nullptr) {
            QObject* const wake = state->wake;
            PostCall(wake, [wake] { static_cast<QEventLoop*>(wake)->quit(); });
        }
    });

    // A short piece of work ends before anything shows; until then the user's input waits.
    bool due = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&due] { due = true; });
    deadline.start(kBackgroundProgressAfterMs);
    while (!state->finished.load() && !due)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);

    bool abandoned = false;
    if (!state->finished.load()) {
        BackgroundProgress progress(owner, caption, *control);
        QTimer refresh;
        refresh.setInterval(kRefreshMs);
        QElapsedTimer sinceCancel;
        QObject::connect(&refresh, &QTimer::timeout, &progress, [&] {
            progress.Refresh();
            if (!abandonable || !control->Cancelled.load())
                return;
            // Work that has not ended a moment after the cancel is left behind.
            if (!sinceCancel.isValid())
                sinceCancel.start();
            else if (sinceCancel.elapsed() >= kBackgroundAbandonAfterMs) {
                abandoned = true;
                loop.quit();
            }
        });
        refresh.start();
        progress.show();
        while (!state->finished.load() && !abandoned)
            loop.exec();
        refresh.stop();
        progress.hide();
    }
    {
        std::lock_guard lock(state->mutex);
        state->wake = nullptr;
    }
    if (state->finished.load() || !abandonable)
        worker.join();
    else
        worker.detach();
    return !control->Cancelled.load();
}

} // namespace

bool RunInBackground(QWidget* owner, const QString& caption, WorkControl& control,
                     const std::function<void()>& work)
{
    // The control is the caller's, and the work is always waited for.
    const std::shared_ptr<WorkControl> shared(std::shared_ptr<WorkControl>(), &control);
    return Run(owner, caption, shared, [&work] { work(); }, false);
}

bool RunAbandonable(QWidget* owner, const QString& caption, std::shared_ptr<WorkControl> control,
                    std::function<void()> work)
{
    return Run(owner, caption, control, [control, work = std::move(work)] { work(); }, true);
}

} // namespace oribel
