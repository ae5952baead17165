#pragma once
// General library data module: the shared services of the suite's payroll
// processes. The date and number routines need no database or display.
#include "TDateTime.h"
#include "SClientDataSet.h"
#include "ZDatabase.h"
#include <QFile>
#include <QHash>
#include <QVector>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <array>
#include <memory>

class TDBGrid;

enum TTipoRedondeo { trNormal, trPorArriba, trPorAbajo };

// Lower and upper bound of a numeric range.
using TArrayVar = std::array<QVariant, 2>;
// Words of a phrase in order of appearance.
using TArrayPalabras = QStringList;

class TDtmGnLibre : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* parent = nullptr);
    ~TDtmGnLibre() override;

    // ---- Date and time -----------------------------------------------------
    // Calendar types: "A" real days, "C" commercial (30-day months, 360-day year).
    // Units of SumaAFecha: "D" days, "S" weeks, "M" months, "A"/"Y" years.
    TDateTime EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) const;
    TDateTime SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha, bool pBoAjusteUnDia) const;
    TDateTime SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha, bool pBoAjusteUnDia,
                               QChar pChTipoCalen) const;
    qint16 DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString& pStTipoDeCalentario) const;
    qint16 DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString& pStTipoDeCalentario) const;
    void ValidarLimFecCalCom(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) const;
    void ValidarLimFecCalComInic(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) const;
    quint16 Year(TDateTime pTDFecha) const;
    quint16 Month(TDateTime pTDFecha) const;
    quint16 Day(TDateTime pTDFecha) const;
    TDateTime EneroPrimero(TDateTime pDTFecha) const;
    TDateTime DiciembreUltimo(TDateTime pDTFecha) const;
    TDateTime PrimerDiaDelMes(TDateTime pDTFecha) const;
    TDateTime UltimoDiaDelMes(TDateTime pDTFecha) const;
    bool EsBisiesto(quint16 Year) const;
    QString NombreMes(qint16 pSmMes, QChar pChTipo) const;
    // The date as the database server wants it in SQL text (format from textos.ini).
    QString FechaServidor(TDateTime pDTFecha) const;
    TDateTime SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) const;
    QString TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const;
    // Five stopwatches shared by the whole process, numbered 1 to 5.
    TDateTime Cronometro(quint8 pByCronometro, QChar pChAccion) const;
    void IniciarCronometro(quint8 pByCronometro) const;
    TDateTime GetTiempoCronometro(quint8 pByCronometro) const;
    bool EsFecha(const QVariant& pVrFecha) const;

    // ---- Rounding and number formatting ------------------------------------
    long double RedondearFloat(long double pExNumero, qint16 pSmPotenciaDiez) const;
    long double RedondearValor(long double pNumeroARedondear, qint32 pNumeroDeRedondeo,
                               TTipoRedondeo pTipoRedondeo) const;
    long double RedondearVenez(long double pExNumero) const;
    long double FormatearFloat(const QString& pStFormato, long double pExNumero) const;
    QString FormatFloatDef(const QString& Format, const QVariant& Value, long double Default) const;
    // A number literal for SQL text, with a point whatever the session uses.
    QString FStFormatearFlotante(long double PExValFlot) const;
    QString FormatearNumero(long double pExNumero, const QString& pStSeparador, qint16 pSmDecimales) const;
    QString FormatearFecha(TDateTime pTDFecha, const QString& pStFormato) const;
    QString CorregirLongitud(qint16 pSmLongitud, const QString& pStCadena, QChar pChTruncamiento,
                             QChar pChRelleno, QChar pChJustificacion) const;
    bool EsNumero(const QVariant& pVrNumero) const;
    TArrayVar IntersecRangNum(QVariant pVrRango1Izq, QVariant pVrRango1Der, QVariant pVrRango2Izq,
                              QVariant pVrRango2Der) const;
    TArrayPalabras SepararPalabras(const QString& pStFrase) const;

    // ==== Batch processes: the library's own database connection ===========
    // The library's connection, opened from the address of the server's --db
    // setting; the screens never use it. AfterConnect runs
    // DBGnLibreAfterConnect.
    TZDatabase DBGnLibre;
    void ConectarBaseDatos(const QString& uri);
    void DBGnLibreAfterConnect(TZDatabase* pDataBase);

    // Direct queries of the logs (on the connection given to InicLog or
    // InicBanderas) and the free one.
    TZQuery QryGnProgr, QryGnDlogeCount, QryUpdGnDloge, QryGnDlogeIns, QryInsGnDlogeCache, QryInsGnDloge, QryTemporal;
    // Client buffer of the error report (TXT_ERRO, 1024) and the copy area
    // of CopiarErrores (memo TEX_EROR).
    TClientDataSet CdsRptErrores, CdsRptErrorAux;
    // Stored log lines of the report (provider "DtsPGnDloge") and the place
    // lists of LocalQuerys (provider "DtsPTemporal").
    SClientDataSet QryGnDloge, QryPais, QryDpto, QryMpio, QryLoca;

    // ---- Error log and process log -----------------------------------------
    bool gBoCacheLogErrores = false;
    qint16 gSmCodigoEmpresa = 0;
    qint32 gInRmtLogP = 0;
    qint32 gInRmtThrd = 0;
    QString gStCodUsua;
    QString gStCodProg;
    TDateTime gDtFecProc = 0;
    bool gBoIndErro = false;
    QString gStTituloRpt;
    QString gStRptDefinicion;
    // Text log file of GrabarTitulo; empty: $ZULDAR_HOME/Log/<program>.log.
    QString gStArchivoLog;

    // Direct mode: one row per run and thread in GN_DLOGE, a line per error.
    // A log is written to go on after a failure, so no caller's transaction
    // takes its rows with it: while the log's connection has a transaction
    // open, PostgreSQL writes through a connection of the log's own (committed
    // at once, whatever state the caller's transaction is in); SQLite writes
    // inside the transaction that holds the database (no other connection
    // could) and writes the same lines or rows again after a rollback of it.
    void InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, TZDatabase* pDataBase,
                 const QString& pStCodUsua, TDateTime pDtFecProc, const QString& pStSqlQbe, qint32 pInThreadID);
    // Cached mode: a row per error, sent 50 at a time.
    void InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID, TZDatabase* pDataBase,
                      const QString& pStCodUsua, TDateTime pDtFecProc, const QString& pStSqlQbe, qint32 pInThreadID);
    // Client mode: lines in CdsRptErrores only.
    void InicLog();
    void GrabarLog(const QVariant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2(const QString& pStMenErro);
    void GrabarLogCli(const QVariant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2Cli(const QString& pStMenErro);
    // pStErrores: an XML data packet of rows with the memo field TEX_EROR.
    void CopiarErrores(const QString& pStErrores);
    // Sends the pending cached rows; on failure they stay pending (CerrarLog
    // raises what still fails).
    void AplicarLogCache();
    qint32 PendientesLogCache() const;
    // Sends what is still pending and raises when that fails; then stamps
    // the end time.
    void CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina);
    void GrabarTitulo(const QString& pStMenErro);
    // Through the application server's EjecutarSQL.
    void LimpiarLogErrores(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                           const QString& pStCodUsua, const QString& pStCodProg);
    void LimpiarRegistroProc(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                             const QString& pStCodUsua, const QString& pStCodProg);
    // Driver markers removed from a message before it is stored.
    QString LimpiarMensajeError(const QString& pStMensaje) const;
    // The error report: company header of pQryGnEmpre (NOM_EMPR, NIT_EMPR,
    // PAI_EMPR, BMP_REPO), the client buffer and the stored lines of the log
    // pInSessionID. The stored lines come through pQryGnEmpre's server
    // connection when it is a remote dataset, else from the log's database.
    // Defined in the report target (zuldar_library_report): preview, or a
    // PDF file without any window.
    void GenerarRptError(qint32 pInSessionID, TDataSet* pQryGnEmpre, bool pBoCliente);
    void GenerarRptErrorPdf(qint32 pInSessionID, TDataSet* pQryGnEmpre, const QString& pStArchivoPdf);
    void RptErroresGetValue(const QString& VarName, QVariant& Value) const;
    // Opens the stored lines of the report and gives the dataset holding them.
    TDataSet* AbrirLogRptError(qint32 pInSessionID, TDataSet* pQryGnEmpre);

    // ---- Process flags -----------------------------------------------------
    bool gBoBanderasAbierto = false;
    // The flags file is added to (never replaced) and flushed line by line.
    void InicBanderas(const QString& pStArchivoBanderas, TZDatabase* pDataBase, const QString& pStCodUsua,
                      TDateTime pDtFecProc);
    // The number and the row in one unit: inside the caller's transaction
    // (as GenerarRMT) both go back when the caller rolls back; the file line
    // stays.
    void GenerarBandera(const QString& pStMenBand);
    void CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina);

    // ---- Sequence numbers and file sequence names --------------------------
    // [company, table, running-number column]: the next number, taken and
    // stored in one statement that serialises concurrent callers.
    // Outside a transaction it is committed at once: a number the caller then
    // does not use is skipped for good. Inside a transaction of DBGnLibre
    // (on SQLite also one of another connection of this thread to the same
    // file, which holds the write lock) it is taken in a savepoint of it: the
    // counter row stays locked until the caller ends the transaction, and
    // when the caller rolls back, the number goes back with its rows and is
    // handed out again.
    qint32 GenerarRMT(const QVariantList& pDataIn);
    QString GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist);
    // Random three-digit names; fails when all 100 are taken.
    void GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt, QString& pStArchivoError);
    // Linux has no exclusive opening: a file is in use when a process holds
    // it open for writing (open files of the processes this user may see) or
    // holds a lock on it (flock, POSIX and open-file locks).
    bool ArchivoenUso(const QString& pStFileName);

    // ---- SQL and query utilities -------------------------------------------
    void ReConsultar(SClientDataSet* pQry, const QVariantList& pValores);
    void ReConsultar(TZQuery* pQry, const QVariantList& pValores);
    void ReConsultar(SClientDataSet* pQry, const QVariantList& pValores, bool pBoForzar);
    void ReConsultar(TZQuery* pQry, const QVariantList& pValores, bool pBoForzar);
    // From the statement's WHERE to its next clause (GROUP BY, HAVING, ORDER
    // BY, set operators, LIMIT), outside parentheses, texts and comments.
    QString SentenciaWhere(SClientDataSet* pQry) const;
    void VerOrden(TZQuery* pQuery, const QString& pStFiltro);
    void LocalQuerys(SDCOMConnection* DComConnection, const QVariant& Pais, const QVariant& Dpto, const QVariant& Mpio,
                     const QVariant& Loca, QString& NomPais, QString& NomDpto, QString& NomMpio, QString& NomLoca);
    void DiviPol(SDCOMConnection* pDcomCnction, TDataSet* pDataset, const QVariantList& pCodigos,
                 const QStringList& pCampos);
    // The owner of a dataset, for BuscarDataset (an application-level
    // component is a direct child of the application object).
    static void AsignarPropietario(TDataSet* pDataset, QObject* pOwner);
    TDataSet* BuscarDataset(TDataSet* pDataset) const;
    // Defined in the report target (it needs the grid).
    qint32 NumeroColumna(TDBGrid* Grilla, const QString& NomCampo) const;
    qint16 VersionMSSQL() const;

