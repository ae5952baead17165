// Error log, process log and process flags of the general library.
#include "GnLibreSentencias_p.h"
#include "Paths.h"
#include "SDCOMConnection.h"
#include "ServerCalls.h"
#include "UGnLibre.h"
#include "Variants.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <cmath>
#include <cstdio>
#include <optional>

namespace S = GnLibreSentencias;

namespace {

// Longest error line kept, counted in QString characters. It is also the size of the TXT_ERRO
// field of CdsRptErrores, so the cut in AgregarBuffer and the field size must change together.
constexpr int kLineaMaxima = 1024;
// Pending rows at which EscribirLog sends the cache: the 50th Post triggers the first send. If
// that send fails the rows stay pending, so the count remains at 50 or more and each later write
// tries again.
constexpr int kLoteCache = 50;

const QString kErrorInicio = QStringLiteral(
    "Error al iniciar Log de Errores: El código de programa no ha sido encontrado en el maestro de programas.");

// The running program's file name without ".exe" (every occurrence, any case).
QString NombreEjecutable() {
    // applicationFilePath needs a QCoreApplication object. Without one, the name comes from the
    // link that Linux keeps for the running executable.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QString name = QFileInfo(path).fileName();
    name.remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
    return name;
}

// Numeric codes are rounded to a whole number, halves away from zero, so 12.5 is shown as 13 and
// 7.0 as 7. Other values go through as text.
QString TextoCodigo(const QVariant& codigo) {
    if (VarIsNumeric(codigo)) return QString::number(static_cast<qlonglong>(std::llround(double(VarToFloat(codigo)))));
    return VarToStr(codigo);
}

// The code goes in front of the message, so a later cut to kLineaMaxima takes the end of the
// message. The bold marks and the two spaces count towards that length.
QString LineaConCodigo(const QVariant& codigo, const QString& mensaje) {
    return QStringLiteral("<b>") + TextoCodigo(codigo) + QStringLiteral("</b>  ") + mensaje;
}

void SetParam(TDataSet& q, const char* name, const QVariant& v) { q.ParamByName(QString::fromLatin1(name)).SetValue(v); }

}  // namespace

// ---------------------------------------------------------------- components

TDtmGnLibre::TComponentes::TComponentes(TDtmGnLibre& m) : m_owner(m) {
    m.DBGnLibre.SetName(QStringLiteral("DBGnLibre"));
    m.DBGnLibre.AfterConnect = [&m](TZDatabase* db) { m.DBGnLibreAfterConnect(db); };
    // m_qryDlogeBD gets the name QryGnDloge, the same as the client dataset set up further down:
    // they are the two sources that AbrirLogRptError chooses between.
    const std::pair<TZQuery*, const char*> queries[] = {
        {&m.QryGnProgr, "QryGnProgr"},     {&m.QryGnDlogeCount, "QryGnDlogeCount"},
        {&m.QryUpdGnDloge, "QryUpdGnDloge"}, {&m.QryGnDlogeIns, "QryGnDlogeIns"},
        {&m.QryInsGnDlogeCache, "QryInsGnDlogeCache"}, {&m.QryInsGnDloge, "QryInsGnDloge"},
        {&m.QryTemporal, "QryTemporal"},   {&m.m_qryDlogeBD, "QryGnDloge"}};
    for (const auto& q : queries) q.first->SetName(QString::fromLatin1(q.second));
    m.QryGnProgr.SetSQL(S::BuscarPrograma());
    m.QryGnDlogeCount.SetSQL(S::ContarLog());

    // Cached rows: the structure of GN_DLOGE, opened empty without a round trip.
    TZQuery& c = m.QryInsGnDlogeCache;
    c.SetSQL(S::CacheLog());
    c.SetUpdateTable(QStringLiteral("GN_DLOGE"));
    // Only the starting value. InicLogCache fills this list again for the driver in use, and
    // EscribirLog reads an empty list as the sign that it must give RMT_ERRO a value itself.
    c.AutoIncFields = QStringList{QStringLiteral("RMT_ERRO")};
    // FilasCache reads the row values in the order of these fields, and Reponer hands them back to
    // AppendRecord by position.
    c.AddField(QStringLiteral("ACT_USUA"), ftString, 8);
    c.AddField(QStringLiteral("ACT_HORA"), ftDateTime);
    c.AddField(QStringLiteral("ACT_ESTA"), ftString, 1);
    c.AddField(QStringLiteral("COD_EMPR"), ftSmallint);
    c.AddField(QStringLiteral("RMT_LOGP"), ftInteger);
    c.AddField(QStringLiteral("COD_USUA"), ftFixedChar, 8);
    c.AddField(QStringLiteral("COD_PROG"), ftFixedChar, 8);
    c.AddField(QStringLiteral("FEC_PROC"), ftDateTime);
    c.AddField(QStringLiteral("RMT_ERRO"), ftInteger);
    c.AddField(QStringLiteral("RMT_THRD"), ftInteger);
    // A memo, not a sized string, because GrabarLogQ2 caches its lines without cutting them.
    c.AddField(QStringLiteral("TXT_ERRO"), ftMemo);

    m.CdsRptErrores.SetName(QStringLiteral("CdsRptErrores"));
    m.CdsRptErrores.AddField(QStringLiteral("TXT_ERRO"), ftString, kLineaMaxima);
    m.CdsRptErrorAux.SetName(QStringLiteral("CdsRptErrorAux"));

    m.QryGnDloge.SetName(QStringLiteral("QryGnDloge"));
    m.QryGnDloge.SetProviderName(QStringLiteral("DtsPGnDloge"));
    m.QryGnDloge.SetAutoApply(false);
    m.QryGnDloge.Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR"));
    m.QryGnDloge.Params().CreateParam(ftInteger, QStringLiteral("PIN_RMT_LOGP"));
    m.QryGnDloge.Params().CreateParam(ftString, QStringLiteral("PST_COD_PROG"));
    m.m_qryDlogeBD.SetSQL({QStringLiteral("SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO"),
                           QStringLiteral("FROM GN_DLOGE"),
                           QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP"),
                           QStringLiteral("ORDER BY RMT_THRD, RMT_ERRO")});

    // Three of the four queries read gn_divip and are told apart by which codes are zero. A row
    // with cod_dpto 11, cod_mpio 1 and cod_loca 0 is read by QryMpio only; the same row with
    // cod_mpio 0 would belong to QryDpto.
    const struct {
        SClientDataSet* q;
        const char* name;
        const char* sql;
        const char* filter;
    } places[] = {
        {&m.QryPais, "QryPais", "select * from gn_paise", "cod_pais > 0"},
        {&m.QryDpto, "QryDpto", "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0", "cod_dpto > 0"},
        {&m.QryMpio, "QryMpio",
         "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0",
         "cod_mpio > 0"},
        {&m.QryLoca, "QryLoca", "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0",
         "cod_loca > 0"}};
    for (const auto& p : places) {
        p.q->SetName(QString::fromLatin1(p.name));
        p.q->SetAutoApply(false);
        p.q->SetCommandText(QString::fromLatin1(p.sql));
        p.q->SetFilter(QString::fromLatin1(p.filter));
        p.q->SetFiltered(true);
    }
}

