#include "platform/FileDialogs.h"

#include <QFileDialog>

namespace oribel {

FileDialog::FileDialog(Kind kind, QWidget* parent) : m_dialog(new QFileDialog(parent))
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
    if (!m_fileName.isEmpty())
        m_dialog->selectFile(m_fileName);
    if (m_dialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = m_dialog->selectedFiles();
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen.front();
    return true;
}

} // namespace oribel
