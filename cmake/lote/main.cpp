// lote URI COMPANY RUN PDF: one run of a batch process. Numbers 50 rows of
// NM_LOTES, logs an error for every tenth, leaves a flag at the start and at
// the end, closes the log and prints the error report to PDF.
#include <QApplication>
#include <QStringList>
#include <UGnLibre.h>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fprintf(stderr, "uso: lote URI EMPRESA CORRIDA PDF\n");
        return 2;
    }
    const qint16 empresa = qint16(a[2].toInt());
    const qint32 corrida = a[3].toInt();
    try {
        TDtmGnLibre lib;
        lib.ConectarBaseDatos(a[1]);
        lib.InicLogCache(QStringLiteral("ZNmLote"), empresa, corrida, &lib.DBGnLibre, QStringLiteral("lote"), Date(),
                         QString(), 1);
        lib.InicBanderas(a[4] + QStringLiteral(".banderas"), &lib.DBGnLibre, QStringLiteral("lote"), Date());
        lib.GenerarBandera(QStringLiteral("Inicio corrida %1").arg(corrida));
        for (int i = 0; i < 50; ++i) {
            const qint32 n = lib.GenerarRMT({empresa, QStringLiteral("NM_LOTES"), QStringLiteral("RMT_LOTE")});
            lib.DBGnLibre.Exec(QStringLiteral("INSERT INTO NM_LOTES (COD_EMPR, RMT_LOTE, NUM_CORR) VALUES (?, ?, ?)"),
                               QVariantList{empresa, n, corrida});
            if (n % 10 == 0) lib.GrabarLog(n, QStringLiteral("Fila %1 de la corrida %2 sin cuenta contable").arg(n).arg(corrida));
        }
        lib.GenerarBandera(QStringLiteral("Fin corrida %1").arg(corrida));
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