// This destructor works on the owner's queries and connections, so it has to run while those
// members of the owner still exist.
TDtmGnLibre::TComponentes::~TComponentes() {
    // Errors still cached go out now; what cannot be sent goes to standard
    // error, since a destructor cannot raise.
    TZQuery& c = m_owner.QryInsGnDlogeCache;
    if (!c.Active() || c.ChangeCount() == 0) return;
    // AplicarLogCache does not raise when the database refuses the rows: it keeps them and stores
    // the reason in m_falloCache. The change count read afterwards is what tells success from
    // failure.
    m_owner.AplicarLogCache();
    if (c.ChangeCount() == 0) return;
    std::fprintf(stderr, "Error al enviar el Log de Errores (%d errores sin enviar): %s\n", c.ChangeCount(),
                 m_owner.m_falloCache.toUtf8().constData());
    try {
        for (c.First(); !c.Eof(); c.Next())
            std::fprintf(stderr, "  %s\n", c.FieldByName(QStringLiteral("TXT_ERRO"))->AsString().toUtf8().constData());
    } catch (...) {
    }
}

// ---------------------------------------------------------------- starting

void TDtmGnLibre::AsignarConexionLog(TZDatabase* pDataBase) {
    // Pending cached rows belong to the old connection: send them first.
    if (QryInsGnDlogeCache.Active() && QryInsGnDlogeCache.ChangeCount() > 0 && QryInsGnDlogeCache.Database() != pDataBase) {
        // DestinoLog takes the connection from m_bdLog, which still holds the old one here. Moving
        // the assignment at the end of this method above this call would send the rows to the
        // wrong database.
        AplicarLogCache();
        // Thrown before any query is given the new connection, so after a failure the log still
        // points at the old database and keeps its rows.
        if (PendientesLogCache() > 0)
            throw EDatabaseError(QStringLiteral("Error al enviar el Log de Errores: ") + m_falloCache);
    }
    for (TZQuery* q : {&QryGnProgr, &QryGnDlogeCount, &QryUpdGnDloge, &QryGnDlogeIns, &QryInsGnDlogeCache,
                       &QryInsGnDloge, &QryTemporal, &m_qryDlogeBD})
        q->SetDatabase(pDataBase);
    m_bdLog = pDataBase;
}

