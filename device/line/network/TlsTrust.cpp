#include "TlsTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TlsTrust {

namespace {

QString baseFolder()
{
    return QDir::homePath() + QStringLiteral("/.gtlssh");
}

struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

Certificate readCertificate(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio)
        return nullptr;
    Certificate cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

// A key that only its owner may read, as ssh asks of its keys: anyone else
// who can read it can log in as this user.
bool isPrivate(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString serverCertificateFolder()
{
    return baseFolder() + QStringLiteral("/server_certs/");
}

KeySearch findClientKey(const QString &host, quint16 port, ClientKey *found)
{
    const QString base = baseFolder();
    const QString keycerts = base + QStringLiteral("/keycerts/");
    const QString stems[] = {keycerts + QStringLiteral("%1,%2").arg(host).arg(port), keycerts + host,
                             base + QStringLiteral("/default")};
    for (const QString &stem : stems) {
        const ClientKey pair{stem + QStringLiteral(".key"), stem + QStringLiteral(".crt")};
        if (!QFileInfo::exists(pair.keyPath) || !QFileInfo::exists(pair.certificatePath))
            continue;
        *found = pair;
        return isPrivate(pair.keyPath) ? KeySearch::Found : KeySearch::Unsafe;
    }
    return KeySearch::None;
}

QString loginName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("LOGNAME", qEnvironmentVariable("USER"));
}

QString fingerprint(const QByteArray &pem)
{
    const Certificate cert = readCertificate(pem);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1)
        return QString();
    QStringList pairs;
    for (unsigned int i = 0; i < length; ++i)
        pairs << QStringLiteral("%1").arg(digest[i], 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(QLatin1Char(':'));
}

QString subject(const QByteArray &pem)
{
    const Certificate cert = readCertificate(pem);
    if (!cert)
        return QString();
    char *line = X509_NAME_oneline(X509_get_subject_name(cert.get()), nullptr, 0);
    const QString text = line ? QString::fromUtf8(line) : QString();
    OPENSSL_free(line);
    return text;
}

bool trustServer(const QString &host, quint16 port, const QByteArray &pem, QString *storedAs, QString *error)
{
    const Certificate cert = readCertificate(pem);
    if (!cert) {
        *error = QStringLiteral("the server's certificate cannot be read");
        return false;
    }
    // The folders as gtlssh-keygen makes them: for the user alone.
    const QString folder = serverCertificateFolder();
    for (const QString &dir : {baseFolder(), folder}) {
        if (!QDir().mkpath(dir)
            || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            *error = QStringLiteral("cannot make the folder %1").arg(dir);
            return false;
        }
    }
    const QString fileName = QStringLiteral("%1,%2.crt").arg(host).arg(port);
    const QString path = folder + fileName;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    *storedAs = path;

    // The hash links, as "openssl rehash" makes them: OpenSSL finds a
    // certificate of a folder by the hash of its subject. The port's earlier
    // certificate may have had another subject: its links go first.
    QDir dir(folder);
    for (const QFileInfo &link : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == fileName)
            QFile::remove(link.absoluteFilePath());
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx", X509_subject_name_hash(cert.get()));
    for (int n = 0; n < 100; ++n) {
        const QString link = folder + QStringLiteral("%1.%2").arg(QLatin1String(hash)).arg(n);
        if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
            continue; // another certificate with the same subject hash
        // Relative, as the rehash tools make them: the folder may move.
        if (::symlink(QFile::encodeName(fileName).constData(), QFile::encodeName(link).constData()) != 0) {
            *error = QStringLiteral("cannot make the link %1").arg(link);
            return false;
        }
        return true;
    }
    *error = QStringLiteral("too many certificates with the subject hash %1 in %2").arg(QLatin1String(hash), folder);
    return false;
}

} // namespace TlsTrust
