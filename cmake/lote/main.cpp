// lote URI COMPANY RUN PDF [SERVER USER PASSWORD]: one run of a batch
// process. Numbers 50 rows of NM_LOTES inside its own transaction, logs an
// error for every tenth (cached, sent while the transaction is open), leaves
// a flag at the start and at the end, then tries one more row that fails in
// another transaction, logs the failure (direct mode, on the same
// connection) and rolls it back. With a server, it asks to clean the logs of
// company 3, which the user does not have. Finally it closes the log and
// prints the error report to PDF.
#include <QApplication>
#include "ServerCalls.h"
#include "ProgramLogin.h"
#include <QStringList>
#include <SDCOMConnection.h>
#include <UGnLibre.h>
#include <cstdio>

namespace {

// A server session for the program, as the host menu opens one.
void Conectar(SDCOMConnection& c, const QString& servidor, const QString& usuario, const QString& clave, qint16 empresa) {
    c.SetComputerName(servidor);
    QVariantList login = LoginArgs<QVariantList>(usuario, clave);
    c.SetSessionToken(c.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString());
    namespace pl = program_login;
    const QVariantList solicitud = ArgsAt<QVariantList>(
        pl::RequestSize, {{pl::ReqSession, c.SessionToken()}, {pl::ReqUser, usuario}, {pl::ReqSecondUser, QString()},
                          {pl::ReqUserType, QStringLiteral("D")}, {pl::ReqCompany, empresa}, {pl::ReqProgram, QStringLiteral("ZNmLote")},
                          {pl::ReqClientAddress, QStringLiteral("127.0.0.1")}, {pl::ReqProtocol, QStringLiteral("DCOM")}});
    QVariantList pedido = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, solicitud}, {call_args::Message, QString()}});
    if (c.AppServer().Call(QStringLiteral("ProgramLogin"), pedido).toInt() != 0)
        throw Exception(QStringLiteral("ProgramLogin: ") + pedido.value(call_args::Message).toString());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5 && a.size() != 8) {
        std::fprintf(stderr, "uso: lote URI EMPRESA CORRIDA PDF [SERVIDOR USUARIO CLAVE]\n");
        return 2;
    }
    const qint16 empresa = qint16(a[2].toInt());
    const qint32 corrida = a[3].toInt();
    const QVariantList pedido{empresa, QStringLiteral("NM_LOTES"), QStringLiteral("RMT_LOTE")};
    const QString insertar = QStringLiteral("INSERT INTO NM_LOTES (COD_EMPR, RMT_LOTE, NUM_CORR) VALUES (?, ?, ?)");
    try {
        TDtmGnLibre lib;
        lib.ConectarBaseDatos(a[1]);
        lib.InicLogCache(QStringLiteral("ZNmLote"), empresa, corrida, &lib.DBGnLibre, QStringLiteral("lote"), Date(),
                         QString(), 1);
        lib.InicBanderas(a[4] + QStringLiteral(".banderas"), &lib.DBGnLibre, QStringLiteral("lote"), Date());
        lib.GenerarBandera(QStringLiteral("Inicio corrida %1").arg(corrida));
        // The batch's rows, numbered in its own transaction.
        lib.DBGnLibre.StartTransaction(true);
        for (int i = 0; i < 50; ++i) {
            const qint32 n = lib.GenerarRMT(pedido);
            lib.DBGnLibre.Exec(insertar, QVariantList{empresa, n, corrida});
            if (n % 10 == 0) lib.GrabarLog(n, QStringLiteral("Fila %1 de la corrida %2 sin cuenta contable").arg(n).arg(corrida));
        }
        lib.GenerarBandera(QStringLiteral("Fin corrida %1").arg(corrida));
        lib.DBGnLibre.Commit();

        // A row that fails: its error is logged inside the spoilt
        // transaction, which then goes back with its number.
        TDtmGnLibre directo;
        directo.InicLog(QStringLiteral("ZNmLote"), empresa, corrida, &lib.DBGnLibre, QStringLiteral("lote"), Date(), QString(), 2);
        lib.DBGnLibre.StartTransaction(true);
        try {
            lib.GenerarRMT(pedido);
            lib.DBGnLibre.Exec(insertar, QVariantList{empresa, 1, corrida});   // number 1 is taken
        } catch (const EDatabaseError& e) {
            directo.GrabarLog(99, e.Message());
        }
        lib.DBGnLibre.Rollback();

        if (a.size() == 8) {
            SDCOMConnection c;
            Conectar(c, a[5], a[6], a[7], empresa);
            for (int r = 0; r < 2; ++r) {
                try {
                    if (r == 0) lib.LimpiarLogErrores(&c, 3, corrida, QStringLiteral("lote"), QStringLiteral("ZNmLote"));
                    else lib.LimpiarRegistroProc(&c, 3, corrida, QStringLiteral("lote"), QStringLiteral("ZNmLote"));
                    std::printf("limpieza empresa 3: aceptada\n");
                } catch (const Exception& e) {
                    std::printf("limpieza empresa 3: %s\n", e.Message().toUtf8().constData());
                }
            }
        }

        TDateTime fin;
        lib.CerrarLog(Now(), fin);
        lib.CerrarBanderas(Now(), fin);
        lib.gStTituloRpt = QStringLiteral("Errores del lote %1").arg(corrida);
        // The company header, read on the batch's own connection.
        lib.QryTemporal.SetDatabase(&lib.DBGnLibre);
        lib.QryTemporal.SetCommandText(QStringLiteral(
            "SELECT NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
        lib.ReConsultar(&lib.QryTemporal, {int(empresa)});
        lib.GenerarRptErrorPdf(corrida, &lib.QryTemporal, a[4]);
        std::printf("corrida %d: %s\n", corrida, lib.gBoIndErro ? "con errores" : "sin errores");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lote: %s\n", e.what());
        return 1;
    }
    return 0;
}
