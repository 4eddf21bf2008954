#pragma once

#include <QString>

// The link ttyV0..ttyV3 in the user's runtime folder that publishes a
// simulated device. The folder is the user's own: the README has them make
// links there themselves (socat, a by-id name), so the simulator replaces or
// removes only a link it made, known by the mark it leaves beside it (a
// hidden file beside it, ".ttyV0.tx8sim", holding its process and the
// link's target). A link of another
// kind is left as it is and the name refused.
class VirtualPortLink
{
public:
    explicit VirtualPortLink(const QString &name);
    ~VirtualPortLink();
    VirtualPortLink(const VirtualPortLink &) = delete;
    VirtualPortLink &operator=(const VirtualPortLink &) = delete;

    // Makes the name free for us: clears a link that a simulator which has
    // ended left behind; false with the reason when the name is taken.
    bool claim(QString *error);
    // Publishes the link to target with its mark; false with the reason.
    bool publish(const QString &target, QString *error);
    // Removes the link and its mark, while they are still ours.
    void remove();

    QString path() const { return m_path; }

private:
    QString markPath() const;

    QString m_name;
    QString m_path;     // the link, empty when the name has no place
    QByteArray m_target; // the link's target once published
    QByteArray m_mark;   // the mark's content once published
};
