// Start-up: the application object, Qt's Russian translations, the three windows, the loop.
#include <QApplication>

#include "app/Forms.h"
#include "platform/Translations.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oribel"));
    // Lets the desktop match the windows with the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ORIBEL_APP_ID));
    oribel::InstallQtTranslations(app);
    QApplication::setWindowIcon(oribel::AppIcon());

    oribel::Forms forms = oribel::CreateForms();
    forms.MainForm->show();
    return QApplication::exec();
}
