/*
 * Applies the colours held in m_colores to the grid: the focus colour goes through the palette,
 * while the two row colours are handed out by RowColor. Changes made here end in Aplicar, which
 * starts again from the palette saved at construction, so no earlier focus colour lingers.
 */
#include "TZuldarDBgrid.h"
#include "IniFile.h"

TZuldarDBgrid::TZuldarDBgrid(QWidget* parent) : TDBGrid(parent), m_original(palette()) { Aplicar(); }

void TZuldarDBgrid::FijarColoresDiseno(TColor filaA, TColor filaB, TColor foco) {
    m_colores.FijarDiseno(filaA, filaB, foco);
    Aplicar();
}

bool TZuldarDBgrid::EstablecerColores(bool apagar, QChar letra, const QVariant& color) {
    const bool changed = m_colores.EstablecerColores(apagar, letra, color);
    if (changed) Aplicar();
    return changed;
}

void TZuldarDBgrid::LeerColores(const TIniFile& ini) {
    m_colores.Leer(ini);
    Aplicar();
}

void TZuldarDBgrid::GuardarColores(TIniFile& ini) const { m_colores.Guardar(ini); }

void TZuldarDBgrid::Aplicar() {
    if (!m_colores.Activos) {
        setAlternatingRowColors(false);
        setPalette(m_original);
        return;
    }
    // Rows A and B are painted by RowColor, cell by cell: the empty area
    // below the rows keeps the desktop's colour.
    QPalette p = m_original;
    const QColor f = ColorToQColor(m_colores.ColorFoco);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        if (f.isValid()) {
            // Dark focus colours get white text: pure blue has a qGray of 39, below 128. An
            // invalid colour leaves the original highlight.
            p.setColor(g, QPalette::Highlight, f);
            // Text stays readable on any focus colour.
            p.setColor(g, QPalette::HighlightedText, qGray(f.rgb()) < 128 ? Qt::white : Qt::black);
        }
    }
    setAlternatingRowColors(false);
    setPalette(p);
    // A new row colour may leave the palette unchanged, so the repaint is requested explicitly.
    viewport()->update();
}

QColor TZuldarDBgrid::RowColor(int row) const {
    if (!m_colores.Activos) return QColor();
    // Row 0 takes colour A, row 1 colour B.
    return ColorToQColor(row % 2 == 0 ? m_colores.ColorFilaA : m_colores.ColorFilaB);
}
