#include "platform/FileOperationDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/DisplayText.h"
#include "platform/FileOperationEngine.h"
#include "platform/QueuedCall.h"

namespace oribel {

namespace {

constexpr int kProgressSteps = 1000;
constexpr int kRefreshMs = 50;
constexpr int kTextWidth = 420;

QString FailureHeading(FileOperationKind kind)
{
    switch (kind) {
    case FileOperationKind::Move:
        return QStringLiteral("Не удалось переместить файл:");
    case FileOperationKind::Copy:
        return QStringLiteral("Не удалось скопировать файл:");
    case FileOperationKind::Delete:
        return QStringLiteral("Не удалось удалить файл:");
    }
    return {};
}

std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The songs a failed flush may have cost, for the question about it: the first few by name,
// then how many more, and what each answer does with them.
QString SongsAtStake(const std::vector<std::string>& songs)
{
    constexpr size_t kNamed = 10;
    QString text =
        QStringLiteral("\n\nЭтих файлов может не оказаться на диске (%1):").arg(songs.size());
    for (size_t i = 0; i < songs.size() && i < kNamed; ++i)
        text += QStringLiteral("\n") + DisplayText(BaseName(songs[i]));
    if (songs.size() > kNamed)
        text += QStringLiteral("\nи ещё %1").arg(songs.size() - kNamed);
    text += QStringLiteral("\n\n«Повторить» скопирует их заново; «Пропустить» оставит их как "
                           "есть, не проверенными.");
    return text;
}

QPushButton* AddButton(QMessageBox& box, const QString& text, QMessageBox::ButtonRole role,
                       const char* objectName)
{
    QPushButton* button = box.addButton(text, role);
    button->setObjectName(QLatin1String(objectName));
    return button;
}

// The progress window. Cancelling only raises the flag: the window stays until the work stops.
class ProgressDialog : public QDialog {
public:
    ProgressDialog(QWidget* owner, FileOperationKind kind, const std::string& target,
                   std::atomic<bool>& cancelled)
        : QDialog(owner), m_cancelled(cancelled)
    {
        setObjectName(QStringLiteral("FileOperationProgress"));
        setWindowTitle(FileOperationCaption(kind));
        setModal(true);

        m_file = new QLabel(this);
        m_file->setObjectName(QStringLiteral("lFile"));
        m_file->setTextFormat(Qt::PlainText);
        auto* targetLabel = new QLabel(this);
        targetLabel->setObjectName(QStringLiteral("lTarget"));
        targetLabel->setTextFormat(Qt::PlainText);
        if (kind != FileOperationKind::Delete)
            targetLabel->setText(Elided(QStringLiteral("В папку: ") + DisplayText(target)));
        else
            targetLabel->hide();
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("pbProgress"));
        m_bar->setRange(0, kProgressSteps);
        m_bar->setValue(0);
        m_count = new QLabel(this);
        m_count->setObjectName(QStringLiteral("lCount"));
        m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
        m_cancel->setObjectName(QStringLiteral("bCancel"));
        m_cancel->setAutoDefault(false);
        connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_file);
        layout->addWidget(targetLabel);
        layout->addWidget(m_bar);
        layout->addWidget(m_count);
        layout->addLayout(buttons);
        setMinimumWidth(kTextWidth + 40);
    }

    void Show(size_t index, size_t count, const std::string& path, int64_t done, int64_t total)
    {
        m_file->setText(Elided(DisplayText(BaseName(path))));
        m_count->setText(QStringLiteral("Файл %1 из %2").arg(index + 1).arg(count));
        const int64_t clamped = std::clamp<int64_t>(done, 0, total);
        const double part =
            total > 0 ? static_cast<double>(clamped) / static_cast<double>(total) : 0.0;
        m_bar->setRange(0, kProgressSteps);
        m_bar->setValue(static_cast<int>(part * kProgressSteps));
    }

    // The last step of a copy: the files are written, the device is still taking them. How
    // long that takes is not known, so the bar only shows that work goes on.
    void ShowFlushing()
    {
        m_file->setText(QStringLiteral("Запись на диск…"));
        m_bar->setRange(0, 0);
    }

    void reject() override { Cancel(); }

private:
    void Cancel()
    {
        m_cancelled.store(true);
        m_cancel->setEnabled(false);
    }

    QString Elided(const QString& text) const
    {
        return fontMetrics().elidedText(text, Qt::ElideMiddle, kTextWidth);
    }

