/*
 * Sets up a fixed-size flat button that takes no keyboard focus, and runs the base class's enter
 * and leave handling before the optional hover hooks, which may be unset.
 */
#include "TZSpeedButton.h"
#include "ZGlyphs.h"

TZSpeedButton::TZSpeedButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(ZGlyphSize, ZGlyphSize);
    setIconSize(QSize(ZGlyphSize - 6, ZGlyphSize - 6));
    setFocusPolicy(Qt::NoFocus);
}

void TZSpeedButton::SetGlyph(const QString& name) {
    m_glyph = name;
    setIcon(ZuldarGlyph(name));
}

void TZSpeedButton::enterEvent(QEvent* e) {
    QToolButton::enterEvent(e);
    if (OnMouseEnter) OnMouseEnter(this);
}

void TZSpeedButton::leaveEvent(QEvent* e) {
    QToolButton::leaveEvent(e);
    if (OnMouseLeave) OnMouseLeave(this);
}
