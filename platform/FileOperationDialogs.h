#pragma once

#include <QString>
#include <string>
#include <vector>

#include "platform/FileOperation.h"

class QWidget;

namespace oribel {

class FileSystemCalls;

// The dialogs of a file operation, all modal and parented to the owner, found by object name:
// - "FileOperationProgress": the progress window (a QDialog) captioned with the operation
//   (FileOperationCaption); children "lFile" (the current file's name), "lTarget" (the target
//   folder), "pbProgress" (bytes done, 0..1000), "lCount" ("Файл 3 из 10") and "bCancel"
//   ("Отмена"). It appears only once the operation has run for kProgressShowAfterMs, or when a
//   question comes. Escape and the close box cancel too. While a copy's last step flushes the
//   files to the target's device, "lFile" says "Запись на диск…" and the bar turns busy (range
//   0..0): it never stands full while data is still being written.
// - "ConfirmDeleteBox": a QMessageBox "Удалить безвозвратно файлы (N)?" with the buttons "Да"
//   ("bYes", first) and "Нет" ("bNo", the default and the escape button).
// - "FileFailureBox": a QMessageBox naming the file and the reason, with the buttons
//   "Повторить" ("bRetry"), "Пропустить" ("bSkip"), "Пропустить все" ("bSkipAll") and "Отмена"
//   ("bCancel", the escape button), in that order. A failed flush of a copy names the target
//   folder instead: "Не удалось записать на диск файлы, скопированные в папку:", followed by the
//   songs it may have cost ("Этих файлов может не оказаться на диске (N):", their names) and
//   what "Повторить" and "Пропустить" do with them.

inline constexpr int kProgressShowAfterMs = 400;

// How long the window waits, once the user cancelled, for the work to stop before it gives up on
// a worker stuck in a call (a share that hangs) and closes: the worker finishes alone and changes
// nothing more.
inline constexpr int kGiveUpAfterCancelMs = 500;

// "Копирование файлов", "Перемещение файлов", "Удаление файлов".
QString FileOperationCaption(FileOperationKind kind);

// What FileOperations::Run does, with the file work going through `calls`: the engine runs on a
// worker thread while the UI thread shows the progress and answers its questions.
bool RunFileOperationWithDialogs(QWidget* owner, FileOperationKind kind,
                                 const std::vector<std::string>& sources, const std::string& target,
                                 const FileSystemCalls& calls);

} // namespace oribel
