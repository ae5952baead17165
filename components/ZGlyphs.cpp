/*
 * Turns an image name into a pixmap, an icon or a two-image strip. The table kGlyphs decides which
 * names exist and which theme icon may serve; ZuldarGlyphPixmap tries that icon first and falls
 * back to ZuldarDrawnGlyph, which paints on a scaled 28 x 28 grid through DrawNamed. Icons and
 * strips add a greyed copy made by Disabled. A new image needs both a table entry and a drawing
 * branch: without the entry it is refused, and without the branch its drawing comes out fully
 * transparent.
 */
#include "ZGlyphs.h"
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QApplication>

namespace {
// The theme text may be empty but not null, since ZuldarGlyphPixmap reads its first character
// without a check.
struct TGlyphDef { const char* name; const char* theme; };

// Freedesktop names that fit each image; empty: always drawn.
const TGlyphDef kGlyphs[] = {
    {"QBE", "edit-find"}, {"qbe", "edit-find"},
    {"NOTAS", "text-x-generic"}, {"NOTASB", ""},
    {"Fecha", "x-office-calendar"}, {"ZrDivPol", "applications-internet"},
    {"excel", "x-office-spreadsheet"}, {"TZAccessExport", ""},
    {"correo", "mail-send"}, {"reportes", "x-office-document"},
    {"graficas", "office-chart-bar"}, {"word", "x-office-document"},
    {"sumatoria", ""}, {"calculadora", "accessories-calculator"},
    {"copiar", "edit-copy"}, {"pegar", "edit-paste"}, {"cortar", "edit-cut"},
    {"lista", "view-list-details"}, {"presentacion", "document-print-preview"},
    {"confprint", "document-page-setup"}, {"printer", "document-print"},
    {"ayuda", "help-browser"}, {"EJECFILTRO", ""}, {"ADJUNTOS", "mail-attachment"},
    {"ZPFIELD", ""}, {"ZPQUERY", ""}, {"ZrHora", "appointment-new"}, {"ZNivel", ""},
    {"FECHA1", "x-office-calendar"},
};

// The pointer leads into the static table, so it stays valid and the caller must not free it.
const TGlyphDef* Find(const QString& name) {
    for (const TGlyphDef& g : kGlyphs)
        if (name == QLatin1String(g.name)) return &g;
    return nullptr;
}

// Every drawing works on a 28 x 28 grid and is scaled to the asked size.
void Page(QPainter& p, const QColor& fold = QColor(120, 120, 120)) {
    // The outline cuts the top right corner from (17, 3) to (22, 8); the two lines drawn after it
    // complete the folded corner.
    QPainterPath path;
    path.moveTo(6, 3); path.lineTo(17, 3); path.lineTo(22, 8); path.lineTo(22, 25); path.lineTo(6, 25);
    path.closeSubpath();
    p.setPen(QPen(fold, 1.2)); p.setBrush(Qt::white); p.drawPath(path);
    p.drawLine(QPointF(17, 3), QPointF(17, 8)); p.drawLine(QPointF(17, 8), QPointF(22, 8));
}

// Both ends are included when they fall on the step of 3: 11 to 20 gives lines at 11, 14, 17 and
// 20. The pen is left changed for whatever is drawn next.
void Lines(QPainter& p, int from, int to, const QColor& c) {
    p.setPen(QPen(c, 1.4));
    for (int y = from; y <= to; y += 3) p.drawLine(9, y, 19, y);
}

// The text height is 80 % of the box, cut to whole pixels: a box 13 high gets 10-pixel letters.
// The font, pen and brush stay set afterwards.
void Letter(QPainter& p, const QRectF& r, const QColor& back, const QString& text) {
    p.setPen(Qt::NoPen); p.setBrush(back); p.drawRoundedRect(r, 2, 2);
    QFont f = p.font(); f.setBold(true); f.setPixelSize(int(r.height() * 0.8)); p.setFont(f);
    p.setPen(Qt::white); p.drawText(r, Qt::AlignCenter, text);
}

// The handle starts at 0.7 of the radius on both axes, which is about the rim at 45 degrees. With
// centre (12, 12) and radius 5 it runs from (15.5, 15.5) to (21, 21).
void Magnifier(QPainter& p, const QPointF& c, qreal r) {
    p.setPen(QPen(QColor(40, 40, 40), 2.2)); p.setBrush(QColor(200, 225, 255));
    p.drawEllipse(c, r, r);
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.8, r * 1.8));
}

