#pragma once

// What the benchmarks that time whole programs share: the start of a program
// without Qt's process machinery on the way, and the figures of a series.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <vector>

extern char **environ;

// The words of a command line as exec wants them: the strings, and the
// array of pointers into them that ends in a null one.
struct ArgumentVector
{
    explicit ArgumentVector(const QStringList &args)
    {
        for (const QString &a : args)
            storage.push_back(a.toLocal8Bit());
        for (QByteArray &a : storage)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector &) = delete; // the pointers lead into storage
    ArgumentVector &operator=(const ArgumentVector &) = delete;
    char *const *data() const { return pointers.data(); }
    char *program() const { return pointers.front(); }

    std::vector<QByteArray> storage;
    std::vector<char *> pointers;
};

// Starts the program (args[0], a path) with standard output and error in the
// file at outputPath, written over; its process id, or -1 when it did not
// start.
inline pid_t spawnProgram(const QStringList &args, const QByteArray &outputPath)
{
    const ArgumentVector argv(args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.program(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double least(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Gives the programs this bench starts a runtime directory of their own, so
// that their virtual ports are private and never the usual candidates, and a
// cache folder inside it, so that the rates tx8ctl remembers are the bench's
// own; the path of the file their output goes to.
inline QByteArray usePrivateRuntime(const QTemporaryDir &runtime)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(runtime.filePath(QStringLiteral("cache"))));
    return QFile::encodeName(runtime.filePath(QStringLiteral("output")));
}
