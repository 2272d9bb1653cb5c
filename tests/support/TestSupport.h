#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

class QFileDialog;
class QWidget;

namespace oribel::test {

// Runs `handler` on the next modal widget that becomes active (the event loop must run, for
// example inside the exec() of that widget). Gives up silently after `timeoutMs`; the test then
// notices that the handler never ran. A modal `skip` (one already being handled) is passed over.
void OnNextModal(std::function<void(QWidget*)> handler, int timeoutMs = 10000,
                 const QWidget* skip = nullptr);

// Drops every handler of OnNextModal (and CloseNextBox) still waiting, for a test that expected
// no modal widget and must not leave a handler to the next test.
void CancelModalHandlers();

// What a message box showed.
struct SeenBox {
    bool seen = false;
    QString objectName;
    QString title;
    QString text;
    int icon = -1; // QMessageBox::Icon
    QStringList buttons;
};

// Records the next modal box in `seen` and presses its first button.
void CloseNextBox(SeenBox* seen, int timeoutMs = 10000);

// Types `path` into the name field of an open file dialog and accepts it, as a user would.
void ChooseInFileDialog(QFileDialog* dialog, const QString& path);

// Counts the paint events of the widgets it is installed on as an event filter.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Writes `bytes` to `path`, replacing it. False on failure.
bool WriteBytes(const QString& path, std::string_view bytes);

// Reads a whole file; empty on failure.
std::string ReadBytes(const QString& path);

} // namespace oribel::test
