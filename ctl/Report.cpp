/*
 * Gathers a command's findings in one JSON object, m_doc, and prints it when the command ends. The
 * setters fill its keys, then finish() adds the exit code and the error and writes either the
 * object itself or the lines text() makes from it. text() reads the values back by key name, so a
 * key renamed in a setter must be renamed there too. Help, error messages and stream lines bypass
 * m_doc and are written at once.
 */
#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "StandardOutput.h"
#include "Wording.h"

namespace {

// Has the same eight characters whatever the password is, so the output tells nothing about it.
const char *const Mask = "********";

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

Report::Report(const QString &command, bool json, bool showPassword)
    : m_json(json)
    , m_showPassword(showPassword)
{
    m_doc[QStringLiteral("command")] = command;
}

QString Report::modelName(int channels)
{
    const QString name = tvx::ModelName(channels);
    // An empty name from the link becomes a word here, so the "model" line is not left blank.
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

int Report::printHelp(const QString &command, const QString &text)
{
    QJsonObject doc;
    // General help has no command; the key is then left out rather than stored empty.
    if (!command.isEmpty())
        doc[QStringLiteral("command")] = command;
    doc[QStringLiteral("help")] = text;
    doc[QStringLiteral("exit")] = 0;
    StandardOutput::write(QJsonDocument(doc).toJson(QJsonDocument::Indented));
    return 0;
}

void Report::printError(const QString &message)
{
    // The line is built whole and written by length, not as a format string, so a percent sign in
    // a message stays plain text.
    const QByteArray line = "tx8ctl: " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void Report::setConnection(const QString &port, qint32 baud, int channels, bool fixedRate)
{
    m_doc[QStringLiteral("port")] = port;
    m_doc[QStringLiteral("baud")] = baud;
    // Present only when true; text() reads a missing key as false through toBool().
    if (fixedRate)
        m_doc[QStringLiteral("rateFixedByServer")] = true;
    m_doc[QStringLiteral("model")] = modelName(channels);
    m_doc[QStringLiteral("channels")] = channels;
}

QString Report::passwordText(const TTVXParam &param) const
{
    // The mask is applied before the value enters m_doc, so the JSON and the text form both follow
    // showPassword without a check of their own.
    if (!m_showPassword)
        return QLatin1String(Mask);
    return tvx::PasswordDigits(param, QChar(u'?'));
}

void Report::setParams(const TTVXParam &param)
{
    QJsonObject p;
    p[QStringLiteral("sound")] = (param.Flags & tvx::FlagClickSound) != 0;
    p[QStringLiteral("localKeyboard")] = (param.Flags & tvx::FlagLocalKeyboard) != 0;
    p[QStringLiteral("soft")] = (param.Flags & tvx::FlagSoftSwitching) != 0;
    p[QStringLiteral("restore")] = (param.Flags & tvx::FlagRestoreOnPowerUp) != 0;
    p[QStringLiteral("delay")] = int(param.SoftTime);
    p[QStringLiteral("password")] = passwordText(param);
    m_doc[QStringLiteral("params")] = p;
}

void Report::setStates(const ChannelMap &channels)
{
    QJsonArray states;
    // Index 0 is channel 1, and a nonzero state counts as on: states 1, 0 with count 2 become
    // [true, false], which text() prints as "channel 1: on" and "channel 2: off". count must not
    // exceed the size of the states array.
    for (int i = 0; i < channels.count; ++i)
        states.append(channels.states[i] != 0);
    m_doc[QStringLiteral("states")] = states;
}

void Report::addSwitch(int channel, bool on, bool confirmed)
{
    // toArray() gives a copy, empty on the first call, so the longer list has to be stored back
    // below. A channel switched twice gets two entries, in the order of the calls.
    QJsonArray list = m_doc.value(QStringLiteral("switched")).toArray();
    QJsonObject s;
    s[QStringLiteral("channel")] = channel;
    s[QStringLiteral("on")] = on;
    s[QStringLiteral("confirmed")] = confirmed;
    list.append(s);
    m_doc[QStringLiteral("switched")] = list;
}

void Report::setOffMs(int ms)
{
    // Appears in the JSON form only; text() prints no line for it.
    m_doc[QStringLiteral("offMs")] = ms;
}

void Report::setInterrupted(const QString &signal)
{
    m_doc[QStringLiteral("interrupted")] = signal;
}

QString Report::text() const
{
    QString out;
    auto line = [&out](const QString &name, const QString &value) {
        out += name + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    // The order is fixed here because QJsonObject keeps its keys sorted, not in the order they
    // were set.
    for (const char *key : {"port", "baud", "model", "channels"}) {
        const QJsonValue v = m_doc.value(QLatin1String(key));
        // After a usage error main() sets no connection at all, so the text stays empty and only
        // standard error carries the message.
        if (v.isUndefined())
            continue;
        QString value = v.isString() ? v.toString() : QString::number(v.toInt());
        if (QLatin1String(key) == QLatin1String("baud") && m_doc.value(QStringLiteral("rateFixedByServer")).toBool())
            value += QLatin1Char(' ') + Wording::fixedRateNote();
        line(QLatin1String(key), value);
    }
    if (m_doc.contains(QStringLiteral("params"))) {
        const QJsonObject p = m_doc.value(QStringLiteral("params")).toObject();
        line(QStringLiteral("sound"), onOff(p.value(QStringLiteral("sound")).toBool()));
        line(QStringLiteral("local-keyboard"), onOff(p.value(QStringLiteral("localKeyboard")).toBool()));
        line(QStringLiteral("soft"), onOff(p.value(QStringLiteral("soft")).toBool()));
        line(QStringLiteral("restore"), onOff(p.value(QStringLiteral("restore")).toBool()));
        line(QStringLiteral("delay"), QString::number(p.value(QStringLiteral("delay")).toInt()));
        line(QStringLiteral("password"), p.value(QStringLiteral("password")).toString());
    }
    // Switching results take the place of the plain states: with both set, the text shows only
    // "switched", while the JSON keeps both.
    if (m_doc.contains(QStringLiteral("switched"))) {
        for (const QJsonValue &v : m_doc.value(QStringLiteral("switched")).toArray()) {
            const QJsonObject s = v.toObject();
            line(QStringLiteral("channel %1").arg(s.value(QStringLiteral("channel")).toInt()),
                 onOff(s.value(QStringLiteral("on")).toBool())
                     + (s.value(QStringLiteral("confirmed")).toBool() ? QStringLiteral(" (confirmed)")
                                                                      : QStringLiteral(" (NOT confirmed)")));
        }
    } else if (m_doc.contains(QStringLiteral("states"))) {
        const QJsonArray states = m_doc.value(QStringLiteral("states")).toArray();
        for (int i = 0; i < states.size(); ++i)
            line(QStringLiteral("channel %1").arg(i + 1), onOff(states.at(i).toBool()));
    }
    return out;
}

int Report::finish(int exitCode, const QString &error)
{
    // Must be set before the document is rendered below. The code is returned unchanged even if a
    // write fails, as StandardOutput remembers the failure and main() asks it last.
    m_doc[QStringLiteral("exit")] = exitCode;
    if (!error.isEmpty()) {
        m_doc[QStringLiteral("error")] = error;
        printError(error);
    }
    if (m_json)
        StandardOutput::write(QJsonDocument(m_doc).toJson(QJsonDocument::Indented));
    else
        StandardOutput::write(text().toUtf8());
    return exitCode;
}

bool Report::streamLine(const QJsonObject &object, const QString &text)
{
    // Compact JSON has no line end of its own and escapes those inside strings, so each object
    // takes exactly one line.
    if (m_json)
        return StandardOutput::write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    return StandardOutput::write(text.toUtf8() + '\n');
}
