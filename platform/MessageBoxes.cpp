/*
 * Builds the application's modal message, error and yes/no boxes on QMessageBox. Each is captioned
 * with the display name or a fallback, shows its text as plain text, and carries object names by
 * which it and its buttons can be found.
 */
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
    // The OK button is also the escape button, so Escape and the close box end the box as OK does.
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
    // WithFullStop works on std::string, so the text goes through UTF-8 bytes and fromStdString
    // reads them back as UTF-8.
    const QByteArray utf8 = message.toUtf8();
    const std::string stopped =
        WithFullStop(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
    ShowBox(parent, QMessageBox::Critical, QString::fromStdString(stopped), "ErrorBox");
}

bool AskYesNo(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setWindowTitle(ApplicationTitle());
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    yes->setObjectName(QStringLiteral("bYes"));
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    no->setObjectName(QStringLiteral("bNo"));
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // When the box is dismissed, clickedButton is the escape button "Нет", so every way out except
    // "Да" gives false.
    return box.clickedButton() == yes;
}

} // namespace oribel
