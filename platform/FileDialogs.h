#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace oribel {

// A standard open or save dialog kept for the whole run. It offers the name chosen in it last;
// the open and the save dialog each keep their own name.
class FileDialog {
public:
    enum class Kind { Open, Save };

    FileDialog(Kind kind, QWidget* parent);
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Shows the dialog modally; true when the user chose a name.
    bool Execute();

    // The name chosen last (full path), empty before the first choice.
    QString FileName() const { return m_fileName; }
    // Makes `fileName` the name the dialog offers next, as if it had been chosen in it.
    void SetFileName(const QString& fileName) { m_fileName = fileName; }

    QFileDialog* Dialog() const { return m_dialog; }

private:
    QFileDialog* m_dialog; // owned by the parent widget
    QString m_fileName;
};

} // namespace oribel
