// tx8Test: finds a Mirvex Tarnix switching device on the serial ports, shows
// and switches its channels and edits its parameters.

#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    InitializeApplication();
    TMainForm *form = CreateMainForm();
    TParamsForm *params = CreateParamsForm();
    ShowMainForm(form);
    const int result = app.exec();
    delete params;
    delete form;
    return result;
}
