#pragma once

#include <QString>
#include <QStringList>

namespace oribel {

// What the command line asks of the program: `oribel [options] [FILE...]`.
struct CommandLine {
    enum class Action {
        Start,   // open the window, reading `files.front()` when there is one
        Help,    // print `output` to standard output and end with 0
        Version, // likewise
        Mistake, // print `output` to standard error and end with 2, before any window
    };
    Action action = Action::Start;
    // Start: the playlists named, as absolute names, in the order given. Only the first is read.
    QStringList files;
    // The text to print (see Action); for Start, the notice naming the files left out, for
    // standard error, or empty.
    QString output;
};

// Reads the program's arguments (its own name first) as the user typed them. Qt's own options,
// those QApplication takes out of the arguments with their values (-platform NAME, -style NAME,
// -qwindowgeometry GEOMETRY, -reverse and the rest), are passed over: they keep working and count
// neither as unknown options nor as files. Relative file names are taken from `workingFolder`.
// The texts read in Russian once Qt's translations are installed; they name the program by its
// first argument.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& workingFolder);

// `arguments` without Qt's own options and their values.
QStringList WithoutQtOptions(const QStringList& arguments);

// The absolute name of the file `name` seen from `folder`, with empty and "." parts left out.
// ".." parts stay: after a symbolic link they do not lead where dropping the name before them
// would.
QString AbsoluteFileName(const QString& name, const QString& folder);

} // namespace oribel