// Starts the mode in which each error is written to the database at once. The program must exist
// in the program master or the start is refused. m_modoLog is set on the last line, so a failed
// start leaves the earlier mode in force.
void TDtmGnLibre::InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                          TZDatabase* pDataBase, const QString& pStCodUsua, TDateTime pDtFecProc,
                          const QString& pStSqlQbe, qint32 pInThreadID) {
    Q_UNUSED(pStSqlQbe);
    if (!pDataBase) throw Exception(QStringLiteral("Error al iniciar Log de Errores: no se recibió la conexión a la base de datos."));
    AsignarConexionLog(pDataBase);
    gBoCacheLogErrores = false;
    // A user already held wins over the argument, which only fills a blank. InicBanderas follows
    // the same rule.
    if (gStCodUsua.trimmed().isEmpty()) gStCodUsua = pStCodUsua;
    gStCodProg = pStNomProg;
    gSmCodigoEmpresa = pSmCodigoEmpresa;
    gBoIndErro = false;
    if (!CdsRptErrores.Active()) CdsRptErrores.CreateDataSet();
    CdsRptErrores.EmptyDataSet();
    // A blank program name is replaced by that of the executable, which must then pass the same
    // search in the master.
    if (gStCodProg.trimmed().isEmpty()) gStCodProg = NombreEjecutable();

    QString found;
    if (!gStCodProg.trimmed().isEmpty()) {
        // Read where the log writes: a spoilt transaction of the caller's
        // would refuse it on PostgreSQL.
        QryGnProgr.Close();
        QryGnProgr.SetDatabase(DestinoLog());
        // DestinoLog may have returned the log's own second connection. The guard gives the query
        // back to pDataBase when the block ends, also when the search throws.
        auto volver = qScopeGuard([&] { QryGnProgr.SetDatabase(pDataBase); });
        QryGnProgr.ParamByName(QStringLiteral("PSTCODPROG")).SetAsString(gStCodProg.trimmed());
        QryGnProgr.Open();
        if (!QryGnProgr.IsEmpty()) found = QryGnProgr.FieldByName(QStringLiteral("COD_PROG"))->AsString().trimmed();
        QryGnProgr.Close();
    }
    if (found.isEmpty()) throw Exception(kErrorInicio);
    // From here on the code is the one stored in the master, trimmed, and not the text the caller
    // passed.
    gStCodProg = found;
    gDtFecProc = pDtFecProc;
    gInRmtLogP = pInSessionID;
    gInRmtThrd = pInThreadID;
    // The update and insert statements depend on the driver, so they are set again at each start.
    // Their parameters can differ too, which is why EscribirDirecto looks up PIN_RMT_ERRO before
    // setting it.
    const QString driver = pDataBase->DriverName();
    QryUpdGnDloge.SetSQL(S::ActualizarLog(driver));
    QryGnDlogeIns.SetSQL(S::InsertarLog(driver));
    m_modoLog = mlDirecto;
}

void TDtmGnLibre::InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                               TZDatabase* pDataBase, const QString& pStCodUsua, TDateTime pDtFecProc,
                               const QString& pStSqlQbe, qint32 pInThreadID) {
    // Must come first: it rejects a null pDataBase, which is dereferenced below, and it sets the
    // direct mode and clears gBoCacheLogErrores, both of which are overwritten afterwards.
    InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc, pStSqlQbe, pInThreadID);
    // Oracle has no identity column: the library sends RMT_ERRO = 0 there.
    QryInsGnDlogeCache.AutoIncFields.clear();
    if (pDataBase->DriverName() != QLatin1String("ORA")) QryInsGnDlogeCache.AutoIncFields << QStringLiteral("RMT_ERRO");
    gBoCacheLogErrores = true;
    m_modoLog = mlCache;
}

// Starts the client mode, which needs no connection: GrabarLog and GrabarLogQ2 then add their
// lines to CdsRptErrores instead of writing to the database. Lines left from an earlier run are
// dropped.
void TDtmGnLibre::InicLog() {
    gBoCacheLogErrores = false;
    gBoIndErro = false;
    if (!CdsRptErrores.Active()) CdsRptErrores.CreateDataSet();
    CdsRptErrores.EmptyDataSet();
    m_modoLog = mlCliente;
}

// ---------------------------------------------------------------- writing

QString TDtmGnLibre::LimpiarMensajeError(const QString& pStMensaje) const {
    static const char* const marcas[] = {"[Phys]", "[ODBC]", "[Microsoft]", "[SQL Server Native Client 10.0]",
                                         "[SQL Server Native Client 11.0]", "[SQL Server Native Client 12.0]",
                                         "[SQL Server]", "dbo.", "[Firedac]"};
    QString s = pStMensaje;
    // Each mark is removed wherever it appears, in any case. "[ODBC][SQL Server]Invalid object
    // dbo.GN_DLOGE" becomes "Invalid object GN_DLOGE".
    for (const char* m : marcas) s.remove(QString::fromLatin1(m), Qt::CaseInsensitive);
    return s;
}

// Writes a message with its code, cut to kLineaMaxima where a new row is stored. GrabarLogQ2
// writes a message without a code and asks for no cut, though in client mode AgregarBuffer cuts
// both.
void TDtmGnLibre::GrabarLog(const QVariant& pVaCodigo, const QString& pStMenErro) {
    if (m_modoLog == mlCliente) return GrabarLogCli(pVaCodigo, pStMenErro);
    EscribirLog(LineaConCodigo(pVaCodigo, LimpiarMensajeError(pStMenErro)), true);
}

void TDtmGnLibre::GrabarLogQ2(const QString& pStMenErro) {
    if (m_modoLog == mlCliente) return GrabarLogQ2Cli(pStMenErro);
    EscribirLog(LimpiarMensajeError(pStMenErro), false);
}

