#include "platform/OpenFile.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "core/Text.h"

namespace oribel {

bool OpenWithDefaultApplication(const std::string& path)
{
    // A NUL byte would cut the name short, naming another file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    // A file: address, never a command line, so no name can be taken for an option or a command.
    // It is made from the name's bytes, each escaped as needed: a name that is not valid UTF-8,
    // decoded to text first, would come back as another file's name.
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    if (IsValidUtf8(path) || !bytes.startsWith('/'))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(bytes)));
    return QDesktopServices::openUrl(QUrl::fromEncoded(
        "file://" + bytes.toPercentEncoding("/!$&'()*+,;=:@"), QUrl::StrictMode));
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
