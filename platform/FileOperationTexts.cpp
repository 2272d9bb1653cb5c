/*
 * Builds user-facing texts: a name numbered to avoid a clash with an existing file, and a Russian
 * message for each errno value the file operations may report.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/FileOperationEngine.h"

namespace oribel {

std::string NumberedName(std::string_view name, int number)
{
    const std::string suffix = " (" + std::to_string(number) + ")";
    // The last dot starts the extension, so "a.b.mp3" with 2 gives "a.b (2).mp3"; a name with no
    // dot, or only a leading one like ".cue", gets the suffix at its end: ".cue (2)".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + suffix;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

std::string FileErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "Нет такого файла или папки";
    case EACCES:
        return "Отказано в доступе";
    case EPERM:
        return "Операция не разрешена";
    case EISDIR:
        return "Это папка, а не файл";
    case ENOTDIR:
        return "Часть пути не является папкой";
    case ENOSPC:
        return "Нет места на диске";
    case EDQUOT:
        return "Превышена дисковая квота";
    case EROFS:
        return "Файловая система доступна только для чтения";
    case ENAMETOOLONG:
        return "Слишком длинное имя файла";
    case EEXIST:
        return "Файл уже существует";
    case EIO:
        return "Ошибка ввода-вывода";
    // Per-process and system-wide descriptor limits read the same to a user.
    case EMFILE:
    case ENFILE:
        return "Слишком много открытых файлов";
    case EBUSY:
    case ETXTBSY:
        return "Файл занят";
    case ELOOP:
        return "Слишком много уровней символических ссылок";
    case EFBIG:
        return "Файл слишком велик";
    case ENOMEM:
        return "Недостаточно памяти";
    case EXDEV:
        return "Файлы на разных файловых системах";
    case ENODEV:
    case ENXIO:
        return "Нет такого устройства";
    case EINVAL:
        return "Недопустимый аргумент";
    default:
        // Any other code shows its number and the system's own text, so no failure goes
        // unexplained.
        return "Системная ошибка " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

} // namespace oribel
