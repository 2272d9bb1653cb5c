// main() for the high-DPI tests: every window at twice the size in device pixels. The scale
// factor must be in place before the application object exists.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/Translations.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oribel"));
    oribel::InstallQtTranslations(app);
    return RUN_ALL_TESTS();
}
