/*
 * Converts colours between the 32-bit stored number, its text form, QColor and 0xRRGGBB. One name
 * table serves both text directions, so a name written by ColorToString is read back by
 * StringToColor as the same number. ColorToQColor is where system colours become real ones,
 * through the application palette, and ColorToRgb builds on it.
 */
#include "ZColores.h"
#include <QApplication>
#include <QPalette>

namespace {
struct TColorName { TColor value; const char* name; };

// Standard colour names first, then the desktop's own colours by index.
const TColorName kNames[] = {
    {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"}, {0x800080, "clPurple"}, {0x808000, "clTeal"}, {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"}, {0x00FF00, "clLime"}, {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"}, {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"}, {0xF0FBFF, "clCream"}, {0xA4A0A0, "clMedGray"},
    {clNone, "clNone"}, {clDefault, "clDefault"},
    {TColor(0x80000000u), "clScrollBar"}, {TColor(0x80000001u), "clBackground"},
    {TColor(0x80000002u), "clActiveCaption"}, {TColor(0x80000003u), "clInactiveCaption"},
    {TColor(0x80000004u), "clMenu"}, {TColor(0x80000005u), "clWindow"},
    {TColor(0x80000006u), "clWindowFrame"}, {TColor(0x80000007u), "clMenuText"},
    {TColor(0x80000008u), "clWindowText"}, {TColor(0x80000009u), "clCaptionText"},
    {TColor(0x8000000Au), "clActiveBorder"}, {TColor(0x8000000Bu), "clInactiveBorder"},
    {TColor(0x8000000Cu), "clAppWorkSpace"}, {TColor(0x8000000Du), "clHighlight"},
    {TColor(0x8000000Eu), "clHighlightText"}, {TColor(0x8000000Fu), "clBtnFace"},
    {TColor(0x80000010u), "clBtnShadow"}, {TColor(0x80000011u), "clGrayText"},
    {TColor(0x80000012u), "clBtnText"}, {TColor(0x80000013u), "clInactiveCaptionText"},
    {TColor(0x80000014u), "clBtnHighlight"}, {TColor(0x80000015u), "cl3DDkShadow"},
    {TColor(0x80000016u), "cl3DLight"}, {TColor(0x80000017u), "clInfoText"},
    {TColor(0x80000018u), "clInfoBk"}, {TColor(0x8000001Au), "clHotLight"},
    {TColor(0x8000001Bu), "clGradientActiveCaption"}, {TColor(0x8000001Cu), "clGradientInactiveCaption"},
    {TColor(0x8000001Du), "clMenuHighlight"}, {TColor(0x8000001Eu), "clMenuBar"},
};

// Red sits in the low byte: 0xF0CAA6 gives red 166, green 202 and blue 240.
QColor FromBgr(quint32 v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

// The palette is read on each call, so the result follows a change of desktop theme. Several
// indexes share a role because QPalette has fewer roles than there are system colours.
QColor SystemColor(int index) {
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 1: case 12: return pal.color(QPalette::Dark);
    case 2: case 13: case 27: case 29: return pal.color(QPalette::Highlight);
    case 3: case 28: return pal.color(QPalette::Mid);
    case 4: case 30: return pal.color(QPalette::Button);
    case 5: return pal.color(QPalette::Base);
    case 6: case 21: return pal.color(QPalette::Shadow);
    case 7: case 8: case 18: return pal.color(QPalette::Text);
    case 9: case 14: return pal.color(QPalette::HighlightedText);
    case 16: return pal.color(QPalette::Dark);
    case 17: case 19: return pal.color(QPalette::Disabled, QPalette::Text);
    case 20: return pal.color(QPalette::Light);
    case 22: return pal.color(QPalette::Midlight);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    case 26: return pal.color(QPalette::Link);
    default: return pal.color(QPalette::Button);   // 0, 10, 11, 15 and unknown
    }
}
} // namespace

// The top byte must be exactly 0x80. This leaves out clNone and clDefault, whose top bytes are
// 0x1F and 0x20.
bool IsSystemColor(TColor c) { return (quint32(c) & 0xFF000000u) == 0x80000000u; }

QString ColorToString(TColor c) {
    for (const TColorName& n : kNames)
        if (n.value == c) return QString::fromLatin1(n.name);
    // System colours are negative as TColor, so the unsigned value is formatted: 0x80000019, which
    // has no name in the table, gives "$80000019".
    return QStringLiteral("$") + QStringLiteral("%1").arg(quint32(c), 8, 16, QLatin1Char('0')).toUpper();
}

// Names are tried before numbers, and out is left untouched when the result is false.
bool StringToColor(const QString& text, TColor& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    for (const TColorName& n : kNames) {
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) { out = n.value; return true; }
    }
    bool ok = false;
    quint32 v = 0;
    if (t.startsWith(QLatin1Char('$'))) v = t.mid(1).toUInt(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) v = t.mid(2).toUInt(&ok, 16);
    else {
        const qint64 d = t.toLongLong(&ok);
        // Both the signed and the unsigned decimal spelling are accepted: -2147483643 and
        // 2147483653 each become 0x80000005, clWindow.
        ok = ok && d >= qint64(INT32_MIN) && d <= qint64(UINT32_MAX);
        v = quint32(d);
    }
    if (!ok) return false;
    out = TColor(v);
    return true;
}

// clNone and clDefault give an invalid QColor, so callers need to test isValid() before painting
// with the result.
QColor ColorToQColor(TColor c) {
    if (c == clNone || c == clDefault) return QColor();
    if (IsSystemColor(c)) return SystemColor(int(quint32(c) & 0xFF));
    return FromBgr(quint32(c) & 0xFFFFFFu);
}

// Alpha is dropped, and an invalid colour maps to clNone, the reverse of ColorToQColor.
TColor QColorToColor(const QColor& c) {
    if (!c.isValid()) return clNone;
    return TColor(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

// Swaps the outer bytes and keeps green in place: 0xFF8000 becomes 0x0080FF. The top byte of the
// input is ignored.
TColor RgbToColor(quint32 rgb) {
    return TColor(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

// clNone and clDefault return 0, the same as black. A system colour comes back as its current
// desktop colour, so converting the result again does not restore the index.
quint32 ColorToRgb(TColor c) {
    const QColor q = ColorToQColor(c);
    return q.isValid() ? (quint32(q.red()) << 16) | (quint32(q.green()) << 8) | quint32(q.blue()) : 0u;
}
