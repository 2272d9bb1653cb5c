#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace oribel::test {

// Takes over opening addresses of the given schemes for its lifetime and records every address
// handed to the desktop, instead of starting a browser or mail program.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    explicit UrlCatcher(const QStringList& schemes);
    ~UrlCatcher() override;

    QList<QUrl> opened;

public Q_SLOTS:
    void Open(const QUrl& url);

private:
    QStringList m_schemes;
};

} // namespace oribel::test
