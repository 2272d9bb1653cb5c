#include "platform/FileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/DisplayText.h"
#include "platform/MessageBoxes.h"
#include "platform/NativeNames.h"

namespace oribel {

namespace {

// A look at a path and every folder on its way, on a thread of its own that nothing waits for
// longer than the caller chooses. The time counts from the moment the look begins, so that a busy
// machine that starts the thread late is not taken for a share that does not answer.
class Lookup {
public:
    using Clock = std::chrono::steady_clock;

    Lookup(std::shared_ptr<const FolderCalls> calls, const QByteArray& nativePath)
        : m_state(std::make_shared<State>()), m_made(Clock::now())
    {
        std::thread([state = m_state, calls = std::move(calls),
                     path = nativePath.toStdString()] {
            {
                const std::lock_guard lock(state->mutex);
                state->began = Clock::now();
                state->started = true;
            }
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

    // Whether the answer came within `limit` of the look's beginning (a thread the system does
    // not start within a few times that counts as no answer).
    bool Answered(std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_state->mutex);
        for (;;) {
            if (m_state->answered)
                return true;
            const Clock::time_point deadline =
                m_state->started ? m_state->began + limit : m_made + 8 * limit;
            if (Clock::now() >= deadline)
                return false;
            m_state->done.wait_until(lock, std::min(deadline, Clock::now() + limit / 10));
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool started = false;
        Clock::time_point began;
        bool answered = false;
    };
    std::shared_ptr<State> m_state;
    const Clock::time_point m_made;
};

// Qt's dialog sees file names as text, and checks the file a text names again by encoding it:
// for a name that is not valid UTF-8 that is another file, or none. This one finds the bytes of
// the name chosen and checks those.
class NativeFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    QByteArray hint;                  // the bytes of the name offered
    std::optional<QByteArray> chosen; // the bytes of the name accepted

    void accept() override
    {
        chosen.reset();
        const QStringList files = selectedFiles();
        if (files.size() != 1) {
            QFileDialog::accept();
            return;
        }
        const QString& text = files.front();
        const std::optional<QByteArray> native = NativePathOf(text, hint);
        if (!native) {
            ShowMessage(this, QStringLiteral("В папке несколько файлов с таким же видимым именем:\n") +
                                  QFileInfo(text).fileName() +
                                  QStringLiteral("\nПо нему нельзя сказать, какой из них выбран."));
            return;
        }
        chosen = native;
        if (*native == QFile::encodeName(text)) {
            // Qt's own checks look at this very file.
            QFileDialog::accept();
            return;
        }
        bool folder = false;
        const bool exists = NativeExists(*native, &folder);
        if (exists && folder) {
            chosen.reset(); // a folder is not a file to read or write
            return;
        }
        const QString shown = DisplayText(native->mid(native->lastIndexOf('/') + 1).toStdString());
        if (acceptMode() == AcceptOpen && !exists) {
            chosen.reset();
            QMessageBox::warning(
                this, windowTitle(),
                QCoreApplication::translate("QFileDialog", "%1\nFile not found.\nPlease verify the "
                                                           "correct file name was given.")
                    .arg(shown));
            return;
        }
        if (acceptMode() == AcceptSave && exists &&
            !testOption(DontConfirmOverwrite) &&
            QMessageBox::warning(
                this, windowTitle(),
                QCoreApplication::translate("QFileDialog",
                                            "%1 already exists.\nDo you want to replace it?")
                    .arg(shown),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            chosen.reset();
            return;
        }
        QDialog::accept();
    }
};

} // namespace

FileDialog::FileDialog(Kind kind, QWidget* parent, std::shared_ptr<const FolderCalls> calls)
    : m_dialog(new NativeFileDialog(parent)), m_calls(std::move(calls))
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
    const QString shown = m_dialog->directory().absolutePath();
    const Lookup name(m_calls, m_nativeName);
    const Lookup folder(m_calls, QFile::encodeName(shown));
    if (name.Answered(LookupTime)) {
        m_dialog->selectFile(m_fileName);
        return;
    }
    // Qt's dialog would look at the folder it shows again when it changes or checks a name.
    if (!folder.Answered(LookupTime)) {
        m_dialog->setDirectory(QDir::homePath());
        // The name last shown belongs to the folder left.
        if (auto* edit = m_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->clear();
    }
}

bool FileDialog::Execute()
{
    auto* dialog = static_cast<NativeFileDialog*>(m_dialog);
    Prepare();
    dialog->hint = m_nativeName;
    dialog->chosen.reset();
    if (m_dialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = m_dialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    std::optional<QByteArray> native = dialog->chosen;
    if (!native)
        native = NativePathOf(chosen.front(), m_nativeName);
    if (!native)
        return false;
    m_fileName = chosen.front();
    m_nativeName = *native;
    return true;
}

void FileDialog::SetFileName(const QString& fileName)
{
    m_fileName = fileName;
    m_nativeName = QFile::encodeName(fileName);
}

void FileDialog::SetNativeFileName(const QByteArray& nativeName)
{
    m_fileName = QtFileText(nativeName);
    m_nativeName = nativeName;
}

} // namespace oribel
