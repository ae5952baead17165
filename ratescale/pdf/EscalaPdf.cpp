/*
 * Produces the PDF in one pass over a single server connection. GenerarEscalaPdf checks the
 * destination, logs in through TSesion, has IniciarPrograma confirm the program and company, and
 * then opens the company and range datasets. The lines dataset is only prepared there; the report
 * re-opens it for each range through AbrirLineasRango. Each such opening sends the place codes to
 * TLugares, whose cache then feeds the calculated name columns. Errors travel as Exception, and
 * the destructors of the local objects close the session and remove the temporary file.
 */
#include "EscalaPdf.h"
#include "SentenciasEscala.h"

#include "Exceptions.h"
#include "FormatSettings.h"
#include "ProgramLogin.h"
#include "ServerCalls.h"
#include "ReporteEscala.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTemporaryFile>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

const QString kPrograma = QStringLiteral("ZNmRanho");
const QString kSinLugar = QStringLiteral("Error Calculando Division politica ");

using TCodigosLugar = std::array<qint32, 4>;   // country, department, municipality, locality
// The order here is the order of TCodigosLugar and of kNombresLugar: index k must mean the same
// level in all three, since the loops below pair them by position.
const char* const kCodigosLugar[4] = {"COD_PAIS", "COD_DPTO", "COD_MPIO", "COD_LOCA"};
const char* const kNombresLugar[4][2] = {{"DtfNmbPais", "Nombre País"},
                                         {"DtfNmbDpto", "Nombre Departamento"},
                                         {"DtfNmbMpio", "Nombre Municipio"},
                                         {"DtfNmbLoca", "Nombre Localidad"}};

// Gives -1 for a null, invalid or non-numeric value, so a missing level still has a definite code
// in requests and cache keys. Numbers go through double and are rounded, so 170 and 170.0 both
// give 170.
qint32 Codigo(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return -1;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? qint32(std::llround(d)) : -1;
}

// The separator keeps different places apart: 1, 23 and 12, 3 would run together as the same
// digits without it. A department with no municipality or locality gives, for example,
// "170|5|-1|-1".
QString Clave(const TCodigosLugar& c)
{
    return QStringLiteral("%1|%2|%3|%4").arg(c[0]).arg(c[1]).arg(c[2]).arg(c[3]);
}

// Place names of the printed lines, asked in one batch per packet and kept
// for the run, so a range whose places are known costs no call.
class TLugares {
public:
    explicit TLugares(SDCOMConnection& conexion) : m_conexion(conexion) {}

    void Precargar(const QVector<TCodigosLugar>& codigos)
    {
        // Leaves out places already cached and repeats within the batch. With five lines, three of
        // them sharing one new place and two already known, a single place is sent.
        QVector<TCodigosLugar> faltan;
        QSet<QString> pedidas;
        for (const TCodigosLugar& c : codigos) {
            const QString k = Clave(c);
            if (m_nombres.contains(k) || pedidas.contains(k))
                continue;
            pedidas.insert(k);
            faltan << c;
        }
        if (faltan.isEmpty())
            return;
        QVariantList lineas;
        for (const TCodigosLugar& c : faltan)
            lineas << QVariant(ArgsAt<QVariantList>(place_codes::Size, {{place_codes::Country, c[0]}, {place_codes::Department, c[1]},
                                                                        {place_codes::Municipality, c[2]}, {place_codes::Locality, c[3]}}));
        QVariantList args = ArgsAt<QVariantList>(call_args::RequestSize, {{call_args::Request, lineas}});
        QVariantList respuesta;
        try {
            respuesta = m_conexion.AppServer().Call(QStringLiteral("DiviPolLote"), args).toList();
        } catch (const Exception& e) {
            throw Exception(kSinLugar + e.Message());
        }
        // Answers carry no key and are matched to faltan by position, so a different count makes
        // the pairing meaningless. Throwing here, before the loop, keeps wrong names out of the
        // cache.
        if (respuesta.size() != faltan.size())
            throw Exception(kSinLugar + QStringLiteral("(respuesta incompleta del servidor)"));
        for (int i = 0; i < faltan.size(); ++i) {
            QStringList nombres;
            for (const QVariant& n : respuesta.at(i).toList())
                nombres << n.toString();
            // An empty list of names is stored too, so a place the server has no names for is not
            // asked again.
            m_nombres.insert(Clave(faltan.at(i)), nombres);
        }
    }

