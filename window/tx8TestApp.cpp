#include "tx8TestApp.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>

#include "FormFont.h"
#include "tvx.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

namespace {

ErrorFunc errorFunc;

void showMessageBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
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
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

void InitializeApplication()
{
    QApplication::setApplicationName(QStringLiteral("tx8Test"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icon/tx8test-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    QApplication::setFont(FormFont::Preferred());

    tvx::SetMessageFunc(showMessageBox);
}

TMainForm *CreateMainForm(const QStringList &candidates)
{
    auto *form = new TMainForm(candidates);
    MainForm = form;
    form->FormCreate();
    return form;
}

TParamsForm *CreateParamsForm()
{
    ParamsForm = new TParamsForm();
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
