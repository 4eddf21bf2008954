/*
 * Builds windows over simulated devices and takes them down in a fixed order, so that no form or
 * link outlives what it uses.
 */
#include "WindowFixture.h"

#include <QComboBox>
#include <QTest>

WindowFixture::~WindowFixture()
{
    closeForms();
}

TMainForm *WindowFixture::createMain(const QStringList &candidates)
{
    form.reset(CreateMainForm(candidates));
    return form.get();
}

DeviceSimulator *WindowFixture::addDevice(int channels, qint32 baud, const QString &link)
{
    sims << std::shared_ptr<DeviceSimulator>(startSimulator(channels, baud, link));
    return sims.last().get();
}

WindowFixture::DeviceForm WindowFixture::showOnDevice(int channels, const std::function<void(DeviceModel &)> &setUp)
{
    DeviceForm shown;
    shown.sim = addDevice(channels);
    // The edit comes before the window exists, so its first read already finds these values.
    if (setUp)
        shown.sim->edit(setUp);
    TMainForm *form = createMain({shown.sim->devicePath()});
    ShowMainForm(form);
    if (QTest::qWaitForWindowExposed(form))
        shown.form = form;
    return shown;
}

void WindowFixture::closeForms()
{
    params.reset();
    // The global pointers do not own the forms and would dangle after the reset.
    ParamsForm = nullptr;
    form.reset();
    MainForm = nullptr;
    // The link lets go of its port before the simulators behind it go.
    tvx::DefaultLink().reset();
    sims.clear();
}

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}