void TDtmGnLibre::EscribirLog(const QString& pStLinea, bool pBoCortar) {
    // The client mode has been diverted by the callers before this point, so what is refused here
    // is a log that was never started.
    if (m_modoLog != mlDirecto && m_modoLog != mlCache)
        throw Exception(QStringLiteral("Error GrabarLog: el Log de Errores no ha sido iniciado."));
    gBoIndErro = true;
    // Only the cached row uses this cut text. The direct mode passes the whole line with its flag,
    // because the cut applies to an insert and not to an update, and which of them runs is known
    // only after the count in EscribirDirecto.
    const QString primera = pBoCortar ? pStLinea.left(kLineaMaxima) : pStLinea;
    // Taken once and kept with the line, so a line inserted again after a rollback carries the
    // time of the error and not that of the second write.
    const TDateTime ahora = Now();
    if (m_modoLog == mlCache) {
        TZQuery& c = QryInsGnDlogeCache;
        if (!c.Active()) c.CreateDataSet();
        c.Append();
        c.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(gStCodUsua);
        c.FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(ahora);
        c.FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
        c.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(gSmCodigoEmpresa);
        c.FieldByName(QStringLiteral("RMT_LOGP"))->SetAsInteger(gInRmtLogP);
        c.FieldByName(QStringLiteral("COD_USUA"))->SetAsString(gStCodUsua);
        c.FieldByName(QStringLiteral("COD_PROG"))->SetAsString(gStCodProg);
        c.FieldByName(QStringLiteral("FEC_PROC"))->SetAsDateTime(gDtFecProc);
        if (c.AutoIncFields.isEmpty()) c.FieldByName(QStringLiteral("RMT_ERRO"))->SetAsInteger(0);
        c.FieldByName(QStringLiteral("RMT_THRD"))->SetAsInteger(gInRmtThrd);
        c.FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(primera);
        c.Post();
        if (c.ChangeCount() >= kLoteCache) AplicarLogCache();
        return;
    }
    const TLineaLog linea{pStLinea, pBoCortar, ahora};
    if (m_porReponer.isEmpty()) return EscribirDirecto(linea);
    // Behind lines whose writing again failed, in order; kept when it fails.
    m_porReponer << linea;
    // With A and B waiting and C new, the queue is A, B, C. If B fails, A is already gone, B and C
    // stay, and the exception reaches the caller of GrabarLog.
    while (!m_porReponer.isEmpty()) {
        EscribirDirecto(m_porReponer.first());
        m_porReponer.removeFirst();
    }
}

// Picks the connection the log writes through, so that errors outlive a rollback by the caller.
// Outside a transaction the caller's connection serves. Inside one, a second connection to the
// same database is used. SQLite allows a single writer at a time, so there the log shares the
// write connection and RecordarEnTransaccion covers the rollback. Returns null when no connection
// was assigned.
TZDatabase* TDtmGnLibre::DestinoLog() {
    TZDatabase* db = m_bdLog;
    if (!db) return db;
    if (db->IsSqlite()) return &db->WriteConnection();
    if (!db->InTransaction()) return db;
    if (!m_bdLogPropia) {
        m_bdLogPropia = std::make_unique<TZDatabase>();
        m_bdLogPropia->SetName(QStringLiteral("DBGnLibreLog"));
        m_bdLogPropia->AfterConnect = [this](TZDatabase* d) { DBGnLibreAfterConnect(d); };
    }
    // The second connection is reused between calls, while m_bdLog may have been changed by
    // AsignarConexionLog, so its address is compared each time.
    if (m_bdLogPropia->Uri() != db->Uri()) m_bdLogPropia->SetUri(db->Uri());
    m_bdLogPropia->Open();
    return m_bdLogPropia.get();
}

// Keeps a copy of what was logged inside a transaction until that transaction ends. A commit
// discards the copy; a rollback hands it to Reponer to be written again. linea may be null when
// only cached rows were sent.
void TDtmGnLibre::RecordarEnTransaccion(TZDatabase* tx, const TLineaLog* linea, const QVector<QVariantList>& filas) {
    const quint64 id = tx->TransactionId();
    // Asked before the operator[] below creates the entry. It makes sure that one callback is
    // registered per transaction, however many lines are logged in it; a second one would find the
    // entry already taken.
    const bool nuevo = !m_enTransaccion.contains(id);
    TEnTransaccion& p = m_enTransaccion[id];
    if (linea) p.lineas << *linea;
    p.filas << filas;
    if (!nuevo) return;
    tx->OnTransactionEnd([this, id, vida = std::weak_ptr<int>(m_vida)](bool committed) {
        // The transaction can end after this object is gone. The weak pointer to m_vida shows
        // that, and it must be tested before any member is touched.
        if (vida.expired()) return;
        // Taken out of the map before Reponer runs, since writing the lines again may itself
        // record new entries in the map.
        const TEnTransaccion hecho = m_enTransaccion.take(id);
        if (!committed) Reponer(hecho);
    });
}

