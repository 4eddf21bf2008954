// The network library (gensio) and OpenSSL's libcrypto, loaded the first
// time a port on the network or a server's certificate needs them rather
// than at every start. Together they bring a dozen more libraries (Kerberos,
// SCTP, TCP wrappers and the rest) that a program on a local port never uses:
// loading them took a few milliseconds of every start and 2.5 MB of resident
// memory. The functions the device link calls are defined here under their
// own names, each looking up the library's function on its first call, so
// the code that uses them is written as if the libraries were linked. Where
// a library cannot be loaded, its functions fail as the library itself fails
// (an error code, or nothing), and only the network ports fail.

#include "NetworkLibraries.h"

#include <dlfcn.h>

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/gensio_unix.h>
#include <gensio/sergensio.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// The libraries by their run-time names (sonames), as the build found them.
const char *const GensioLibrary = TX8_GENSIO_SONAME;
const char *const GensioOsLibrary = TX8_GENSIOOSH_SONAME;
const char *const CryptoLibrary = TX8_CRYPTO_SONAME;

void *loaded(const char *library)
{
    // Global, as a linked library would be: the library's own modules find
    // its functions there.
    return ::dlopen(library, RTLD_LAZY | RTLD_GLOBAL);
}

void *gensioLibrary()
{
    static void *const handle = loaded(GensioLibrary);
    return handle;
}

void *gensioOsLibrary()
{
    static void *const handle = loaded(GensioOsLibrary);
    return handle;
}

void *cryptoLibrary()
{
    static void *const handle = loaded(CryptoLibrary);
    return handle;
}

template <typename Function>
Function lookUp(void *library, const char *name)
{
    return library ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
}

const char *const NotLoaded = "the network library cannot be loaded";

} // namespace

namespace NetworkLibraries {

bool networkLibraryLoads()
{
    return gensioLibrary() && gensioOsLibrary();
}

bool tlsModuleLoads(gensio_os_funcs *o)
{
    // Making a TLS layer loads the module; nothing is connected to.
    gensio *probe = nullptr;
    if (!o || str_to_gensio("ssl(CA=),tcp,127.0.0.1,1", o, nullptr, nullptr, &probe) != 0)
        return false;
    gensio_free(probe);
    return true;
}

} // namespace NetworkLibraries

