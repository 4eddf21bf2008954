#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVector>

#include <functional>

#include "TRzCheckList.h"
#include "TUpDown.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

namespace Accessibility {

namespace {

using TextFunc = std::function<QString()>;

// The texts' context in the window's catalogue.
struct Words
{
    Q_DECLARE_TR_FUNCTIONS(Accessibility)
};

// The role and texts that a control shows a screen reader instead of the
// kit's defaults.
struct Description
{
    QAccessible::Role role;
    TextFunc name;
    TextFunc description;
};

QHash<const QObject *, Description> &descriptions()
{
    static QHash<const QObject *, Description> table;
    return table;
}

// ---------------------------------------------------------------------------
// A described control: its own role and texts, the rest as any widget. It can
// carry one more child that is no widget (the status announcements).

class DescribedWidget : public QAccessibleWidget
{
public:
    DescribedWidget(QWidget *w, const Description &d)
        : QAccessibleWidget(w, d.role)
        , m_description(d)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && m_description.name)
            return m_description.name();
        if (t == QAccessible::Description && m_description.description)
            return m_description.description();
        return QAccessibleWidget::text(t);
    }

    void SetExtraChild(QAccessibleInterface *child) { m_extra = child ? QAccessible::uniqueId(child) : 0; }
    // A child widget that is no control (a painted decoration) is left out.
    void HideChild(QWidget *child) { m_hidden.append(child); }

    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override { return children().value(index); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(children().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    QVector<QAccessibleInterface *> children() const
    {
        QVector<QAccessibleInterface *> shown;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface *c = QAccessibleWidget::child(i);
            if (c && !m_hidden.contains(c->object()))
                shown.append(c);
        }
        if (QAccessibleInterface *c = m_extra ? QAccessible::accessibleInterface(m_extra) : nullptr)
            shown.append(c);
        return shown;
    }

public:
    // A label tells which field it names, as the kit's own labels do.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto found = QAccessibleWidget::relations(match);
        const auto *label = qobject_cast<const QLabel *>(widget());
        if (label && label->buddy() && (match & QAccessible::Labelled))
            found.append({QAccessible::queryAccessibleInterface(label->buddy()), QAccessible::Relation(QAccessible::Labelled)});
        return found;
    }

private:
    Description m_description;
    QAccessible::Id m_extra = 0;
    QVector<QPointer<QObject>> m_hidden;
};

// ---------------------------------------------------------------------------
// The channel check list: one checkable item per row, whose toggle action is
// the list's own toggle, the same as a click on its box or Space.

class CheckItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    CheckItemAccessible(TRzCheckList *list, int row)
        : m_list(list)
        , m_index(list->model()->index(row, 0))
    {
    }

    bool isValid() const override { return m_list && m_index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_index.data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        QRect r = m_list->visualRect(m_index);
        r.translate(m_list->viewport()->mapToGlobal(QPoint(0, 0)));
        return r;
    }

    QAccessible::Role role() const override { return QAccessible::CheckBox; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const Qt::ItemFlags flags = m_index.flags();
        s.disabled = !(flags & Qt::ItemIsEnabled) || !m_list->isEnabled();
        s.focusable = true;
        s.focused = m_list->hasFocus() && m_list->currentIndex() == m_index;
        s.selectable = flags & Qt::ItemIsSelectable;
        s.selected = m_list->selectionModel() && m_list->selectionModel()->isSelected(m_index);
        s.checkable = flags & Qt::ItemIsUserCheckable;
        s.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QRect shown = m_list->visualRect(m_index);
        s.invisible = !m_list->isVisible();
        s.offscreen = !m_list->viewport()->rect().intersects(shown);
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString &action) override
    {
        if (action == toggleAction() && isValid())
            m_list->ToggleLater(m_index.row());
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        return action == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList();
    }

    const TRzCheckList *list() const { return m_list; }
    int row() const { return m_index.row(); }

private:
    QPointer<TRzCheckList> m_list;
    QPersistentModelIndex m_index;
};

class CheckListAccessible : public QAccessibleWidget
{
public:
    explicit CheckListAccessible(TRzCheckList *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }

    TRzCheckList *list() const { return static_cast<TRzCheckList *>(widget()); }

    int childCount() const override { return list()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= list()->count())
            return nullptr;
        if (index >= m_items.size())
            m_items.resize(list()->count());
        QAccessible::Id &id = m_items[index];
        if (auto *known = static_cast<CheckItemAccessible *>(id ? QAccessible::accessibleInterface(id) : nullptr)) {
            if (known->isValid() && known->row() == index)
                return known;
            // The list was emptied and filled again since: the old item is
            // gone, whatever a reader still holds of it.
            QAccessible::deleteAccessibleInterface(id);
        }
        auto *item = new CheckItemAccessible(list(), index);
        id = QAccessible::registerAccessibleInterface(item);
        return item;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const CheckItemAccessible *>(child);
        return item && item->isValid() && item->list() == list() ? item->row() : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
    }