void TDtmGnLibre::Reponer(const TEnTransaccion& p) {
    // A line that fails now waits, with all after it, for the next write or
    // CerrarLog.
    for (const TLineaLog& l : p.lineas) {
        // Once one line waits, the following ones join the queue without being tried, or they
        // would overtake it.
        if (m_porReponer.isEmpty()) {
            try {
                EscribirDirecto(l);
                continue;
            } catch (const Exception&) {
            }
        }
        m_porReponer << l;
    }
    if (p.filas.isEmpty()) return;
    // Ahead of the rows still pending: the log keeps the order of its errors.
    TZQuery& c = QryInsGnDlogeCache;
    if (!c.Active()) c.CreateDataSet();
    // Copied before the dataset is emptied, then added after the returned rows: with rows 1 and 2
    // rolled back and row 3 pending, the cache becomes 1, 2, 3.
    const QVector<QVariantList> pendientes = FilasCache();
    c.EmptyDataSet();
    for (const QVariantList& f : p.filas) c.AppendRecord(f);
    for (const QVariantList& f : pendientes) c.AppendRecord(f);
    AplicarLogCache();
}

// Returns one list of values per cached row, in field order, or nothing when the cache is not
// open. It leaves the cursor of the cache at the end.
QVector<QVariantList> TDtmGnLibre::FilasCache() {
    QVector<QVariantList> filas;
    TZQuery& c = QryInsGnDlogeCache;
    if (!c.Active()) return filas;
    for (c.First(); !c.Eof(); c.Next()) {
        QVariantList f;
        for (int i = 0; i < c.FieldCount(); ++i) f << c.Fields()[i]->Value();
        filas << f;
    }
    return filas;
}

// Writes one line to the database. A count for the key (company, session, user, program and
// thread) decides the statement: the first error finds 0 rows and inserts, the next finds that row
// and updates it. Failures are rethrown with a prefix, so callers that queue lines must keep the
// line until this returns.
void TDtmGnLibre::EscribirDirecto(const TLineaLog& l) {
    const QString usuario = gStCodUsua.trimmed().toUpper();
    const QString programa = gStCodProg.trimmed().toUpper();
    // Declared outside the try block because the handler needs both. If DestinoLog throws, mssql
    // is still false and the handler does not use the null pointer.
    TZDatabase* db = nullptr;
    bool mssql = false;
    try {
        db = DestinoLog();
        if (!db) throw EDatabaseError(QStringLiteral("el Log de Errores no tiene conexión a la base de datos."));
        mssql = db->DriverName().toUpper() == QLatin1String("MSSQL");
        // A setting of the SQL Server session, which outlasts these statements, so it is turned on
        // again on the normal way out and in the handler.
        if (mssql) db->Exec(QStringLiteral("SET NOCOUNT OFF"));
        // The log's key, user and program trimmed and upper-cased.
        auto clave = [&](TZQuery& q) {
            SetParam(q, "PSM_COD_EMPR", int(gSmCodigoEmpresa));
            SetParam(q, "PIN_RMT_LOGP", gInRmtLogP);
            SetParam(q, "PST_COD_USUA", usuario);
            SetParam(q, "PST_COD_PROG", programa);
            SetParam(q, "PIN_RMT_THRD", gInRmtThrd);
        };
        TZQuery& n = QryGnDlogeCount;
        n.Close();
        clave(n);
        qint64 conteo = 0;
        {
            // The result lives only inside this block, so it is released before the update or
            // insert runs on the same connection.
            QSqlQuery r = db->Exec(n.CommandText(), n.BindValues());
            conteo = r.next() ? r.value(0).toLongLong() : 0;
        }
        if (conteo > 0) {
            TZQuery& u = QryUpdGnDloge;
            SetParam(u, "PST_TXT_ERRO", l.linea);
            clave(u);
            db->Exec(u.CommandText(), u.BindValues());
        } else {
            TZQuery& i = QryGnDlogeIns;
            SetParam(i, "PST_ACT_USUA", gStCodUsua);
            i.ParamByName(QStringLiteral("PDT_ACT_HORA")).SetAsDateTime(l.hora);
            SetParam(i, "PST_ACT_ESTA", QStringLiteral("A"));
            SetParam(i, "PSM_COD_EMPR", int(gSmCodigoEmpresa));
            SetParam(i, "PIN_RMT_LOGP", gInRmtLogP);
            SetParam(i, "PST_COD_USUA", gStCodUsua);
            SetParam(i, "PST_COD_PROG", gStCodProg);
            i.ParamByName(QStringLiteral("PDT_FEC_PROC")).SetAsDateTime(gDtFecProc);
            // Set only when the insert for this driver has the parameter.
            if (TParam* p = i.Params().FindParam(QStringLiteral("PIN_RMT_ERRO"))) p->SetAsInteger(0);
            SetParam(i, "PIN_RMT_THRD", gInRmtThrd);
            // The cut applies when the row is created: a 1500-character line from GrabarLog is
            // stored as 1024 here, while the update above receives all 1500.
            SetParam(i, "PST_TXT_ERRO", l.cortar ? l.linea.left(kLineaMaxima) : l.linea);
            db->Exec(i.CommandText(), i.BindValues());
        }
        // Recorded only after the statement succeeded, as a line that failed is already reported
        // by the exception.
        if (db->IsSqlite() && db->InTransaction()) RecordarEnTransaccion(db, &l, {});
    } catch (Exception& e) {
        if (mssql) {
            // A second failure while restoring the setting is swallowed so that it does not hide
            // the first error.
            try {
                db->Exec(QStringLiteral("SET NOCOUNT ON"));
            } catch (const Exception&) {
            }
        }
        // The exception was caught by reference, so the prefix is added to the original object and
        // the bare throw keeps its type.
        e.SetMessage(QStringLiteral("Error GrabarLog: ") + e.Message());
        throw;
    }
    if (mssql) db->Exec(QStringLiteral("SET NOCOUNT ON"));
}

