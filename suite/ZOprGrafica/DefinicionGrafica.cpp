/*
 * Converts a chart definition to compact JSON and back. Serializar writes each enum as a word
 * taken from a table by its position, and Leer finds the word again to recover the value, so table
 * order must follow the enums. Leer checks size and nesting on the raw bytes before parsing, then
 * version and fields. A failed check leaves through Invalida, which throws, so a definition is
 * returned only after the last check.
 */
#include "DefinicionGrafica.h"
#include "Exceptions.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Indexed by the enum value, here and in the two tables below. Stored definitions hold these
// words, so changing one makes Leer reject those that use it.
const char* const kAgregados[] = {"suma", "cuenta", "promedio", "minimo", "maximo"};
const char* const kTipos[] = {"barras", "lineas", "torta"};
const char* const kFechas[] = {"valor", "dia", "mes", "anio"};

// Case counts, and the position found is later cast to the enum: "promedio" gives 2,
// TAgregado::Promedio.
template <size_t N>
int Buscar(const char* const (&palabras)[N], const QString& palabra) {
    for (size_t i = 0; i < N; ++i)
        if (palabra == QLatin1String(palabras[i])) return int(i);
    return -1;
}

// Callers rely on this not returning: the code after a failed check goes on as if it had passed.
[[noreturn]] void Invalida(const QString& motivo) {
    throw Exception(QStringLiteral("La definición de la gráfica no es válida: ") + motivo);
}

// Column names as the suite writes them: letters, digits and underscores.
bool NombreColumna(const QString& s, bool vacio) {
    // vacio is the answer for an empty name: false for the required category, true for the series
    // and value columns.
    if (s.isEmpty()) return vacio;
    if (s.size() > 64) return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
    return true;
}

// Deepest nesting of objects and arrays, counted before any parser sees it.
constexpr int kProfundidadMaxima = 16;
bool DemasiadoProfunda(const QByteArray& bytes) {
    int nivel = 0;
    bool enTexto = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (enTexto) {
            // Skips the byte after a backslash, so an escaped quote does not end the text and
            // brackets inside a title are not counted.
            if (c == '\\') ++i;
            else if (c == '"') enTexto = false;
        } else if (c == '"') {
            enTexto = true;
        } else if ((c == '{' || c == '[') && ++nivel > kProfundidadMaxima) {
            // Sixteen open levels pass, the seventeenth stops the scan. Whether the brackets match
            // is left to the parser.
            return true;
        } else if (c == '}' || c == ']') {
            --nivel;
        }
    }
    return false;
}

} // namespace

QByteArray TDefinicionGrafica::Serializar() const {
    QJsonObject o;
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("titulo"), titulo);
    o.insert(QStringLiteral("categoria"), categoria);
    o.insert(QStringLiteral("fechas"), QLatin1String(kFechas[int(fechas)]));
    o.insert(QStringLiteral("serie"), serie);
    o.insert(QStringLiteral("valor"), valor);
    o.insert(QStringLiteral("agregado"), QLatin1String(kAgregados[int(agregado)]));
    o.insert(QStringLiteral("tipo"), QLatin1String(kTipos[int(tipo)]));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TDefinicionGrafica TDefinicionGrafica::Leer(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty()) Invalida(QStringLiteral("está vacía."));
    if (bytes.size() > kMaximoDefinicionGrafica) Invalida(QStringLiteral("es demasiado grande."));
    if (DemasiadoProfunda(bytes)) Invalida(QStringLiteral("tiene más de %1 niveles.").arg(kProfundidadMaxima));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        Invalida(QStringLiteral("no es un objeto JSON (%1).").arg(error.errorString()));
    const QJsonObject o = doc.object();
    // A missing or non-numeric version becomes -1 and is rejected like an unknown number.
    if (o.value(QStringLiteral("version")).toInt(-1) != 1) Invalida(QStringLiteral("versión desconocida."));
    // An absent or null field reads as empty text, and each field then decides: fechas falls back
    // to Valor, while an empty agregado, tipo or categoria is rejected.
    auto texto = [&](const char* clave) -> QString {
        const QJsonValue v = o.value(QLatin1String(clave));
        if (v.isUndefined() || v.isNull()) return QString();
        if (!v.isString()) Invalida(QStringLiteral("el campo «%1» no es un texto.").arg(QLatin1String(clave)));
        return v.toString();
    };
    TDefinicionGrafica d;
    // A long title is cut, not rejected; 200 is also the limit of the dialog's EdtTitulo.
    d.titulo = texto("titulo").left(200);
    d.categoria = texto("categoria").trimmed();
    d.serie = texto("serie").trimmed();
    d.valor = texto("valor").trimmed();
    if (!NombreColumna(d.categoria, false)) Invalida(QStringLiteral("falta la columna de categorías o no es un nombre válido."));
    if (!NombreColumna(d.serie, true)) Invalida(QStringLiteral("la columna de series no es un nombre válido."));
    if (!NombreColumna(d.valor, true)) Invalida(QStringLiteral("la columna de valores no es un nombre válido."));
    const int a = Buscar(kAgregados, texto("agregado"));
    if (a < 0) Invalida(QStringLiteral("agregado desconocido «%1».").arg(texto("agregado").left(20)));
    const int t = Buscar(kTipos, texto("tipo"));
    if (t < 0) Invalida(QStringLiteral("tipo de gráfica desconocido «%1».").arg(texto("tipo").left(20)));
    const QString f = texto("fechas");
    const int g = f.isEmpty() ? 0 : Buscar(kFechas, f);
    if (g < 0) Invalida(QStringLiteral("agrupación de fechas desconocida «%1».").arg(f.left(20)));
    d.agregado = TAgregado(a);
    d.tipo = TTipoGrafica(t);
    d.fechas = TAgrupacionFecha(g);
    if (d.valor.isEmpty() && d.agregado != TAgregado::Cuenta)
        Invalida(QStringLiteral("falta la columna de valores."));
    return d;
}

// A new field must be added here as well as in Serializar and Leer, or definitions differing in it
// compare equal.
bool TDefinicionGrafica::operator==(const TDefinicionGrafica& o) const {
    return titulo == o.titulo && categoria == o.categoria && fechas == o.fechas && serie == o.serie &&
           valor == o.valor && agregado == o.agregado && tipo == o.tipo;
}

QStringList NombresAgregados() {
    return {QStringLiteral("Suma"), QStringLiteral("Cantidad"), QStringLiteral("Promedio"), QStringLiteral("Mínimo"),
            QStringLiteral("Máximo")};
}
QStringList NombresTiposGrafica() { return {QStringLiteral("Barras"), QStringLiteral("Líneas"), QStringLiteral("Torta")}; }
QStringList NombresAgrupacionFecha() {
    return {QStringLiteral("Cada valor"), QStringLiteral("Por día"), QStringLiteral("Por mes"), QStringLiteral("Por año")};
}
// An index outside the list gives empty text.
QString NombreAgregado(TAgregado a) { return NombresAgregados().value(int(a)); }
