#include "WindowFixture.h"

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

void WindowFixture::closeForms()
{
    params.reset();
    ParamsForm = nullptr;
    form.reset();
    MainForm = nullptr;
    tvx::DefaultLink().reset();
    sims.clear();
}
