#pragma once
// What a stored graph keeps in GN_DGRAF.DEF_DGRA: the choices of the
// designer, never the data. A small JSON object:
//   {"version":1, "titulo":"...", "categoria":"TIP_CIUD", "fechas":"valor",
//    "serie":"", "valor":"VAL_ALOJ", "agregado":"suma", "tipo":"barras"}
// Definitions are written by one user's session and read by another's, so
// reading checks everything and fails with a clear Spanish message.
#include <QByteArray>
#include <QString>
#include <QStringList>

enum class TAgregado { Suma, Cuenta, Promedio, Minimo, Maximo };
enum class TTipoGrafica { Barras, Lineas, Torta };
// How a date category groups its rows.
enum class TAgrupacionFecha { Valor, Dia, Mes, Anio };

struct TDefinicionGrafica {
    QString titulo;
    QString categoria;          // column of the categories (required)
    TAgrupacionFecha fechas = TAgrupacionFecha::Valor;
    QString serie;              // optional column splitting each category
    QString valor;              // column aggregated; may be empty for Cuenta
    TAgregado agregado = TAgregado::Suma;
    TTipoGrafica tipo = TTipoGrafica::Barras;

    QByteArray Serializar() const;
    // Raises Exception ("La definición de la gráfica no es válida: ...").
    static TDefinicionGrafica Leer(const QByteArray& bytes);
    bool operator==(const TDefinicionGrafica& o) const;
};

// The largest definition stored or read.
constexpr int kMaximoDefinicionGrafica = 16 * 1024;

// Names shown to the user, in the order of the enums.
QStringList NombresAgregados();
QStringList NombresTiposGrafica();
QStringList NombresAgrupacionFecha();
QString NombreAgregado(TAgregado a);