    QStringList Nombres(const TCodigosLugar& c)
    {
        // Covers a place that no batch has loaded; it costs a call of its own. Afterwards the key
        // is present, or Precargar has thrown.
        if (!m_nombres.contains(Clave(c)))
            Precargar({c});
        return m_nombres.value(Clave(c));
    }

private:
    SDCOMConnection& m_conexion;
    QHash<QString, QStringList> m_nombres;
};

// The lines' dataset: once its rows are loaded, and before any is shown,
// their place codes go past the place names, so the calculated columns of
// all its rows come from one call.
class TLineasEscala : public SClientDataSet {
public:
    explicit TLineasEscala(TLugares& lugares) : m_lugares(lugares) {}

protected:
    void InternalOpen() override
    {
        // The base class must open first: the column positions and row ids read below belong to
        // the loaded data.
        SClientDataSet::InternalOpen();
        int col[4];
        for (int k = 0; k < 4; ++k)
            col[k] = FieldDefs().IndexOf(QLatin1String(kCodigosLugar[k]));
        std::vector<int> ids;
        InternalRowIds(ids);
        QVector<TCodigosLugar> codigos;
        codigos.reserve(int(ids.size()));
        for (int id : ids) {
            TCodigosLugar c;
            // A column absent from the result has a negative position and counts as -1, the same
            // code Codigo gives for a null.
            for (int k = 0; k < 4; ++k)
                c[k] = col[k] < 0 ? -1 : Codigo(InternalValue(id, col[k]));
            codigos << c;
        }
        m_lugares.Precargar(codigos);
    }

private:
    TLugares& m_lugares;
};

// The shared statement already ends in a WHERE condition, which is why the additions begin with
// AND. ORDER BY has to stay last, and it fixes the order in which the ranges are printed.
QStringList SentenciaMaestro(qint16 empresa, const std::optional<qint16>& rango)
{
    QStringList s = SentenciaMaestroEscala();
    // Both values are parsed integers, never the typed text.
    s << QStringLiteral(" AND COD_EMPR = %1").arg(int(empresa));
    if (rango)
        s << QStringLiteral(" AND COD_RANG = %1").arg(int(*rango));
    s << QStringLiteral(" ORDER BY COD_RANG");
    return s;
}

// Settings common to the three datasets, made before any of them is opened. The provider name must
// match one registered on the server. Read-only with automatic apply off, since this run only
// reads.
void Preparar(SClientDataSet& ds, const char* nombre, const char* proveedor, SDCOMConnection& conexion)
{
    ds.SetName(QString::fromLatin1(nombre));
    ds.SetProviderName(QString::fromLatin1(proveedor));
    ds.SetRemoteServer(&conexion);
    ds.SetSAuditFields(false);
    ds.SetCompany(0);
    ds.SetAutoApply(false);
    ds.SetReadOnly(true);
}

