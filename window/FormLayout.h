#pragma once

#include <QWidget>

// Names a control and puts it at its place in its parent, in pixels, as the
// forms are laid out.
inline void Place(QWidget *control, const char *name, int left, int top, int width, int height)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
}
