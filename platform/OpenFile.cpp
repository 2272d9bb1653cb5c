#include "platform/OpenFile.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace oribel {

bool OpenWithDefaultApplication(const std::string& path)
{
    // A NUL byte would cut the name short, naming another file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    // A file: address, never a command line, so no name can be taken for an option or a command.
    const QString name =
        QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(name));
}

bool OpenUrlWithDefaultApplication(const std::string& url)
{
    if (url.empty() || url.find('\0') != std::string::npos)
        return false;
    // Bytes that a URL may not hold as they are (blanks, non-ASCII) are escaped, not refused.
    const QUrl address = QUrl::fromEncoded(
        QByteArray(url.data(), static_cast<qsizetype>(url.size())), QUrl::TolerantMode);
    if (!address.isValid() || address.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(address);
}

} // namespace oribel