    std::atomic<bool>& m_cancelled;
    QLabel* m_file = nullptr;
    QLabel* m_count = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

class DialogUi;

// What an operation's worker thread and the window share. The worker co-owns it, so that a worker
// stuck in a call the user gave up waiting for still finds everything it touches when the call
// returns; it then sees the operation cancelled and changes nothing more.
struct Operation final : FileOperationUi {
    Operation(FileOperationKind kind, std::vector<std::string> sources, std::string target)
        : kind(kind), sources(std::move(sources)), target(std::move(target))
    {
    }

    bool ConfirmDelete(size_t count) override;
    FailureAnswer OnFailure(const FileFailure& failure) override;

    void Progress(size_t index, size_t count, const std::string& path, int64_t bytesDone,
                  int64_t bytesTotal) override
    {
        const std::lock_guard lock(mutex);
        shown.index = index;
        shown.count = count;
        shown.path = path;
        shown.done = bytesDone;
        shown.total = bytesTotal;
        changed = true;
    }

    void Flushing() override
    {
        const std::lock_guard lock(mutex);
        flushing = true;
        changed = true;
    }

    bool IsCancelled() const override { return cancelled.load(); }

    const FileOperationKind kind;
    const std::vector<std::string> sources;
    const std::string target;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool result = false; // read only once finished

    // The latest progress, for the window's timer.
    struct Shown {
        size_t index = 0;
        size_t count = 0;
        std::string path;
        int64_t done = 0;
        int64_t total = 0;
    };
    std::mutex mutex;
    Shown shown;
    bool flushing = false; // the copies are being flushed to the target's device
    bool changed = false;

    // UI thread only: the window while it waits for the worker; null once it stopped waiting.
    DialogUi* ui = nullptr;
    QEventLoop* loop = nullptr;
};

// The dialogs of one operation, on the UI thread: progress goes through the operation's
// snapshot that a timer shows, questions run here while the worker waits.
class DialogUi final {
public:
    DialogUi(QWidget* owner, FileOperationKind kind, const std::string& target,
             std::atomic<bool>& cancelled)
        : m_owner(owner), m_kind(kind), m_target(target), m_dialog(owner, kind, target, cancelled)
    {
        m_quiet.start();
    }

    // UI thread: the latest progress into the window.
    void Refresh(Operation& operation)
    {
        std::unique_lock lock(operation.mutex);
        if (!operation.changed)
            return;
        operation.changed = false;
        const Operation::Shown shown = operation.shown;
        const bool flushing = operation.flushing;
        lock.unlock();
        m_dialog.Show(shown.index, shown.count, shown.path, shown.done, shown.total);
        if (flushing)
            m_dialog.ShowFlushing();
    }

    void ShowProgress(Operation& operation)
    {
        if (m_dialog.isVisible())
            return;
        Refresh(operation);
        m_dialog.show();
    }

    bool ProgressShown() const { return m_dialog.isVisible(); }
    void HideProgress() { m_dialog.hide(); }

    // Time since the operation began or the last question closed: the progress window waits
    // for this to pass kProgressShowAfterMs.
    qint64 QuietMs() const { return m_quiet.elapsed(); }

    bool AskConfirmDelete(size_t count)
    {
        QMessageBox box(m_owner);
        box.setObjectName(QStringLiteral("ConfirmDeleteBox"));
        box.setWindowTitle(FileOperationCaption(m_kind));
        box.setIcon(QMessageBox::Question);
        box.setTextFormat(Qt::PlainText);
        box.setText(QStringLiteral("Удалить безвозвратно файлы (%1)?").arg(count));
        QPushButton* yes = AddButton(box, QStringLiteral("Да"), QMessageBox::YesRole, "bYes");
        QPushButton* no = AddButton(box, QStringLiteral("Нет"), QMessageBox::NoRole, "bNo");
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        box.exec();
        m_quiet.restart();
        return box.clickedButton() == yes;
    }

