#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

#include "platform/FolderCalls.h"

class QFileDialog;
class QWidget;

namespace oribel {

// A standard open or save dialog kept for the whole run. It offers the name chosen in it last;
// the open and the save dialog each keep their own name. The name is kept as the file system's
// bytes beside the text the dialog shows, since that text loses bytes that are not UTF-8.
//
// Offering a name makes Qt's dialog look at the name and every folder on its way on the UI
// thread. So the name is first looked up off the UI thread, through `calls`, for at most
// `LookupTime`; when its share or disk does not answer by then, the dialog opens without it: in
// the folder it showed last if that answers in time, otherwise in the home folder.
class FileDialog {
public:
    enum class Kind { Open, Save };

    static constexpr std::chrono::milliseconds LookupTime{250};

    FileDialog(Kind kind, QWidget* parent,
               std::shared_ptr<const FolderCalls> calls = SystemFolderCalls());
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Shows the dialog modally; true when the user chose a name.
    bool Execute();

    // The name chosen last (full path) as the dialog shows it, empty before the first choice.
    QString FileName() const { return m_fileName; }
    // The same name as the file system's bytes: the name to open or write.
    QByteArray NativeFileName() const { return m_nativeName; }
    // Makes `fileName`, a text typed as such, the name the dialog offers next, as if it had been
    // chosen in it.
    void SetFileName(const QString& fileName);
    // Likewise for a name given as bytes.
    void SetNativeFileName(const QByteArray& nativeName);

    QFileDialog* Dialog() const { return m_dialog; }

private:
    void Prepare();

    QFileDialog* m_dialog; // owned by the parent widget
    std::shared_ptr<const FolderCalls> m_calls;
    QString m_fileName;
    QByteArray m_nativeName;
};

} // namespace oribel
