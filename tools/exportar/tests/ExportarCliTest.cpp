// zuldar-exportar against a real zuldar-server on a demo SQLite file.
#include "LecturaArchivos.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kClave = QStringLiteral("clave-exportar-cli");

// The demo server of the suite, started once.
QString Direccion() {
    static QTemporaryDir dir;
    static QProcess* servidor = nullptr;
    static QString direccion;
    if (servidor) return direccion;
    servidor = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), kClave);
    servidor->setProcessEnvironment(env);
    servidor->setProcessChannelMode(QProcess::MergedChannels);
    servidor->start(QStringLiteral(ZULDAR_SERVER_BINARY),
                    {QStringLiteral("--db"), QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("z.db")),
                     QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--demo")});
    QByteArray salida;
    const QRegularExpression re(QStringLiteral("escuchando en http://(127\\.0\\.0\\.1:\\d+)"));
    while (direccion.isEmpty() && servidor->waitForReadyRead(30000)) {
        salida += servidor->readAll();
        const auto m = re.match(QString::fromUtf8(salida));
        if (m.hasMatch()) direccion = m.captured(1);
    }
    std::atexit([] { servidor->kill(); servidor->waitForFinished(5000); });
    return direccion;
}

struct TCorrida {
    int codigo = -1;
    QString err;
};

TCorrida Correr(const QStringList& args, const QString& clave = kClave) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULDAR_PASSWORD"), clave);
    if (clave.isEmpty()) env.remove(QStringLiteral("ZULDAR_PASSWORD"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZULDAR_EXPORTAR_BINARY), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

class Cli : public ::testing::Test {
protected:
    QStringList Base(const char* usuario, const char* formato, const QString& salida) {
        return {QStringLiteral("--server"), Direccion(), QStringLiteral("--user"), QString::fromLatin1(usuario),
                QStringLiteral("--company"), QStringLiteral("1"), QStringLiteral("--program"), QStringLiteral("ZNmRanho"),
                QStringLiteral("--format"), QString::fromLatin1(formato), QStringLiteral("--output"), salida};
    }
    QTemporaryDir dir;
};

TEST_F(Cli, CadaFormatoEscritoYLeido) {
    ASSERT_FALSE(Direccion().isEmpty());
    const QString xlsx = dir.filePath(QStringLiteral("escala.xlsx"));
    TCorrida r = Correr(Base("analista", "xlsx", xlsx));
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    const QVector<THojaLeida> hojas = LeerLibro(xlsx);
    ASSERT_EQ(hojas.size(), 1);
    ASSERT_EQ(hojas[0].filas.size(), 4);
    QStringList titulos;
    for (const TCeldaLeida& c : hojas[0].filas[0]) titulos << c.texto;
    // A clerk: no audit columns, no hidden ones.
    EXPECT_EQ(titulos, (QStringList{QStringLiteral("Empresa"), QStringLiteral("Código Rango"), QStringLiteral("Secuencial Rango"),
                                    QStringLiteral("Nombre Rango"), QStringLiteral("Valor Inicial"), QStringLiteral("Fecha Inicial"),
                                    QStringLiteral("Fecha Final"), QStringLiteral("Nombre Empresa")}));
    EXPECT_EQ(hojas[0].filas[1].value(3).texto, QStringLiteral("Tarifa nacional 2024"));
    EXPECT_EQ(hojas[0].filas[1].value(4).texto, QStringLiteral("150,000.00"));
    EXPECT_EQ(hojas[0].filas[1].value(5).tipo, QStringLiteral("date"));
    EXPECT_EQ(hojas[0].filas[1].value(5).valor, QStringLiteral("2024-01-01"));
    EXPECT_EQ(hojas[0].filas[1].value(7).texto, QStringLiteral("Hoteles Andinos S.A.S."));

    const QString base = dir.filePath(QStringLiteral("escala.sqlite"));
    r = Correr(Base("auditor", "sqlite", base) + QStringList{QStringLiteral("--campos"), QStringLiteral("cod_rang,ACT_USUA,FEC_INIC")});
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    EXPECT_EQ(ConsultaSqlite(base, QStringLiteral("SELECT COD_RANG, ACT_USUA, FEC_INIC FROM NM_RANHO ORDER BY COD_RANG")),
              (QStringList{"1|admin|2024-01-01 00:00:00", "2|admin|2024-01-01 00:00:00", "3|admin|2024-01-01 00:00:00"}));

    const QString texto = dir.filePath(QStringLiteral("escala.txt"));
    r = Correr(Base("analista", "txt", texto) + QStringList{QStringLiteral("--campos"), QStringLiteral("COD_RANG,NOM_ALOJ")});
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    QFile f(texto);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QStringLiteral("1\tTarifa nacional 2024\r\n2\tTarifa ejecutivos\r\n3\tTarifa sin líneas\r\n").toUtf8());

    const QString xml = dir.filePath(QStringLiteral("escala.xml"));
    r = Correr(Base("analista", "xml", xml));
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    EXPECT_EQ(ErroresXml(xml), QString());
    QFile x(xml);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    const QByteArray contenido = x.readAll();
    EXPECT_TRUE(contenido.contains("NOM_ALOJ=\"Tarifa ejecutivos\""));
    EXPECT_FALSE(contenido.contains("ACT_USUA"));
}

TEST_F(Cli, CodigosDeSalida) {
    ASSERT_FALSE(Direccion().isEmpty());
    const QString salida = dir.filePath(QStringLiteral("x.xlsx"));
    struct Caso { QStringList args; QString clave; int codigo; const char* mensaje; };
    const Caso casos[] = {
        {{QStringLiteral("--server"), QStringLiteral("x")}, kClave, 2, "Falta la opción --user."},
        {Base("analista", "pdf", salida), kClave, 2, "Formato desconocido"},
        {Base("analista", "xlsx", salida), QString(), 2, "ZULDAR_PASSWORD"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--consulta"), QStringLiteral("a.zqb")}, kClave, 2, "--consulta"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--desde"), QStringLiteral("01/01/2024")}, kClave, 2, "--desde y --hasta"},
        {Base("analista", "xlsx", salida), QStringLiteral("mala"), 1, "contraseña"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--campos"), QStringLiteral("ACT_USUA")}, kClave, 1, "ACT_USUA"},
        {Base("analista", "xlsx", dir.filePath(QStringLiteral("no/x.xlsx"))), kClave, 1, "La carpeta"},
    };
    for (const Caso& c : casos) {
        const TCorrida r = Correr(c.args, c.clave);
        EXPECT_EQ(r.codigo, c.codigo) << c.mensaje << " | " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.mensaje))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(salida));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

} // namespace
