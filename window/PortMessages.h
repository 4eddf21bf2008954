#pragma once

#include <QList>
#include <QString>

#include "tvx.h"

// The boxes that the window shows when a port cannot be opened or set up, in
// the order they come: the failed step (with, for the open itself, why and
// what to do), then for the open the port's name.
namespace PortMessages {

struct Box
{
    QString text;
    QString reason; // a second line, empty for none
};

QList<Box> boxesFor(const tvx::OpenError &error);

} // namespace PortMessages
