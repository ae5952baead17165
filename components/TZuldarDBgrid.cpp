/*
 * Turns the colours held in m_colores into the grid's palette. Changes made through the class end
 * in Aplicar, which rebuilds the palette from the one saved at construction; switching the colours
 * off restores that saved palette.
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
    // Starting from the saved palette keeps earlier colours from lingering: a colour that converts
    // to an invalid QColor leaves the original role in place.
    QPalette p = m_original;
    const QColor a = ColorToQColor(m_colores.ColorFilaA);
    const QColor b = ColorToQColor(m_colores.ColorFilaB);
    const QColor f = ColorToQColor(m_colores.ColorFoco);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        if (a.isValid()) p.setColor(g, QPalette::Base, a);
        if (b.isValid()) p.setColor(g, QPalette::AlternateBase, b);
        if (f.isValid()) {
            p.setColor(g, QPalette::Highlight, f);
            // Text stays readable on any focus colour.
            p.setColor(g, QPalette::HighlightedText, qGray(f.rgb()) < 128 ? Qt::white : Qt::black);
        }
    }
    setAlternatingRowColors(true);
    setPalette(p);
}
