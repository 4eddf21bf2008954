#pragma once

// Where the left button stands with the host window's caption and frame: the
// one value that decides whether a drag of the caption may still move the
// window, and whether the frame itself is moving or sizing the window with
// the pointer. One press moves the window once: the moves that still arrive
// with the button flagged once a move has begun (the window system holds the
// pointer during its move, and the release comes late or never) belong to
// that press.
class TCaptionPointer
{
public:
    enum State {
        // At the takeover: a press may be down that came before the frame
        // watched the window. It may start one move, from wherever the
        // pointer is when the move starts.
        PressUnseen,
        // A left press that has not moved the window yet: a drag of the
        // caption moves it, keeping the pressed point under the pointer.
        Pressed,
        // Nothing starts before the next left press: the press was let go,
        // or the window system runs the move or the resize it began.
        Spent,
        // No window manager took the move or the resize: the frame moves or
        // sizes the window with the pointer until the button is let go.
        FollowingMove,
        FollowingResize,
        // The host has been given back; nothing happens any more.
        GivenBack,
    };

    State state() const { return m_state; }
    bool mayStartMove() const { return m_state == PressUnseen || m_state == Pressed; }
    bool following() const { return m_state == FollowingMove || m_state == FollowingResize; }
    bool givenBack() const { return m_state == GivenBack; }

    // A new left press: it may start one move.
    void pressed() { set(Pressed); }
    // A move, or a resize by a frame edge, has begun: run by the window
    // system (which then owns the pointer) or followed by the frame.
    void moveStarted(bool bySystem)
    {
        if (mayStartMove())
            set(bySystem ? Spent : FollowingMove);
    }
    void resizeStarted(bool bySystem) { set(bySystem ? Spent : FollowingResize); }
    // The button was let go, here or (seen by a move without it) elsewhere.
    void released() { set(Spent); }
    void giveBack() { m_state = GivenBack; }

private:
    void set(State next)
    {
        if (m_state != GivenBack)
            m_state = next;
    }

    State m_state = PressUnseen;
};