void TDtmGnLibre::AgregarBuffer(const QString& pStLinea) {
    if (!CdsRptErrores.Active()) CdsRptErrores.CreateDataSet();
    CdsRptErrores.Append();
    CdsRptErrores.FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(pStLinea.left(kLineaMaxima));
    CdsRptErrores.Post();
}

// Works even before a log is started, because AgregarBuffer creates the dataset when needed. The
// message is trimmed before the code is put in front of it.
void TDtmGnLibre::GrabarLogCli(const QVariant& pVaCodigo, const QString& pStMenErro) {
    gBoIndErro = true;
    AgregarBuffer(LineaConCodigo(pVaCodigo, LimpiarMensajeError(pStMenErro).trimmed()));
}

void TDtmGnLibre::GrabarLogQ2Cli(const QString& pStMenErro) {
    gBoIndErro = true;
    AgregarBuffer(LimpiarMensajeError(pStMenErro).trimmed());
}

// Adds the errors received as a serialized dataset to the lines already in CdsRptErrores. The
// TEX_EROR field is checked before the loop, so a text without it adds nothing.
void TDtmGnLibre::CopiarErrores(const QString& pStErrores) {
    if (CdsRptErrorAux.Active()) CdsRptErrorAux.EmptyDataSet();
    QByteArray bytes = pStErrores.toUtf8();
    // QBuffer reads from the array it is given without copying it, so bytes must live until the
    // load has finished.
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    CdsRptErrorAux.LoadFromStream(in);
    TField* texto = CdsRptErrorAux.FindField(QStringLiteral("TEX_EROR"));
    if (!texto) throw EDatabaseError(QStringLiteral("Los errores recibidos no traen el campo TEX_EROR."));
    for (CdsRptErrorAux.First(); !CdsRptErrorAux.Eof(); CdsRptErrorAux.Next()) AgregarBuffer(texto->AsString());
}

// Sends the cached rows and reports failure through state, not by raising: the rows stay pending
// and m_falloCache holds the message. Callers must check the pending count afterwards.
void TDtmGnLibre::AplicarLogCache() {
    TZQuery& c = QryInsGnDlogeCache;
    if (!c.Active() || c.ChangeCount() == 0) return;
    TZDatabase* destino = nullptr;
    try {
        destino = DestinoLog();
        // Rows sent inside an SQLite transaction are kept to be sent again.
        QVector<QVariantList> filas;
        // Copied before the send, because the dataset is emptied as soon as the send succeeds and
        // nothing would be left to repeat after a rollback.
        if (destino && destino->IsSqlite() && destino->InTransaction()) filas = FilasCache();
        c.SetApplyDatabase(destino);
        c.ApplyUpdates(-1);
        c.SetApplyDatabase(nullptr);
        c.EmptyDataSet();   // sent rows need no memory
        m_falloCache.clear();
        if (!filas.isEmpty()) RecordarEnTransaccion(destino, nullptr, filas);
    } catch (const Exception& e) {
        c.SetApplyDatabase(nullptr);
        m_falloCache = e.Message();   // the rows stay pending
    }
}

qint32 TDtmGnLibre::PendientesLogCache() const {
    return QryInsGnDlogeCache.Active() ? QryInsGnDlogeCache.ChangeCount() : 0;
}

void TDtmGnLibre::CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina) {
    Q_UNUSED(pDtHorInic);
    // Set before anything is sent, so the caller has the closing time even when this method
    // throws.
    pDtHorFina = Now();
    if (m_modoLog == mlDirecto && !m_porReponer.isEmpty()) {
        try {
            while (!m_porReponer.isEmpty()) {
                EscribirDirecto(m_porReponer.first());
                // Removed only after the write returned, so the count in the message includes the
                // line that failed: with three waiting and the second failing, it reports 2.
                m_porReponer.removeFirst();
            }
        } catch (const Exception& e) {
            throw EDatabaseError(QStringLiteral("Error al enviar el Log de Errores (%1 errores sin enviar): %2")
                                     .arg(m_porReponer.size())
                                     .arg(e.Message()));
        }
    }
    // Returns at once when nothing is cached, so it can be called in whatever mode the log is. The
    // check that follows turns rows left behind into an exception.
    AplicarLogCache();
    if (PendientesLogCache() > 0)
        throw EDatabaseError(QStringLiteral("Error al enviar el Log de Errores (%1 errores sin enviar): %2")
                                 .arg(PendientesLogCache())
                                 .arg(m_falloCache));
}

