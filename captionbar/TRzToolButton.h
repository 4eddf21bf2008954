#pragma once

#include <QAbstractButton>

#include "KitTypes.h"

// A flat tool button that lights up with a gradient under the mouse. Its
// picture comes from two overridable steps: the size of the glyph, and the
// drawing of it into the rectangle that the button's layout gives.
class TRzToolButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TRzToolButton(QWidget *parent = nullptr);

    TColor SelectionColorStart = clBtnHighlight;
    TColor SelectionColorStop = clBtnShadow;
    TColor SelectionFrameColor = clWindowFrame;

    QString Hint() const { return m_hint; }
    // The hint also names the button for a screen reader: it has no caption.
    void SetHint(const QString &hint)
    {
        m_hint = hint;
        setAccessibleName(hint);
    }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show) { m_showHint = show; }

    // Where the glyph goes: centred at its own size in the button shrunk by 2.
    QRect GlyphRect() const;

protected:
    virtual QSize GlyphSize() const { return QSize(); }
    virtual void DrawGlyph(QPainter &painter, const QRect &rect) { Q_UNUSED(painter); Q_UNUSED(rect); }

    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_hint;
    bool m_showHint = false;
};
