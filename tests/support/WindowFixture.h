#pragma once

// What every test of the windows starts from, made fresh for each test
// function and cleared after it: a private runtime folder (for virtual
// ports), the log of the boxes the window would show, the forms, and the
// simulated devices they talk to.

#include <QList>

#include <memory>

#include "SimFixture.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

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

    // The forms go, the device link is made fresh (its port closed), the
    // devices stop.
    void closeForms();

    PrivateRuntimeDir runtime; // first made, last gone
    MessageLog log;
    QList<std::shared_ptr<DeviceSimulator>> sims;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TParamsForm> params;
};
