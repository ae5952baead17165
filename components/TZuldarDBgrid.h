#pragma once
// The suite's data grid: alternating row colours and a focus colour, with
// the colour actions of the grid's pop-up menu.
#include "DBGrid.h"
#include "ZGridColores.h"

class TIniFile;

class TZuldarDBgrid : public TDBGrid {
    Q_OBJECT
public:
    explicit TZuldarDBgrid(QWidget* parent = nullptr);

    TColor ColorFilaA() const { return m_colores.ColorFilaA; }
    TColor ColorFilaB() const { return m_colores.ColorFilaB; }
    TColor ColorFoco() const { return m_colores.ColorFoco; }
    void SetColorFilaA(TColor c) { m_colores.ColorFilaA = c; Aplicar(); }
    void SetColorFilaB(TColor c) { m_colores.ColorFilaB = c; Aplicar(); }
    void SetColorFoco(TColor c) { m_colores.ColorFoco = c; Aplicar(); }
    bool ColoresActivos() const { return m_colores.Activos; }
    const TZGridColores& Colores() const { return m_colores; }
    // The designed colours ("Colores Default" returns to them); also sets them.
    void FijarColoresDiseno(TColor filaA, TColor filaB, TColor foco);

    // apagar + "G": plain desktop colours; "G": the designed colours; "F",
    // "A", "B" with a colour: focus, row A, row B (see TZGridColores).
    // True when the colours changed.
    bool EstablecerColores(bool apagar, QChar letra, const QVariant& color);

    // Section "GRILLA" of the settings file.
    void LeerColores(const TIniFile& ini);
    void GuardarColores(TIniFile& ini) const;

protected:
    QColor RowColor(int row) const override;

private:
    void Aplicar();
    TZGridColores m_colores;
    QPalette m_original;
};
