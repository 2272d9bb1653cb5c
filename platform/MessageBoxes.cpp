#include "platform/MessageBoxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "core/Errors.h"

namespace oribel {

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, const char* objectName)
{
    QMessageBox box(parent);
    box.setObjectName(QLatin1String(objectName));
    box.setWindowTitle(ApplicationTitle());
    box.setIcon(icon);
    // Texts may carry titles and paths from a playlist: never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

QString ApplicationTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Oribel") : name;
}

void ShowMessage(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::NoIcon, text, "MessageBox");
}

void ShowError(QWidget* parent, const QString& message)
{
    const QByteArray utf8 = message.toUtf8();
    const std::string stopped =
        WithFullStop(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
    ShowBox(parent, QMessageBox::Critical, QString::fromStdString(stopped), "ErrorBox");
}

} // namespace oribel
