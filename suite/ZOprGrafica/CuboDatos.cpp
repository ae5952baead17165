/*
 * Groups the rows of a table by a category column and an optional series column, and reduces each
 * group to one figure. CalcularCubo finds the columns first, then passes once over the rows: Clave
 * turns the category and series values into keys, and the value is added to the accumulators of
 * the cell, the category, the series and the whole. Ordenar then sorts the keys, and the cells are
 * laid out in that same order. A key's text is both its label and its identity, so values that
 * read alike share a group.
 */
#include "CuboDatos.h"
#include "Format.h"
#include "FormatSettings.h"
#include "TDateTime.h"
#include "Exceptions.h"
#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kVacio = QStringLiteral("(vacío)");

// Gathers the figures for the five aggregates at once, so the choice among them waits until Valor.
// The infinities make the first value replace both minimo and maximo.
struct TAcumulado {
    qint64 n = 0;
    double suma = 0, minimo = std::numeric_limits<double>::infinity(), maximo = -std::numeric_limits<double>::infinity();
    void Sumar(double v) {
        ++n;
        suma += v;
        minimo = std::min(minimo, v);
        maximo = std::max(maximo, v);
    }
    // Cuenta is answered before the empty test, so with no values a count is 0 while the other
    // aggregates are null. The n == 0 test also keeps the average from dividing by zero. For 2 and
    // 4, Promedio gives 6 / 2 = 3.
    QVariant Valor(TAgregado a) const {
        if (a == TAgregado::Cuenta) return QVariant(double(n));
        if (n == 0) return QVariant();
        switch (a) {
        case TAgregado::Suma: return suma;
        case TAgregado::Promedio: return suma / double(n);
        case TAgregado::Minimo: return minimo;
        case TAgregado::Maximo: return maximo;
        case TAgregado::Cuenta: break;
        }
        return QVariant();
    }
};

// A grouping key: the text shown, and what it sorts by.
struct TClave {
    QString texto;
    int clase = 0;        // 0 number, 1 date or text, 2 empty (last)
    double numero = 0;
    QString orden;
};

TClave Clave(const QVariant& v, TFieldType tipo, TAgrupacionFecha fechas) {
    TClave c;
    if (!v.isValid() || v.isNull()) {
        c.texto = kVacio;
        c.clase = 2;
        return c;
    }
    if (IsDateTimeType(tipo) || v.userType() == QMetaType::QDateTime || v.userType() == QMetaType::QDate) {
        const QDateTime dt = v.toDateTime();
        c.clase = 1;
        switch (fechas) {
        case TAgrupacionFecha::Anio: c.texto = dt.toString(QStringLiteral("yyyy")); break;
        case TAgrupacionFecha::Mes: c.texto = dt.toString(QStringLiteral("yyyy-MM")); break;
        case TAgrupacionFecha::Dia: c.texto = dt.toString(QStringLiteral("yyyy-MM-dd")); break;
        case TAgrupacionFecha::Valor:
            c.texto = dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                               : dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        // Kept before texto is rewritten below: the screen's pattern may put the day first, which
        // would not sort by date.
        c.orden = c.texto;   // ISO forms sort as they read
        // Days read as the screen writes them; months and years stay short.
        if (fechas == TAgrupacionFecha::Dia || fechas == TAgrupacionFecha::Valor) {
            QString patron = FormatSettings().ShortDateFormat;
            if (fechas == TAgrupacionFecha::Valor && dt.time() != QTime(0, 0))
                patron += QLatin1Char(' ') + FormatSettings().LongTimeFormat;
            c.texto = FormatDateTime(patron, TDateTime::FromQDateTime(dt));
        }
        return c;
    }
    if (IsNumericType(tipo)) {
        // The key is the rounded text, so 1, 1.001 and 1.004 share the group "1", while numero
        // keeps 9 ahead of 10 in the order.
        c.numero = v.toDouble();
        c.texto = TextoValor(v);
        return c;
    }
    c.clase = 1;
    c.texto = v.toString().trimmed();
    // Blank text gets the same label and class as null, so both form one group, sorted last.
    if (c.texto.isEmpty()) {
        c.texto = kVacio;
        c.clase = 2;
    }
    c.orden = c.texto;
    return c;
}

// The map hands over the keys by text, and the stable sort keeps that order for ties such as names
// differing only in case, which stay separate groups.
QStringList Ordenar(const QMap<QString, TClave>& claves) {
    QVector<TClave> lista;
    for (const TClave& c : claves) lista << c;
    QCollator col;
    col.setNumericMode(true);
    col.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(lista.begin(), lista.end(), [&](const TClave& a, const TClave& b) {
        if (a.clase != b.clase) return a.clase < b.clase;
        if (a.clase == 0) return a.numero < b.numero;
        return col.compare(a.orden, b.orden) < 0;
    });
    QStringList out;
    for (const TClave& c : lista) out << c.texto;
    return out;
}

int Columna(const TTablaDatos& t, const QString& nombre, const char* que) {
    const int i = t.Indice(nombre);
    if (i < 0)
        throw Exception(QStringLiteral("La columna %1 de %2 no está en los datos de la consulta actual.")
                            .arg(nombre, QString::fromUtf8(que)));
    return i;
}

} // namespace

