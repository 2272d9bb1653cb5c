/*
 * Builds a QInputDialog by hand so that it can carry an object name and a length cap on its line
 * edit. It runs the dialog modally and copies the text back only on acceptance.
 */
#include "platform/InputQuery.h"

#include <QInputDialog>
#include <QLineEdit>

namespace oribel {

bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                int maxLength)
{
    QInputDialog box(parent);
    box.setObjectName(QStringLiteral("InputQuery"));
    box.setWindowTitle(caption);
    box.setInputMode(QInputDialog::TextInput);
    box.setLabelText(prompt);
    box.setTextValue(value);
    // The line edit exists once the input mode is set.
    if (auto* edit = box.findChild<QLineEdit*>())
        edit->setMaxLength(maxLength);
    if (box.exec() != QDialog::Accepted)
        return false;
    value = box.textValue();
    return true;
}

} // namespace oribel
