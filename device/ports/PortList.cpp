/*
 * Keeps the rows of a port box in step with several sources that report independently.
 * setCandidates and setLocalPorts store their input and sort the local ports through splitLocal,
 * which hands them to setFound; every change then ends in update. That method asks compose for the
 * wanted list and edits m_rows, the only data a view sees, towards it. The selected name and
 * m_keepSelected decide whether a row may outlive its source.
 */
#include "PortList.h"

namespace {

const QLatin1String LocalGroup("local");

} // namespace

PortList::PortList(QObject *parent) : QAbstractListModel(parent) {}

int PortList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PortList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Port &port = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        // A candidate that no local port matches has only a name from compose, hence the fallback.
        return port.label.isEmpty() ? port.name : port.label;
    case Qt::ToolTipRole:
        return !port.toolTip.isEmpty() ? port.toolTip : port.label.isEmpty() ? port.name : port.label;
    case NameRole:
        return port.name;
    case StableNameRole:
        return port.byId;
    default:
        return QVariant();
    }
}

PortList::Port PortList::portOf(const PortIdentity::Identity &identity)
{
    Port port;
    port.name = identity.name;
    port.label = identity.label();
    port.byId = identity.byId;
    port.toolTip = port.label;
    // The by-id path goes on a second line, unless the port is already named by it.
    if (!identity.byId.isEmpty() && identity.byId != identity.name)
        port.toolTip += QLatin1Char('\n') + identity.byId;
    return port;
}

void PortList::setCandidates(const QStringList &names)
{
    m_candidates = names;
    // The search's rule comes first: a chosen port that did not open goes.
    m_keepSelected = false;
    // Starts afresh from the local ports last reported: those that the new candidates lack are
    // held back by splitLocal.
    m_passedOver.clear();
    for (const Port &port : m_local)
        if (!names.contains(port.name))
            m_passedOver << port.name;
    splitLocal();
}

QStringList PortList::candidates() const
{
    return m_candidates;
}

void PortList::splitLocal()
{
    m_candidateIdentity.clear();
    QList<Port> others;
    for (const Port &port : m_local) {
        if (m_candidates.contains(port.name))
            m_candidateIdentity << port;
        else if (!m_passedOver.contains(port.name))
            others << port;
    }
    // Called even when there are no others: this replaces the old group and runs the update that
    // brings the candidates' new identities into the rows.
    setFound(LocalGroup, others);
}

void PortList::setLocalPorts(const QList<PortIdentity::Identity> &ports)
{
    m_local.clear();
    QStringList present;
    QString movedTo;
    for (const PortIdentity::Identity &identity : ports) {
        m_local << portOf(identity);
        present << identity.name;
        if (!m_selectedById.isEmpty() && identity.byId == m_selectedById && identity.name != m_selected
            && movedTo.isEmpty())
            movedTo = identity.name;
    }
    // An adapter chosen by its stable name that is back under another name
    // (the kernel numbered it anew) is still the one chosen, unless the old
    // name leads to it as well.
    for (const PortIdentity::Identity &identity : ports)
        if (identity.name == m_selected && identity.byId == m_selectedById)
            movedTo.clear();
    // A port that has gone is no longer one the search passed over.
    for (int i = int(m_passedOver.size()) - 1; i >= 0; --i)
        if (!present.contains(m_passedOver[i]))
            m_passedOver.removeAt(i);
    // Runs after the pruning above, with m_selected still the old name, so update keeps the old
    // row until the selection has moved.
    splitLocal();
    if (!movedTo.isEmpty()) {
        m_selected = movedTo;
        update(); // the old name may leave now
        // The row is looked up after update, since removing the old entry can shift it.
        emit selectionMoved(rowOf(movedTo));
    }
}

void PortList::setFound(const QString &group, const QList<Port> &ports)
{
    for (Group &g : m_groups)
        if (g.name == group) {
            // Replaced in place, so the group keeps its rank, which decides the order of rows and
            // which group wins a name found twice.
            g.ports = ports;
            update();
            return;
        }
    m_groups << Group{group, ports};
    update();
}

void PortList::setSelected(const QString &name)
{
    // The same name must pass again after setCandidates, which cleared m_keepSelected; otherwise
    // the entry would stay unprotected.
    if (name == m_selected && m_keepSelected)
        return;
    m_selected = name;
    m_keepSelected = true;
    const int row = rowOf(name);
    // A name that has no row leaves this empty, and setLocalPorts then follows no adapter for it.
    m_selectedById = row >= 0 ? m_rows[row].byId : QString();
    update(); // a port that went while it was selected may leave now
}

QStringList PortList::names() const
{
    QStringList list;
    for (const Port &port : m_rows)
        list << port.name;
    return list;
}

int PortList::rowOf(const QString &name) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name)
            return i;
    return -1;
}

QList<PortList::Port> PortList::compose() const
{
    QList<Port> rows;
    QStringList listed;
    for (const QString &name : m_candidates) {
        Port port;
        port.name = name;
        for (const Port &known : m_candidateIdentity)
            if (known.name == name)
                port = known;
        rows << port;
        listed << name;
    }
    for (const Group &group : m_groups)
        for (const Port &port : group.ports)
            if (!listed.contains(port.name)) {
                rows << port;
                listed << port.name;
            }
    return rows;
}

void PortList::update()
{
    QList<Port> target = compose();
    QStringList targetNames;
    for (const Port &port : target)
        targetNames << port.name;

    // The selected entry stays where it stood, though its port has gone.
    const int selectedRow = rowOf(m_selected);
    // The nearest row above that also survives is the anchor. With rows A, B, S, C, where S is
    // selected and B and S are gone, the target is A, C; the walk passes B, finds A, and S goes in
    // at 1: A, S, C. With no survivor above, it goes first.
    if (m_keepSelected && selectedRow >= 0 && !targetNames.contains(m_selected)) {
        int at = 0;
        for (int i = selectedRow - 1; i >= 0; --i)
            if (targetNames.contains(m_rows[i].name)) {
                at = int(targetNames.indexOf(m_rows[i].name)) + 1;
                break;
            }
        target.insert(at, m_rows[selectedRow]);
        targetNames.insert(at, m_selected);
    }

    // Backwards, so that a removal doesn't shift the rows still to be checked.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        if (!targetNames.contains(m_rows[i].name)) {
            beginRemoveRows(QModelIndex(), i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    QStringList kept;
    for (const QString &name : targetNames)
        if (rowOf(name) >= 0)
            kept << name;
    // Both lists hold the surviving names, one in target order, one in row order. Rows A, B, C
    // with target C, A leave A, C after the removal, against C, A here, so the model is reset.
    if (kept != names()) { // the order changed: no row keeps its place
        beginResetModel();
        m_rows = target;
        endResetModel();
        return;
    }
    // Survivors are now in target order and rows before i already match, so a differing name at i
    // means that target[i] is new. Rows A, C with target A, B, C: A matches, B is inserted at 1,
    // and C then matches at 2.
    for (int i = 0; i < target.size(); ++i) {
        if (i < m_rows.size() && m_rows[i].name == target[i].name) {
            const Port &now = m_rows[i];
            // An entry that is the same in every field signals nothing, so a repeated report of
            // the same ports leaves the view alone.
            if (now.label != target[i].label || now.toolTip != target[i].toolTip || now.byId != target[i].byId) {
                m_rows[i] = target[i];
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        beginInsertRows(QModelIndex(), i, i);
        m_rows.insert(i, target[i]);
        endInsertRows();
    }
}
