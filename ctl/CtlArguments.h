#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "PortNames.h"
#include "tvx.h"

// What one run of tx8ctl is asked to do, checked completely before anything
// is opened or sent: a usage error must leave the device untouched.
struct CtlRequest
{
    enum class Command { Search, Status, Switch, Cycle, Params, ParamsSet, Watch, Trust, Discover };

    struct Switch
    {
        int channel; // 1-based, as the window numbers them
        bool on;
    };

    Command command = Command::Status;
    QString commandName; // "search", "on", "params set", ... as printed back

    QString port;   // empty: search
    PortNames::PortAddress address; // the port taken apart, once, for every step after
    qint32 baud = 0; // 0: every rate of the search, in its order
    QStringList candidates; // the ports a search tries
    bool all = false;       // search --all: every port searched at once, every device listed
    // --discover: the ports that ser2net servers announce on the network join
    // the candidates, after them; found when the command runs.
    bool discover = false;
    int discoverTimeoutMs = 0; // discover --timeout; 0: the discovery's own default

    bool json = false;
    bool showPassword = false;
    bool trace = false;

    QList<Switch> switches; // on, off, set: in the order given

    // params set: the fields to change; the others keep the device's values.
    std::optional<bool> sound;
    std::optional<bool> localKeyboard;
    std::optional<bool> soft;
    std::optional<bool> restore;
    std::optional<int> delay;
    std::optional<QString> password; // eight digits 0-9

    int intervalMs = 1000; // watch

    // cycle: the channel (1-based) and how long it stays off.
    int cycleChannel = 0;
    int offMs = DefaultOffMs;
    static const int DefaultOffMs = 2000;
    static const int LongestOffMs = 600000;

    bool yes = false; // trust: store without asking
};

// The result of reading the command line.
struct CtlParse
{
    enum class Outcome { Run, Help, Version, UsageError };
    Outcome outcome = Outcome::UsageError;
    CtlRequest request;
    QString text;         // the help text, or the usage error's message
    bool json = false;    // --json was given (an error is then reported as JSON too)
    QString commandName;  // the command, as far as it was recognised
};

// Reads arguments (without the program name). Reads the password file (or
// standard input for "-") too, since a bad one is a usage error.
CtlParse parseArguments(const QStringList &arguments);

// What a channel number may be, in the words every message uses.
QString channelRule();

// The general help, or that of one command.
QString helpText(const QString &command = QString());
