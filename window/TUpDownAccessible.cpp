// The up-down as a screen reader finds it: a spin button with the name of
// its field's label, its position as its value, settable, and the two steps
// of its arrow buttons as actions. Its arrow buttons are parts of it, not
// controls of their own.

#include "TUpDown.h"

#include <QAccessibleWidget>
#include <QLabel>

#include "Accessibility.h"

namespace {

class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface, public Accessibility::Ours
{
public:
    explicit UpDownAccessible(TUpDown *upDown)
        : QAccessibleWidget(upDown, QAccessible::SpinBox)
    {
    }

    TUpDown *upDown() const { return static_cast<TUpDown *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(upDown()->Position());
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = labelOfAssociate();
        return s;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return upDown()->Position(); }
    void setCurrentValue(const QVariant &value) override { upDown()->SetPosition(qRound(value.toDouble())); }
    QVariant maximumValue() const override { return upDown()->Max(); }
    QVariant minimumValue() const override { return upDown()->Min(); }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == increaseAction())
            upDown()->UpButton()->click();
        else if (action == decreaseAction())
            upDown()->DownButton()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The text of the label tied to the edit that shows the position.
    QString labelOfAssociate() const
    {
        const QWidget *edit = upDown()->Associate();
        if (!edit || !edit->parentWidget())
            return QString();
        for (const QLabel *label : edit->parentWidget()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            if (label->buddy() == edit)
                return label->text();
        return QString();
    }
};

QAccessibleInterface *upDownFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TUpDown") && object && object->isWidgetType())
        return new UpDownAccessible(static_cast<TUpDown *>(object));
    return nullptr;
}

} // namespace

void TUpDown::InstallAccessible()
{
    Accessibility::InstallFactory(upDownFactory);
    Accessibility::ReplaceDefault(this);
}
