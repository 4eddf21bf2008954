#pragma once

// The caption bar: a strip across the top of a window that takes the place of
// the system caption. It shows the application icon, a menu area holding a
// given control, optional right-menu and tool-bar areas, and the minimise,
// fit-to-screen and close buttons. Put on a window, it takes the window over:
// the system frame goes, and the bar paints a 4-pixel frame of its own.
//
// It knows nothing of what the window shows.

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "CrazyHostFrame.h"
#include "HostFrameOwner.h"
#include "HostWindow.h"
#include "KitTypes.h"
#include "TRzToolButton.h"

// "Fit to screen": the work area of the screen under topLeft, or of the
// nearest screen when none is under it. screens and workAreas pair up.
QRect FitToScreenRect(const QPoint &topLeft, const QList<QRect> &screens, const QList<QRect> &workAreas);

class TCrazySysToolButton : public TRzToolButton
{
    Q_OBJECT

public:
    explicit TCrazySysToolButton(QWidget *parent = nullptr);
    QImage fGlyph;

    // The colour the glyph is drawn in; an invalid colour draws it as it is.
    // The shape stays the same pixel for pixel, only its colour changes.
    void SetGlyphColor(const QColor &color);

protected:
    QSize GlyphSize() const override { return fGlyph.size(); }
    void DrawGlyph(QPainter &painter, const QRect &rect) override;

private:
    QColor m_glyphColor;
    QImage m_tinted;
};

class TCustomCrazyToolBar : public QWidget, private THostFrameOwner
{
    Q_OBJECT

public:
    explicit TCustomCrazyToolBar(QWidget *parent = nullptr);
    ~TCustomCrazyToolBar() override;

    // A host's client area starts inside the frame, FrameWidth in from the
    // window's corner. Contents margins keep layouts clear of the frame and
    // the bar; a host that places controls by coordinates offsets them itself.
    static const int FrameWidth = TCrazyHostFrame::Width;

    TColor Color() const { return fColor; }
    void SetColor(TColor value);
    bool Active() const { return FActive; }
    void SetActive(bool value);
    TColor InactiveColor() const { return fInactiveColor; }
    void SetInactiveColor(TColor value);
    TColor ColorShadow() const { return fShadowColor; }
    void SetColorShadow(TColor value);
    TColor ColorFrame() const { return fFrameColor; }
    void SetColorFrame(TColor value);
    TColor ColorHighlight() const { return fHighlightColor; }
    void SetColorHighlight(TColor value);
    TColor ColorToolBar() const { return fToolBarColor; }
    void SetColorToolBar(TColor value);

    QWidget *MenuControl() const { return fMenuControl; }
    void SetMenuControl(QWidget *control);
    QWidget *RightMenuControl() const { return fRightMenuControl; }
    void SetRightMenuControl(QWidget *control);
    QWidget *ToolBarControl() const { return fToolbarControl; }
    void SetToolBarControl(QWidget *control);
    int RightMenuWidth() const { return FRightMenuWidth; }
    void SetRightMenuWidth(int value) { FRightMenuWidth = value; }

    QString BtnHintClose() const { return fSysBtnClose->Hint(); }
    void SetBtnHintClose(const QString &hint) { setHint(fSysBtnClose, hint); }
    QString BtnHintMaximize() const { return fSysBtnMax->Hint(); }
    void SetBtnHintMaximize(const QString &hint) { setHint(fSysBtnMax, hint); }
    QString BtnHintMinimize() const { return fSysBtnMin->Hint(); }
    void SetBtnHintMinimize(const QString &hint) { setHint(fSysBtnMin, hint); }

    void InvalidateAreas();
    void InvalidateHeaderArea();
    void InvalidateToolBarArea();
    void InvalidateSystemMenuArea();

