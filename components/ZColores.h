#pragma once
// Colours as the suite stores them: a 32-bit number in blue-green-red order
// (0x00BBGGRR), or a system colour (0x80000000 | index of the desktop colour).
// Their text form is the one the suite's INI files hold: the name of a
// standard colour ("clInfoBk", "clWhite") or "$" and eight hex digits.
#include <QColor>
#include <QString>
#include <QtGlobal>

using TColor = qint32;

constexpr TColor clSystemColor = TColor(0x80000000u);
constexpr TColor clInfoBk = TColor(0x80000018u);
constexpr TColor clBtnFace = TColor(0x8000000Fu);
constexpr TColor clWindow = TColor(0x80000005u);
constexpr TColor clWindowText = TColor(0x80000008u);
constexpr TColor clHighlight = TColor(0x8000000Du);
constexpr TColor clHighlightText = TColor(0x8000000Eu);
constexpr TColor clInfoText = TColor(0x80000017u);
constexpr TColor clNone = TColor(0x1FFFFFFF);
constexpr TColor clDefault = TColor(0x20000000);
constexpr TColor clWhite = TColor(0x00FFFFFF);
constexpr TColor clBlack = TColor(0x00000000);

bool IsSystemColor(TColor c);
// "$00FF8000" or the standard name when the value has one.
QString ColorToString(TColor c);
// Accepts standard names (any case), "$hex", "0xhex" and decimal numbers.
bool StringToColor(const QString& text, TColor& out);
// The real colour on this desktop (system colours through the palette).
QColor ColorToQColor(TColor c);
TColor QColorToColor(const QColor& c);
// 0xRRGGBB (the dialogs service's form) to and from the suite's order.
TColor RgbToColor(quint32 rgb);
quint32 ColorToRgb(TColor c);
