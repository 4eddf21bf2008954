// What a port announced over mDNS becomes: the URL its stack and address make,
// and nothing openable from anything else. Every field of an announcement is
// whatever someone on the network chose to send.

#include <QTest>

#include "AnnouncedPort.h"

using PortDiscovery::AnnouncedPort;
using PortDiscovery::ServiceRecord;

// Table-driven checks of PortDiscovery::portFromRecord() and isSer2net() on records built in
// memory, so no mDNS service is needed. Each slot ending in _data fills the rows that Qt Test
// feeds one by one to the slot of the same name without the suffix; the two must agree on the
// names and types of the columns.
class TestAnnouncedPorts : public QObject
{
    Q_OBJECT

private slots:
    void urlOfTheAnnouncement_data();
    void urlOfTheAnnouncement();
    void namesArePlainBoundedText_data();
    void namesArePlainBoundedText();
    void identityFields();
    void providerIsSer2net_data();
    void providerIsSer2net();
};

namespace {

// Builds a record with a harmless name and host, which a test may overwrite afterwards. The port
// comes as int to match the test column and is narrowed to 16 bits, so it must lie within 0 to
// 65535; 65536 would turn into 0.
ServiceRecord record(const QByteArray &address, int port, const QList<QByteArray> &txt)
{
    ServiceRecord r;
    r.name = "rack one";
    r.host = "rack-7.local";
    r.address = address;
    r.port = quint16(port);
    r.txt = txt;
    return r;
}

} // namespace

