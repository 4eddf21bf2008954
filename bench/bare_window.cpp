// The floor for a Qt Widgets program's start: an application object and one
// label shown, nothing else. bench/program measures tx8Test beside it, also
// at tx8Test's own size (WIDTHxHEIGHT): the memory a window takes to be
// drawn grows with it.

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("bare_window"));
    label.setWindowTitle(QStringLiteral("BareWindow"));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(QString::fromLocal8Bit(argc > 1 ? argv[1] : ""));
    if (size.hasMatch())
        label.setFixedSize(size.captured(1).toInt(), size.captured(2).toInt());
    label.show();
    return app.exec();
}
