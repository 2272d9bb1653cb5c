/*
 * Builds the about box from controls placed at fixed 96-dpi coordinates: a bevelled panel holding
 * the logo, three bold link labels whose addresses are joined from the build's macros, a scrolling
 * text fed a fixed list of lines, and a button. The constructor registers the embedded resources
 * before it reads the logo from them, and creates the controls back to front, so the button lies
 * over the scrolling text. The button accepts, while the close box and Escape are routed through
 * the two overrides at the end.
 */
#include "dialogs/Oribel3.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <qdrawutil.h>

#include "components/KirrScrollText.h"
#include "components/KirrURLex.h"
#include "platform/WindowFont.h"

// The site and the mail address behind the links come from the build (ORIBEL_WEB_HOST,
// ORIBEL_EMAIL); the paths and the schemes are the program's own.
#ifndef ORIBEL_WEB_HOST
#error "ORIBEL_WEB_HOST must name the web host of the program's site"
#endif
#ifndef ORIBEL_EMAIL
#error "ORIBEL_EMAIL must name the author's e-mail address"
#endif

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from this file-level function
// rather than from the anonymous namespace below.
static void InitResources()
{
    Q_INIT_RESOURCE(oribel);
}

namespace {

// Layout at 96 pixels per inch.
constexpr QSize kClientSize(459, 154);
constexpr QPoint kPosition(266, 215);

const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kMaroon(128, 0, 0);

// A panel framed by a raised outer edge and a sunken inner edge, one pixel each.
class BevelPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The outer panel is raised and covers the whole rect; the inner one is sunken and inset by
    // one pixel. For the 154×154 logo panel, the edges fall on pixels 0 and 153, then 1 and 152,
    // so the logo placed at (2, 2) starts just inside them.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        qDrawShadePanel(&p, rect(), palette(), false, 1);
        qDrawShadePanel(&p, rect().adjusted(1, 1, -1, -1), palette(), true, 1);
    }
};

// Everything one link label differs in. The two colours are handed to the link unchanged, as its
// font colour and its highlight colour.
struct LinkSettings {
    const char* name;
    QString caption;
    QRect geometry;
    QColor color;
    QColor highlight;
    QString url;
};

TKirrURLex* MakeLink(QWidget* parent, const LinkSettings& s)
{
    auto* link = new TKirrURLex(parent);
    link->setObjectName(QLatin1String(s.name));
    link->setGeometry(s.geometry);
    link->setText(s.caption);
    QFont font = oribel::WindowFont();
    font.setBold(true);
    link->setFont(font);
    link->SetFontColor(s.color);
    link->SetHighlightColor(s.highlight);
    link->SetURL(s.url);
    link->setAlignment(Qt::AlignCenter);
    link->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    link->setLineWidth(1);
    return link;
}

// A user's request, quoted, and what the program makes of it.
QStringList AboutLines()
{
    // The empty QString gives a blank line between the quoted request and the answer.
    return {
        QStringLiteral("Цитирую:"),
        QStringLiteral("\"Песен в MP3 у меня тысячи, и лежат они"),
        QStringLiteral("в десятках разных папок. Я отобрал из"),
        QStringLiteral("них около сотни и сложил в плейлист"),
        QStringLiteral("плеера. Нужна программа, которая сама"),
        QStringLiteral("соберёт файлы из плейлиста в одну папку,"),
        QStringLiteral("например чтобы записать их на CD, а не"),
        QStringLiteral("таскать каждый файл вручную. Есть такая?\""),
        QString(),
        QStringLiteral("Короче говоря, Oribel работает и с самим"),
        QStringLiteral("плейлистом, и с файлами, которые в нём"),
        QStringLiteral("перечислены. Enjoy!"),
    };
}

} // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    // Must come before the logo pixmap is loaded from ":/oribel/logo.bmp", or that path would not
    // be registered yet.
    InitResources();
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе..."));
    // A resizable frame with the window menu and its close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(oribel::WindowFont());
    resize(kClientSize);
    // Placed as laid out, not centred over the main window.
    move(kPosition);

    pLogo = new BevelPanel(this);
    pLogo->setObjectName(QStringLiteral("pLogo"));
    pLogo->setGeometry(0, 0, 154, 154);

    iLogo = new QLabel(pLogo);
    iLogo->setObjectName(QStringLiteral("iLogo"));
    iLogo->setAccessibleName(QStringLiteral("Логотип Oribel"));
    iLogo->setPixmap(QPixmap(QStringLiteral(":/oribel/logo.bmp")));
    iLogo->move(2, 2);
    iLogo->adjustSize(); // the picture's own size

    // Adjacent string literals are joined at compile time, so ORIBEL_WEB_HOST must expand to a
    // string literal.
    const QString site = QStringLiteral("https://" ORIBEL_WEB_HOST);
    keuLogo = MakeLink(this, {"keuLogo", QStringLiteral("Oribel 1.0"), QRect(160, 0, 297, 17),
                              kBlue, kRed, site + QStringLiteral("/soft/oribel.zip")});
    keuLogo->setToolTip(QStringLiteral("Свежая версия"));
    kueMail = MakeLink(this, {"kueMail", QStringLiteral("Написать автору"), QRect(160, 24, 145, 17),
                              kBlack, kMaroon, QStringLiteral("mailto:" ORIBEL_EMAIL)});
    kueHomepage = MakeLink(this, {"kueHomepage", QStringLiteral("Страничка программы"),
                                  QRect(312, 24, 145, 17), kBlack, kMaroon,
                                  site + QStringLiteral("/soft.php?id=oribel")});

    kstAbout = new TKirrScrollText(this);
    kstAbout->setObjectName(QStringLiteral("kstAbout"));
    kstAbout->setGeometry(160, 48, 297, 105);
    kstAbout->SetStepSize(14);
    kstAbout->SetDelay(50);
    kstAbout->SetItems(AboutLines());

    // Over the scrolling text's bottom right corner, in front of it.
    bOk = new QPushButton(QStringLiteral("Понятно"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    // At 75×25 from (384, 128), the button ends at (459, 153), the client area's bottom right
    // corner. It overlaps the scrolling text's box, which spans 160 to 457 across and 48 to 153
    // down.
    bOk->setGeometry(384, 128, 75, 25);
    bOk->setDefault(false);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    bOk->setFocus();
}

void TAboutForm::reject()
{
    // QDialog::reject would end with 0; this gives the result 2 the callers read.
    done(2);
}

void TAboutForm::keyPressEvent(QKeyEvent* event)
{
    // Returning here keeps Escape from QDialog::keyPressEvent, which would call reject and end the
    // box with 2.
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
