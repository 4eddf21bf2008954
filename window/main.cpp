// tx8Test: finds a Mirvex Tarnix switching device on the serial ports, shows
// and switches its channels and edits its parameters.

#include <QApplication>

#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InitializeApplication();
    TMainForm *form = CreateMainForm();
    ShowMainForm(form);
    const int result = app.exec();
    delete form;
    return result;
}