    FailureAnswer AskFailure(const FileFailure& failure)
    {
        QString text;
        if (failure.wholeFolder)
            text = QStringLiteral("Не удалось записать на диск файлы, скопированные в папку:\n") +
                   DisplayText(failure.source);
        else
            text = FailureHeading(m_kind) + u'\n' + DisplayText(failure.source);
        if (m_kind != FileOperationKind::Delete && !failure.wholeFolder)
            text += QStringLiteral("\nв папку ") + DisplayText(m_target);
        text += QStringLiteral("\n\n") + QString::fromStdString(failure.reason) + u'.';
        if (failure.wholeFolder && !failure.songs.empty())
            text += SongsAtStake(failure.songs);

        QMessageBox box(m_owner);
        box.setObjectName(QStringLiteral("FileFailureBox"));
        box.setWindowTitle(FileOperationCaption(m_kind));
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        QPushButton* retry =
            AddButton(box, QStringLiteral("Повторить"), QMessageBox::ActionRole, "bRetry");
        QPushButton* skip =
            AddButton(box, QStringLiteral("Пропустить"), QMessageBox::ActionRole, "bSkip");
        QPushButton* skipAll =
            AddButton(box, QStringLiteral("Пропустить все"), QMessageBox::ActionRole, "bSkipAll");
        QPushButton* cancel =
            AddButton(box, QStringLiteral("Отмена"), QMessageBox::RejectRole, "bCancel");
        box.setDefaultButton(retry);
        box.setEscapeButton(cancel);
        box.exec();
        m_quiet.restart();
        const QAbstractButton* clicked = box.clickedButton();
        if (clicked == retry)
            return FailureAnswer::Retry;
        if (clicked == skip)
            return FailureAnswer::Skip;
        if (clicked == skipAll)
            return FailureAnswer::SkipAll;
        return FailureAnswer::Cancel;
    }

private:
    QWidget* const m_owner;
    const FileOperationKind m_kind;
    const std::string& m_target;
    ProgressDialog m_dialog;
    QElapsedTimer m_quiet;
};

// Questions are asked through the application object, which outlives every window: a worker that
// asks after the window stopped waiting for it gets "cancel" without anything shown. The answer
// lives in a shared box, so a question that is never asked leaves the default behind.
bool Operation::ConfirmDelete(size_t count)
{
    auto yes = std::make_shared<bool>(false);
    CallBlocking(QCoreApplication::instance(), [this, yes, count] {
        if (ui != nullptr && !cancelled.load())
            *yes = ui->AskConfirmDelete(count);
    });
    return *yes;
}

FailureAnswer Operation::OnFailure(const FileFailure& failure)
{
    auto answer = std::make_shared<FailureAnswer>(FailureAnswer::Cancel);
    CallBlocking(QCoreApplication::instance(), [this, answer, &failure] {
        if (ui == nullptr || cancelled.load())
            return;
        ui->ShowProgress(*this);
        *answer = ui->AskFailure(failure);
    });
    return *answer;
}

} // namespace

QString FileOperationCaption(FileOperationKind kind)
{
    switch (kind) {
    case FileOperationKind::Move:
        return QStringLiteral("Перемещение файлов");
    case FileOperationKind::Copy:
        return QStringLiteral("Копирование файлов");
    case FileOperationKind::Delete:
        return QStringLiteral("Удаление файлов");
    }
    return {};
}

bool RunFileOperationWithDialogs(QWidget* owner, FileOperationKind kind,
                                 const std::vector<std::string>& sources, const std::string& target,
                                 const FileSystemCalls& calls)
{
    if (sources.empty())
        return true;

    auto operation = std::make_shared<Operation>(kind, sources, target);
    DialogUi ui(owner, kind, operation->target, operation->cancelled);
    QEventLoop loop;
    operation->ui = &ui;
    operation->loop = &loop;

    // Once the user cancels, the worker has a little while to see it; a worker still stuck in a
    // call after that is left to finish on its own, and the window goes on without it.
    QElapsedTimer sinceCancel;
    bool abandoned = false;
    QTimer refresh;
    refresh.setInterval(kRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &loop, [&] {
        ui.Refresh(*operation);
        if (operation->finished.load()) {
            loop.quit();
        } else if (operation->cancelled.load()) {
            if (!sinceCancel.isValid())
                sinceCancel.start();
            else if (sinceCancel.elapsed() >= kGiveUpAfterCancelMs) {
                abandoned = true;
                loop.quit();
            }
        }
    });
    refresh.start();

    std::thread([operation, &calls] {
        bool result = false;
        try {
            result = RunFileOperation(operation->kind, operation->sources, operation->target,
                                      *operation, calls);
        } catch (...) {
            result = false;
        }
        operation->result = result;
        operation->finished.store(true);
        PostCall(QCoreApplication::instance(), [operation] {
            if (operation->loop != nullptr)
                operation->loop->quit();
        });
    }).detach();

    // Until the progress window shows, the owner's windows take no input (it waits in the
    // queue); questions asked meanwhile run their own event loops and take input as usual.
    while (!operation->finished.load() && !ui.ProgressShown() &&
           ui.QuietMs() < kProgressShowAfterMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    if (!operation->finished.load())
        ui.ShowProgress(*operation);
    while (!operation->finished.load() && !abandoned)
        loop.exec();

    refresh.stop();
    operation->ui = nullptr;
    operation->loop = nullptr;
    ui.HideProgress();
    return operation->finished.load() && operation->result;
}

} // namespace oribel
