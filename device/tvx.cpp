#include "tvx.h"

#include <QTextStream>

#include <algorithm>
#include <cstring>

#include "Line.h"

namespace tvx {

std::unique_ptr<Line> hPort;
int ChannelCount = 0;
quint8 ChannelStates[MaxChannels] = {};

namespace {

MessageFunc messageFunc;
TraceFunc traceFunc;
ReasonMessageFunc reasonMessageFunc;

const QString OpenError = QStringLiteral("Ошибка при открытии порта (%1)");
const QString NoPortName = QStringLiteral("Порт не выбран");

// Fails the open at a configuration step: the port is closed again and the
// step is named to the user.
bool failOpen(const char *step)
{
    ClosePort();
    ShowMessage(OpenError.arg(QLatin1String(step)));
    return false;
}

// Why the port could not be opened, and what to do about it.
QString openFailureReason(const Line &line)
{
    switch (line.openFailure()) {
    case Line::OpenFailure::NoName:
        return QStringLiteral("Порт не выбран: выберите его в списке или нажмите «Автоопределение».");
    case Line::OpenFailure::Missing:
        return QStringLiteral("Такого порта нет. Проверьте, подключён ли адаптер и верно ли указано имя порта.");
    case Line::OpenFailure::Held:
        return QStringLiteral("Порт занят другой программой. Закройте её и попробуйте снова.");
    case Line::OpenFailure::NoPermission:
        return QStringLiteral("Нет прав на открытие порта. Добавьте пользователя в группу dialout: "
                              "sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова.");
    case Line::OpenFailure::NoHost:
        return QStringLiteral("Имя сервера не найдено. Проверьте имя в адресе порта и настройки сети.");
    case Line::OpenFailure::Refused: {
        const QString text = QStringLiteral("Сервер отказал в соединении: на этом порту сервера никто не ждёт "
                                            "или порт уже занят другим пользователем.");
        // The server's own words, where it gave them ("Port already in use").
        return line.openFailureText().isEmpty() ? text : text + QStringLiteral(" (") + line.openFailureText() + QLatin1Char(')');
    }
    case Line::OpenFailure::NoAnswer:
        return QStringLiteral("Сервер не ответил вовремя. Проверьте адрес порта и сеть.");
    case Line::OpenFailure::Other:
    case Line::OpenFailure::None:
        break;
    }
    const QString text = line.openFailureText();
    return text.isEmpty() ? QStringLiteral("Системная ошибка.") : QStringLiteral("Системная ошибка: ") + text;
}

Line::Parity parityOf(quint32 kind)
{
    switch (kind) {
    case 1: return Line::Parity::Mark;
    case 2: return Line::Parity::Space;
    case 3: return Line::Parity::Even;
    case 4: return Line::Parity::Odd;
    default: return Line::Parity::None;
    }
}

bool validIndex(int index)
{
    return index >= 0 && index < MaxChannels;
}

} // namespace

void SetMessageFunc(MessageFunc func)
{
    messageFunc = std::move(func);
    reasonMessageFunc = nullptr;
}

void SetReasonMessageFunc(ReasonMessageFunc func)
{
    reasonMessageFunc = std::move(func);
    messageFunc = nullptr;
}

void ShowMessage(const QString &text, const QString &reason)
{
    if (reasonMessageFunc) {
        reasonMessageFunc(text, reason);
        return;
    }
    if (messageFunc) {
        messageFunc(text);
        return;
    }
    QTextStream err(stderr);
    err << text << '\n';
    if (!reason.isEmpty())
        err << "  " << reason << '\n';
}

void SetTraceFunc(TraceFunc func)
{
    traceFunc = std::move(func);
}

void ClosePort()
{
    if (hPort)
        hPort->close();
    hPort.reset();
}

bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind)
{
    ClosePort();

    std::unique_ptr<Line> line = Line::forPort(PortName);
    if (!line->open(PortName)) {
        ShowMessage(OpenError.arg(QLatin1String("CreateFile")), openFailureReason(*line));
        // The second message names the port; with no name it says so.
        ShowMessage(PortName.isEmpty() ? NoPortName : PortName);
        return false;
    }
    hPort = std::move(line);

    Line::Timeouts timeouts;
    if (!hPort->getTimeouts(timeouts))
        return failOpen("GetCommTimeOuts");
    // A rate of 0 or less has no time-outs; refuse it here rather than divide by it.
    if (Baud <= 0)
        return failOpen("SetCommTimeOuts");
    const int d = 1000 / Baud;
    timeouts.readInterval = d + 5;
    timeouts.readTotalMultiplier = d + 1;
    timeouts.readTotalConstant = 400;
    if (!hPort->setTimeouts(timeouts))
        return failOpen("SetCommTimeOuts");

    Line::LineSettings settings;
    if (!hPort->getLineSettings(settings))
        return failOpen("GetCommState");
    settings.baudRate = Baud;
    settings.byteSize = 8;
    settings.parity = parityOf(ParityKind);
    settings.oneStopBit = true;
    settings.dtrOn = true;
    settings.rtsOn = true;
    if (!hPort->setLineSettings(settings))
        return failOpen("SetCommState");
    return true;
}

