/*
 * Registers this object as the desktop's handler for each given scheme while it lives, so the Open
 * slot appends each address handed over to `opened`.
 */
#include "tests/support/UrlCatcher.h"

#include <QDesktopServices>

namespace oribel::test {

UrlCatcher::UrlCatcher(const QStringList& schemes) : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "Open");
}

// Unsets each scheme so that later opens do not reach a destroyed object.
UrlCatcher::~UrlCatcher()
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::Open(const QUrl& url)
{
    opened.append(url);
}

} // namespace oribel::test
