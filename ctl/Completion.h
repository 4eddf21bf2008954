#pragma once

#include <QString>
#include <QStringList>

// The shell's completion of a tx8ctl command line, from the table of
// commands. The bash function hands over the words (the program's name
// first) and the index of the word being completed, and offers what this
// prints (printCompletion): a first line "files" or "words" (whether paths
// are offered too), then one candidate a line.
struct Completion
{
    bool files = false;
    QStringList words;
};

struct PortPlaces
{
    // The stable names of the serial adapters plugged in, by the udev rules.
    QString byIdFolder = QStringLiteral("/dev/serial/by-id");
};

// The ports worth offering: the candidates that exist (the virtual ones in
// the runtime folder included), then the by-id names. Nothing is opened.
QStringList portOffers(const PortPlaces &places = PortPlaces());

Completion complete(const QStringList &words, int current, const PortPlaces &places = PortPlaces());

// For "tx8ctl --complete CURRENT WORD...": prints complete()'s answer.
int printCompletion(const QStringList &arguments);
