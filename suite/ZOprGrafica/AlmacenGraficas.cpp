/*
 * Stores a program's graph definitions as GN_DGRAF rows through client datasets opened on the
 * caller's connection. Consulta builds a dataset already bound to the program code, and Fila
 * narrows it to one existing row, so reading, replacing, renaming and deleting share the same
 * check that the row is there. The writing methods that take a name or definition validate it
 * before contacting the server, then stamp the audit columns and post. The connection is borrowed
 * and must outlive the store.
 */
#include "AlmacenGraficas.h"
#include "Exceptions.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "TDateTime.h"
#include <QDateTime>
#include <memory>

namespace {

const QString kLista = QStringLiteral(
    " SELECT FOR_DGRA, RMT_DGRA, NOM_DGRA FROM GN_DGRAF WHERE FOR_DGRA = :P_FOR_DGRA ORDER BY RMT_DGRA ");
// Insertar opens this too, for a number not yet used: the empty result supplies the fields that
// Append fills.
const QString kUna = QStringLiteral(
    " SELECT ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA, DEF_DGRA FROM GN_DGRAF "
    " WHERE FOR_DGRA = :P_FOR_DGRA AND RMT_DGRA = :P_RMT_DGRA ");
const QString kMaximo = QStringLiteral(
    " SELECT MAX(RMT_DGRA) AS MAXIMO FROM GN_DGRAF WHERE FOR_DGRA = :P_FOR_DGRA ");

// The limit applies after outer blanks are dropped and inner runs collapsed, so "  Ventas   mes "
// is stored as "Ventas mes" and counts as 10 characters.
QString Nombre(const QString& nombre) {
    const QString n = nombre.simplified();
    if (n.isEmpty()) throw Exception(QStringLiteral("Escriba el nombre de la gráfica."));
    if (n.size() > TAlmacenGraficas::kLargoNombre)
        throw Exception(QStringLiteral("El nombre de la gráfica admite hasta %1 caracteres.").arg(TAlmacenGraficas::kLargoNombre));
    return n;
}

// Measures the encoded JSON, not the characters typed, against the same limit that reading
// applies; exactly 16384 bytes still passes.
QByteArray Bytes(const TDefinicionGrafica& d) {
    const QByteArray b = d.Serializar();
    if (b.size() > kMaximoDefinicionGrafica) throw Exception(QStringLiteral("La definición de la gráfica es demasiado grande."));
    return b;
}

} // namespace

TAlmacenGraficas::TAlmacenGraficas(SDCOMConnection* conexion, QString programa, QString usuario)
    : m_conexion(conexion), m_programa(std::move(programa).trimmed()), m_usuario(std::move(usuario).trimmed()) {
    if (!m_conexion) throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    // The program code is the key of every statement here, so an empty one is refused. An empty
    // user is allowed; see Auditar.
    if (m_programa.isEmpty()) throw Exception(QStringLiteral("No se conoce el programa de las gráficas."));
}

namespace {

// The dataset comes back closed, so the caller can still bind P_RMT_DGRA when the statement has
// it, and must do so before Open.
std::unique_ptr<SClientDataSet> Consulta(SDCOMConnection* c, const QString& sql, const QString& programa) {
    auto q = std::make_unique<SClientDataSet>();
    q->SetName(QStringLiteral("QryDGraf"));
    q->SetProviderName(QStringLiteral("DtsPTemporal"));
    q->SetRemoteServer(c);
    q->SetCommandText(sql);
    q->ParamByName(QStringLiteral("P_FOR_DGRA")).SetAsString(programa);
    return q;
}

// The server's date and time, for the audit column of a written row.
QDateTime HoraServidor(SDCOMConnection* c) {
    QVariantList args;
    const QVariant v = c->AppServer().Call(QStringLiteral("BuscarFechaServidor"), args);
    // The server may answer with a numeric date, converted through TDateTime, or with something
    // QVariant can turn into a date. If neither gives a valid date, the local clock is used.
    if (v.userType() == QMetaType::Double) return TDateTime(v.toDouble()).ToQDateTime();
    const QDateTime dt = v.toDateTime();
    return dt.isValid() ? dt : QDateTime::currentDateTime();
}

// The dataset must already be in Edit or Append. A known user replaces ACT_USUA, cut to 8
// characters; without one, a value already in the row is kept and only a null is filled, with
// empty text.
void Auditar(SClientDataSet& q, SDCOMConnection* c, const QString& usuario, const char* estado) {
    if (!usuario.isEmpty() || q.FieldByName(QStringLiteral("ACT_USUA"))->IsNull())
        q.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(usuario.left(8));
    q.FieldByName(QStringLiteral("ACT_HORA"))->SetValue(HoraServidor(c));
    q.FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QString::fromLatin1(estado));
}

