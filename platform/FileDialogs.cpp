#include "platform/FileDialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <optional>

#include "platform/DisplayText.h"
#include "platform/MessageBoxes.h"
#include "platform/NativeNames.h"

namespace oribel {

namespace {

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

FileDialog::FileDialog(Kind kind, QWidget* parent) : m_dialog(new NativeFileDialog(parent))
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

bool FileDialog::Execute()
{
    auto* dialog = static_cast<NativeFileDialog*>(m_dialog);
    if (!m_fileName.isEmpty())
        m_dialog->selectFile(m_fileName);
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
