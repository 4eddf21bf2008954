#include "ServerPointer.h"

#include <QGuiApplication>

#ifdef TX8_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace ServerPointer {

LeftButton Left()
{
#ifdef TX8_HAVE_XCB
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return LeftButton::Unknown;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return LeftButton::Unknown;
    // One round trip: the server answers after every event it has sent us,
    // a release among them, so its mask is the button's state now.
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    if (!reply)
        return LeftButton::Unknown;
    const bool held = (reply->mask & XCB_BUTTON_MASK_1) != 0;
    std::free(reply);
    return held ? LeftButton::Held : LeftButton::Up;
#else
    return LeftButton::Unknown;
#endif
}

} // namespace ServerPointer
