// The reader of the process table: on trees laid out as /proc is, in a
// temporary folder, each showing one way a process can use a terminal; and
// on the machine's own /proc with a real holder.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "HolderProcess.h"
#include "ProcessTable.h"

namespace {

// A pseudo-terminal of the test's own: the device the trees speak of.
class OwnTerminal
{
public:
    OwnTerminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_path = QString::fromLocal8Bit(::ptsname(m_master));
        struct stat st;
        if (::stat(QFile::encodeName(m_path).constData(), &st) == 0)
            m_device = st.st_rdev;
    }
    ~OwnTerminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString path() const { return m_path; }
    dev_t device() const { return m_device; }
    long index() const { return long(major(m_device) - 136) * 256 + long(minor(m_device)); }

private:
    int m_master = -1;
    QString m_path;
    dev_t m_device = 0;
};

// A tree laid out as /proc, built from lines such as
//   "100 fd 3 port"       process 100 holds the terminal at descriptor 3
//   "100 fd 4 master"     ... the master side of the same pseudo-terminal
//   "100 fd 4 other-master"  ... that of another one
//   "100 fd 5 null"       ... something else
//   "100 tty"             its controlling terminal is the one asked about
//   "100 kernel"          a kernel thread
//   "100 threads 2", "100 zombie"  its thread count; its first thread has ended
//   "100 task 101 fd 3 port"  thread 101's own file table holds it
//   "100 many 200"        199 more processes before it, holding nothing
//   "console"             the terminal is among the kernel's consoles
class FakeProc
{
public:
    FakeProc(const QString &root, const OwnTerminal &terminal) : m_root(root), m_terminal(terminal) {}

    bool build(const QStringList &lines)
    {
        for (const QString &line : lines) {
            const QStringList w = line.split(QLatin1Char(' '));
            if (w[0] == QLatin1String("console")) {
                write(QStringLiteral("consoles"),
                      QStringLiteral("ttyS0                -W- (EC p a)    4:64\n"
                                     "tty9                 -W- (E  p  )  %1:%2\n")
                          .arg(major(m_terminal.device()))
                          .arg(minor(m_terminal.device()))
                          .toUtf8());
                continue;
            }
            Process &p = m_processes[w[0].toLong()];
            if (w[1] == QLatin1String("tty"))
                p.tty = true;
            else if (w[1] == QLatin1String("kernel"))
                p.kernel = true;
            else if (w[1] == QLatin1String("zombie"))
                p.zombie = true;
            else if (w[1] == QLatin1String("threads"))
                p.threads = w[2].toInt();
            else if (w[1] == QLatin1String("many"))
                for (long other = 2; other < w[2].toLong(); ++other)
                    m_processes[other];
            else if (w[1] == QLatin1String("fd") && !descriptor(w[0], w[2], w[3]))
                return false;
            else if (w[1] == QLatin1String("task") && !descriptor(w[0] + QStringLiteral("/task/") + w[2], w[4], w[5]))
                return false;
        }
        for (auto it = m_processes.cbegin(); it != m_processes.cend(); ++it)
            if (!writeProcess(it.key(), it.value()))
                return false;
        return true;
    }

private:
    struct Process
    {
        bool tty = false;
        bool kernel = false;
        bool zombie = false;
        int threads = 1;
    };

    bool write(const QString &name, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(m_root + QLatin1Char('/') + name).path());
        QFile f(m_root + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

    bool descriptor(const QString &folder, const QString &fd, const QString &what)
    {
        QString target = QStringLiteral("/dev/null");
        if (what == QLatin1String("port"))
            target = m_terminal.path();
        if (what.endsWith(QLatin1String("master"))) {
            target = QStringLiteral("/dev/ptmx");
            const long index = what == QLatin1String("master") ? m_terminal.index() : m_terminal.index() + 1;
            if (!write(folder + QStringLiteral("/fdinfo/") + fd,
                       QStringLiteral("pos:\t0\nflags:\t02\nmnt_id:\t25\ntty-index:\t%1\n").arg(index).toUtf8()))
                return false;
        }
        const QString fds = m_root + QLatin1Char('/') + folder + QStringLiteral("/fd");
        return QDir().mkpath(fds) && QFile::link(target, fds + QLatin1Char('/') + fd);
    }

    bool writeProcess(long pid, const Process &p)
    {
        const QString folder = QString::number(pid);
        QDir().mkpath(m_root + QLatin1Char('/') + folder + QStringLiteral("/fd"));
        QDir().mkpath(m_root + QLatin1Char('/') + folder + QStringLiteral("/task/") + folder);
        const dev_t d = m_terminal.device();
        const unsigned long tty = p.tty ? (minor(d) & 0xff) | (major(d) << 8) | ((minor(d) & ~0xffUL) << 12) : 0;
        // The name holds spaces and parentheses, as a program's may.
        const QString stat = QStringLiteral("%1 (a (b) c) %2 1 %1 %1 %3 -1 %4 0 0 0 0 0 0 0 0 20 0 %5 0 0\n")
                                 .arg(pid)
                                 .arg(p.zombie ? QLatin1Char('Z') : QLatin1Char('S'))
                                 .arg(tty)
                                 .arg(p.kernel ? 0x00200000 : 0x00400000)
                                 .arg(p.threads);
        return write(folder + QStringLiteral("/stat"), stat.toUtf8());
    }

    QString m_root;
    const OwnTerminal &m_terminal;
    QMap<long, Process> m_processes;
};

} // namespace

