#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace oribel {

// File names are bytes; Qt's file dialogs and QFileInfo see them as text decoded as UTF-8, in
// which every byte that is not valid UTF-8 became U+FFFD. Such a text no longer names its file:
// encoded again it names a file called with the bytes EF BF BD instead, or none. These helpers
// find the bytes again.

// The bytes of the file that the absolute path `text` shows, as a Qt dialog returns it. Parts
// that are text as written are encoded as UTF-8. A part holding U+FFFD is first taken from
// `hint` (the bytes of the name offered before, whose parts at the same places show the same
// text), otherwise looked up among the names its folder holds: the one name there that shows
// this text. A part that no name in its folder shows is kept as typed (a new name). Nothing when
// two or more names in one folder show the same text: the text cannot tell which one is meant.
std::optional<QByteArray> NativePathOf(const QString& text, const QByteArray& hint = {});

// The text Qt shows and takes for the file name `bytes` (UTF-8, U+FFFD for each invalid byte):
// what a Qt dialog needs to select that file.
QString QtFileText(const QByteArray& bytes);

// Whether the file system has an entry called `bytes` (a symbolic link counts as what it points
// to); `isFolder` says whether it is a folder.
bool NativeExists(const QByteArray& bytes, bool* isFolder = nullptr);

} // namespace oribel
