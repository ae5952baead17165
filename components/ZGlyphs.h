#pragma once
// Named images of the suite's buttons and menus ("QBE", "NOTAS", "excel"...).
// Taken from the desktop's icon theme where it has a matching icon, drawn by
// our own code otherwise, so the program carries no image files.
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

constexpr int ZGlyphSize = 28;

// Icon with a normal and a disabled image, ZGlyphSize square; null for an
// unknown name. Names compare as written ("QBE" and "qbe" are two images).
QIcon ZuldarGlyph(const QString& name);
// One image of the given size (normal state).
QPixmap ZuldarGlyphPixmap(const QString& name, int size = ZGlyphSize);
// The two-glyph strip of a speed button: normal and disabled side by side,
// 2*size wide.
QPixmap ZuldarGlyphStrip(const QString& name, int size = ZGlyphSize);
// Our drawing only, ignoring the theme (tests and themes without the icon).
QPixmap ZuldarDrawnGlyph(const QString& name, int size = ZGlyphSize);
QStringList ZuldarGlyphNames();
// Named cursors: "AYUDA" (help pointer). Unknown names give the arrow.
QCursor ZuldarCursor(const QString& name);