QString TextoValor(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QString();
    const double d = v.toDouble();
    if (!std::isfinite(d)) return QString();
    QLocale l;
    l.setNumberOptions(QLocale::DefaultNumberOptions);
    // Below 1e15 a whole double is held exactly and fits qint64, so the cast loses nothing.
    if (d == std::floor(d) && std::fabs(d) < 1e15) return l.toString(qint64(d));
    QString s = l.toString(d, 'f', 2);
    // At most two decimals, without trailing zeros.
    const QString punto = l.decimalPoint();
    if (s.contains(punto)) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(punto)) s.chop(punto.size());
    }
    return s;
}

TCubo CalcularCubo(const TTablaDatos& tabla, const TDefinicionGrafica& d) {
    const int cCat = Columna(tabla, d.categoria, "categorías");
    const int cSer = d.serie.isEmpty() ? -1 : Columna(tabla, d.serie, "series");
    const int cVal = d.valor.isEmpty() ? -1 : Columna(tabla, d.valor, "valores");
    if (cVal < 0 && d.agregado != TAgregado::Cuenta)
        throw Exception(QStringLiteral("Elija la columna de valores."));
    if (cVal >= 0 && d.agregado != TAgregado::Cuenta && !tabla.EsNumerica(cVal))
        throw Exception(QStringLiteral("La columna %1 no es numérica: solo admite la cantidad de registros.")
                            .arg(tabla.columnas.at(cVal).titulo));

    const TFieldType tCat = tabla.columnas.at(cCat).tipo;
    const TFieldType tSer = cSer >= 0 ? tabla.columnas.at(cSer).tipo : ftString;
    QMap<QString, TClave> cats, sers;
    QMap<QString, QMap<QString, TAcumulado>> celdas;
    QMap<QString, TAcumulado> porCat, porSer;
    TAcumulado todo;
    for (const QVector<QVariant>& fila : tabla.filas) {
        const TClave kc = Clave(fila.value(cCat), tCat, d.fechas);
        // Without a series column each row gets the empty key, which matches the single unnamed
        // series set below.
        const TClave ks = cSer >= 0 ? Clave(fila.value(cSer), tSer, TAgrupacionFecha::Valor) : TClave{};
        cats.insert(kc.texto, kc);
        sers.insert(ks.texto, ks);
        // Looking up the cell creates it even if the value is skipped below, so a count shows 0
        // there and null where no row fell.
        TAcumulado& celda = celdas[kc.texto][ks.texto];
        (void)celda;
        // Count without a value column counts rows; otherwise only values.
        const QVariant v = cVal >= 0 ? fila.value(cVal) : QVariant(1.0);
        if (!v.isValid() || v.isNull()) continue;
        bool ok = true;
        // A column that is not numeric gets here only for Cuenta, where the 1.0 merely marks that
        // a value is present.
        const double x = tabla.EsNumerica(cVal) || cVal < 0 ? v.toDouble(&ok) : 1.0;
        if (!ok) continue;
        // With 10 in one series and 20 and 30 in another, the category's average is 60 / 3 = 20,
        // not the 17.5 that the two cell averages would give.
        celdas[kc.texto][ks.texto].Sumar(x);
        porCat[kc.texto].Sumar(x);
        porSer[ks.texto].Sumar(x);
        todo.Sumar(x);
    }

    TCubo cubo;
    cubo.categorias = Ordenar(cats);
    cubo.series = cSer >= 0 ? Ordenar(sers) : QStringList{QString()};
    for (const QString& c : cubo.categorias) {
        QVector<QVariant> fila;
        for (const QString& s : cubo.series) {
            auto it = celdas.value(c).constFind(s);
            fila << (it == celdas.value(c).constEnd() ? QVariant() : it->Valor(d.agregado));
        }
        cubo.celdas << fila;
        cubo.totalCategoria << porCat.value(c).Valor(d.agregado);
    }
    for (const QString& s : cubo.series) cubo.totalSerie << porSer.value(s).Valor(d.agregado);
    cubo.total = todo.Valor(d.agregado);
    cubo.tituloValor = cVal >= 0 ? NombreAgregado(d.agregado) + QStringLiteral(" de ") + tabla.columnas.at(cVal).titulo
                                 : QStringLiteral("Cantidad de registros");
    return cubo;
}
