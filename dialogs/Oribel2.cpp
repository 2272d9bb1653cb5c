#include "dialogs/Oribel2.h"

TDirForm::TDirForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DirForm"));
    setWindowTitle(QStringLiteral("Выбрать папку..."));
}