void Funnel(QPainter& p) {
    QPolygonF f; f << QPointF(4, 5) << QPointF(24, 5) << QPointF(16, 14) << QPointF(16, 23) << QPointF(12, 25) << QPointF(12, 14);
    p.setPen(QPen(QColor(60, 60, 60), 1.2)); p.setBrush(QColor(70, 130, 200)); p.drawPolygon(f);
}

// The master form's buttons and its documents; false for another name.
bool DrawButtonGlyph(QPainter& p, const QString& n) {
    // Painter settings carry over from one step to the next, so a branch sets the pen and brush it
    // needs before drawing. Later shapes cover earlier ones: here the lens must come after the
    // page and its lines.
    if (n == QLatin1String("QBE") || n == QLatin1String("qbe")) {
        Page(p); Lines(p, 11, 20, QColor(150, 150, 150)); Magnifier(p, QPointF(12, 12), 5);
    } else if (n == QLatin1String("NOTAS") || n == QLatin1String("NOTASB")) {
        p.setPen(QPen(QColor(150, 120, 0), 1.2)); p.setBrush(QColor(255, 240, 140)); p.drawRect(QRectF(5, 5, 18, 19));
        p.setBrush(QColor(200, 60, 60)); p.drawRect(QRectF(5, 3, 18, 3));
        // Only the lines are added here; the red dot that also marks this variant is painted by
        // DrawNamed.
        if (n == QLatin1String("NOTASB")) Lines(p, 10, 20, QColor(60, 60, 160));
    } else if (n == QLatin1String("Fecha") || n == QLatin1String("FECHA1")) {
        p.setPen(QPen(QColor(80, 80, 80), 1.2)); p.setBrush(Qt::white); p.drawRect(QRectF(4, 6, 20, 18));
        p.setBrush(QColor(200, 50, 50)); p.drawRect(QRectF(4, 6, 20, 5));
        p.setPen(Qt::NoPen); p.setBrush(QColor(90, 90, 90));
        // Three rows of four day marks: the last column starts at 6.5 + 3 * 4.3 = 19.4 and ends at
        // 21.8, inside the frame's right edge at 24.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) p.drawRect(QRectF(6.5 + c * 4.3, 13 + r * 3.6, 2.4, 2.2));
    } else if (n == QLatin1String("ZrDivPol")) {
        p.setPen(QPen(QColor(20, 80, 40), 1.3)); p.setBrush(QColor(120, 190, 240)); p.drawEllipse(QPointF(14, 14), 10, 10);
        p.setBrush(QColor(80, 170, 80));
        p.drawEllipse(QRectF(8, 8, 7, 9)); p.drawEllipse(QRectF(15, 14, 6, 6));
    } else if (n == QLatin1String("excel")) {
        Page(p, QColor(30, 110, 60)); Letter(p, QRectF(3, 11, 13, 13), QColor(30, 120, 60), QStringLiteral("X"));
    } else if (n == QLatin1String("TZAccessExport")) {
        p.setPen(QPen(QColor(120, 30, 30), 1.2)); p.setBrush(QColor(240, 220, 220));
        // The ellipse goes over the top edge of the rectangle, which makes the shape read as a
        // cylinder.
        p.drawRect(QRectF(9, 7, 14, 16)); p.drawEllipse(QRectF(9, 4, 14, 6));
        Letter(p, QRectF(3, 11, 13, 13), QColor(160, 40, 40), QStringLiteral("A"));
    } else if (n == QLatin1String("correo")) {
        p.setPen(QPen(QColor(70, 70, 70), 1.3)); p.setBrush(QColor(250, 250, 235)); p.drawRect(QRectF(3, 7, 22, 15));
        p.drawLine(QPointF(3, 7), QPointF(14, 16)); p.drawLine(QPointF(25, 7), QPointF(14, 16));
    } else if (n == QLatin1String("reportes")) {
        Page(p); Lines(p, 8, 22, QColor(40, 40, 40));
    } else if (n == QLatin1String("graficas")) {
        p.setPen(QPen(QColor(50, 50, 50), 1.2)); p.drawLine(4, 24, 25, 24); p.drawLine(4, 24, 4, 4);
        const QColor cs[] = {QColor(200, 60, 60), QColor(60, 140, 60), QColor(60, 90, 200)};
        const int hs[] = {8, 15, 11};
        // Bars stand on the axis at y = 24, so the top is 24 minus the height: 16, 9 and 13 for
        // the three of them.
        for (int i = 0; i < 3; ++i) { p.setBrush(cs[i]); p.drawRect(QRectF(7 + i * 6, 24 - hs[i], 4.5, hs[i])); }
    } else if (n == QLatin1String("word")) {
        Page(p, QColor(30, 60, 140)); Letter(p, QRectF(3, 11, 13, 13), QColor(40, 80, 170), QStringLiteral("W"));
    } else {
        // Tells DrawNamed to try DrawToolGlyph; nothing has been painted yet at this point.
        return false;
    }
    return true;
}