void TestAnnouncedPorts::urlOfTheAnnouncement_data()
{
    // The values of a row must follow in the order of these columns and with their exact types. Qt
    // Test stores a bare literal as a QString, which is why the byte columns are spelled out as
    // QByteArray.
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QList<QByteArray>>("txt");
    QTest::addColumn<QString>("url");     // empty: not usable
    QTest::addColumn<QString>("unusable"); // a part of the reason

    const QByteArray rfc = "gensiostack=telnet(rfc2217),tcp";
    const QByteArray ser2net = "provider=ser2net";
    // The forms ser2net announces (the accepter's stack without its options).
    QTest::newRow("rfc2217") << QByteArray("192.168.10.20") << 4001 << QList<QByteArray>{ser2net, rfc}
                             << "rfc2217://192.168.10.20:4001" << "";
    QTest::newRow("raw tcp") << QByteArray("192.168.10.20") << 4002
                             << QList<QByteArray>{ser2net, "gensiostack=tcp"} << "socket://192.168.10.20:4002" << "";
    // The stack reads from the outermost layer down to the transport: telnet(rfc2217) gives the
    // scheme, ssl adds +tls, and tcp carries it all.
    QTest::newRow("rfc2217 over tls") << QByteArray("10.0.0.5") << 4101
                                      << QList<QByteArray>{"gensiostack=telnet(rfc2217),ssl,tcp"}
                                      << "rfc2217+tls://10.0.0.5:4101" << "";
    QTest::newRow("raw over tls") << QByteArray("10.0.0.5") << 4102 << QList<QByteArray>{"gensiostack=ssl,tcp"}
                                  << "socket+tls://10.0.0.5:4102" << "";
    // certauth on top of ssl changes the suffix to +certauth; the ssl below it adds no +tls of its
    // own.
    QTest::newRow("rfc2217 with certauth")
        << QByteArray("10.0.0.5") << 4103 << QList<QByteArray>{"gensiostack=telnet(rfc2217),certauth,ssl,tcp"}
        << "rfc2217+certauth://10.0.0.5:4103" << "";
    QTest::newRow("raw with certauth") << QByteArray("10.0.0.5") << 4104
                                       << QList<QByteArray>{"gensiostack=certauth,ssl,tcp"}
                                       << "socket+certauth://10.0.0.5:4104" << "";
    // The address is expected to be parsed and written anew, not copied: FD00:0:0:0:0:0:0:7
    // becomes fd00::7. The brackets keep its colons apart from the one before the port.
    QTest::newRow("ipv6 in brackets, in our digits")
        << QByteArray("FD00:0:0:0:0:0:0:7") << 4001 << QList<QByteArray>{rfc} << "rfc2217://[fd00::7]:4001" << "";
    // TXT keys are compared without case, and 65535 is the highest port there is.
    QTest::newRow("keys without case") << QByteArray("10.0.0.5") << 65535
                                       << QList<QByteArray>{"GensioStack=tcp"} << "socket://10.0.0.5:65535" << "";

    // Stacks that are not ours: listed, never opened, never handed on.
    QTest::newRow("stack with options") << QByteArray("10.0.0.5") << 4001
                                        << QList<QByteArray>{"gensiostack=telnet(rfc2217),ssl(key=/etc/shadow),tcp"}
                                        << "" << "is not one";
    // This names a serial device, which would be one on the machine that reads the announcement;
    // it must not become a URL.
    QTest::newRow("a local device as stack") << QByteArray("10.0.0.5") << 4001
                                             << QList<QByteArray>{"gensiostack=serialdev,/dev/ttyS0,9600n81"} << ""
                                             << "is not one";
    // Telnet alone has no way to set the line, so neither the rfc2217 nor the socket scheme fits
    // it.
    QTest::newRow("telnet without rfc2217") << QByteArray("10.0.0.5") << 4001
                                            << QList<QByteArray>{"gensiostack=telnet,tcp"} << "" << "is not one";
    QTest::newRow("udp") << QByteArray("10.0.0.5") << 4001 << QList<QByteArray>{"gensiostack=udp"} << ""
                         << "is not one";
    // Unlike the key, the value must match exactly, in case and, in the next row, in blanks.
    QTest::newRow("other case") << QByteArray("10.0.0.5") << 4001 << QList<QByteArray>{"gensiostack=TCP"} << ""
                                << "is not one";
    QTest::newRow("trailing space") << QByteArray("10.0.0.5") << 4001 << QList<QByteArray>{"gensiostack=tcp "}
                                    << "" << "is not one";
    // The length of 20 counts the 15 characters up to "tcp", the NUL and the four of ",ssl".
    // Without it the array would end at the NUL and hold a valid stack.
    QTest::newRow("nul inside") << QByteArray("10.0.0.5") << 4001
                                << QList<QByteArray>{QByteArray("gensiostack=tcp\0,ssl", 20)} << "" << "is not one";
    // The second entry alone would be usable, so this row fails if a later duplicate can replace
    // the first.
    QTest::newRow("first key counts") << QByteArray("10.0.0.5") << 4001
                                      << QList<QByteArray>{"gensiostack=udp", "gensiostack=tcp"} << ""
                                      << "is not one";
    QTest::newRow("no stack") << QByteArray("10.0.0.5") << 4001 << QList<QByteArray>{ser2net} << ""
                              << "no stack";
    // A key without "=" is present but has no valid value, hence another reason than for the
    // missing key above.
    QTest::newRow("bare key") << QByteArray("10.0.0.5") << 4001 << QList<QByteArray>{"gensiostack"} << ""
                              << "is not one";

    // Addresses that are no unicast IP address: never a path, a name or a URL.
    QTest::newRow("device path") << QByteArray("/dev/ttyS0") << 4001 << QList<QByteArray>{rfc} << ""
                                 << "not an IP address";
    QTest::newRow("virtual port name") << QByteArray("ttyV0") << 4001 << QList<QByteArray>{rfc} << ""
                                       << "not an IP address";
    // Even the name of a real host is refused: the address must be in digits already, with no
    // lookup to find it.
    QTest::newRow("host name") << QByteArray("rack-7.local") << 4001 << QList<QByteArray>{rfc} << ""
                               << "not an IP address";
    QTest::newRow("address and more") << QByteArray("10.0.0.5:22/x") << 4001 << QList<QByteArray>{rfc} << ""
                                      << "not an IP address";
    // The explicit length keeps the path behind the NUL; a parser that stopped there would see a
    // valid 10.0.0.5.
    QTest::newRow("address, nul, path") << QByteArray("10.0.0.5\0/dev/ttyS0", 20) << 4001
                                        << QList<QByteArray>{rfc} << "" << "not an IP address";
    // Pasted into a URL, the part before the @ would become a user name.
    QTest::newRow("user in address") << QByteArray("ops@10.0.0.5") << 4001 << QList<QByteArray>{rfc} << ""
                                     << "not an IP address";
    QTest::newRow("empty address") << QByteArray() << 4001 << QList<QByteArray>{rfc} << "" << "not an IP address";
    // From here to the multicast IPv6 row the addresses parse well but name a group, everyone or
    // no host at all, so the reason is a different one.
    QTest::newRow("ipv4 multicast") << QByteArray("224.0.0.251") << 4001 << QList<QByteArray>{rfc} << ""
                                    << "not a unicast";
    QTest::newRow("broadcast") << QByteArray("255.255.255.255") << 4001 << QList<QByteArray>{rfc} << ""
                               << "not a unicast";
    QTest::newRow("any ipv4") << QByteArray("0.0.0.0") << 4001 << QList<QByteArray>{rfc} << "" << "not a unicast";
    QTest::newRow("any ipv6") << QByteArray("::") << 4001 << QList<QByteArray>{rfc} << "" << "not a unicast";
    QTest::newRow("ipv6 multicast") << QByteArray("ff02::fb") << 4001 << QList<QByteArray>{rfc} << ""
                                    << "not a unicast";
    // An fe80 address means something only together with a network interface, and the bare address
    // names none.
    QTest::newRow("link-local ipv6") << QByteArray("fe80::1") << 4001 << QList<QByteArray>{rfc} << ""
                                     << "link-local";
    QTest::newRow("port 0") << QByteArray("10.0.0.5") << 0 << QList<QByteArray>{rfc} << "" << "port 0";
}

