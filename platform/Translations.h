#pragma once

class QCoreApplication;

namespace oribel {

// Loads Qt's own Russian translations so that standard buttons and dialogs read in Russian,
// matching the program's texts. Returns false when the translation files are not installed.
bool InstallQtTranslations(QCoreApplication& app);

} // namespace oribel
