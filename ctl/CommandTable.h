#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct CtlRequest;
class QCommandLineParser;

// tx8ctl's commands, one row each. The help texts, the argument check and
// the shell's completion all read this table, so that a command is added in
// one place: its row, and the function that reads its arguments.

// What the shell's completion offers for a word.
enum class Offer {
    Nothing,         // free text (a number, a URL): nothing to offer
    Files,           // a path
    OnOff,           // on, off
    Rates,           // the search's rates
    Ports,           // the port names that exist here, then paths
    ChannelSettings, // N=on, N=off: on or off after the "="
};

struct OptionSpec
{
    const char *name;      // without the dashes
    const char *valueName; // nullptr: a switch, without a value
    Offer offer = Offer::Nothing;
    const char *shortName = nullptr; // a one-letter name besides
};

// The options of every command, read before the command's name or after it.
const QList<OptionSpec> &globalOptions();

// A negative number ("-1") is a channel, not an option: the option parser
// is handed such words marked, and the mark comes off after it.
QString markNumber(const QString &word);
QString unmarkNumber(const QString &word);

// What a command's argument reader sees of the command line.
class CommandLine
{
public:
    CommandLine(const QCommandLineParser &parser, const QStringList &words);

    // The words after the command's name.
    const QStringList &words() const { return m_words; }
    bool isSet(const char *option) const;
    QString value(const char *option) const;

private:
    const QCommandLineParser &m_parser;
    QStringList m_words;
};

// Reads the command's own words and options into the request; false with the
// usage error's message.
using ArgumentReader = bool (*)(const CommandLine &line, CtlRequest &request, QString *error);

struct CtlCommand
{
    QString name;        // one word, or two for a command under another ("params set")
    QString synopsis;    // its line in the general help; empty: shown on the line before
    QString summary;     // what the general help says of it
    QString help;        // its own help, followed by the options
    QList<OptionSpec> options; // its own options, refused with every other command
    ArgumentReader read;
    Offer arguments;     // what completion offers for its words
    bool deviceOptions = true; // false: the options that reach a device do not go with it
};

const QList<CtlCommand> &ctlCommands();

// The command that words (the positional words of the command line) start
// with: the longest name that matches. nullptr for none.
const CtlCommand *findCommand(const QStringList &words);

// A command's option by name, or a global one; nullptr for none.
const OptionSpec *findOption(const QString &name);

// The commands an option belongs to, by name; empty for a global option.
QStringList ownersOf(const QString &option);
