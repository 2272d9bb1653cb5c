#pragma once

#include <QByteArray>
#include <QList>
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
    // Start: the playlists named, as absolute names in the file system's bytes (each argument's
    // bytes as given, after the working folder's when relative), in the order given. Only the
    // first is read.
    QList<QByteArray> files;
    // The text to print (see Action); for Start, the notice naming the files left out, for
    // standard error, or empty.
    QString output;
};

// Reads the program's arguments (its own name first) as the bytes the system passed. Qt's own
// options, those QApplication takes out of the arguments with their values (-platform NAME,
// -style NAME, -qwindowgeometry GEOMETRY, -reverse and the rest), are passed over: they keep
// working and count neither as unknown options nor as files. Relative file names are taken from
// `workingFolder` (bytes too). The texts read in Russian once Qt's translations are installed;
// they name the program by its first argument and show names as the list shows text.
CommandLine ParseCommandLine(const QList<QByteArray>& arguments, const QByteArray& workingFolder);

// The process's working folder as the file system's bytes.
QByteArray WorkingFolder();

// `arguments` without Qt's own options and their values.
QStringList WithoutQtOptions(const QStringList& arguments);
// The places in `arguments` of those that WithoutQtOptions keeps.
QList<qsizetype> KeptArguments(const QStringList& arguments);

// The absolute name of the file `name` seen from `folder`, with empty and "." parts left out.
// ".." parts stay: after a symbolic link they do not lead where dropping the name before them
// would.
QByteArray AbsoluteFileName(const QByteArray& name, const QByteArray& folder);

} // namespace oribel
