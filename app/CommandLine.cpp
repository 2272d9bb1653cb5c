#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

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

template <size_t N> bool OneOf(const QString& option, const char* const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return option == QLatin1String(name); });
}

} // namespace

QStringList WithoutQtOptions(const QStringList& arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Like Qt, look only at what begins with a dash, and at every such argument: Qt does not
        // stop at "--".
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept.append(argument);
            continue;
        }
        const QString option =
            argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
        if (OneOf(option, kQtFlags))
            continue;
        if (OneOf(option, kQtOptionsWithValue)) {
            ++i;
            continue;
        }
        if (std::any_of(
                std::begin(kQtOptionsWithEquals), std::end(kQtOptionsWithEquals),
                [&](const char* prefix) { return option.startsWith(QLatin1String(prefix)); }))
            continue;
        kept.append(argument);
    }
    return kept;
}

QString AbsoluteFileName(const QString& name, const QString& folder)
{
    if (name.isEmpty())
        return name;
    const QString joined =
        name.startsWith(QLatin1Char('/')) ? name : folder + QLatin1Char('/') + name;
    QStringList parts = joined.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

CommandLine ParseCommandLine(const QStringList& arguments, const QString& workingFolder)
{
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
    const QString program =
        arguments.isEmpty() ? QStringLiteral("oribel") : QFileInfo(arguments.front()).fileName();

    CommandLine line;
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
        line.output = QStringLiteral("Oribel " ORIBEL_VERSION "\n");
        return line;
    }
    const QStringList given = parser.positionalArguments();
    for (const QString& name : given)
        line.files.append(AbsoluteFileName(name, workingFolder));
    if (given.size() > 1) {
        line.output = program + QStringLiteral(": читается только первый плейлист, ") +
                      given.front() + QStringLiteral("; не прочитаны: ") +
                      given.mid(1).join(QStringLiteral(", ")) + QStringLiteral("\n");
    }
    return line;
}

} // namespace oribel
