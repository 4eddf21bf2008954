// The floor for a Qt Widgets program's start: an application object and one
// label shown, nothing else. bench/program measures tx8Test beside it.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("bare_window"));
    label.setWindowTitle(QStringLiteral("BareWindow"));
    label.show();
    return app.exec();
}
