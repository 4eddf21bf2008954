#include "tx8TestApp.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>

#include <future>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "FormFont.h"
#include "ModalReturn.h"
#include "PlainText.h"
#include "PortMessages.h"
#include "tvx.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

namespace {

ErrorFunc errorFunc;
bool terminationRequested = false;

void showMessageBoxes(const tvx::OpenError &error)
{
    for (const PortMessages::Box &shown : PortMessages::boxesFor(error)) {
        if (TerminationRequested())
            return; // the program is ending: no more boxes to answer
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), shown.text, QMessageBox::Ok);
        box.setInformativeText(shown.reason);
        PlainText::Keep(&box); // the port's name and a server's words among them
        box.exec();
    }
}

// The window icon, one picture a size. Images, not pixmaps: they may be read
// on any thread. Read as PNG outright: a guess at the files' format, which
// the icon makes by itself, loads every image format plugin to ask it.
QList<QImage> readIconSizes()
{
    QList<QImage> sizes;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/icon/tx8test-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        sizes << reader.read();
    }
    return sizes;
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowException(error);
    }
    return false;
}

void SetErrorFunc(ErrorFunc func)
{
    errorFunc = std::move(func);
}

void ShowException(const std::exception &error)
{
    QString text = QString::fromUtf8(error.what());
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    if (errorFunc) {
        errorFunc(text);
        return;
    }
    if (terminationRequested)
        return;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
    PlainText::Keep(&box);
    box.exec();
}

void InitializeApplication()
{
    // The icon's pictures are decoded on a thread of their own while the
    // font database is built below (with no thread to be had, at get()).
    std::future<QList<QImage>> iconSizes = std::async(std::launch::async | std::launch::deferred, readIconSizes);
    QApplication::setApplicationName(QStringLiteral("tx8Test"));
    // The menu entry's id: desktops tie the window to its entry (and icon) by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tx8test.tx8test"));

    QApplication::setFont(FormFont::Preferred());

    QIcon icon;
    for (const QImage &size : iconSizes.get())
        icon.addPixmap(QPixmap::fromImage(size));
    QApplication::setWindowIcon(icon);

    tvx::DefaultLink().setOpenErrorFunc(showMessageBoxes);
}

bool TerminationRequested()
{
    return terminationRequested;
}

#ifdef Q_OS_UNIX
namespace {
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only the write is safe here; the windows are closed on the main thread.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void CloseWindowsOnTerminationSignals()
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        terminationRequested = true;
        QApplication::closeAllWindows();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
#else
void CloseWindowsOnTerminationSignals()
{
}
#endif

TMainForm *CreateMainForm(const QStringList &candidates, AttemptAhead *ahead)
{
    auto *form = new TMainForm(candidates);
    MainForm = form;
    KeepModalWindowsInReach(form);
    PlainText::Keep(form);
    form->SetAttemptAhead(ahead);
    form->FormCreate();
    form->SetAttemptAhead(nullptr);
    return form;
}

TParamsForm *CreateParamsForm()
{
    ParamsForm = new TParamsForm();
    PlainText::Keep(ParamsForm);
    ParamsForm->PlaceOver(MainForm);
    return ParamsForm;
}

void ShowMainForm(TMainForm *form)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form->move(frame.topLeft());
    }
    form->show();
}
