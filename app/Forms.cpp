#include "app/Forms.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace oribel {

Forms CreateForms(const FileProbe& probe)
{
    Forms forms;
    forms.MainForm = std::make_unique<TMainForm>(probe);
    forms.MainForm->setWindowIcon(AppIcon());
    forms.DirForm = new TDirForm(forms.MainForm.get());
    forms.AboutForm = new TAboutForm(forms.MainForm.get());
    forms.MainForm->SetForms(forms.DirForm, forms.AboutForm);
    return forms;
}

namespace {

// A yellow eighth note on a green tile: the colours of a marked row.
QPixmap IconPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 0));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    p.setBrush(QColor(255, 255, 0));
    p.drawEllipse(QRectF(s * 0.18, s * 0.62, s * 0.34, s * 0.26));
    p.drawRect(QRectF(s * 0.44, s * 0.14, s * 0.08, s * 0.62));
    QPainterPath flag;
    flag.moveTo(s * 0.52, s * 0.14);
    flag.cubicTo(s * 0.62, s * 0.26, s * 0.82, s * 0.30, s * 0.78, s * 0.52);
    flag.cubicTo(s * 0.74, s * 0.40, s * 0.64, s * 0.34, s * 0.52, s * 0.34);
    flag.closeSubpath();
    p.drawPath(flag);
    return pixmap;
}

} // namespace

QIcon AppIcon()
{
    QIcon icon;
    icon.addPixmap(IconPicture(16));
    icon.addPixmap(IconPicture(32));
    return icon;
}

} // namespace oribel
