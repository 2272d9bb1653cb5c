#include "platform/FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace oribel {

namespace {

// A look at a path and every folder on its way, on a thread of its own that nothing waits for
// longer than the caller chooses.
class Lookup {
public:
    Lookup(std::shared_ptr<const FolderCalls> calls, const QString& path)
        : m_state(std::make_shared<State>())
    {
        std::thread([state = m_state, calls = std::move(calls),
                     path = QFile::encodeName(QDir::cleanPath(path)).toStdString()] {
            // Any answer counts, a missing name too: the question is only whether one comes.
            struct stat st {};
            for (size_t slash = path.find('/', 1); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                calls->Stat(path.substr(0, slash), &st);
            calls->Stat(path, &st);
            const std::lock_guard lock(state->mutex);
            state->answered = true;
            state->done.notify_all();
        }).detach();
    }

    // Whether the answer came by `deadline`.
    bool Answered(std::chrono::steady_clock::time_point deadline) const
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->done.wait_until(lock, deadline, [this] { return m_state->answered; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

FileDialog::FileDialog(Kind kind, QWidget* parent, std::shared_ptr<const FolderCalls> calls)
    : m_dialog(new QFileDialog(parent)), m_calls(std::move(calls))
{
    // Qt's own dialog, the same on every desktop and drivable by tests.
    m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    m_dialog->setObjectName(kind == Kind::Open ? QStringLiteral("OpenDialog")
                                               : QStringLiteral("SaveDialog"));
    if (kind == Kind::Open) {
        m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
        m_dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        // Asking before replacing an existing file is the save dialog's default.
        m_dialog->setAcceptMode(QFileDialog::AcceptSave);
        m_dialog->setFileMode(QFileDialog::AnyFile);
    }
    m_dialog->setSizeGripEnabled(true);
}

FileDialog::~FileDialog() = default;

void FileDialog::Prepare()
{
    if (m_fileName.isEmpty())
        return;
    const auto deadline = std::chrono::steady_clock::now() + LookupTime;
    const QString shown = m_dialog->directory().absolutePath();
    const Lookup name(m_calls, m_fileName);
    const Lookup folder(m_calls, shown);
    if (name.Answered(deadline)) {
        m_dialog->selectFile(m_fileName);
        return;
    }
    // Qt's dialog would look at the folder it shows again when it changes or checks a name.
    if (!folder.Answered(deadline)) {
        m_dialog->setDirectory(QDir::homePath());
        // The name last shown belongs to the folder left.
        if (auto* edit = m_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->clear();
    }
}

bool FileDialog::Execute()
{
    Prepare();
    if (m_dialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = m_dialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen.front();
    return true;
}

} // namespace oribel