// Takes the first IPv4 address that is not loopback. A machine with none, such as one without
// network interfaces up, reports the loopback address instead of failing.
QString IpCliente()
{
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// The server session of the run; closed whatever happens after the log-in.
class TSesion {
public:
    explicit TSesion(SDCOMConnection& conexion) : m_conexion(conexion) {}
    ~TSesion()
    {
        // No token means the log-in never succeeded, so there is nothing to close.
        if (m_conexion.SessionToken().isEmpty())
            return;
        // Nothing may escape from here: this destructor also runs while another exception unwinds,
        // and a second one would end the program and lose the first message.
        try {
            m_conexion.AppServer().Call(QStringLiteral("CerrarSesion"));
        } catch (...) {
            // the session expires on the server anyway
        }
        m_conexion.SetSessionToken(QString());
    }

    void Iniciar(const QString& usuario, const QString& clave)
    {
        QVariantList args = LoginArgs<QVariantList>(usuario, clave);
        QString token;
        try {
            token = m_conexion.AppServer().Call(QStringLiteral("IniciarSesion"), args).toString();
        } catch (const Exception& e) {
            throw Exception(QStringLiteral("Error al iniciar sesión: ") + e.Message());
        }
        // The token is stored only when it is not empty, so the destructor's check really tells
        // whether a session was opened.
        if (token.isEmpty())
            throw Exception(QStringLiteral("Error al iniciar sesión: el servidor no entregó una sesión válida."));
        m_conexion.SetSessionToken(token);
    }

private:
    SDCOMConnection& m_conexion;
};

// ProgramLogin for the rate scale with the company asked for; gives the
// date format of the session.
QString IniciarPrograma(SDCOMConnection& conexion, const QString& usuario, qint16 empresa)
{
    namespace pl = program_login;
    // Carries the session token, so TSesion::Iniciar must have run before.
    const QVariantList solicitud = ArgsAt<QVariantList>(
        pl::RequestSize, {{pl::ReqSession, conexion.SessionToken()}, {pl::ReqUser, usuario}, {pl::ReqSecondUser, QString()},
                          {pl::ReqUserType, QString()}, {pl::ReqCompany, int(empresa)}, {pl::ReqProgram, kPrograma},
                          {pl::ReqClientAddress, IpCliente()}, {pl::ReqProtocol, QStringLiteral("DCOM")}});
    QVariantList args = ArgsAt<QVariantList>(
        call_args::Size, {{call_args::Request, solicitud}, {call_args::Answer, QVariantList()}, {call_args::Message, QString()}});
    // The call writes its answer and message back into args, which are read from there afterwards;
    // the returned number only tells success (0) from failure.
    const int resultado = conexion.AppServer().Call(QStringLiteral("ProgramLogin"), args).toInt();
    const QString mensaje = args.value(call_args::Message).toString();
    if (resultado == 1)
        throw Exception(QStringLiteral("Error al iniciar sesión: ") + mensaje);
    if (resultado != 0)
        throw Exception(QStringLiteral("El servidor no confirmó la sesión del programa %1: %2").arg(kPrograma, mensaje));
    const QVariantList respuesta = args.value(call_args::Answer).toList();
    // Checked before any position is read: at() on a list that is too short is out of bounds.
    if (respuesta.size() <= program_login::DateFormat)
        throw Exception(QStringLiteral("El servidor respondió de forma incompleta al iniciar el programa %1.").arg(kPrograma));
    if (respuesta.at(program_login::Blocked).toBool()) {
        const QString bloqueo = respuesta.at(program_login::BlockMessage).toString().trimmed();
        throw Exception(bloqueo.isEmpty() ? QStringLiteral("Verifique Permisos de Usuarios y Empresas. Bloqueado Acceso!")
                                          : bloqueo);
    }
    const QString sinPermiso = QStringLiteral("El Usuario \"%1\" no tiene permisos para la(s) empresa(s) del sistema.").arg(usuario);
    if (!respuesta.at(program_login::HasCompanies).toBool())
        throw Exception(sinPermiso);
    // The server falls back to another company when the one sent has no
    // rights: printing that one would archive the wrong scale.
    QStringList codigos;
    // Codes are compared whole, not searched for in the text: with "11,21" company 1 is refused,
    // although the digit 1 appears there. Trimming allows for spaces after the commas.
    for (const QString& c : respuesta.at(program_login::CompanyCodes).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        codigos << c.trimmed();
    if (!codigos.contains(QString::number(empresa)))
        throw Exception(QStringLiteral("La empresa %1 no existe o el usuario \"%2\" no tiene permisos para ella.")
                            .arg(empresa)
                            .arg(usuario));
    return respuesta.at(program_login::DateFormat).toString().trimmed();
}

} // namespace

void GenerarEscalaPdf(const TArgumentosEscala& a, const QString& clave)
{
    // The PDF is written next to its final name and moved into place only
    // when complete: a failed run leaves an earlier archive untouched.
    const QFileInfo destino(a.salida);
    // These checks run before the server is contacted, so a wrong path fails without opening a
    // session.
    if (destino.isDir())
        throw Exception(QStringLiteral("%1 es una carpeta: indique el nombre del archivo PDF.").arg(a.salida));
    const QDir carpeta = destino.absoluteDir();
    if (!carpeta.exists())
        throw Exception(QStringLiteral("La carpeta %1 no existe.").arg(QDir::toNativeSeparators(carpeta.path())));
    // Placed in the destination folder so that the final rename stays within one file system. The
    // X characters become a unique suffix, so two runs for the same file don't share a temporary
    // one.
    QTemporaryFile temporal(carpeta.filePath(destino.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporal.open())
        throw Exception(QStringLiteral("No se puede escribir en la carpeta %1: %2")
                            .arg(QDir::toNativeSeparators(carpeta.path()), temporal.errorString()));
    // Only the name is needed from here on, because the report writes to it by path. The object
    // still removes the file when it goes out of scope.
    temporal.close();

    SDCOMConnection conexion;
    conexion.SetComputerName(a.servidor);
    // Declared after the connection and before the datasets, so on leaving the datasets go first,
    // then the session is closed, and the connection is still alive for that call.
    TSesion sesion(conexion);
    sesion.Iniciar(a.usuario, clave);
    const QString formatoFecha = IniciarPrograma(conexion, a.usuario, a.empresa);
    // Must be set before the report is prepared, since ValoresReporteEscala is given this format.
    // An empty answer keeps the default.
    if (!formatoFecha.isEmpty())
        FormatSettings().ShortDateFormat = formatoFecha;
    QVariantList empresaArgs = AssignCompanyArgs<QVariantList>(a.empresa);
    conexion.AppServer().Call(QStringLiteral("AsignaEmpresa"), empresaArgs);

    // Declared before qryNmRanhoDet, which holds a reference to it and must be destroyed first.
    TLugares lugares(conexion);
    SClientDataSet qryGnEmpre, qryNmRanho;
    TLineasEscala qryNmRanhoDet(lugares);
    Preparar(qryGnEmpre, "QryGnEmpre", "DtsGnEmpre", conexion);
    Preparar(qryNmRanho, "QryNmRanho", "DtsPNmRanho", conexion);
    Preparar(qryNmRanhoDet, "QryNmRanhoDet", "DtsPNmRanhoDet", conexion);

    qryGnEmpre.Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(a.empresa);
    qryGnEmpre.Open();
    if (qryGnEmpre.IsEmpty())
        throw Exception(QStringLiteral("La empresa %1 no existe.").arg(a.empresa));

    qryNmRanho.SetSQL(SentenciaMaestro(a.empresa, a.rango));
    qryNmRanho.Open();
    // Only a range asked for by code must exist. Without --rango an empty result is not an error
    // and the report goes on with no ranges.
    if (a.rango && qryNmRanho.IsEmpty())
        throw Exception(QStringLiteral("La empresa %1 no tiene el rango %2.").arg(a.empresa).arg(*a.rango));

    // The parameter types are set after the SQL, which names the parameters. Their values come
    // later, from each range row in AbrirLineasRango, so the dataset is not opened here.
    qryNmRanhoDet.SetSQL(SentenciaDetalleEscala());
    qryNmRanhoDet.ParamByName(QStringLiteral("P_COD_EMPR")).SetDataType(ftSmallint);
    qryNmRanhoDet.ParamByName(QStringLiteral("P_COD_RANG")).SetDataType(ftSmallint);
    qryNmRanhoDet.ParamByName(QStringLiteral("P_SEC_RANG")).SetDataType(ftInteger);
    for (const auto& c : kNombresLugar)
        qryNmRanhoDet.AddField(QString::fromLatin1(c[0]), ftString, 30, fkCalculated)
            ->SetDisplayLabel(QString::fromUtf8(c[1]));
    qryNmRanhoDet.OnCalcFields = [&lugares](TDataSet* ds) {
        TCodigosLugar c;
        // Uses the same Codigo conversion as InternalOpen, so the key equals the one loaded in the
        // batch. A different treatment of nulls here would miss the cache and cost a call per row.
        for (int k = 0; k < 4; ++k)
            c[k] = Codigo(ds->FieldByName(QString::fromLatin1(kCodigosLugar[k]))->RawValue());
        const QStringList nombres = lugares.Nombres(c);
        // value(k) gives an empty string when the server sent fewer than four names.
        for (int k = 0; k < 4; ++k)
            ds->FieldByName(QString::fromLatin1(kNombresLugar[k][0]))->SetAsString(nombres.value(k));
    };

    TZReport reporte;
    const qint16 empresa = a.empresa;
    PrepararReporteEscala(reporte, &qryGnEmpre, &qryNmRanho, &qryNmRanhoDet,
                          [empresa](TDataSet* rangos, TDataSet* lineas) { AbrirLineasRango(rangos, lineas, empresa); },
                          ValoresReporteEscala({FormatSettings().ShortDateFormat, empresa, a.usuario, kPrograma}));
    // The engine's own message is replaced by one naming the file the user asked for, not the
    // temporary one.
    try {
        reporte.ExportToPdf(temporal.fileName());
    } catch (const Exception&) {
        throw Exception(QStringLiteral("No fue posible generar el archivo PDF %1.").arg(a.salida));
    }
    // rename() replaces an earlier file in one step.
    const QByteArray origen = QFile::encodeName(temporal.fileName());
    const QByteArray nombreFinal = QFile::encodeName(destino.absoluteFilePath());
    if (std::rename(origen.constData(), nombreFinal.constData()) != 0)
        throw Exception(QStringLiteral("No fue posible escribir el archivo %1.").arg(a.salida));
}