class TestProcessTable : public QObject
{
    Q_OBJECT

private slots:
    void readsFakeTree_data();
    void readsFakeTree();
    void readsRealProc();
};

void TestProcessTable::readsFakeTree_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("controls");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<bool>("console");
    using L = QStringList;

    QTest::newRow("nobody uses it") << L{"100 fd 0 null", "101 fd 1 null"} << false << false << false;
    QTest::newRow("held open") << L{"100 fd 0 null", "100 fd 3 port"} << false << true << false;
    QTest::newRow("controlling terminal only") << L{"100 tty", "100 fd 0 null"} << true << false << false;
    QTest::newRow("the device end: master and port in one process")
        << L{"100 fd 3 port", "100 fd 4 master"} << false << false << false;
    QTest::newRow("the master of another terminal does not count")
        << L{"100 fd 3 port", "100 fd 4 other-master"} << false << true << false;
    QTest::newRow("by this process only") << L{"1 fd 3 port", "100 fd 0 null"} << false << false << false;
    QTest::newRow("a kernel thread holds nothing") << L{"100 kernel", "100 fd 3 port"} << false << false << false;
    QTest::newRow("a second thread's own table")
        << L{"100 threads 2", "100 fd 0 null", "100 task 101 fd 3 port"} << false << true << false;
    QTest::newRow("first thread ended, the second holds it")
        << L{"100 threads 2", "100 zombie", "100 task 101 fd 3 port"} << false << true << false;
    QTest::newRow("descriptor far past the others") << L{"100 fd 0 null", "100 fd 900 port"} << false << true << false;
    // Hundreds of processes are shared out over several threads: a user is
    // found whichever thread takes it, and none is made up by their sharing.
    QTest::newRow("the last of hundreds of processes")
        << L{"300 many 300", "300 fd 7 port"} << false << true << false;
    QTest::newRow("controlling terminal of one among hundreds")
        << L{"300 many 300", "150 tty"} << true << false << false;
    QTest::newRow("hundreds of processes, none uses it") << L{"300 many 300", "300 fd 7 null"} << false << false << false;
    QTest::newRow("among the kernel's consoles") << L{"console", "100 fd 0 null"} << false << false << true;
}

void TestProcessTable::readsFakeTree()
{
    QFETCH(QStringList, tree);
    QFETCH(bool, controls);
    QFETCH(bool, holds);
    QFETCH(bool, console);
    const OwnTerminal terminal;
    QVERIFY(terminal.device() != 0);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(FakeProc(root.path(), terminal).build(tree));

    ProcessTable table(root.path());
    table.setSelf(1);
    QCOMPARE(table.controls(terminal.device()), controls);
    QCOMPARE(table.holdsOpen(terminal.device()), holds);
    QCOMPARE(table.uses(terminal.device()), controls || holds);
    QCOMPARE(table.isConsole(terminal.device()), console);
}

// The real table: another process's hold is seen and its end noticed; this
// process's own descriptor on the terminal is no use of it.
void TestProcessTable::readsRealProc()
{
    const OwnTerminal terminal;
    QVERIFY(terminal.device() != 0);
    const int own = ::open(QFile::encodeName(terminal.path()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(own >= 0);
    const ProcessTable table;
    QVERIFY(!table.uses(terminal.device()));

    HolderProcess holder;
    QVERIFY2(holder.start(terminal.path()), qPrintable(holder.error()));
    QVERIFY(table.holdsOpen(terminal.device()));
    QVERIFY(!table.controls(terminal.device()));
    holder.stop();
    QVERIFY(!table.holdsOpen(terminal.device()));
    ::close(own);
}

QTEST_GUILESS_MAIN(TestProcessTable)
#include "tst_processtable.moc"