// Appends a line to a text file, apart from the error log in the database. The file is
// gStArchivoLog or, when that is empty, one named after the program: a gStCodProg of ABC gives
// ABC.log.
void TDtmGnLibre::GrabarTitulo(const QString& pStMenErro) {
    QString path = gStArchivoLog;
    if (path.isEmpty()) {
        const QString prog = gStCodProg.trimmed().isEmpty() ? NombreEjecutable() : gStCodProg.trimmed();
        path = EnsureClientDir(QStringLiteral("c:\\Zuldar\\Log")) + QLatin1Char('/') + prog + QStringLiteral(".log");
    } else {
        // Opening for append creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Exception(QStringLiteral("No fue posible abrir el archivo de log %1: %2").arg(path, f.errorString()));
    const QByteArray line = (pStMenErro + QStringLiteral(" \n")).toUtf8();
    // The write may only reach Qt's buffer, so the flush is what brings out an error such as a
    // full disk.
    if (f.write(line) != line.size() || !f.flush())
        throw Exception(QStringLiteral("No fue posible escribir en el archivo de log %1: %2").arg(path, f.errorString()));
}

// ---------------------------------------------------------------- cleaning

namespace {

// Runs one statement through the application server. There are two kinds of failure, an exception
// from the call and a nonzero result with its text in the Message argument, and both reach the
// caller as an exception that starts with prefijo.
void EjecutarEnServidor(SDCOMConnection* c, const QString& sql, const QVariantList& valores, const QString& prefijo) {
    if (!c) throw Exception(prefijo + QStringLiteral("no hay conexión con el servidor de aplicaciones."));
    QVariantList request = ArgsAt<QVariantList>(execute_sql::FirstValue, {{execute_sql::Statement, sql}});
    // The request was built with FirstValue positions, so the values added here start exactly at
    // that position.
    request << valores;
    QVariantList args = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, request}, {call_args::Message, QString()}});
    int r = 0;
    try {
        r = c->AppServer().Call(QStringLiteral("EjecutarSQL"), args).toInt();
    } catch (Exception& e) {
        e.SetMessage(prefijo + e.Message());
        throw;
    }
    if (r != 0) throw Exception(prefijo + args.value(call_args::Message).toString());
}

}  // namespace

void TDtmGnLibre::LimpiarLogErrores(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                                    const QString& pStCodUsua, const QString& pStCodProg) {
    // The values go by position, so their order matters. User and program are trimmed and
    // upper-cased, as in the key that EscribirDirecto uses.
    const QVariantList valores{int(pSmCodEmpr), pInSessionID, pStCodUsua.trimmed().toUpper(), pStCodProg.trimmed().toUpper()};
    // The detail goes first, and if its deletion fails the exception stops the second one, so the
    // log rows are not removed while their detail remains.
    EjecutarEnServidor(pDcomCnction, S::BorrarDetalleLog(), valores,
                       QStringLiteral("Error al Borrar el Detalle del Log de Errores: "));
    EjecutarEnServidor(pDcomCnction, S::BorrarLog(), valores, QStringLiteral("Error al Borrar el Log de Errores: "));
}

void TDtmGnLibre::LimpiarRegistroProc(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                                      const QString& pStCodUsua, const QString& pStCodProg) {
    EjecutarEnServidor(pDcomCnction, S::BorrarRegistroProc(), {int(pSmCodEmpr), pInSessionID, pStCodUsua, pStCodProg},
                       QStringLiteral("Error al Borrar el Registro del Proceso: "));
}

// ---------------------------------------------------------------- report data

void TDtmGnLibre::RptErroresGetValue(const QString& VarName, QVariant& Value) const {
    // Answers the variables of the report by name, ignoring case. An unknown name leaves Value as
    // it was, and a blank title becomes "Reporte Errores".
    if (VarName.compare(QLatin1String("gStCodUsua"), Qt::CaseInsensitive) == 0) Value = gStCodUsua;
    else if (VarName.compare(QLatin1String("gStNomProg"), Qt::CaseInsensitive) == 0) Value = gStCodProg;
    else if (VarName.compare(QLatin1String("gStTituloReporte"), Qt::CaseInsensitive) == 0)
        Value = gStTituloRpt.trimmed().isEmpty() ? QStringLiteral("Reporte Errores") : gStTituloRpt;
    else if (VarName.compare(QLatin1String("gStRptDefinicion"), Qt::CaseInsensitive) == 0) Value = gStRptDefinicion;
}

// Opens the log rows of one session for the report. The dataset returned belongs to this object:
// the caller must not delete it, and the next call closes and reopens it.
TDataSet* TDtmGnLibre::AbrirLogRptError(qint32 pInSessionID, TDataSet* pQryGnEmpre) {
    if (!CdsRptErrores.Active()) CdsRptErrores.CreateDataSet();
    // A null pQryGnEmpre, or a dataset of another type, gives null here and leads to the direct
    // database query.
    auto* remoto = dynamic_cast<SClientDataSet*>(pQryGnEmpre);
    TDataSet* q = nullptr;
    if (remoto && remoto->RemoteServer()) {
        QryGnDloge.Close();
        QryGnDloge.SetRemoteServer(remoto->RemoteServer());
        q = &QryGnDloge;
    } else {
        // Where the log writes, so a caller's transaction sees its own lines
        // (SQLite) or cannot keep them from the report (PostgreSQL).
        TZDatabase* db = m_bdLog ? DestinoLog() : &DBGnLibre;
        m_qryDlogeBD.Close();
        m_qryDlogeBD.SetDatabase(db);
        q = &m_qryDlogeBD;
    }
    // Both datasets use the same parameter names, so this serves either. The company is the one
    // held by the log, while the session is the caller's.
    q->ParamByName(QStringLiteral("PSM_COD_EMPR")).SetValue(int(gSmCodigoEmpresa));
    q->ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetValue(pInSessionID);
    q->Open();
    return q;
}

