/*
 * Supplies screen-reader interfaces for the two custom controls through a factory Qt consults with
 * a class name and an object. The factory returns a link interface for a TKirrURLex, a static-text
 * interface for a TKirrScrollText, and nullptr for anything else. InstallComponentAccessibility
 * registers the factory, and a function-local static ensures this happens at most once however
 * many controls call it.
 */
#include "components/ComponentAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStringList>

#include "components/KirrScrollText.h"
#include "components/KirrURLex.h"

namespace {

class AccessibleLink : public QAccessibleWidget {
public:
    explicit AccessibleLink(TKirrURLex* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        const TKirrURLex* link = static_cast<const TKirrURLex*>(widget());
        switch (t) {
        case QAccessible::Name:
            // While the pointer is over the label its shown text is the URL, so an unnamed link
            // then reads its target as its name.
            return link->accessibleName().isEmpty() ? link->text() : link->accessibleName();
        case QAccessible::Value:
            return link->URL();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& actionName) override
    {
        // A disabled label ignores the press action, just as it gets no clicks.
        if (actionName == pressAction() && widget()->isEnabled())
            static_cast<TKirrURLex*>(widget())->Open();
    }
};

class AccessibleScrollText : public QAccessibleWidget {
public:
    explicit AccessibleScrollText(TKirrScrollText* text)
        : QAccessibleWidget(text, QAccessible::StaticText)
    {
    }

    // All lines at once: the reader does not have to wait for them to scroll past.
    QString text(QAccessible::Text t) const override
    {
        const auto* scroll = static_cast<const TKirrScrollText*>(widget());
        // An explicit accessible name takes precedence over the lines.
        if (t == QAccessible::Name && scroll->accessibleName().isEmpty())
            return scroll->ItemLines().join(QLatin1Char('\n'));
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* ComponentFactory(const QString& className, QObject* object)
{
    // This check keeps the static_casts below from being applied to a non-widget object that
    // happens to share a class name.
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("TKirrURLex"))
        return new AccessibleLink(static_cast<TKirrURLex*>(object));
    if (className == QLatin1String("TKirrScrollText"))
        return new AccessibleScrollText(static_cast<TKirrScrollText*>(object));
    return nullptr;
}

} // namespace

namespace oribel {

void InstallComponentAccessibility()
{
    // The lambda runs only on the first call, so the factory is registered once even when many
    // controls are built.
    static const bool installed = [] {
        QAccessible::installFactory(ComponentFactory);
        return true;
    }();
    (void)installed;
}

} // namespace oribel
