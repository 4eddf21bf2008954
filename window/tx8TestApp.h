#pragma once

#include <QApplication>
#include <QStringList>

#include <exception>
#include <functional>

class TMainForm;
class TParamsForm;

// The application object. An error that leaves an event handler ends that
// handler and is reported here, in one place; the event loop goes on.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// How an error that left a handler is reported: by default a modal error box
// with the message, a full stop appended, and the application's title. Tests
// put a recorder in its place.
using ErrorFunc = std::function<void(const QString &)>;
void SetErrorFunc(ErrorFunc func);
void ShowException(const std::exception &error);

// The application's own settings: its name, icon and font, and the modal box
// in which the device link's messages are shown, with their reason as the
// box's secondary line.
void InitializeApplication();

// Makes SIGTERM, SIGINT and SIGHUP close the windows as the user would, so
// that the program ends through its usual way out (a search in progress stops
// after its exchange, the port is closed and its lock file removed) instead
// of vanishing with the lock file left behind. POSIX only.
void CloseWindowsOnTerminationSignals();
// True once such a signal came; one that comes while the program is still
// starting means it should not go on to run.
bool TerminationRequested();

class AttemptAhead;

// Creates the main window and runs its creation handler while it is still
// hidden (this makes the first connection attempt, or takes the one made
// ahead when there is one for its port and rate).
TMainForm *CreateMainForm(const QStringList &candidates = QStringList(), AttemptAhead *ahead = nullptr);
// Creates the parameters dialog, hidden, to be centred over the main window
// the first time it shows.
TParamsForm *CreateParamsForm();

// Shows the main window centred on the screen.
void ShowMainForm(TMainForm *form);
