#include "Exportar.h"
#include "ConsultasGuardadas.h"
#include "FiltroAuditoria.h"
#include "SqlTexto.h"
#include "UgnnormaReglas.h"
#include "ZExportar.h"
#include "ZFormatoExportacion.h"

#include "ClientDataSet.h"
#include "Exceptions.h"
#include "FormatSettings.h"
#include "ProgramLogin.h"
#include "ServerCalls.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {

// The session of the run, closed whatever happens after the log-in.
class TSesionLote {
public:
    explicit TSesionLote(SDCOMConnection& c) : m_c(c) {}
    ~TSesionLote() {
        if (m_c.SessionToken().isEmpty()) return;
        try {
            m_c.AppServer().Call(QStringLiteral("CerrarSesion"));
        } catch (...) {
            // it expires on the server
        }
    }
    // Logs in and starts the program on the company; gives the rights.
    TDerechosUsuario Iniciar(const TArgumentosExportar& a, const QString& clave) {
        QVariantList credenciales = LoginArgs<QVariantList>(a.usuario, clave);
        const QString token = m_c.AppServer().Call(QStringLiteral("IniciarSesion"), credenciales).toString();
        if (token.isEmpty()) throw Exception(QStringLiteral("Error al iniciar sesión: el servidor no entregó una sesión válida."));
        m_c.SetSessionToken(token);
        const QString tipo = QString::number(a.empresa) + QStringLiteral("C");
        namespace pl = program_login;
        const QVariantList solicitud = ArgsAt<QVariantList>(
            pl::RequestSize, {{pl::ReqSession, token}, {pl::ReqUser, a.usuario}, {pl::ReqSecondUser, QString()},
                              {pl::ReqUserType, tipo}, {pl::ReqCompany, int(a.empresa)}, {pl::ReqProgram, a.programa},
                              {pl::ReqClientAddress, QStringLiteral("127.0.0.1")}, {pl::ReqProtocol, QStringLiteral("DCOM")}});
        QVariantList args = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, solicitud}, {call_args::Message, QString()}});
        if (m_c.AppServer().Call(QStringLiteral("ProgramLogin"), args).toInt() != 0)
            throw Exception(QStringLiteral("Error al iniciar el programa %1: %2").arg(a.programa, args.value(call_args::Message).toString()));
        const QVariantList r = args.value(call_args::Answer).toList();
        if (r.size() <= program_login::DateFormat) throw Exception(QStringLiteral("El servidor respondió de forma incompleta al iniciar el programa."));
        if (r.at(program_login::Blocked).toBool()) throw Exception(r.at(program_login::BlockMessage).toString().trimmed().isEmpty()
                                                  ? QStringLiteral("Verifique Permisos de Usuarios y Empresas. Bloqueado Acceso!")
                                                  : r.at(program_login::BlockMessage).toString().trimmed());
        const QStringList empresas = r.at(program_login::CompanyCodes).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        bool tiene = false;
        for (const QString& e : empresas) tiene |= e.trimmed() == QString::number(a.empresa);
        if (!tiene)
            throw Exception(QStringLiteral("La empresa %1 no existe o el usuario \"%2\" no tiene permisos para ella.")
                                .arg(a.empresa).arg(a.usuario));
        TDerechosUsuario d;
        const QString derechos = r.at(program_login::Rights).toString();
        if (!DerechosDeTipoUsua(derechos, DividirTipoUsua(derechos).posicion, d) || d.imprimir != QLatin1String("S"))
            throw Exception(QStringLiteral("El usuario \"%1\" no tiene permiso para exportar el programa %2.")
                                .arg(a.usuario, a.programa));
        const QString formatoFecha = r.at(program_login::DateFormat).toString().trimmed();
        if (!formatoFecha.isEmpty()) FormatSettings().ShortDateFormat = formatoFecha;
        QVariantList empresa = AssignCompanyArgs<QVariantList>(a.empresa);
        m_c.AppServer().Call(QStringLiteral("AsignaEmpresa"), empresa);
        return d;
    }

private:
    SDCOMConnection& m_c;
};

