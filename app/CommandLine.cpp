/*
 * Turns the argument bytes the system passed into a CommandLine. The bytes are decoded to text for
 * QCommandLineParser, but first KeptArguments drops Qt's own options. Its list of indexes is used
 * again afterwards to take the file names from the original bytes, so names that do not decode
 * exactly still survive. Help, version and parse errors return at once with their text. Otherwise
 * each file name is made absolute against the working folder, and when more than one is given, a
 * notice names those not read.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "platform/DisplayText.h"

namespace oribel {

namespace {

// Qt's own options, as QGuiApplication, QApplication and the X11 platform take them out of the
// arguments. Qt accepts each with one dash or two.
constexpr const char* kQtFlags[] = {
    "-reverse", "-widgetcount", "-testability", "-qdevel", "-qdebug", "-nograb", "-dograb",
};
// Followed by a value in the next argument.
constexpr const char* kQtOptionsWithValue[] = {
    "-platform",        "-platformpluginpath",
    "-platformtheme",   "-plugin",
    "-qwindowgeometry", "-qwindowtitle",
    "-qwindowicon",     "-geometry",
    "-title",           "-icon",
    "-session",         "-style",
    "-stylesheet",      "-qmljsdebugger",
    "-display",         "-name",
    "-visual",
};
// Carrying their value after "=".
constexpr const char* kQtOptionsWithEquals[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// Compares whole strings exactly. The "-name=value" forms are matched by prefix in KeptArguments
// instead.
template <size_t N> bool OneOf(const QString& option, const char* const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return option == QLatin1String(name); });
}

} // namespace

QStringList WithoutQtOptions(const QStringList& arguments)
{
    QStringList kept;
    // Both this list and ParseCommandLine take their indexes from KeptArguments, so they agree on
    // which arguments remain.
    for (const qsizetype i : KeptArguments(arguments))
        kept.append(arguments[i]);
    return kept;
}

QList<qsizetype> KeptArguments(const QStringList& arguments)
{
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Like Qt, look only at what begins with a dash, and at every such argument: Qt does not
        // stop at "--".
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept.append(i);
            continue;
        }
        // Drops one dash, so "--style" and "-style" compare alike. "---x" becomes "--x", which
        // matches no name.
        const QString option =
            argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
        if (OneOf(option, kQtFlags))
            continue;
        if (OneOf(option, kQtOptionsWithValue)) {
            // Skips the value too. For example, ["oribel", "-style", "fusion", "a.m3u"] keeps
            // indexes 0 and 3. If the option is last, i passes the end and the loop stops.
            ++i;
            continue;
        }
        // Catches "-style=fusion" as one argument; a bare "-style" was already matched above with
        // its value in the next argument.
        if (std::any_of(
                std::begin(kQtOptionsWithEquals), std::end(kQtOptionsWithEquals),
                [&](const char* prefix) { return option.startsWith(QLatin1String(prefix)); }))
            continue;
        kept.append(i);
    }
    return kept;
}

QByteArray AbsoluteFileName(const QByteArray& name, const QByteArray& folder)
{
    // An empty name is returned unchanged, not turned into the folder.
    if (name.isEmpty())
        return name;
    // For example, "a/./b.m3u" from "/home/u" joins to "/home/u/a/./b.m3u". Its parts "", "home",
    // "u", "a", ".", "b.m3u" rebuild as "/home/u/a/b.m3u", and repeated slashes collapse the same
    // way.
    const QByteArray joined = name.startsWith('/') ? name : folder + '/' + name;
    QByteArray absolute;
    for (const QByteArray& part : joined.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        absolute += '/';
        absolute += part;
    }
    // When every part was empty or ".", as for "/" or "/./", nothing was added, so the root is
    // returned.
    return absolute.isEmpty() ? QByteArray("/") : absolute;
}

QByteArray WorkingFolder()
{
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE when the buffer is too short. The buffer then doubles, 4096 to 8192
    // and on; any other error gives "/".
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return QByteArray("/");
        buffer.resize(buffer.size() * 2);
    }
    // getcwd ends the name with a NUL, where this constructor stops.
    return QByteArray(buffer.data());
}

CommandLine ParseCommandLine(const QList<QByteArray>& rawArguments,
                             const QByteArray& workingFolder)
{
    // The parser reads text; the names are taken from the bytes again below.
    QStringList arguments;
    // Each decoded text stays at the same index as its bytes, so indexes taken from `arguments`
    // also hold for `rawArguments`.
    for (const QByteArray& raw : rawArguments)
        arguments.append(QFile::decodeName(raw));

    QCommandLineParser parser;
    // Qt's options are written with one dash; ours may be too: -help is --help.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Oribel — редактор расширенных плейлистов M3U: показывает записи плейлиста\n"
                       "и копирует, перемещает и удаляет их файлы."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию программы и выйти."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("ФАЙЛ"),
        QStringLiteral("Плейлист, который прочитать при запуске, как через «Открыть...». Из "
                       "нескольких читается первый."),
        QStringLiteral("[ФАЙЛ]"));

    const QString usage =
        parser.helpText() +
        QStringLiteral("\nПринимаются и параметры Qt: -platform, -style, -qwindowgeometry, "
                       "-reverse и другие.\n");
    // Only the last part of the first argument names the program in messages.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("oribel") : QFileInfo(arguments.front()).fileName();
    const QList<qsizetype> kept = KeptArguments(arguments);

    CommandLine line;
    // Only the filtered list is parsed, so Qt's options are not reported as unknown.
    if (!parser.parse(WithoutQtOptions(arguments))) {
        line.action = CommandLine::Action::Mistake;
        line.output =
            program + QStringLiteral(": ") + parser.errorText() + QStringLiteral("\n\n") + usage;
        return line;
    }
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::Help;
        line.output = usage;
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Version;
        // ORIBEL_VERSION must expand to a string literal, since it is joined to the text when
        // compiling.
        line.output = QStringLiteral("Oribel " ORIBEL_VERSION "\n");
        return line;
    }
    // With no option of ours set, every argument kept after the program's name is a file, but
    // for the first "--", which ends the options.
    QList<QByteArray> given;
    bool optionsEnded = false;
    for (const qsizetype i : kept) {
        // Skips the program's name, which is index 0.
        if (i == 0)
            continue;
        // Only the first "--" is dropped; any later "--" is taken as a file name.
        if (!optionsEnded && rawArguments[i] == "--") {
            optionsEnded = true;
            continue;
        }
        given.append(rawArguments[i]);
    }
    const QStringList parsed = parser.positionalArguments();
    // If the counts differ, the byte names cannot be paired one to one with the parser's, so its
    // texts are encoded back instead.
    if (given.size() != parsed.size()) {
        // Not expected; the parser's texts are then all there is.
        given.clear();
        for (const QString& name : parsed)
            given.append(QFile::encodeName(name));
    }
    QStringList shown;
    for (const QByteArray& name : given) {
        line.files.append(AbsoluteFileName(name, workingFolder));
        // Notices show the name as it was given, not the absolute form stored in `files`.
        shown.append(DisplayText(name.toStdString()));
    }
    // The action stays Start; the notice only names what is left out.
    if (given.size() > 1) {
        line.output = program + QStringLiteral(": читается только первый плейлист, ") +
                      shown.front() + QStringLiteral("; не прочитаны: ") +
                      shown.mid(1).join(QStringLiteral(", ")) + QStringLiteral("\n");
    }
    return line;
}

} // namespace oribel
