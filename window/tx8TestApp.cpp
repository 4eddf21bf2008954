#include "tx8TestApp.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>

#include "tvx.h"
#include "tx8TestMainUnit.h"

namespace {

void showMessageBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

} // namespace

void InitializeApplication()
{
    QApplication::setApplicationName(QStringLiteral("tx8Test"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icon/tx8test-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    QFont font(QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ? QStringLiteral("Tahoma")
                                                                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPointSize(8);
    QApplication::setFont(font);

    tvx::SetMessageFunc(showMessageBox);
}

TMainForm *CreateMainForm(const QStringList &candidates)
{
    auto *form = new TMainForm(candidates);
    MainForm = form;
    form->FormCreate();
    return form;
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