// The chosen columns, each one the user may export in that format.
QList<TField*> Columnas(TDataSet& ds, const TArgumentosExportar& a, const TDerechosUsuario& d) {
    const IFormatoExportacion& formato = FormatoRequerido(a.formato);
    const TPermisosExportacion permisos{QString(d.tipo), d.auditor};
    auto permitida = [&](const TField& f) { return formato.Ofrece(f, permisos); };
    QList<TField*> campos;
    if (a.campos.isEmpty()) {
        for (TField* f : ds.Fields())
            if (permitida(*f)) campos << f;
        return campos;
    }
    for (const QString& n : a.campos) {
        TField* f = ds.FindField(n);
        if (!f || !permitida(*f))
            throw Exception(QStringLiteral("La columna %1 no existe o no se puede exportar en este formato.").arg(n));
        campos << f;
    }
    return campos;
}

// The saved query's text, read before logging in: a file the screen would
// not list (missing, unreadable) is refused rather than read as no filter.
QString TextoConsulta(const QString& ruta) {
    const QFileInfo f(ruta);
    if (!f.isFile() || !f.isReadable())
        throw Exception(QStringLiteral("No se puede leer la consulta guardada %1.").arg(QDir::toNativeSeparators(ruta)));
    return LeerArchivoConsulta(ruta);
}

// Whatever is neither a date nor a text type counts as Numero.
TClaseColumna ClaseDeCampo(const TField& f) {
    if (f.DataType() == ftDate || f.DataType() == ftDateTime) return TClaseColumna::Fecha;
    return IsStringType(f.DataType()) ? TClaseColumna::Texto : TClaseColumna::Numero;
}

// Opens the program's statement, or the saved query or the audit filter
// spliced into it as the screen's tools do.
void AbrirPrincipal(IProgramaExportable& programa, SDCOMConnection& conexion, const TArgumentosExportar& a,
                    const QString& consulta) {
    const QString base = programa.Preparar(conexion, a.empresa);
    SClientDataSet& ds = programa.Principal();
    const QString alias = AliasTablaPrincipal(base, ds.SMainTable());
    if (!a.consulta.isEmpty()) {
        // The column classes are looked up in the dataset before it is opened, so its fields must
        // already exist once Preparar has run.
        const QString c = CondicionConsultaGuardada(LeerSeccionConsulta(consulta, QStringLiteral("SQL")), alias, a.empresa,
                                                    [&](const QString& columna) { return ClaseDeCampo(*ds.FieldByName(columna)); });
        const QString o = OrdenConsultaGuardada(LeerSeccionConsulta(consulta, QStringLiteral("ORDER")));
        QString inicio, condicion;
        EmpalmarSqlBase(base, c, alias, a.empresa, inicio, condicion);
        // The order of the saved query takes the place of the program's own Orden(). The blanks
        // keep the last word of one part from running into the next.
        ds.SetCommandText(inicio + QLatin1Char(' ') + condicion + QLatin1Char(' ') + o);
    } else if (a.auditoria) {
        ds.SetCommandText(SentenciaAuditoria(base, alias, a.empresa));
        // The parameters belong to the statement, so their values are set after the command text.
        ds.ParamByName(kPDtActHoraInic).SetAsDateTime(a.desde);
        ds.ParamByName(kPDtActHoraFina).SetAsDateTime(a.hasta);
        ds.ParamByName(kPCodEmpr).SetAsSmallInt(a.empresa);
    } else {
        // No blank is added here, so the statement or Orden() has to bring the one between them.
        ds.SetCommandText(base + programa.Orden());
    }
    ds.Open();
}

} // namespace

void Exportar(const TArgumentosExportar& a, const QString& clave) {
    std::unique_ptr<IProgramaExportable> programa(CrearPrograma(a.programa));
    if (!programa) throw Exception(QStringLiteral("El programa %1 no tiene exportación desde la línea de comandos.").arg(a.programa));
    const QString consulta = a.consulta.isEmpty() ? QString() : TextoConsulta(a.consulta);
    SDCOMConnection conexion;
    conexion.SetComputerName(a.servidor);
    TSesionLote sesion(conexion);
    const TDerechosUsuario derechos = sesion.Iniciar(a, clave);
    gStCodUsua = a.usuario;
    gSmCodEmpr = a.empresa;
    gStCodEmpr = QString::number(a.empresa);
    gStNomProg = a.programa;
    gStTipUsua = QString(derechos.tipo);
    gBoAuditor = derechos.auditor;
    AbrirPrincipal(*programa, conexion, a, consulta);
    SClientDataSet& ds = programa->Principal();
    const QList<TField*> campos = Columnas(ds, a, derechos);
    if (campos.isEmpty()) throw Exception(QStringLiteral("No ha seleccionado campos para exportar."));
    FormatoRequerido(a.formato).Escribir(ds, campos, a.salida, TOpcionesExportacion(), ds.SMainTable());
}