QString LineLostReason()
{
    return hPort ? hPort->lostReason() : QString();
}

quint8 CalcCRC(const quint8 *Data, quint32 Count)
{
    quint8 c = 0xFF;
    for (quint32 i = 0; i < Count; ++i) {
        quint8 b = Data[i];
        for (int bit = 0; bit < 8; ++bit) {
            c = ((c ^ b) & 1) ? quint8((c >> 1) ^ 0x8C) : quint8(c >> 1);
            b >>= 1;
        }
    }
    return c;
}

quint8 CalcCRC(const QByteArray &Data)
{
    return CalcCRC(reinterpret_cast<const quint8 *>(Data.constData()), quint32(Data.size()));
}

QByteArray BuildFrame(quint8 Command, const TReqData &Data)
{
    QByteArray frame;
    frame.reserve(Data.size() + 4);
    frame += char((Data.size() + 3) & 0xFF);
    frame += char(Command);
    frame += Data;
    frame += char(CalcCRC(frame));
    frame.prepend(char(FrameStart));
    return frame;
}

bool AcceptReply(const QByteArray &Reply, quint8 &Status, TReqData &Data)
{
    const int k = int(Reply.size());
    if (k < 4)
        return false;
    if (quint8(Reply[0]) != FrameStart)
        return false;
    if (quint8(Reply[1]) != k - 1)
        return false;
    if (CalcCRC(reinterpret_cast<const quint8 *>(Reply.constData()) + 1, quint32(k - 1)) != 0)
        return false;
    Status = quint8(Reply[2]);
    Data = Reply.mid(3, k - 4);
    return true;
}

bool SendRequest(quint8 &Command, TReqData &Data)
{
    if (!hPort)
        return false;
    const QByteArray frame = BuildFrame(Command, Data);
    if (!hPort->purge())
        return false;
    if (traceFunc)
        traceFunc(true, Command, frame);
    if (!hPort->write(frame))
        return false;
    QByteArray reply;
    if (!hPort->read(reply, MaxReplyBytes))
        return false;
    if (traceFunc)
        traceFunc(false, Command, reply);
    return AcceptReply(reply, Command, Data);
}

void UnpackChannelMap(const TReqData &Data)
{
    std::fill(std::begin(ChannelStates), std::end(ChannelStates), quint8(0));
    // A map longer than 8 bytes would name more channels than we keep: the
    // first 64 are taken and the rest ignored.
    ChannelCount = int(std::min<qsizetype>(8 * Data.size(), MaxChannels));
    for (int i = 0; i < ChannelCount; ++i)
        ChannelStates[i] = (quint8(Data[i / 8]) >> (i % 8)) & 1;
}

bool UnpackParams(const TReqData &Data, TTVXParam &Param)
{
    if (Data.size() != int(sizeof(TTVXParam)))
        return false;
    std::memcpy(&Param, Data.constData(), sizeof(TTVXParam));
    return true;
}

bool ReadChannels()
{
    quint8 status = CmdReadChannels;
    TReqData data;
    if (!SendRequest(status, data) || status != 0)
        return false;
    UnpackChannelMap(data);
    return true;
}

bool GetChannel(int Index)
{
    return validIndex(Index) && ChannelStates[Index] != 0;
}

void SetChannel(int Index, bool On)
{
    if (!validIndex(Index))
        return;
    ChannelStates[Index] = On ? 1 : 0;
    quint8 command = On ? CmdChannelOn : CmdChannelOff;
    TReqData data(1, char(Index & 0xFF));
    SendRequest(command, data); // the refresh that follows shows the real state
}

bool ReadParams(TTVXParam &Param)
{
    quint8 status = CmdReadParams;
    TReqData data;
    return SendRequest(status, data) && status == 0 && UnpackParams(data, Param);
}

bool WriteParams(const TTVXParam &Param)
{
    quint8 status = CmdWriteParams;
    TReqData data(reinterpret_cast<const char *>(&Param), int(sizeof(TTVXParam)));
    return SendRequest(status, data) && status == 0;
}

} // namespace tvx
