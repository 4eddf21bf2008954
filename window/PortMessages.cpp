#include "PortMessages.h"

#include <QCoreApplication>

namespace PortMessages {

namespace {

using Step = tvx::OpenError::Step;

// The texts' context in the window's catalogue.
struct Words
{
    Q_DECLARE_TR_FUNCTIONS(PortMessages)
};

// The steps by the names the messages have always given them.
QString stepName(Step step)
{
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
    switch (error.cause) {
    case OpenFailure::NoName:
        return Words::tr("Порт не выбран: выберите его в списке или нажмите «Автоопределение».");
    case OpenFailure::Missing:
        return Words::tr("Такого порта нет. Проверьте, подключён ли адаптер и верно ли указано имя порта.");
    case OpenFailure::Held:
        return Words::tr("Порт занят другой программой. Закройте её и попробуйте снова.");
    case OpenFailure::NoPermission:
        return Words::tr("Нет прав на открытие порта. Добавьте пользователя в группу dialout: "
                         "sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова.");
    case OpenFailure::NoHost:
        return Words::tr("Имя сервера не найдено. Проверьте имя в адресе порта и настройки сети.");
    case OpenFailure::Refused: {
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
    case OpenFailure::Untrusted:
        // The fingerprint lets the user compare it with the server's own
        // (openssl x509 -fingerprint -sha256 on the server's certificate).
        return Words::tr("Сертификат сервера не входит в число доверенных. Отпечаток SHA-256: %1. "
                         "Если это сертификат вашего сервера, добавьте его в доверенные командой: "
                         "tx8ctl trust %2")
            .arg(error.systemText, error.port);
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
    return error.systemText.isEmpty() ? Words::tr("Системная ошибка.")
                                      : Words::tr("Системная ошибка: %1").arg(error.systemText);
}

} // namespace

QList<Box> boxesFor(const tvx::OpenError &error)
{
    if (error.step == Step::None)
        return {};
    const QString text = Words::tr("Ошибка при открытии порта (%1)").arg(stepName(error.step));
    if (error.step != Step::Open)
        return {{text, QString()}};
    // The second box names the port; with no name it says so.
    const QString name = error.port.isEmpty() ? Words::tr("Порт не выбран") : error.port;
    return {{text, openReason(error)}, {name, QString()}};
}

} // namespace PortMessages