    // Any control can take this as its mouse-move handler and so become a
    // handle by which the user drags the host window.
    void PanelMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y);

    void CalcAreas();
    void PlaceControl(QWidget *control, const TRect &r);
    void UpdateButtonColors();
    // Arranges the buttons and the given controls in their areas.
    void AlignControls();

    // Repaints the host's 4-pixel frame now.
    void PaintParentFrame();

    // The button actions.
    void SysBtnCloseClick();
    void SysBtnMaxClick();
    void SysBtnMinClick();

    QWidget *FParentForm() const { return m_host; }
    // The takeover of the host, while this bar holds it (none otherwise).
    TCrazyHostFrame *HostFrame() const;
    // The widget that paints the frame round the host, while this bar holds
    // it: a picture, not a control, which the accessibility layer leaves out.
    QWidget *FramePainter() const;

    // Every event of the host passes through here first while the bar holds
    // it; the host and its other filters then get it as usual.
    virtual void NewParentWndProc(QEvent *event);

    TRect FMenuRect;
    TRect FRightMenuRect;
    TRect FSysMenuRect;
    TRect FToolBarRect;
    TRect fIconRect;
    int FLastHitTest = 0;

    TCrazySysToolButton *fSysBtnClose;
    TCrazySysToolButton *fSysBtnMax;
    TCrazySysToolButton *fSysBtnMin;

signals:
    // Raised by InvalidateAreas, for whoever needs to know when the bar's
    // areas were invalidated.
    void AreasInvalidated();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void takeOver();
    void release();
    void sendColorChanged();
    void setHint(TCrazySysToolButton *button, const QString &hint);
    void activationChanged(bool active);
    void placeOnHost();
    void adoptControl(QWidget *control);
    void updateGlyphColors();

    // What the takeover of the host asks of the bar.
    FrameColours HostFrameColours() const override;
    int HostCaptionHeight() const override;
    int HostSeparatorTop() const override;
    void HostEvent(QEvent *event) override { NewParentWndProc(event); }

    TColor fColor = clActiveCaption;
    TColor fShadowColor;
    TColor fFrameColor;
    TColor fInactiveColor;
    TColor fHighlightColor;
    TColor fToolBarColor;
    bool FActive = false;
    int FRightMenuWidth = 0;
    QPointer<QWidget> fMenuControl;
    QPointer<QWidget> fRightMenuControl;
    QPointer<QWidget> fToolbarControl;

    QPointer<QWidget> m_host;
    QPointer<TCrazyHostFrame> m_frame; // while this bar holds its host
    bool m_creating = true;
};

// The bar that windows use: it only publishes the properties.
class TCrazyToolBar : public TCustomCrazyToolBar
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ Color WRITE SetColor)
    Q_PROPERTY(uint InactiveColor READ InactiveColor WRITE SetInactiveColor)
    Q_PROPERTY(uint ColorShadow READ ColorShadow WRITE SetColorShadow)
    Q_PROPERTY(uint ColorFrame READ ColorFrame WRITE SetColorFrame)
    Q_PROPERTY(uint ColorHighlight READ ColorHighlight WRITE SetColorHighlight)
    Q_PROPERTY(uint ColorToolBar READ ColorToolBar WRITE SetColorToolBar)
    Q_PROPERTY(QWidget *MenuControl READ MenuControl WRITE SetMenuControl)
    Q_PROPERTY(QWidget *RightMenuControl READ RightMenuControl WRITE SetRightMenuControl)
    Q_PROPERTY(QWidget *ToolBarControl READ ToolBarControl WRITE SetToolBarControl)
    Q_PROPERTY(int RightMenuWidth READ RightMenuWidth WRITE SetRightMenuWidth)
    Q_PROPERTY(QString BtnHintClose READ BtnHintClose WRITE SetBtnHintClose)
    Q_PROPERTY(QString BtnHintMaximize READ BtnHintMaximize WRITE SetBtnHintMaximize)
    Q_PROPERTY(QString BtnHintMinimize READ BtnHintMinimize WRITE SetBtnHintMinimize)

public:
    using TCustomCrazyToolBar::TCustomCrazyToolBar;
};
