/*
 * Turns the record of a failed port opening into the message boxes to show for it. Control enters
 * at boxesFor(), which names the failed step in a heading; where that step was opening the port
 * itself, it also asks openReason() for the cause in words and adds a box naming the port. The
 * functions work from the error alone and keep no state, while the wording follows the translators
 * installed at the time of the call.
 */
#include "PortMessages.h"

#include <QCoreApplication>

namespace PortMessages {

namespace {

using Step = tvx::OpenError::Step;

// The texts' context in the window's catalogue.
struct Words
{
    // Gives the struct a static tr() with the context "PortMessages", so that the free functions
    // here can translate without a QObject. Under another context name the catalogue's
    // translations would no longer be found.
    Q_DECLARE_TR_FUNCTIONS(PortMessages)
};

// The steps by the names the messages have always given them.
QString stepName(Step step)
{
    // These names stay the same in every language. None leaves the switch for the empty string
    // below, but boxesFor() returns before it would ask for that name.
    switch (step) {
    case Step::Open: return QStringLiteral("CreateFile");
    case Step::GetTimeouts: return QStringLiteral("GetCommTimeOuts");
    case Step::SetTimeouts: return QStringLiteral("SetCommTimeOuts");
    case Step::GetState: return QStringLiteral("GetCommState");
    case Step::SetState: return QStringLiteral("SetCommState");
    case Step::None: break;
    }
    return QString();
}

// Why the port could not be opened, and what to do about it.
QString openReason(const tvx::OpenError &error)
{
    // What systemText holds depends on the cause: a folder for the runtime directory, a
    // fingerprint for an untrusted certificate, a date for an expired one. A text must therefore
    // fit what its own cause brings. A cause that does not return here ends at the general system
    // error below.
    switch (error.cause) {
    case OpenFailure::NoName:
        return Words::tr("Порт не выбран: выберите его в списке или нажмите «Автоопределение».");
    case OpenFailure::Missing:
        return Words::tr("Такого порта нет. Проверьте, подключён ли адаптер и верно ли указано имя порта.");
    case OpenFailure::NotSerial:
        return Words::tr("%1 — не последовательный порт. Укажите имя порта, к которому подключено устройство.")
            .arg(error.systemText);
    case OpenFailure::RuntimeDirOpen:
        // arg() replaces every occurrence of %1, so the one path fills both the sentence and the
        // command.
        return Words::tr("Виртуальные порты ищутся только в личной папке времени выполнения, а папку %1 "
                         "(XDG_RUNTIME_DIR) могут открывать другие пользователи. Закройте доступ командой: "
                         "chmod 700 %1")
            .arg(error.systemText);
    case OpenFailure::RuntimeDirForeign:
        return Words::tr("Виртуальные порты ищутся только в личной папке времени выполнения, а папка %1 "
                         "(XDG_RUNTIME_DIR) принадлежит другому пользователю.")
            .arg(error.systemText);
    case OpenFailure::Held:
        return Words::tr("Порт занят другой программой. Закройте её и попробуйте снова.");
    case OpenFailure::NoPermission:
        return Words::tr("Нет прав на открытие порта. Добавьте пользователя в группу dialout: "
                         "sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова.");
    case OpenFailure::NoHost:
        return Words::tr("Имя сервера не найдено. Проверьте имя в адресе порта и настройки сети.");
    // The braces give the local text its own scope: without them the later case labels would jump
    // past its initialisation, which C++ forbids.
    case OpenFailure::Refused: {
        // The server's words are joined on after the translation, since the catalogue matches only
        // a fixed source text.
        const QString text = Words::tr("Сервер отказал в соединении: на этом порту сервера никто не ждёт "
                                       "или порт уже занят другим пользователем.");
        // The server's own words, where it gave them ("Port already in use").
        return error.systemText.isEmpty() ? text : text + QStringLiteral(" (") + error.systemText + QLatin1Char(')');
    }
    case OpenFailure::NoAnswer:
        return Words::tr("Сервер не ответил вовремя. Проверьте адрес порта и сеть.");
    case OpenFailure::NoComPort:
        return Words::tr("Сервер не отвечает на настройки последовательного порта (RFC 2217). Проверьте, что "
                         "порт сервера настроен для RFC 2217 (в ser2net: telnet(rfc2217)).");
    // One arg() call fills %1 and %2 in a single pass, so a percent marker inside systemText is
    // not mistaken for the port's place.
    case OpenFailure::Untrusted:
        // The fingerprint lets the user compare it with the server's own
        // (openssl x509 -fingerprint -sha256 on the server's certificate).
        return Words::tr("Сертификат сервера не входит в число доверенных. Отпечаток SHA-256: %1. "
                         "Если это сертификат вашего сервера, добавьте его в доверенные командой: "
                         "tx8ctl trust %2")
            .arg(error.systemText, error.port);
    case OpenFailure::CertChanged:
        return Words::tr("Сервер предъявил не тот сертификат, которому доверяли для этого сервера "
                         "(отпечаток SHA-256: %1): возможно, под видом сервера выступает кто-то другой. "
                         "Если ключ сервера был обновлён, сверьте отпечаток с сертификатом сервера и "
                         "добавьте его в доверенные командой: tx8ctl trust %2")
            .arg(error.systemText, error.port);
    case OpenFailure::CertExpired:
        return Words::tr("Срок действия сертификата сервера истёк %1. Обновите ключ сервера (на сервере: "
                         "gtlssh-keygen --keydir /etc/ser2net serverkey ser2net и перезапуск ser2net; "
                         "сертификат действует год), затем добавьте новый сертификат в доверенные командой: "
                         "tx8ctl trust %2")
            .arg(error.systemText, error.port);
    case OpenFailure::CertNotYetValid:
        return Words::tr("Сертификат сервера действует только с %1. Проверьте часы этого компьютера и сервера.")
            .arg(error.systemText);
    case OpenFailure::TrustWritable:
        return Words::tr("Папку или файл доверенных сертификатов могут изменять другие пользователи, "
                         "и сертификаты в ней не принимаются: %1. Закройте запись командой: chmod go-w %1")
            .arg(error.systemText);
    case OpenFailure::TrustForeign:
        return Words::tr("Папка или файл доверенных сертификатов принадлежит другому пользователю, "
                         "и сертификаты в ней не принимаются: %1.")
            .arg(error.systemText);
    case OpenFailure::TrustNotPlain:
        return Words::tr("Файл доверенного сертификата — символическая ссылка или не обычный файл, "
                         "и он не используется: %1. Удалите его и добавьте сертификат в доверенные "
                         "командой tx8ctl trust.")
            .arg(error.systemText);
    case OpenFailure::TlsMissing:
        return Words::tr("Не удаётся загрузить модуль TLS сетевой библиотеки (libgensio_ssl). "
                         "Установите пакеты libgensio4 и libssl3.");
    case OpenFailure::NetworkMissing:
        return Words::tr("Не удаётся загрузить сетевую библиотеку (libgensio). Установите пакет libgensio4.");
    case OpenFailure::CertRejected:
        return Words::tr("Сервер не принял сертификат клиента. Добавьте его в список разрешённых "
                         "сертификатов на сервере.");
    case OpenFailure::NoClientKey:
        return Words::tr("Нет ключа клиента, а сервер требует сертификат клиента. Создайте ключ командой "
                         "gtlssh-keygen keygen и передайте сертификат на сервер.");
    case OpenFailure::KeyUnsafe:
        return Words::tr("Файл ключа доступен другим пользователям, и он не используется: %1. "
                         "Закройте доступ командой: chmod 600 %1")
            .arg(error.systemText);
    case OpenFailure::Other:
    case OpenFailure::GivenUp: // never shown: the user stopped it
    case OpenFailure::None:
        break;
    }
    // Without a system text the colon would introduce nothing, hence the separate sentence.
    return error.systemText.isEmpty() ? Words::tr("Системная ошибка.")
                                      : Words::tr("Системная ошибка: %1").arg(error.systemText);
}

} // namespace

QList<Box> boxesFor(const tvx::OpenError &error)
{
    // No failed step means nothing to report: the list is empty.
    if (error.step == Step::None)
        return {};
    const QString text = Words::tr("Ошибка при открытии порта (%1)").arg(stepName(error.step));
    // For the steps after the opening the cause is not consulted: a failure at SetState gives one
    // box, with "SetCommState" in its text and no reason.
    if (error.step != Step::Open)
        return {{text, QString()}};
    // The second box names the port; with no name it says so.
    const QString name = error.port.isEmpty() ? Words::tr("Порт не выбран") : error.port;
    // For example, Held on a port named ttyUSB0 gives two boxes: first the "CreateFile" heading
    // with the advice to close the other program, then "ttyUSB0" with an empty second text.
    return {{text, openReason(error)}, {name, QString()}};
}

} // namespace PortMessages
