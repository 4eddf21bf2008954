#pragma once

// What every test of the windows starts from, made fresh for each test
// function and cleared after it: a private runtime folder (for virtual
// ports), the log of the boxes the window would show, the forms, and the
// simulated devices they talk to.

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

#include "SimFixture.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

class QComboBox;

class WindowFixture
{
public:
    WindowFixture() = default;
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;
    ~WindowFixture();

    // The main window over these ports, created as the program creates it.
    TMainForm *createMain(const QStringList &candidates);

    // A device kept until the end of the test.
    DeviceSimulator *addDevice(int channels = 16, qint32 baud = 38400, const QString &link = QString());

    // A form on a simulated device: a device kept until the end of the test,
    // set up as given before the window first reads it, and the main window
    // over it alone, shown and exposed. form is null when the window never
    // showed.
    struct DeviceForm
    {
        DeviceSimulator *sim = nullptr;
        TMainForm *form = nullptr;
    };
    DeviceForm showOnDevice(int channels, const std::function<void(DeviceModel &)> &setUp = nullptr);

    // The forms go, the device link is made fresh (its port closed), the
    // devices stop.
    void closeForms();

    PrivateRuntimeDir runtime; // first made, last gone
    MessageLog log;
    QList<std::shared_ptr<DeviceSimulator>> sims;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TParamsForm> params;
};

// The texts of a list box's entries, in order.
QStringList items(const QComboBox *box);