private:
    mutable QVector<QAccessible::Id> m_items;
};

// ---------------------------------------------------------------------------
// The delay's up-down: a spin button with the name of its field's label, its
// position as its value, settable, and the two steps of its arrow buttons as
// actions. Its arrow buttons are parts of it, not controls of their own.

class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface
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

// ---------------------------------------------------------------------------
// The status line's changes, spoken without moving the focus: a notification
// that is no widget and shows nothing. Each change of the status line is
// shown to a reader as this notification appearing with the new text. Texts
// that follow each other faster than AnnouncementGapMs are gathered: the last
// one is spoken once the gap has passed. Changes made while the window is
// still hidden are spoken a while after it shows, and none while a modal
// window is up.

class StatusAnnouncer;

class NoticeAccessible : public QAccessibleInterface
{
public:
    explicit NoticeAccessible(StatusAnnouncer *announcer) : m_announcer(announcer) {}

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }

private:
    QPointer<StatusAnnouncer> m_announcer;
};

class StatusAnnouncer : public QObject
{
public:
    StatusAnnouncer(QWidget *window, QLineEdit *status)
        : QObject(window)
        , m_window(window)
        , m_status(status)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &StatusAnnouncer::speakPending);
        connect(status, &QLineEdit::textChanged, this, &StatusAnnouncer::statusChanged);
        window->installEventFilter(this);
        m_notice = new NoticeAccessible(this);
        QAccessible::registerAccessibleInterface(m_notice);
        if (auto *described = dynamic_cast<DescribedWidget *>(QAccessible::queryAccessibleInterface(window)))
            described->SetExtraChild(m_notice);
        m_pending = !status->text().isEmpty();
    }

    ~StatusAnnouncer() override { QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(m_notice)); }

    QWidget *Window() const { return m_window; }
    QRect StatusRect() const
    {
        return m_status ? QRect(m_status->mapToGlobal(QPoint(0, 0)), m_status->size()) : QRect();
    }
    // Until it first speaks, the notification holds the status line's text.
    QString Spoken() const { return m_spoken.isEmpty() && m_status ? m_status->text() : m_spoken; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show && m_pending && !m_timer.isActive())
            m_timer.start(StartupAnnouncementDelayMs);
        return QObject::eventFilter(watched, event);
    }

private:
    void statusChanged()
    {
        m_pending = true;
        if (!m_window->isVisible() || m_timer.isActive())
            return;
        const qint64 since = m_clock.isValid() ? m_clock.elapsed() : AnnouncementGapMs;
        if (since >= AnnouncementGapMs)
            speakPending();
        else
            m_timer.start(int(AnnouncementGapMs - since));
    }

    void speakPending()
    {
        if (!m_pending || !m_status)
            return;
        if (QApplication::activeModalWidget()) {
            // A message box is up (a port that did not open): a notification
            // would cut its reading short. Spoken once it is closed, by then
            // with the status that came of it.
            m_timer.start(AnnouncementGapMs);
            return;
        }
        m_pending = false;
        m_spoken = m_status->text();
        m_clock.start();
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent named(m_notice, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        QAccessibleEvent shown(m_notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

    QWidget *m_window;
    QPointer<QLineEdit> m_status;
    NoticeAccessible *m_notice = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock; // since the last announcement
    QString m_spoken;
    bool m_pending = false;
};

bool NoticeAccessible::isValid() const
{
    return m_announcer;
}

QWindow *NoticeAccessible::window() const
{
    return m_announcer ? m_announcer->Window()->windowHandle() : nullptr;
}

QAccessibleInterface *NoticeAccessible::parent() const
{
    return m_announcer ? QAccessible::queryAccessibleInterface(m_announcer->Window()) : nullptr;
}

QString NoticeAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Name && m_announcer ? m_announcer->Spoken() : QString();
}

QRect NoticeAccessible::rect() const
{
    return m_announcer ? m_announcer->StatusRect() : QRect();
}

// ---------------------------------------------------------------------------
// When the window first becomes active, the control that has had the focus
// since it was built is not reported (the focus did not move): a reader
// would stay on the window. It is told once the window is active; in the
// check list, the item that Space toggles.

class FocusOnActivation : public QObject
{
public:
    explicit FocusOnActivation(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowActivate && QAccessible::isActive())
            QMetaObject::invokeMethod(this, &FocusOnActivation::tell, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    void tell()
    {
        QWidget *focus = m_window->focusWidget();
        if (!focus || !m_window->isActiveWindow())
            return;
        QAccessibleEvent focused(focus, QAccessible::Focus);
        if (auto *list = qobject_cast<TRzCheckList *>(focus); list && list->currentRow() >= 0)
            focused.setChild(list->currentRow());
        QAccessible::updateAccessibility(&focused);
    }

    QWidget *m_window;
};

// ---------------------------------------------------------------------------

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    const auto described = descriptions().constFind(object);
    if (described != descriptions().constEnd())
        return new DescribedWidget(widget, *described);
    if (className == QLatin1String("TRzCheckList"))
        return new CheckListAccessible(static_cast<TRzCheckList *>(widget));
    if (className == QLatin1String("TUpDown"))
        return new UpDownAccessible(static_cast<TUpDown *>(widget));
    return nullptr;
}

bool ours(QAccessibleInterface *iface)
{
    return dynamic_cast<DescribedWidget *>(iface) || dynamic_cast<CheckListAccessible *>(iface)
        || dynamic_cast<UpDownAccessible *>(iface);
}

// The kit describes a control as soon as anything asks, even while the
// control is being built (a caption set in its constructor asks): such a
// default description is dropped, so that the next question reaches ours.
void replaceDefault(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !ours(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void install()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(factory);
        installed = true;
    }
}

void describe(QWidget *widget, QAccessible::Role role, TextFunc name, TextFunc description = TextFunc())
{
    descriptions().insert(widget, Description{role, std::move(name), std::move(description)});
    QObject::connect(widget, &QObject::destroyed, [widget] { descriptions().remove(widget); });
    replaceDefault(widget);
}

TextFunc fixed(const QString &text)
{
    return [text] { return text; };
}

// A label's text until the first reading replaced its laid-out placeholder.
bool readYet(const QString &shown, const QString &placeholder)
{
    return !shown.isEmpty() && shown != placeholder;
}

} // namespace