// Each function forwards to the library's own, found on its first call;
// FAILED is what it returns when the library is not there.
#define TX8_FORWARD(LIBRARY, RESULT, NAME, PARAMETERS, ARGUMENTS, FAILED)                                   \
    RESULT NAME PARAMETERS                                                                                   \
    {                                                                                                        \
        using Function = RESULT(*) PARAMETERS;                                                               \
        static const Function function = lookUp<Function>(LIBRARY(), #NAME);                                 \
        if (!function)                                                                                       \
            return FAILED;                                                                                   \
        return function ARGUMENTS;                                                                           \
    }

// The same for functions that return nothing.
#define TX8_FORWARD_VOID(LIBRARY, NAME, PARAMETERS, ARGUMENTS)                                               \
    void NAME PARAMETERS                                                                                     \
    {                                                                                                        \
        using Function = void (*) PARAMETERS;                                                                \
        static const Function function = lookUp<Function>(LIBRARY(), #NAME);                                 \
        if (function)                                                                                        \
            function ARGUMENTS;                                                                              \
    }

// The operating-system layer of gensio.
TX8_FORWARD(gensioOsLibrary, int, gensio_unix_funcs_alloc,
            (struct selector_s * sel, int wake_sig, struct gensio_os_funcs **o), (sel, wake_sig, o), GE_NOTSUP)
TX8_FORWARD(gensioOsLibrary, int, gensio_os_funcs_service, (struct gensio_os_funcs * o, gensio_time *timeout),
            (o, timeout), GE_NOTSUP)
TX8_FORWARD_VOID(gensioOsLibrary, gensio_os_funcs_set_vlog, (struct gensio_os_funcs * o, gensio_vlog_func func), (o, func))
TX8_FORWARD_VOID(gensioOsLibrary, gensio_set_log_mask, (unsigned int mask), (mask))
TX8_FORWARD(gensioOsLibrary, const char *, gensio_err_to_str, (int err), (err), NotLoaded)

// Connections.
TX8_FORWARD(gensioLibrary, int, str_to_gensio,
            (const char *str, struct gensio_os_funcs *o, gensio_event cb, void *user_data, struct gensio **io),
            (str, o, cb, user_data, io), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, gensio_open, (struct gensio * io, gensio_done_err open_done, void *open_data),
            (io, open_done, open_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, gensio_close, (struct gensio * io, gensio_done close_done, void *close_data),
            (io, close_done, close_data), GE_NOTSUP)
TX8_FORWARD_VOID(gensioLibrary, gensio_free, (struct gensio * io), (io))
TX8_FORWARD(gensioLibrary, int, gensio_write,
            (struct gensio * io, gensiods *count, const void *buf, gensiods buflen, const char *const *auxdata),
            (io, count, buf, buflen, auxdata), GE_NOTSUP)
TX8_FORWARD_VOID(gensioLibrary, gensio_set_read_callback_enable, (struct gensio * io, bool enabled), (io, enabled))
TX8_FORWARD_VOID(gensioLibrary, gensio_set_write_callback_enable, (struct gensio * io, bool enabled), (io, enabled))
TX8_FORWARD(gensioLibrary, int, gensio_control,
            (struct gensio * io, int depth, bool get, unsigned int option, char *data, gensiods *datalen),
            (io, depth, get, option, data, datalen), GE_NOTSUP)

// The serial side of a connection (RFC 2217).
TX8_FORWARD(gensioLibrary, struct sergensio *, gensio_to_sergensio, (struct gensio * io), (io), nullptr)
TX8_FORWARD(gensioLibrary, int, sergensio_baud, (struct sergensio * sio, unsigned int baud, sergensio_done done, void *cb_data),
            (sio, baud, done, cb_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_datasize,
            (struct sergensio * sio, unsigned int datasize, sergensio_done done, void *cb_data),
            (sio, datasize, done, cb_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_parity,
            (struct sergensio * sio, unsigned int parity, sergensio_done done, void *cb_data),
            (sio, parity, done, cb_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_stopbits,
            (struct sergensio * sio, unsigned int stopbits, sergensio_done done, void *cb_data),
            (sio, stopbits, done, cb_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_flowcontrol,
            (struct sergensio * sio, unsigned int flowcontrol, sergensio_done done, void *cb_data),
            (sio, flowcontrol, done, cb_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_dtr, (struct sergensio * sio, unsigned int dtr, sergensio_done done, void *cb_data),
            (sio, dtr, done, cb_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_rts, (struct sergensio * sio, unsigned int rts, sergensio_done done, void *cb_data),
            (sio, rts, done, cb_data), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_flush, (struct sergensio * sio, unsigned int val), (sio, val), GE_NOTSUP)
TX8_FORWARD(gensioLibrary, int, sergensio_signature,
            (struct sergensio * sio, const char *sig, unsigned int len, sergensio_done_sig done, void *cb_data),
            (sio, sig, len, done, cb_data), GE_NOTSUP)

// Certificates: their subjects, hashes and fingerprints.
TX8_FORWARD(cryptoLibrary, BIO *, BIO_new_mem_buf, (const void *buf, int len), (buf, len), nullptr)
TX8_FORWARD(cryptoLibrary, int, BIO_free, (BIO * a), (a), 0)
TX8_FORWARD(cryptoLibrary, X509 *, PEM_read_bio_X509, (BIO * out, X509 **x, pem_password_cb *cb, void *u), (out, x, cb, u),
            nullptr)
TX8_FORWARD_VOID(cryptoLibrary, X509_free, (X509 * a), (a))
TX8_FORWARD(cryptoLibrary, X509_NAME *, X509_get_subject_name, (const X509 *a), (a), nullptr)
TX8_FORWARD(cryptoLibrary, char *, X509_NAME_oneline, (const X509_NAME *a, char *buf, int size), (a, buf, size), nullptr)
TX8_FORWARD(cryptoLibrary, unsigned long, X509_subject_name_hash, (X509 * x), (x), 0)
TX8_FORWARD(cryptoLibrary, const EVP_MD *, EVP_sha256, (void), (), nullptr)
TX8_FORWARD(cryptoLibrary, int, X509_digest, (const X509 *data, const EVP_MD *type, unsigned char *md, unsigned int *len),
            (data, type, md, len), 0)
TX8_FORWARD(cryptoLibrary, int, X509_cmp, (const X509 *a, const X509 *b), (a, b), -1)
TX8_FORWARD(cryptoLibrary, X509_NAME *, X509_get_issuer_name, (const X509 *a), (a), nullptr)
TX8_FORWARD(cryptoLibrary, int, X509_NAME_cmp, (const X509_NAME *a, const X509_NAME *b), (a, b), -1)
TX8_FORWARD(cryptoLibrary, EVP_PKEY *, X509_get0_pubkey, (const X509 *x), (x), nullptr)
TX8_FORWARD(cryptoLibrary, int, X509_verify, (X509 * a, EVP_PKEY *r), (a, r), -1)

// Their dates.
TX8_FORWARD(cryptoLibrary, const ASN1_TIME *, X509_get0_notBefore, (const X509 *x), (x), nullptr)
TX8_FORWARD(cryptoLibrary, const ASN1_TIME *, X509_get0_notAfter, (const X509 *x), (x), nullptr)
TX8_FORWARD(cryptoLibrary, int, X509_cmp_current_time, (const ASN1_TIME *s), (s), 0)
TX8_FORWARD(cryptoLibrary, int, ASN1_TIME_to_tm, (const ASN1_TIME *s, struct tm *tm), (s, tm), 0)
TX8_FORWARD_VOID(cryptoLibrary, CRYPTO_free, (void *ptr, const char *file, int line), (ptr, file, line))
