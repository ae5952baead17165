#pragma once
// Row and focus colours of the suite's grid, and the colour actions of the
// grid's pop-up menu.
#include "ZColores.h"
#include <QChar>
#include <QVariant>

class TIniFile;

struct TZGridColores {
    static constexpr TColor DefFilaA = 16514043;   // $00FBFBFB
    static constexpr TColor DefFilaB = clInfoBk;
    static constexpr TColor DefFoco = 16744448;    // $00FF8000: red 0, green 128, blue 255

    TColor ColorFilaA = DefFilaA;
    TColor ColorFilaB = DefFilaB;
    TColor ColorFoco = DefFoco;
    bool Activos = true;   // false: the grid paints with the desktop's colours
    // The designed colours, which "Colores Default" brings back.
    TColor DisenoFilaA = DefFilaA;
    TColor DisenoFilaB = DefFilaB;
    TColor DisenoFoco = DefFoco;

    // Sets the designed colours and the current ones.
    void FijarDiseno(TColor filaA, TColor filaB, TColor foco);

    // letra "G": apagar true switches the colours off, false restores the
    // designed ones (colour ignored). "F", "A", "B": sets the focus, row A or
    // row B colour and switches the colours on; a null or unreadable colour
    // changes nothing. Colour: a QColor, a colour number in the suite's order
    // or its text form. True when something changed.
    bool EstablecerColores(bool apagar, QChar letra, const QVariant& color);

    // Section "GRILLA", keys "ColorFilaA", "ColorFilaB", "ColorFoco", values
    // in text form. Reading keeps the current value of a missing or bad key.
    void Leer(const TIniFile& ini);
    void Guardar(TIniFile& ini) const;
};

// A colour value of EstablecerColores read into the suite's form.
bool VariantToColor(const QVariant& v, TColor& out);
