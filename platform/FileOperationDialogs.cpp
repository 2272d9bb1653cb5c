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

// The engine's view of the dialogs. Lives on the UI thread; the engine calls it from the worker:
// progress goes through a shared snapshot that a timer shows, questions run on the UI thread
// while the worker waits.
class DialogUi final : public QObject, public FileOperationUi {
public:
    DialogUi(QWidget* owner, FileOperationKind kind, const std::string& target)
        : m_owner(owner), m_kind(kind), m_target(target), m_dialog(owner, kind, target, m_cancelled)
    {
        m_quiet.start();
    }

    bool ConfirmDelete(size_t count) override
    {
        bool yes = false;
        OnUiThread([&] { yes = AskConfirmDelete(count); });
        return yes;
    }

    FailureAnswer OnFailure(const FileFailure& failure) override
    {
        FailureAnswer answer = FailureAnswer::Cancel;
        OnUiThread([&] {
            ShowProgress();
            answer = AskFailure(failure);
        });
        return answer;
    }

    void Progress(size_t index, size_t count, const std::string& path, int64_t bytesDone,
                  int64_t bytesTotal) override
    {
        const std::lock_guard lock(m_mutex);
        m_index = index;
        m_count = count;
        m_path = path;
        m_done = bytesDone;
        m_total = bytesTotal;
        m_changed = true;
    }

    void Flushing() override
    {
        const std::lock_guard lock(m_mutex);
        m_flushing = true;
        m_changed = true;
    }

    bool IsCancelled() const override { return m_cancelled.load(); }

    // UI thread: the latest progress into the window.
    void Refresh()
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed)
            return;
        m_changed = false;
        const size_t index = m_index;
        const size_t count = m_count;
        const std::string path = m_path;
        const int64_t done = m_done;
        const int64_t total = m_total;
        const bool flushing = m_flushing;
        lock.unlock();
        m_dialog.Show(index, count, path, done, total);
        if (flushing)
            m_dialog.ShowFlushing();
    }

    void ShowProgress()
    {
        if (m_dialog.isVisible())
            return;
        Refresh();
        m_dialog.show();
    }

    bool ProgressShown() const { return m_dialog.isVisible(); }
    void HideProgress() { m_dialog.hide(); }

    // Time since the operation began or the last question closed: the progress window waits
    // for this to pass kProgressShowAfterMs.
    qint64 QuietMs() const { return m_quiet.elapsed(); }

private:
    template <class F> void OnUiThread(F&& f) { CallBlocking(this, std::forward<F>(f)); }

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

    QWidget* const m_owner;
    const FileOperationKind m_kind;
    const std::string& m_target;
    std::atomic<bool> m_cancelled{false};
    ProgressDialog m_dialog;
    QElapsedTimer m_quiet;

    std::mutex m_mutex;
    size_t m_index = 0;
    size_t m_count = 0;
    std::string m_path;
    int64_t m_done = 0;
    int64_t m_total = 0;
    bool m_flushing = false;
    bool m_changed = false;
};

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

    DialogUi ui(owner, kind, target);
    QEventLoop loop;
    std::atomic<bool> finished{false};
    QTimer refresh;
    refresh.setInterval(kRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &loop, [&] {
        ui.Refresh();
        if (finished.load())
            loop.quit();
    });
    refresh.start();

    bool result = false;
    std::thread worker([&] {
        try {
            result = RunFileOperation(kind, sources, target, ui, calls);
        } catch (...) {
            result = false;
        }
        finished.store(true);
        PostCall(&loop, [&loop] { loop.quit(); });
    });

    // Until the progress window shows, the owner's windows take no input (it waits in the
    // queue); questions asked meanwhile run their own event loops and take input as usual.
    while (!finished.load() && !ui.ProgressShown() && ui.QuietMs() < kProgressShowAfterMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    if (!finished.load())
        ui.ShowProgress();
    while (!finished.load())
        loop.exec();

    worker.join();
    refresh.stop();
    ui.HideProgress();
    return result;
}

} // namespace oribel