void DescribeMainForm(TMainForm *form)
{
    install();

    // The window's caption stays as it is laid out; a reader names the window
    // by what it is.
    describe(form, QAccessible::Window, fixed(Words::tr("tx8Test — настройка коммутатора Mirvex Tarnix")));

    describe(form->CrazyToolBar1, QAccessible::ToolBar, fixed(Words::tr("Заголовок окна")));
    TRzPanel *panel = form->RzPanel1;
    describe(panel, QAccessible::StaticText, [panel] { return panel->Caption(); });
    // The frame that the caption bar paints round the window is no control.
    if (auto *window = dynamic_cast<DescribedWidget *>(QAccessible::queryAccessibleInterface(form)))
        if (QWidget *frame = form->CrazyToolBar1->FramePainter())
            window->HideChild(frame);

    QGroupBox *model = form->GroupBox1;
    describe(model, QAccessible::Grouping, [model] {
        return model->title().isEmpty() ? Words::tr("Модель устройства")
                                        : Words::tr("Модель устройства: %1").arg(model->title());
    });
    describe(form->Image1, QAccessible::Graphic, fixed(Words::tr("Изображение модели")));

    // The kit's list boxes give a reader their choice only as their name,
    // which a reader leaves out once the box has a label: the label then
    // says the choice as well ("Порт: COM3").
    const std::pair<QLabel *, QComboBox *> labelled[] = {{form->StaticText1, form->cbComPort},
                                                         {form->StaticText2, form->cbBaudRate}};
    for (const auto &[label, box] : labelled) {
        label->setBuddy(box);
        describe(label, QAccessible::StaticText,
                 [label = label, box = box] { return label->text() + QLatin1Char(' ') + box->currentText(); });
    }
    form->ValueListEditor1->setAccessibleName(Words::tr("Параметры устройства"));

    // The channel group shows the date of the last reading as its caption,
    // and the label in it the time: a reader hears what they mean.
    QGroupBox *channels = form->GroupBox2;
    QLabel *time = form->Label2;
    const QString datePlaceholder = channels->title();
    const QString timePlaceholder = time->text();
    describe(channels, QAccessible::Grouping, fixed(Words::tr("Каналы")), [=] {
        if (!readYet(channels->title(), datePlaceholder))
            return Words::tr("Состояние каналов ещё не прочитано");
        return Words::tr("Состояние прочитано %1 %2").arg(channels->title(), time->text());
    });
    describe(time, QAccessible::StaticText, [=] {
        if (!readYet(time->text(), timePlaceholder))
            return Words::tr("Время последнего чтения: нет");
        return Words::tr("Время последнего чтения: %1").arg(time->text());
    });
    replaceDefault(form->rclChanels);
    form->rclChanels->setAccessibleName(Words::tr("Каналы"));

    new StatusAnnouncer(form, form->leStatus);
    new FocusOnActivation(form);
}

void DescribeParamsForm(TParamsForm *form)
{
    install();
    form->setAccessibleDescription(Words::tr("Параметры устройства"));
    form->Label1->setBuddy(form->MaskEdit1);
    form->Label2->setBuddy(form->Edit1);
    replaceDefault(form->UpDown1);
}

} // namespace Accessibility
