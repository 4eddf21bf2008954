/*
 * Works out what may follow on a half-typed command line and prints it for the shell.
 * printCompletion() checks the index and passes the words to complete(), which tries the roles the
 * word can have in turn: a value inside --option=value, the value of the option before it, then a
 * command word or option name. Candidates come from the command and option tables, and
 * keepStartingWith() narrows them to what is typed.
 */
#include "Completion.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "CommandTable.h"
#include "DeviceFacts.h"
#include "PortNames.h"

namespace {

QStringList optionWords(const QList<OptionSpec> &options)
{
    QStringList words;
    for (const OptionSpec &o : options)
        words.append(QLatin1String("--") + QLatin1String(o.name));
    return words;
}

// What an option's value may be.
Completion valuesOf(const OptionSpec &option, const PortPlaces &places)
{
    Completion c;
    switch (option.offer) {
    case Offer::Nothing:
        break;
    case Offer::Files:
        c.files = true;
        break;
    case Offer::OnOff:
        c.words = {QStringLiteral("on"), QStringLiteral("off")};
        break;
    case Offer::Rates:
        for (qint32 rate : tvx::LineRates())
            c.words.append(QString::number(rate));
        break;
    case Offer::Ports:
        c.words = portOffers(places);
        c.files = true;
        break;
    case Offer::ChannelSettings:
        break;
    }
    return c;
}

// Matches on the bare value and then puts the prefix back, so a candidate is a whole word again.
// An empty typed word keeps all candidates, and c.files passes through unchanged.
Completion keepStartingWith(Completion c, const QString &typed, const QString &prefix = QString())
{
    QStringList kept;
    for (const QString &w : c.words)
        if (w.startsWith(typed))
            kept.append(prefix + w);
    c.words = kept;
    return c;
}

} // namespace

QStringList portOffers(const PortPlaces &places)
{
    QStringList offers;
    for (const QString &name : PortNames::candidates()) {
        const QString path = PortNames::isVirtual(name) ? PortNames::virtualPortLink(name) : QStringLiteral("/dev/") + name;
        if (!path.isEmpty() && QFileInfo::exists(path))
            offers.append(name);
    }
    const QDir byId(places.byIdFolder);
    // The by-id entries are links to device nodes, which QDir lists only with the System filter. A
    // missing folder gives an empty list.
    for (const QString &entry : byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        offers.append(byId.filePath(entry));
    return offers;
}

Completion complete(const QStringList &words, int current, const PortPlaces &places)
{
    const QString typed = words.value(current);

    // --option=value
    if (typed.startsWith(QLatin1String("--")) && typed.contains(QLatin1Char('='))) {
        // For "--baud=96", eq is 6: the name is the 4 characters from 2, "96" is matched, and
        // "--baud=" is the prefix put back.
        const int eq = int(typed.indexOf(QLatin1Char('=')));
        const OptionSpec *option = findOption(typed.mid(2, eq - 2));
        if (!option || !option->valueName)
            return {};
        return keepStartingWith(valuesOf(*option, places), typed.mid(eq + 1), typed.left(eq + 1));
    }
    // The value of the option before.
    const QString before = words.value(current - 1);
    // Word 0 is the program's name, so an option can stand before the cursor only from index 2 on.
    if (current > 1 && before.startsWith(QLatin1String("--")) && !before.contains(QLatin1Char('='))) {
        const OptionSpec *option = findOption(before.mid(2));
        if (option && option->valueName)
            return keepStartingWith(valuesOf(*option, places), typed);
    }

    // The command's words are those that are neither options nor their values.
    QStringList positional;
    QStringList given;
    for (int i = 1; i < current && i < words.size(); ++i) {
        const QString &w = words[i];
        if (w.startsWith(QLatin1String("--"))) {
            const QString name = w.mid(2).section(QLatin1Char('='), 0, 0);
            given.append(QLatin1String("--") + name);
            const OptionSpec *option = findOption(name);
            // Skips the option's separate value, which would otherwise count as a command word.
            if (option && option->valueName && !w.contains(QLatin1Char('=')))
                ++i;
        } else if (!w.startsWith(QLatin1Char('-'))) {
            positional.append(w);
        }
    }

    Completion c;
    const CtlCommand *command = findCommand(positional);
    if (!command) {
        if (!positional.isEmpty())
            return {}; // an unknown command: nothing fits after it
        for (const CtlCommand &row : ctlCommands()) {
            const QString first = row.name.section(QLatin1Char(' '), 0, 0);
            if (!c.words.contains(first))
                c.words.append(first);
        }
        c.words += optionWords(globalOptions());
    } else {
        // "params set" has one space, so two words. After "params" alone the counts are equal and
        // "set" is offered; after a further argument they differ and it is not.
        const int commandWords = int(command->name.count(QLatin1Char(' '))) + 1;
        // The second word of the commands under this one ("set" of "params set").
        if (positional.size() == commandWords)
            for (const CtlCommand &row : ctlCommands())
                if (row.name.startsWith(command->name + QLatin1Char(' ')))
                    c.words.append(row.name.mid(command->name.size() + 1));
        if (command->arguments == Offer::ChannelSettings && typed.contains(QLatin1Char('='))) {
            // "3=o" gives eq 1 and the prefix "3=", so "3=on" and "3=off" are offered.
            const int eq = int(typed.indexOf(QLatin1Char('=')));
            c.words = {QStringLiteral("on"), QStringLiteral("off")};
            return keepStartingWith(c, typed.mid(eq + 1), typed.left(eq + 1));
        }
        c.words += optionWords(command->options);
        if (command->deviceOptions)
            c.words += optionWords(globalOptions());
    }
    // An option is given once.
    QStringList fresh;
    // The names in given have lost any "=value", so "--baud=9600" also rules out "--baud". The
    // word being completed is not among them.
    for (const QString &w : c.words)
        if (!given.contains(w))
            fresh.append(w);
    c.words = fresh;
    return keepStartingWith(c, typed);
}

int printCompletion(const QStringList &arguments)
{
    bool ok = false;
    const int current = arguments.value(0).toInt(&ok);
    // A missing index fails toInt() too. An index past the last word is accepted and completes an
    // empty word.
    if (!ok || current < 1)
        return 64;
    const Completion c = complete(arguments.mid(1), current);
    QByteArray out = c.files ? "files\n" : "words\n";
    for (const QString &w : c.words)
        out += w.toUtf8() + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