// ---------------------------------------------------------------- flags

void TDtmGnLibre::InicBanderas(const QString& pStArchivoBanderas, TZDatabase* pDataBase, const QString& pStCodUsua,
                               TDateTime pDtFecProc) {
    if (pStArchivoBanderas.trimmed().isEmpty()) throw Exception(QStringLiteral("No se indicó el archivo de banderas."));
    const QString folder = QFileInfo(pStArchivoBanderas).absolutePath();
    if (!QDir().mkpath(folder)) throw Exception(QStringLiteral("No fue posible crear la carpeta %1.").arg(folder));
    // Without a database the log keeps the connection it had.
    if (pDataBase) AsignarConexionLog(pDataBase);
    // The numbering and the inserts use the library's own connection; a
    // batch that gave only its own connection gets the same database.
    if (DBGnLibre.DriverName().isEmpty() && pDataBase && pDataBase != &DBGnLibre && !pDataBase->Uri().isEmpty())
        DBGnLibre.SetUri(pDataBase->Uri());
    m_qryBanderas = std::make_unique<TZQuery>();
    m_qryBanderas->SetName(QStringLiteral("QryInsBanderas"));
    m_qryBanderas->SetDatabase(&DBGnLibre);
    m_qryBanderas->SetCommandText(S::InsertarBandera());
    if (gStCodProg.trimmed().isEmpty()) gStCodProg = NombreEjecutable();
    if (gStCodUsua.trimmed().isEmpty()) gStCodUsua = pStCodUsua;
    gDtFecProc = pDtFecProc;
    // The company is copied now, so gSmCodigoEmpresa has to be set before the flags are started;
    // GenerarBandera passes this key to GenerarRMT.
    m_rmtBanderas = {int(gSmCodigoEmpresa), QStringLiteral("GN_DLOGF"), QStringLiteral("RMT_FLAG")};
    // QFile must be closed before it is given another name, which matters when the flags are
    // started twice.
    if (m_banderas.isOpen()) m_banderas.close();
    m_banderas.setFileName(pStArchivoBanderas);
    // Added to, never replaced: the flags of earlier runs stay readable.
    if (!m_banderas.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Exception(QStringLiteral("No fue posible abrir el archivo de banderas %1: %2")
                            .arg(pStArchivoBanderas, m_banderas.errorString()));
    // Set only once the file is open; GenerarBandera refuses to work without it.
    gBoBanderasAbierto = true;
}

void TDtmGnLibre::GenerarBandera(const QString& pStMenBand) {
    if (!gBoBanderasAbierto || !m_qryBanderas)
        throw Exception(QStringLiteral("Las banderas del proceso no han sido iniciadas (InicBanderas)."));
    // Converted first because write returns bytes, not characters: an accented letter takes two
    // bytes in UTF-8, and the length of the text would not match.
    const QByteArray line = (pStMenBand + QLatin1Char('\n')).toUtf8();
    // Flushed at once: the flags are read while the process still runs.
    if (m_banderas.write(line) != line.size() || !m_banderas.flush())
        throw Exception(QStringLiteral("No fue posible escribir en el archivo de banderas %1: %2")
                            .arg(m_banderas.fileName(), m_banderas.errorString()));
    TZDatabase& db = DBGnLibre.WriteConnection();
    std::optional<TZTransaction> unidad;
    if (db.InTransaction()) unidad.emplace(db);
    const qint32 numero = GenerarRMT(m_rmtBanderas);
    TZQuery& q = *m_qryBanderas;
    SetParam(q, "PSTACT_USUA", gStCodUsua);
    q.ParamByName(QStringLiteral("PDTACT_HORA")).SetAsDateTime(Now());
    SetParam(q, "PSTACT_ESTA", QStringLiteral("A"));
    SetParam(q, "PSMCOD_EMPR", int(gSmCodigoEmpresa));
    SetParam(q, "PINRMT_LOGP", gInRmtLogP);
    SetParam(q, "PSTCOD_USUA", gStCodUsua);
    SetParam(q, "PSTCOD_PROG", gStCodProg);
    q.ParamByName(QStringLiteral("PDTFEC_PROC")).SetAsDateTime(gDtFecProc);
    SetParam(q, "PINRMT_FLAG", numero);
    SetParam(q, "PSTTXT_FLAG", pStMenBand);
    db.Exec(q.CommandText(), q.BindValues());
    if (unidad) unidad->Commit();
}

// Can be called without a previous start. Afterwards GenerarBandera throws until InicBanderas runs
// again.
void TDtmGnLibre::CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina) {
    Q_UNUSED(pDtHorInic);
    Q_UNUSED(pDtHorFina);
    if (m_banderas.isOpen()) m_banderas.close();
    gBoBanderasAbierto = false;
    m_qryBanderas.reset();
}
