#pragma once

#include <QString>
#include <QTemporaryDir>

// A character device node of the test's own, with the numbers of /dev/zero
// and a name that a careless program might take for a port, watched for any
// open: proof that a non-terminal is refused before it is touched. Making the
// node needs root; isReady() is false where it cannot be made.
class WatchedNode
{
public:
    WatchedNode();
    ~WatchedNode();
    WatchedNode(const WatchedNode &) = delete;
    WatchedNode &operator=(const WatchedNode &) = delete;

    bool isReady() const { return m_watch >= 0; }
    QString path() const { return m_path; }

    // Whether anything opened the node since it was made.
    bool wasOpened() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_watch = -1;
};
