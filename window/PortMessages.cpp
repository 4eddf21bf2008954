#include "PortMessages.h"

namespace PortMessages {

namespace {

using Step = tvx::OpenError::Step;
using Cause = tvx::OpenError::Cause;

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
    case Cause::NoName:
        return QStringLiteral("Порт не выбран: выберите его в списке или нажмите «Автоопределение».");
    case Cause::Missing:
        return QStringLiteral("Такого порта нет. Проверьте, подключён ли адаптер и верно ли указано имя порта.");
    case Cause::Held:
        return QStringLiteral("Порт занят другой программой. Закройте её и попробуйте снова.");
    case Cause::NoPermission:
        return QStringLiteral("Нет прав на открытие порта. Добавьте пользователя в группу dialout: "
                              "sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова.");
    case Cause::NoHost:
        return QStringLiteral("Имя сервера не найдено. Проверьте имя в адресе порта и настройки сети.");
    case Cause::Refused: {
        const QString text = QStringLiteral("Сервер отказал в соединении: на этом порту сервера никто не ждёт "
                                            "или порт уже занят другим пользователем.");
        // The server's own words, where it gave them ("Port already in use").
        return error.systemText.isEmpty() ? text : text + QStringLiteral(" (") + error.systemText + QLatin1Char(')');
    }
    case Cause::NoAnswer:
        return QStringLiteral("Сервер не ответил вовремя. Проверьте адрес порта и сеть.");
    case Cause::Other:
    case Cause::GivenUp: // never shown: the user stopped it
    case Cause::None:
        break;
    }
    return error.systemText.isEmpty() ? QStringLiteral("Системная ошибка.")
                                      : QStringLiteral("Системная ошибка: ") + error.systemText;
}

} // namespace

QList<Box> boxesFor(const tvx::OpenError &error)
{
    if (error.step == Step::None)
        return {};
    const QString text = QStringLiteral("Ошибка при открытии порта (%1)").arg(stepName(error.step));
    if (error.step != Step::Open)
        return {{text, QString()}};
    // The second box names the port; with no name it says so.
    const QString name = error.port.isEmpty() ? QStringLiteral("Порт не выбран") : error.port;
    return {{text, openReason(error)}, {name, QString()}};
}

} // namespace PortMessages
