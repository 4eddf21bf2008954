#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A serial port that a ser2net server announces over mDNS, and how its
// announcement becomes a port name of ours. Everything in an announcement
// comes from whoever is on the network: it is read as untrusted text, and
// only the few forms below ever become a port that can be opened.
namespace PortDiscovery {

// The service type ser2net announces its ports under.
extern const char *const ServiceType;

// The most ports one discovery keeps; more announcements are dropped.
constexpr int MaxPorts = 256;

// One resolved service, as the mDNS service handed it over.
struct ServiceRecord
{
    QByteArray name;       // the service's instance name
    QByteArray host;       // the host name it gave
    QByteArray address;    // its address as the resolver wrote it (IPv4 or IPv6 digits)
    quint16 port = 0;
    QList<QByteArray> txt; // the TXT strings, "key=value" each, in their order
};

// What an announcement says, cleaned: every text is plain, without control
// or formatting characters, and bounded in length.
struct AnnouncedPort
{
    QString url;     // the port name to open; empty when it cannot be used
    QString name;    // the service's name
    QString host;
    QString address;
    quint16 port = 0;
    QString stack;   // the announced protocol stack, as given
    // The adapter's identity the server chose to publish (devicetype,
    // idVendor, idProduct, serial, manufacturer, product), in that order,
    // each present only when announced.
    QList<QPair<QString, QString>> fields;
    QString unusable; // why the port cannot be used; empty when url is set

    bool usable() const { return !url.isEmpty(); }
    // The value of one identity field, or an empty string.
    QString field(const QString &key) const;
};

// The identity fields that are kept, in the order they are shown.
QList<QString> identityKeys();

// True when the record says it is a ser2net port (TXT provider=ser2net).
bool isSer2net(const ServiceRecord &record);

// The port an announcement stands for. Its stack decides the URL, and only
// these stacks are understood (the server gives the accepter's stack without
// its options):
//   telnet(rfc2217),tcp               rfc2217://ADDRESS:PORT
//   tcp                               socket://ADDRESS:PORT
//   telnet(rfc2217),ssl,tcp           rfc2217+tls://ADDRESS:PORT
//   ssl,tcp                           socket+tls://ADDRESS:PORT
//   telnet(rfc2217),certauth,ssl,tcp  rfc2217+certauth://ADDRESS:PORT
//   certauth,ssl,tcp                  socket+certauth://ADDRESS:PORT
// The URL is built from the numeric address and port alone, never from the
// stack's text or the host name: any other stack, an address that is not a
// plain unicast IPv4 or IPv6 address, or port 0 leaves the port unusable,
// with the reason.
AnnouncedPort portFromRecord(const ServiceRecord &record);

// A line of plain text from the network: invalid UTF-8 replaced, control and
// formatting characters (bidirectional overrides included) dropped, space
// trimmed, cut to at most maxLength characters.
QString plainText(const QByteArray &bytes, int maxLength);

} // namespace PortDiscovery