// Tools, editing, printing and the suite's pickers; false for another name.
bool DrawToolGlyph(QPainter& p, const QString& n) {
    if (n == QLatin1String("sumatoria")) {
        QPolygonF s; s << QPointF(21, 5) << QPointF(7, 5) << QPointF(15, 14) << QPointF(7, 23) << QPointF(21, 23);
        p.setPen(QPen(QColor(30, 30, 120), 2.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin)); p.setBrush(Qt::NoBrush);
        // An open polyline is needed here, because a polygon would join the last point to the
        // first and close the right side of the sign.
        p.drawPolyline(s);
    } else if (n == QLatin1String("calculadora")) {
        p.setPen(QPen(QColor(60, 60, 60), 1.2)); p.setBrush(QColor(210, 210, 215)); p.drawRoundedRect(QRectF(6, 3, 16, 22), 2, 2);
        p.setBrush(QColor(190, 230, 190)); p.drawRect(QRectF(8, 5, 12, 5));
        p.setBrush(QColor(90, 90, 90));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) p.drawRect(QRectF(8.5 + c * 4, 12.5 + r * 4, 2.6, 2.6));
    } else if (n == QLatin1String("copiar")) {
        p.setPen(QPen(QColor(90, 90, 90), 1.2)); p.setBrush(Qt::white);
        // The second sheet is filled with white, so it hides the part of the first one beneath it.
        p.drawRect(QRectF(4, 3, 13, 16)); p.drawRect(QRectF(11, 9, 13, 16));
    } else if (n == QLatin1String("pegar")) {
        p.setPen(QPen(QColor(90, 60, 20), 1.2)); p.setBrush(QColor(200, 160, 90)); p.drawRect(QRectF(4, 5, 16, 20));
        p.setBrush(QColor(120, 120, 120)); p.drawRect(QRectF(9, 3, 6, 4));
        p.setPen(QPen(QColor(90, 90, 90), 1.2)); p.setBrush(Qt::white); p.drawRect(QRectF(12, 11, 12, 14));
    } else if (n == QLatin1String("cortar")) {
        p.setPen(QPen(QColor(60, 60, 60), 1.8)); p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(9, 3), QPointF(17, 17)); p.drawLine(QPointF(19, 3), QPointF(11, 17));
        p.drawEllipse(QPointF(9, 21), 3.5, 3.5); p.drawEllipse(QPointF(19, 21), 3.5, 3.5);
    } else if (n == QLatin1String("lista")) {
        p.setPen(QPen(QColor(80, 80, 80), 1)); p.setBrush(Qt::white); p.drawRect(QRectF(3, 5, 22, 18));
        p.setBrush(QColor(110, 150, 210)); p.drawRect(QRectF(3, 5, 22, 4));
        // Row lines fall at 13, 17 and 21, below the header band that ends at 9.
        for (int y = 13; y < 23; y += 4) p.drawLine(3, y, 25, y);
        p.drawLine(11, 5, 11, 23);
    } else if (n == QLatin1String("presentacion")) {
        Page(p); Lines(p, 9, 15, QColor(150, 150, 150)); Magnifier(p, QPointF(15, 17), 4.5);
    } else if (n == QLatin1String("confprint") || n == QLatin1String("printer")) {
        p.setPen(QPen(QColor(60, 60, 60), 1.2)); p.setBrush(Qt::white); p.drawRect(QRectF(8, 3, 12, 8));
        p.setBrush(QColor(170, 170, 175)); p.drawRoundedRect(QRectF(3, 10, 22, 10), 2, 2);
        p.setBrush(Qt::white); p.drawRect(QRectF(8, 17, 12, 8));
        // The page setup image is the printer with a green tick on its lower sheet.
        if (n == QLatin1String("confprint")) {
            p.setPen(QPen(QColor(40, 100, 40), 2)); p.drawLine(QPointF(10, 22), QPointF(13, 24)); p.drawLine(QPointF(13, 24), QPointF(18, 19));
        }
    } else if (n == QLatin1String("ayuda")) {
        p.setPen(QPen(QColor(20, 60, 140), 1.2)); p.setBrush(QColor(60, 120, 210)); p.drawEllipse(QPointF(14, 14), 11, 11);
        QFont f = p.font(); f.setBold(true); f.setPixelSize(17); p.setFont(f);
        p.setPen(Qt::white); p.drawText(QRectF(3, 3, 22, 22), Qt::AlignCenter, QStringLiteral("?"));
    } else if (n == QLatin1String("EJECFILTRO")) {
        Funnel(p);
    } else if (n == QLatin1String("ZPFIELD") || n == QLatin1String("ZPQUERY")) {
        // A field picker: a list with a pointing hand; the query picker adds the lens.
        p.setPen(QPen(QColor(80, 80, 80), 1)); p.setBrush(Qt::white); p.drawRect(QRectF(3, 4, 17, 20));
        p.setBrush(QColor(110, 150, 210)); p.drawRect(QRectF(3, 4, 17, 4));
        Lines(p, 12, 21, QColor(150, 150, 150));
        if (n == QLatin1String("ZPQUERY")) Magnifier(p, QPointF(18, 17), 4.5);
        else Letter(p, QRectF(15, 15, 10, 10), QColor(40, 120, 60), QStringLiteral("..."));
    } else if (n == QLatin1String("ZrHora")) {
        p.setPen(QPen(QColor(40, 40, 40), 1.4)); p.setBrush(Qt::white); p.drawEllipse(QPointF(14, 14), 10, 10);
        p.drawLine(QPointF(14, 14), QPointF(14, 7)); p.drawLine(QPointF(14, 14), QPointF(19, 16));
    } else if (n == QLatin1String("ZNivel")) {
        // A payroll tree: one root and its levels.
        p.setPen(QPen(QColor(60, 60, 60), 1.2)); p.setBrush(QColor(230, 180, 60));
        p.drawRect(QRectF(10, 3, 8, 6));
        p.drawLine(QPointF(14, 9), QPointF(14, 13)); p.drawLine(QPointF(6, 13), QPointF(22, 13));
        p.drawLine(QPointF(6, 13), QPointF(6, 17)); p.drawLine(QPointF(22, 13), QPointF(22, 17));
        p.setBrush(QColor(110, 160, 220)); p.drawRect(QRectF(2, 17, 8, 6)); p.drawRect(QRectF(18, 17, 8, 6));
    } else if (n == QLatin1String("ADJUNTOS")) {
        QPainterPath clip;
        // Arc angles start at three o'clock and a negative sweep runs clockwise. This one goes
        // from (17, 20) under the bottom to (9, 20); the next goes from (9, 8) over the top to
        // (19, 8), leaving the wire open at both ends.
        clip.moveTo(17, 9); clip.lineTo(17, 20); clip.arcTo(QRectF(9, 16, 8, 8), 0, -180); clip.lineTo(9, 7);
        clip.arcTo(QRectF(9, 3, 10, 10), 180, -180); clip.lineTo(19, 19);
        p.setPen(QPen(QColor(70, 70, 90), 2)); p.setBrush(Qt::NoBrush); p.drawPath(clip);
    } else {
        return false;
    }
    return true;
}

