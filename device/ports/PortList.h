#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include "PortIdentity.h"

// The ports a window offers, as a list model for its port box: first the
// candidates (the fixed list, or after a search the ones that opened), then
// the ports found beside them, each kind of finding in its own group in the
// order the groups were first fed (the local ports that came while the
// program ran, ports found on the network). A finder hands its whole group
// each time it looks; entries of the group that are gone leave the list,
// except the one selected, which stays until another is.
//
// Each entry shows its name with what identifies it; the name alone is what
// is opened (NameRole). No widgets: the window's box shows it.
class PortList : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // the port's name, as opened
        StableNameRole,              // its by-id path, empty when it has none
    };

    // One entry as a finder describes it.
    struct Port
    {
        QString name;
        QString label;   // shown in the box; the name when empty
        QString toolTip; // shown over it; the label when empty
        QString byId;    // the stable name that follows the adapter
    };

    explicit PortList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The candidates, in their order: they stay whether or not they exist.
    // A search gives the ports that opened: the local ports that are there
    // and did not open leave the list, and join it again only once they
    // have gone and come back.
    void setCandidates(const QStringList &names);
    QStringList candidates() const;

    // What is known of the local ports that exist now (PortIdentity::present
    // of the program's candidates): the candidates among them get their
    // identity, the others form the group of local ports found.
    void setLocalPorts(const QList<PortIdentity::Identity> &ports);

    // The whole group of one finder ("network", ...). An entry whose name is
    // already a candidate or in an earlier group is not listed twice.
    void setFound(const QString &group, const QList<Port> &ports);

    // The entry the user chose: it never leaves the list by itself. When it
    // has a stable name and the adapter comes back under another name, the
    // selection moves to that entry (selectionMoved).
    void setSelected(const QString &name);
    QString selected() const { return m_selected; }

    // Every name, in the list's order, and the row of one (-1 when absent).
    QStringList names() const;
    int rowOf(const QString &name) const;

    static PortList::Port portOf(const PortIdentity::Identity &identity);

signals:
    // The selected port came back under another name: select that row.
    void selectionMoved(int row);

private:
    struct Group
    {
        QString name;
        QList<Port> ports;
    };
    // The local ports into the candidates' identity and the group found.
    void splitLocal();
    // The rows as they should be now, from the candidates and the groups.
    QList<Port> compose() const;
    // Brings the rows to what compose() gives, row by row, so that a view
    // keeps its current entry.
    void update();

    QStringList m_candidates;
    QList<Port> m_candidateIdentity; // the candidates that exist, with what is known of them
    QList<Port> m_local;             // every local port that exists, as last told
    QStringList m_passedOver;        // there at the last search, and did not open
    QList<Group> m_groups;
    QList<Port> m_rows;
    QString m_selected;
    bool m_keepSelected = false;
    QString m_selectedById;
};
