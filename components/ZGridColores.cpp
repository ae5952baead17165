/*
 * Keeps the current colours of a grid next to the designed ones, applies the menu's colour actions
 * to them and stores them in an ini file. A colour arriving as a variant is first converted by
 * VariantToColor, and a failed conversion leaves the state as it was. Restoring copies the
 * designed set over the current one, so FijarDiseno has to run before Leer, or it overwrites the
 * colours just read.
 */
#include "ZGridColores.h"
#include "IniFile.h"
#include <QColor>

bool VariantToColor(const QVariant& v, TColor& out) {
    if (!v.isValid() || v.isNull()) return false;
    switch (int(v.type())) {
    case QMetaType::QColor: {
        const QColor c = v.value<QColor>();
        if (!c.isValid()) return false;
        out = QColorToColor(c);
        return true;
    }
    case QMetaType::QString:
        return StringToColor(v.toString(), out);
    default: {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        // The range takes both signed and unsigned 32-bit forms; -1, for example, becomes the bits
        // FFFFFFFF.
        if (!ok || n < qint64(INT32_MIN) || n > qint64(UINT32_MAX)) return false;
        out = TColor(quint32(n));
        return true;
    }
    }
}

void TZGridColores::FijarDiseno(TColor filaA, TColor filaB, TColor foco) {
    DisenoFilaA = ColorFilaA = filaA;
    DisenoFilaB = ColorFilaB = filaB;
    DisenoFoco = ColorFoco = foco;
    Activos = true;
}

bool TZGridColores::EstablecerColores(bool apagar, QChar letra, const QVariant& color) {
    const QChar l = letra.toUpper();
    if (l == QLatin1Char('G')) {
        if (apagar) {
            const bool changed = Activos;
            Activos = false;
            return changed;
        }
        // Compared before the copy below, since afterwards no difference would be left to report.
        const bool changed = !Activos || ColorFilaA != DisenoFilaA || ColorFilaB != DisenoFilaB || ColorFoco != DisenoFoco;
        ColorFilaA = DisenoFilaA;
        ColorFilaB = DisenoFilaB;
        ColorFoco = DisenoFoco;
        Activos = true;
        return changed;
    }
    TColor* target = l == QLatin1Char('F') ? &ColorFoco : l == QLatin1Char('A') ? &ColorFilaA
                   : l == QLatin1Char('B') ? &ColorFilaB : nullptr;
    TColor c = 0;
    // Other letters leave target null and are refused here, before the switch is touched.
    if (!target || !VariantToColor(color, c)) return false;
    *target = c;
    Activos = true;
    return true;
}

void TZGridColores::Leer(const TIniFile& ini) {
    const QString s = QStringLiteral("GRILLA");
    TColor c = 0;
    if (StringToColor(ini.ReadString(s, QStringLiteral("ColorFilaA"), QString()), c)) ColorFilaA = c;
    if (StringToColor(ini.ReadString(s, QStringLiteral("ColorFilaB"), QString()), c)) ColorFilaB = c;
    if (StringToColor(ini.ReadString(s, QStringLiteral("ColorFoco"), QString()), c)) ColorFoco = c;
}

// Activos and the designed colours are not written, so the on/off state does not survive through
// the file.
void TZGridColores::Guardar(TIniFile& ini) const {
    const QString s = QStringLiteral("GRILLA");
    ini.WriteString(s, QStringLiteral("ColorFilaA"), ColorToString(ColorFilaA));
    ini.WriteString(s, QStringLiteral("ColorFilaB"), ColorToString(ColorFilaB));
    ini.WriteString(s, QStringLiteral("ColorFoco"), ColorToString(ColorFoco));
}