void DrawNamed(QPainter& p, const QString& n) {
    p.setRenderHint(QPainter::Antialiasing);
    // The two functions share no names, so their order does not affect the result. A name unknown
    // to both paints nothing and gives no error; ZuldarDrawnGlyph rejects names outside the table
    // beforehand.
    if (!DrawButtonGlyph(p, n)) DrawToolGlyph(p, n);
    if (n == QLatin1String("NOTASB")) {
        // Painted last so that it lies over the note; centre 22 plus radius 4.5 stays within the
        // 28 grid.
        p.setPen(Qt::NoPen); p.setBrush(QColor(220, 40, 40)); p.drawEllipse(QPointF(22, 22), 4.5, 4.5);
    }
}

QPixmap Disabled(const QPixmap& normal) {
    QStyleOption opt;
    // The cast matters because the running application object may be a kind without widgets, and
    // the style belongs to QApplication. In that case the grey copy is computed below.
    if (QApplication::instance() && qobject_cast<QApplication*>(QApplication::instance()))
        return QApplication::style()->generatedIconPixmap(QIcon::Disabled, normal, &opt);
    // This format keeps colour and alpha separate, so the grey can be worked out without undoing a
    // premultiplied alpha.
    QImage img = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Blends halfway to white and halves the opacity: opaque black becomes grey 127 with
            // alpha 127, while transparent pixels remain transparent.
            const int g = (qGray(c) + 255) / 2;
            img.setPixel(x, y, qRgba(g, g, g, qAlpha(c) / 2));
        }
    return QPixmap::fromImage(img);
}
} // namespace