void TestAnnouncedPorts::urlOfTheAnnouncement()
{
    QFETCH(QByteArray, address);
    QFETCH(int, port);
    QFETCH(QList<QByteArray>, txt);
    QFETCH(QString, url);
    QFETCH(QString, unusable);

    const AnnouncedPort found = PortDiscovery::portFromRecord(record(address, port, txt));
    // For an unusable row this demands an empty URL, so a refusal leaves nothing that could be
    // opened by mistake.
    QCOMPARE(found.url, url);
    QCOMPARE(found.usable(), !url.isEmpty());
    // Only a part of the reason is compared, so its wording around that part may change.
    if (url.isEmpty())
        QVERIFY2(found.unusable.contains(unusable), qPrintable(found.unusable));
    else
        QVERIFY(found.unusable.isEmpty());
    // The port number is kept even when the announcement is unusable.
    QCOMPARE(int(found.port), port);
}

// The rows give raw bytes from the network and the text expected for them. Control characters turn
// into spaces, invisible format characters vanish, and the length is limited in UTF-16 units.
void TestAnnouncedPorts::namesArePlainBoundedText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QByteArray("rack one") << "rack one";
    QTest::newRow("utf-8") << QByteArray("стойка №7") << QString::fromUtf8("стойка №7");
    QTest::newRow("markup stays text") << QByteArray("<b>rack</b>&amp;") << "<b>rack</b>&amp;";
    // The three control characters between "one" and "two" give a single space.
    QTest::newRow("line breaks and tabs") << QByteArray("rack\none\r\n\ttwo") << "rack one two";
    // Only the escape character is replaced; what followed it stays as harmless text.
    QTest::newRow("escape sequence") << QByteArray("rack\x1b[2J") << "rack [2J";
    // The bytes are U+202E, which is dropped without leaving a space. The literal is split because
    // the "e" of "eno" is a hex digit and would be read as part of the escape; the next row is
    // split for the same reason.
    QTest::newRow("bidirectional override") << QByteArray("rack\xe2\x80\xae" "eno") << "rackeno";
    QTest::newRow("zero-width space") << QByteArray("ra\xe2\x80\x8b" "ck") << "rack";
    // Each of the two invalid bytes becomes one replacement character, U+FFFD.
    QTest::newRow("invalid utf-8") << QByteArray("rack\xff\xfe") << QString::fromUtf8("rack\xef\xbf\xbd\xef\xbf\xbd");
    QTest::newRow("outside the basic plane") << QByteArray("rack \xf0\x9f\x94\x8c")
                                             << QString::fromUtf8("rack \xf0\x9f\x94\x8c");
    QTest::newRow("cut at 63") << QByteArray(300, 'x') << QString(63, QLatin1Char('x'));
    // The last character takes two UTF-16 units, so the name has 62 + 2 = 64. A cut at 63 would
    // leave half a pair, so the whole character goes and 62 remain.
    QTest::newRow("never half a pair at the cut")
        << QByteArray(62, 'x') + QByteArray("\xf0\x9f\x94\x8c") << QString(62, QLatin1Char('x'));
    // No space is left at the ends, so a name of controls alone comes out empty.
    QTest::newRow("only controls") << QByteArray("\x01\x02\x7f") << "";
}

