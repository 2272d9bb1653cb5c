// main() for test programs that drive Qt widgets: a QApplication on the offscreen platform
// (unless another is chosen), Qt's Russian translations as the program loads them.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/Translations.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oribel"));
    oribel::InstallQtTranslations(app);
    return RUN_ALL_TESTS();
}