private:
    QFile m_banderas;
    std::unique_ptr<TZQuery> m_qryBanderas;
    QVariantList m_rmtBanderas;
    TZDatabase* m_bdLog = nullptr;
    QString m_falloCache;
    // The log's own PostgreSQL connection, opened when first needed.
    std::unique_ptr<TZDatabase> m_bdLogPropia;
    // What was written inside an SQLite transaction, per connection holding
    // it, to be written again when it is rolled back.
    struct TLineaLog {
        QString linea;
        bool cortar = false;
        TDateTime hora = 0;
    };
    struct TEnTransaccion {
        QVector<TLineaLog> lineas;
        QVector<QVariantList> filas;
    };
    QHash<quint64, TEnTransaccion> m_enTransaccion;   // by TransactionId
    // Lines whose writing again failed: retried before the next one.
    QVector<TLineaLog> m_porReponer;
    std::shared_ptr<int> m_vida = std::make_shared<int>(0);
    TZDatabase* DestinoLog();
    void RecordarEnTransaccion(TZDatabase* tx, const TLineaLog* linea, const QVector<QVariantList>& filas);
    void Reponer(const TEnTransaccion& p);
    QVector<QVariantList> FilasCache();
    void EscribirDirecto(const TLineaLog& l);
    enum TModoLog { mlNinguno, mlDirecto, mlCache, mlCliente };
    TModoLog m_modoLog = mlNinguno;
    // Stored log lines of the report when there is no server connection.
    TZQuery m_qryDlogeBD;
    void AsignarConexionLog(TZDatabase* pDataBase);
    void EscribirLog(const QString& pStLinea, bool pBoCortar);
    void AgregarBuffer(const QString& pStLinea);
    // Built last: sets the components up; destroyed first: sends the
    // pending cached errors while the connection still exists.
    class TComponentes {
    public:
        explicit TComponentes(TDtmGnLibre& owner);
        ~TComponentes();
    private:
        TDtmGnLibre& m_owner;
    };
    TComponentes m_componentes{*this};
};
