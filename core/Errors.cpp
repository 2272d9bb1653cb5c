/*
 * Turns errno values into the texts shown to the user and ends messages with a full stop. IoError
 * takes its message from IoErrorText.
 */
#include "core/Errors.h"

#include <cerrno>

namespace oribel {

IoError::IoError(int errorNumber) : Error(IoErrorText(errorNumber)), m_errorNumber(errorNumber)
{
}

std::string IoErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
    case ENAMETOOLONG:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EISDIR:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(errorNumber);
    }
}

std::string WithFullStop(std::string message)
{
    // The byte is compared as unsigned, so the final byte of a multi-byte UTF-8 character, above
    // 0x7F, also gets a stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

} // namespace oribel
