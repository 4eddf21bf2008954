#include "TlsTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TlsTrust {

namespace {

// Far more than any certificate with its names; a stored file larger than
// this is no certificate of a server.
const qint64 MostCertificateBytes = 1024 * 1024;

QString baseFolder()
{
    return QDir::homePath() + QStringLiteral("/.gtlssh");
}

QString certificateName(const QString &host, quint16 port)
{
    return QStringLiteral("%1,%2.crt").arg(host).arg(port);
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

QString dateOf(const ASN1_TIME *time)
{
    struct tm tm = {};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return QStringLiteral("an unreadable date");
    return QStringLiteral("%1-%2-%3")
        .arg(tm.tm_year + 1900, 4, 10, QLatin1Char('0'))
        .arg(tm.tm_mon + 1, 2, 10, QLatin1Char('0'))
        .arg(tm.tm_mday, 2, 10, QLatin1Char('0'));
}

QString nameLine(const X509_NAME *name)
{
    char *line = name ? X509_NAME_oneline(name, nullptr, 0) : nullptr;
    const QString text = line ? QString::fromUtf8(line) : QString();
    OPENSSL_free(line);
    return text;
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

// What a trusted folder or file must be: the user's own, and written by
// nobody else, since whoever can change it chooses which servers we believe.
Unsafe judge(const struct stat &st, bool folder)
{
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return Unsafe::NotPlain;
    if (st.st_uid != ::geteuid())
        return Unsafe::OtherOwner;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Unsafe::OthersMayWrite;
    return Unsafe::None;
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The folder of the trusted certificates, opened; every name in it is then
// reached from this descriptor, so that nothing can be swapped in between
// the check and the use. ~/.gtlssh and server_certs may be links to folders
// (a user's dotfiles): what counts is the folder they lead to, which must
// pass judge(). With create, missing folders are made for the user alone,
// as gtlssh-keygen makes them; folders that exist are left as they are.
// A folder that does not exist: NotStored.
Check openFolder(bool create, Descriptor *folder, QString *error)
{
    Check check;
    Descriptor parent(::open(QFile::encodeName(QDir::homePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString path = QDir::homePath();
    if (parent.get() < 0) {
        *error = QStringLiteral("cannot open the home folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        check.verdict = Check::Unreadable;
        check.path = path;
        return check;
    }
    for (const char *name : {".gtlssh", "server_certs"}) {
        path += QLatin1Char('/') + QLatin1String(name);
        if (create && ::mkdirat(parent.get(), name, 0700) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot make the folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            check.verdict = Check::Unreadable;
            check.path = path;
            return check;
        }
        Descriptor next(::openat(parent.get(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st = {};
        if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
            const int err = errno;
            check.path = path;
            if (err == ENOENT) {
                check.verdict = Check::NotStored;
            } else if (err == ENOTDIR) {
                check.verdict = Check::Unsafe;
                check.unsafe = Unsafe::NotPlain;
            } else {
                *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
                check.verdict = Check::Unreadable;
            }
            return check;
        }
        const Unsafe unsafe = judge(st, true);
        if (unsafe != Unsafe::None) {
            check.verdict = Check::Unsafe;
            check.unsafe = unsafe;
            check.path = path;
            return check;
        }
        parent.reset(next.release());
    }
    folder->reset(parent.release());
    check.verdict = Check::Trusted; // the folder may be used
    check.path = path;
    return check;
}

// The certificate stored under `name` in the open folder. NotStored when
// there is none; a link is never followed.
Check readStored(int folder, const QString &folderPath, const QString &name, QByteArray *pem)
{
    Check check;
    check.path = folderPath + QLatin1Char('/') + name;
    // Not blocking: a FIFO planted under the name must not hold us.
    Descriptor file(::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st = {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            check.verdict = Check::NotStored;
        } else if (err == ELOOP) {
            check.verdict = Check::Unsafe;
            check.unsafe = Unsafe::NotPlain;
        } else {
            check.verdict = Check::Unreadable;
        }
        return check;
    }
    const Unsafe unsafe = judge(st, false);
    if (unsafe != Unsafe::None) {
        check.verdict = Check::Unsafe;
        check.unsafe = unsafe;
        return check;
    }
    if (st.st_size > MostCertificateBytes) {
        check.verdict = Check::Unreadable;
        return check;
    }
    pem->clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            check.verdict = Check::Unreadable;
            return check;
        }
        if (got == 0)
            break;
        pem->append(buffer, int(got));
        if (pem->size() > MostCertificateBytes) {
            check.verdict = Check::Unreadable;
            return check;
        }
    }
    check.verdict = Check::Trusted; // read; the caller compares
    return check;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// The hash links, as "openssl rehash" makes them, for gtlssh, which finds a
// certificate of the folder by the hash of its subject. The port's earlier
// certificate may have had another subject: its links go first. Only links
// are touched, and only through the folder's descriptor.
bool relink(int folder, const QString &name, unsigned long subjectHash, QString *error)
{
    const QByteArray target = QFile::encodeName(name);
    Descriptor listing(::dup(folder));
    DIR *dir = listing.get() >= 0 ? ::fdopendir(listing.get()) : nullptr;
    if (dir) {
        listing.release(); // the listing owns it now
        ::rewinddir(dir);
        QList<QByteArray> stale;
        while (const dirent *entry = ::readdir(dir)) {
            char points[PATH_MAX];
            const ssize_t length = ::readlinkat(folder, entry->d_name, points, sizeof points - 1);
            if (length > 0 && QByteArray(points, int(length)) == target)
                stale << QByteArray(entry->d_name);
        }
        ::closedir(dir);
        for (const QByteArray &link : stale)
            ::unlinkat(folder, link.constData(), 0);
    }
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx", subjectHash);
    for (int n = 0; n < 100; ++n) {
        const QByteArray link = QByteArray(hash) + '.' + QByteArray::number(n);
        // Relative, as the rehash tools make them: the folder may move.
        if (::symlinkat(target.constData(), folder, link.constData()) == 0)
            return true;
        if (errno != EEXIST) {
            *error = QStringLiteral("cannot make the link %1: %2")
                         .arg(QString::fromLatin1(link), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // another certificate with the same subject hash has this one
    }
    *error = QStringLiteral("too many certificates with the subject hash %1").arg(QLatin1String(hash));
    return false;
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
    return cert ? nameLine(X509_get_subject_name(cert.get())) : QString();
}

Validity validity(const QByteArray &pem)
{
    Validity v;
    const Certificate cert = readCertificate(pem);
    if (!cert)
        return v;
    const ASN1_TIME *notBefore = X509_get0_notBefore(cert.get());
    const ASN1_TIME *notAfter = X509_get0_notAfter(cert.get());
    v.notBefore = dateOf(notBefore);
    v.notAfter = dateOf(notAfter);
    // -1: the time has come (or passed); 1: it lies ahead; 0: unreadable.
    const int begun = notBefore ? X509_cmp_current_time(notBefore) : 0;
    const int ends = notAfter ? X509_cmp_current_time(notAfter) : 0;
    EVP_PKEY *key = X509_get0_pubkey(cert.get());
    if (begun == 0 || ends == 0) {
        v.verdict = Validity::Unreadable;
    } else if (ends < 0) {
        v.verdict = Validity::Expired;
    } else if (begun > 0) {
        v.verdict = Validity::NotYetValid;
    } else if (X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(cert.get())) != 0 || !key
               || X509_verify(cert.get(), key) != 1) {
        // Signed by another key: that key could sign any other certificate
        // under this one's name.
        v.verdict = Validity::NotSelfSigned;
        v.issuer = nameLine(X509_get_issuer_name(cert.get()));
    } else {
        v.verdict = Validity::Storable;
    }
    return v;
}

Check checkServer(const QString &host, quint16 port, const QByteArray &pem)
{
    Check check;
    const Certificate shown = readCertificate(pem);
    if (!shown) {
        check.verdict = Check::Unreadable;
        return check;
    }
    QString error;
    Descriptor folder;
    Check stored = openFolder(false, &folder, &error);
    QByteArray storedPem;
    if (stored.verdict == Check::Trusted)
        stored = readStored(folder.get(), stored.path, certificateName(host, port), &storedPem);
    if (stored.verdict == Check::Unsafe || stored.verdict == Check::Unreadable)
        return stored;
    if (stored.verdict == Check::Trusted) {
        const Certificate kept = readCertificate(storedPem);
        if (!kept) {
            stored.verdict = Check::Unreadable;
            return stored;
        }
        // The very certificate, byte for byte: nothing that merely chains
        // to it or shares its subject.
        if (X509_cmp(kept.get(), shown.get()) != 0) {
            stored.verdict = Check::Changed;
            return stored;
        }
    }
    check.path = stored.path;
    const Validity v = validity(pem);
    if (v.verdict == Validity::Expired) {
        check.verdict = Check::Expired;
        check.date = v.notAfter;
    } else if (v.verdict == Validity::NotYetValid) {
        check.verdict = Check::NotYetValid;
        check.date = v.notBefore;
    } else {
        check.verdict = stored.verdict;
    }
    return check;
}

OpenFailure openFailure(const Check &check, const QByteArray &pem, QString *text)
{
    switch (check.verdict) {
    case Check::Trusted: break;
    case Check::NotStored:
        *text = fingerprint(pem);
        return OpenFailure::Untrusted;
    case Check::Changed:
        *text = fingerprint(pem);
        return OpenFailure::CertChanged;
    case Check::Expired:
        *text = check.date;
        return OpenFailure::CertExpired;
    case Check::NotYetValid:
        *text = check.date;
        return OpenFailure::CertNotYetValid;
    case Check::Unsafe:
        *text = check.path;
        switch (check.unsafe) {
        case Unsafe::OthersMayWrite: return OpenFailure::TrustWritable;
        case Unsafe::OtherOwner: return OpenFailure::TrustForeign;
        case Unsafe::NotPlain:
        case Unsafe::None: break;
        }
        return OpenFailure::TrustNotPlain;
    case Check::Unreadable:
        *text = check.path.isEmpty() ? QStringLiteral("the server's certificate cannot be read")
                                     : QStringLiteral("%1 is no certificate that can be read").arg(check.path);
        return OpenFailure::Other;
    }
    return OpenFailure::None;
}

Check trustServer(const QString &host, quint16 port, const QByteArray &pem, QString *error)
{
    Check check;
    const Certificate cert = readCertificate(pem);
    if (!cert) {
        *error = QStringLiteral("the server's certificate cannot be read");
        check.verdict = Check::Unreadable;
        return check;
    }
    Descriptor folder;
    check = openFolder(true, &folder, error);
    if (check.verdict != Check::Trusted)
        return check;
    const QString name = certificateName(host, port);
    const QByteArray fileName = QFile::encodeName(name);
    const QString path = check.path + QLatin1Char('/') + name;
    check.path = path;
    // What stands under the name now must be a file of the user's alone; a
    // link or anything else is not replaced, since someone put it there.
    struct stat st = {};
    if (::fstatat(folder.get(), fileName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const Unsafe unsafe = judge(st, false);
        if (unsafe != Unsafe::None) {
            check.verdict = Check::Unsafe;
            check.unsafe = unsafe;
            return check;
        }
    } else if (errno != ENOENT) {
        *error = QStringLiteral("cannot look at %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        check.verdict = Check::Unreadable;
        return check;
    }
    // Written beside it under a name of our own, then renamed over it, so
    // that the certificate is either the old one or the whole new one.
    const QByteArray temporary = "." + fileName + ".new" + QByteArray::number(qint64(::getpid()));
    ::unlinkat(folder.get(), temporary.constData(), 0);
    Descriptor file(::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0644));
    const bool written = file.get() >= 0 && writeAll(file.get(), pem) && ::fsync(file.get()) == 0;
    const int writeError = errno;
    file.reset();
    if (!written || ::renameat(folder.get(), temporary.constData(), folder.get(), fileName.constData()) != 0) {
        const int err = written ? errno : writeError;
        ::unlinkat(folder.get(), temporary.constData(), 0);
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
        check.verdict = Check::Unreadable;
        return check;
    }
    if (!relink(folder.get(), name, X509_subject_name_hash(cert.get()), error)) {
        check.verdict = Check::Unreadable;
        return check;
    }
    check.verdict = Check::Trusted;
    return check;
}

} // namespace TlsTrust