QStringList ZuldarGlyphNames() {
    QStringList r;
    // Names come in table order, with both spellings of the query image.
    for (const TGlyphDef& g : kGlyphs) r << QString::fromLatin1(g.name);
    return r;
}

QPixmap ZuldarDrawnGlyph(const QString& name, int size) {
    if (!Find(name) || size <= 0) return QPixmap();
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it is cleared before painting; the areas left
    // undrawn stay transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Pen widths scale along with the shapes: at size 56 a line of width 1.2 is drawn 2.4 wide.
    p.scale(size / 28.0, size / 28.0);
    DrawNamed(p, name);
    return pm;
}

QPixmap ZuldarGlyphPixmap(const QString& name, int size) {
    const TGlyphDef* g = Find(name);
    if (!g || size <= 0) return QPixmap();
    if (*g->theme) {
        // The result is null when the desktop theme has no such icon; that case, like an empty
        // pixmap, drops through to our own drawing.
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(g->theme));
        if (!themed.isNull()) {
            const QPixmap pm = themed.pixmap(size, size);
            // A theme icon can come back smaller than asked, for instance 24 wide for 28, and is
            // then enlarged. Proportions are kept, so an icon that is not square does not fill the
            // whole square.
            if (!pm.isNull()) return pm.width() == size ? pm : pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return ZuldarDrawnGlyph(name, size);
}

QIcon ZuldarGlyph(const QString& name) {
    const QPixmap normal = ZuldarGlyphPixmap(name);
    if (normal.isNull()) return QIcon();
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    // Supplying the disabled image explicitly keeps the icon's greyed look the same as the one in
    // ZuldarGlyphStrip.
    icon.addPixmap(Disabled(normal), QIcon::Disabled);
    return icon;
}

QPixmap ZuldarGlyphStrip(const QString& name, int size) {
    const QPixmap normal = ZuldarGlyphPixmap(name, size);
    if (normal.isNull()) return QPixmap();
    // At size 28 the strip is 56 x 28: the normal image starts at x = 0 and the disabled one at x
    // = 28.
    QPixmap strip(2 * size, size);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.drawPixmap(0, 0, normal);
    p.drawPixmap(size, 0, Disabled(normal));
    return strip;
}

QCursor ZuldarCursor(const QString& name) {
    // The comparison respects case: "ayuda", which is an image name, gives the plain arrow here.
    if (name == QLatin1String("AYUDA")) return QCursor(Qt::WhatsThisCursor);
    return QCursor(Qt::ArrowCursor);
}
