#pragma once

// The tests of ports found over mDNS run beside an mDNS service of their own
// (tests/helpers/mdns-namespace): an avahi-daemon and a system D-Bus inside a
// network and mount namespace that the test program re-enters itself in, so
// that nothing is ever announced on, or asked of, the machine's own network.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <QTest>

namespace Mdns {

// Called first in main(): outside the namespace, starts the program again
// inside one (and never returns) when namespaces may be made here; where
// they may not, returns and the namespace tests skip with the reason.
void enterNamespace(int argc, char *argv[]);

// Empty inside the namespace; otherwise why the tests that need it skip.
QString whyNoNamespace();

// The environment of a program that must find no mDNS service: a system
// D-Bus address where nothing listens. Safe outside the namespace too.
QProcessEnvironment withoutService(const QString &folder);

// A service published with avahi-publish-service while the object lives,
// with raw TXT strings: what anyone on a network may announce.
class Published
{
public:
    Published(const QString &name, int port, const QStringList &txt, const QString &host = QString(),
              const QString &type = QStringLiteral("_iostream._tcp"));
    ~Published();
    // Empty once the service is up; otherwise what went wrong.
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
};

} // namespace Mdns

// main() for a test of mDNS discovery: enters the namespace first, then runs
// the test object under an application of the given class (QCoreApplication,
// or QApplication for the windows).
#define TX8_MDNS_TEST_MAIN_WITH(TestObject, Application)                                                       \
    int main(int argc, char *argv[])                                                                           \
    {                                                                                                          \
        Mdns::enterNamespace(argc, argv);                                                                      \
        Application app(argc, argv);                                                                           \
        TestObject test;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                             \
        return QTest::qExec(&test, argc, argv);                                                                \
    }
#define TX8_MDNS_TEST_MAIN(TestObject) TX8_MDNS_TEST_MAIN_WITH(TestObject, QCoreApplication)