std::unique_ptr<SClientDataSet> Fila(SDCOMConnection* c, const QString& programa, int numero) {
    auto q = Consulta(c, kUna, programa);
    q->ParamByName(QStringLiteral("P_RMT_DGRA")).SetAsInteger(numero);
    q->Open();
    // Raising here keeps callers from editing or deleting on an empty dataset, for instance when
    // the row was removed after the list was loaded.
    if (q->IsEmpty()) throw Exception(QStringLiteral("La gráfica %1 no está guardada para este programa.").arg(numero));
    return q;
}

} // namespace

QVector<TGraficaGuardada> TAlmacenGraficas::Listar() const {
    auto q = Consulta(m_conexion, kLista, m_programa);
    q->Open();
    QVector<TGraficaGuardada> out;
    for (q->First(); !q->Eof(); q->Next())
        out.append({q->FieldByName(QStringLiteral("RMT_DGRA"))->AsInteger(),
                    q->FieldByName(QStringLiteral("NOM_DGRA"))->AsString().trimmed()});
    return out;
}

TDefinicionGrafica TAlmacenGraficas::Leer(int numero, QString* nombre) const {
    auto q = Fila(m_conexion, m_programa, numero);
    // The name is handed over before the definition is parsed, so the caller has it even when
    // parsing raises.
    if (nombre) *nombre = q->FieldByName(QStringLiteral("NOM_DGRA"))->AsString().trimmed();
    TField* def = q->FieldByName(QStringLiteral("DEF_DGRA"));
    try {
        // A null column becomes empty bytes, which the parser rejects as an empty definition.
        return TDefinicionGrafica::Leer(def->IsNull() ? QByteArray() : def->Value().toByteArray());
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("La gráfica %1 no se puede abrir. %2").arg(numero).arg(e.Message()));
    }
}

int TAlmacenGraficas::Insertar(const QString& nombre, const TDefinicionGrafica& definicion) {
    const QString n = Nombre(nombre);
    const QByteArray bytes = Bytes(definicion);
    auto maximo = Consulta(m_conexion, kMaximo, m_programa);
    maximo->Open();
    // Takes the highest number plus one: with 1, 2 and 5 stored, the next is 6. Gaps are not
    // refilled, but deleting the highest frees its number.
    const int numero = maximo->FieldByName(QStringLiteral("MAXIMO"))->AsInteger() + 1;
    auto q = Consulta(m_conexion, kUna, m_programa);
    q->ParamByName(QStringLiteral("P_RMT_DGRA")).SetAsInteger(numero);
    q->Open();
    q->Append();
    Auditar(*q, m_conexion, m_usuario, "A");
    q->FieldByName(QStringLiteral("FOR_DGRA"))->SetAsString(m_programa);
    q->FieldByName(QStringLiteral("RMT_DGRA"))->SetAsInteger(numero);
    q->FieldByName(QStringLiteral("NOM_DGRA"))->SetAsString(n);
    q->FieldByName(QStringLiteral("DEF_DGRA"))->SetValue(bytes);
    q->Post();   // applied at once; a refusal raises with the server's message
    return numero;
}

void TAlmacenGraficas::Reemplazar(int numero, const QString& nombre, const TDefinicionGrafica& definicion) {
    const QString n = Nombre(nombre);
    const QByteArray bytes = Bytes(definicion);
    auto q = Fila(m_conexion, m_programa, numero);
    q->Edit();
    Auditar(*q, m_conexion, m_usuario, "M");
    q->FieldByName(QStringLiteral("NOM_DGRA"))->SetAsString(n);
    q->FieldByName(QStringLiteral("DEF_DGRA"))->SetValue(bytes);
    q->Post();
}

// Touches only the name and the audit columns; the title inside DEF_DGRA stays as it was.
void TAlmacenGraficas::Renombrar(int numero, const QString& nombre) {
    const QString n = Nombre(nombre);
    auto q = Fila(m_conexion, m_programa, numero);
    q->Edit();
    Auditar(*q, m_conexion, m_usuario, "M");
    q->FieldByName(QStringLiteral("NOM_DGRA"))->SetAsString(n);
    q->Post();
}

void TAlmacenGraficas::Eliminar(int numero) {
    auto q = Fila(m_conexion, m_programa, numero);
    q->Delete();
}