void TestAnnouncedPorts::namesArePlainBoundedText()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    ServiceRecord r = record("10.0.0.5", 4001, {"gensiostack=tcp"});
    r.name = name;
    const AnnouncedPort found = PortDiscovery::portFromRecord(r);
    QCOMPARE(found.name, shown);
    // Whatever the name holds, the URL depends on the address, port and stack alone.
    QCOMPARE(found.url, QStringLiteral("socket://10.0.0.5:4001"));
}

void TestAnnouncedPorts::identityFields()
{
    // As ser2net publishes them with mdns-sysattrs, in another order, with
    // an unknown key, a repeated one, and a value cut to size.
    ServiceRecord r = record("10.0.0.5", 4001,
                             {"provider=ser2net", "product=FT232R USB UART", "serial=A12345\n<i>x</i>",
                              "gensiostack=telnet(rfc2217),tcp", "idVendor=0403", "idProduct=6001",
                              "devicetype=serialusb", "serial=B999", "manufacturer=" + QByteArray(500, 'm'),
                              "password=secret"});
    // The control character at the end must vanish without leaving a space behind.
    r.host = "rack-7.local\x07";
    const AnnouncedPort found = PortDiscovery::portFromRecord(r);
    // The fields come in a fixed order, not in that of the record. The first serial wins over
    // B999, its line break becomes a space, and the 500 characters of the manufacturer are cut to
    // 64. The provider, the stack and the unknown password key are not among them.
    const QList<QPair<QString, QString>> expected = {
        {"devicetype", "serialusb"},   {"idVendor", "0403"},
        {"idProduct", "6001"},         {"serial", "A12345 <i>x</i>"},
        {"manufacturer", QString(64, QLatin1Char('m'))}, {"product", "FT232R USB UART"},
    };
    QCOMPARE(found.fields, expected);
    QCOMPARE(found.field(QStringLiteral("serial")), QStringLiteral("A12345 <i>x</i>"));
    // Asking for a key that was not kept gives an empty string, not an error.
    QCOMPARE(found.field(QStringLiteral("password")), QString());
    QCOMPARE(found.host, QStringLiteral("rack-7.local"));
    QCOMPARE(found.stack, QStringLiteral("telnet(rfc2217),tcp"));
    QCOMPARE(found.url, QStringLiteral("rfc2217://10.0.0.5:4001"));
}

// The key is matched without case, the value as a whole, and only the first entry of that key
// counts, as for the stack. So "ser2net2" fails although it begins with the right name.
void TestAnnouncedPorts::providerIsSer2net_data()
{
    QTest::addColumn<QList<QByteArray>>("txt");
    QTest::addColumn<bool>("ser2net");

    QTest::newRow("ser2net") << QList<QByteArray>{"gensiostack=tcp", "provider=ser2net"} << true;
    QTest::newRow("key without case") << QList<QByteArray>{"Provider=ser2net"} << true;
    QTest::newRow("another provider") << QList<QByteArray>{"provider=other"} << false;
    QTest::newRow("longer value") << QList<QByteArray>{"provider=ser2net2"} << false;
    QTest::newRow("first counts") << QList<QByteArray>{"provider=other", "provider=ser2net"} << false;
    QTest::newRow("bare key") << QList<QByteArray>{"provider"} << false;
    QTest::newRow("none") << QList<QByteArray>{"gensiostack=tcp"} << false;
}

void TestAnnouncedPorts::providerIsSer2net()
{
    QFETCH(QList<QByteArray>, txt);
    QFETCH(bool, ser2net);
    // isSer2net() works on the raw record, so the answer does not depend on whether the port is
    // usable.
    QCOMPARE(PortDiscovery::isSer2net(record("10.0.0.5", 4001, txt)), ser2net);
}

// No application object is created, so what is tested here must work without an event loop.
QTEST_APPLESS_MAIN(TestAnnouncedPorts)
#include "tst_announcedports.moc"
