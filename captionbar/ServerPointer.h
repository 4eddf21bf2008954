#pragma once

// The pointer's left button as the window system holds it now, rather than
// as the events read so far tell. While the program was busy, a press, a
// drag and the release may all be waiting in its queue: a move of the window
// started from the drag would begin with the button already up, and the
// window manager would then carry the window with the bare pointer.
namespace ServerPointer {

enum class LeftButton {
    Held,
    Up,
    Unknown, // no X server to ask (another platform, or none at all)
};

LeftButton Left();

} // namespace ServerPointer
