// Start-up: the command line, the application object, Qt's Russian translations, the three
// windows, the playlist named on the command line, the loop, and the end of the process.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/Forms.h"
#include "platform/Translations.h"

namespace {

// The arguments as the bytes the system passed: a file's name need not be valid text.
QList<QByteArray> ArgumentsOf(int argc, char* argv[])
{
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return arguments;
}

void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[])
{
    using oribel::CommandLine;
    const QList<QByteArray> arguments = ArgumentsOf(argc, argv);
    const QByteArray workingFolder = oribel::WorkingFolder();
    CommandLine line = oribel::ParseCommandLine(arguments, workingFolder);
    if (line.action != CommandLine::Action::Start) {
        // Help, the version and a mistake are answered before any window and without a display:
        // a plain application object serves to name the program and word the texts in Russian.
        QCoreApplication core(argc, argv);
        oribel::InstallQtTranslations(core);
        line = oribel::ParseCommandLine(arguments, workingFolder);
        const bool mistake = line.action == CommandLine::Action::Mistake;
        Print(mistake ? stderr : stdout, line.output);
        return mistake ? 2 : 0;
    }
    Print(stderr, line.output);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oribel"));
    // Lets the desktop match the windows with the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ORIBEL_APP_ID));
    oribel::InstallQtTranslations(app);
    QApplication::setWindowIcon(oribel::AppIcon());

    const oribel::Forms forms = oribel::StartForms(line.files);
    const int code = QApplication::exec();
    // The windows are closed and nothing is left to finish: a thread may still be held by a call
    // into a hung network share or the open of a pipe nobody writes to, and waiting for it (the
    // destructors would) could take for ever. The process ends here without that; the system
    // closes the files and the connection to the display.
    std::fflush(nullptr);
    std::_Exit(code);
}
