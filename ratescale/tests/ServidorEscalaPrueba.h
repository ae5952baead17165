#pragma once
// The rate scale's tests run against the real server, in process, on a
// seeded SQLite file reached through the LOCAL protocol. A thin wrapper
// counts the calls so tests can show how many round trips an action costs.
#include "TestSupport.h"
#include "Dialogs.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "Transport.h"
#include "ServidorPrueba.h"
#include <QApplication>
#include <QHash>
#include <QDateTime>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

inline const QString kClaveDemo = QStringLiteral("demo-clave");

class TContadorLlamadas : public IRpcHandler {
public:
    explicit TContadorLlamadas(std::shared_ptr<IRpcHandler> s) : server(std::move(s)) {}
    TRpcResponse Handle(const TRpcRequest& r, const TRpcContext& c) override {
        {
            QMutexLocker lock(&m_mutex);
            ++m_llamadas[r.call];
            m_args[r.call] = r.args;
        }
        TRpcResponse respuesta;
        respuesta.args = r.args;
        if (responder && responder(r, respuesta)) return respuesta;
        return server->Handle(r, c);
    }
    // Answers a call in the server's place when it returns true (a refusal,
    // a failure); the server never sees that call.
    std::function<bool(const TRpcRequest&, TRpcResponse&)> responder;
    int Llamadas(const QString& call) const {
        QMutexLocker lock(&m_mutex);
        return m_llamadas.value(call);
    }
    QCborArray UltimosArgs(const QString& call) const {
        QMutexLocker lock(&m_mutex);
        return m_args.value(call);
    }
    void Reiniciar() {
        QMutexLocker lock(&m_mutex);
        m_llamadas.clear();
        m_args.clear();
    }
    std::shared_ptr<IRpcHandler> server;
private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_llamadas;
    QHash<QString, QCborArray> m_args;
};

// The counter of the server made for the latest database file.
inline std::shared_ptr<TContadorLlamadas>& ServidorActual() {
    static std::shared_ptr<TContadorLlamadas> s;
    return s;
}

inline void RegistrarServidorDePrueba() {
    RegisterLocalServer([](const QString& file) -> std::shared_ptr<IRpcHandler> {
        auto server = CrearServidorPrueba(file, kClaveDemo);
        ServidorActual() = std::make_shared<TContadorLlamadas>(server);
        return ServidorActual();
    });
}

// A fresh seeded database per test, the session values of a logged-in user
// and helpers to look at the database behind the screens.
class TRateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        RegistrarServidorDePrueba();
        ASSERT_TRUE(dir.isValid());
        archivo = dir.filePath(QStringLiteral("zuldar.db"));
        dialogs = std::make_unique<TScopedScriptedDialogs>();
    }
    void TearDown() override {
        dialogs.reset();
        if (QSqlDatabase::contains(QStringLiteral("ratescale-prueba"))) {
            QSqlDatabase::database(QStringLiteral("ratescale-prueba"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("ratescale-prueba"));
        }
        ServidorActual().reset();
        RegisterLocalServer(nullptr);
    }

    // A bridge connection to the local server, logged in and on a company,
    // as the master form leaves it.
    void Conectar(SDCOMConnection& c, const QString& usuario = QStringLiteral("admin"), int empresa = 1) {
        ASSERT_EQ(LogInAsScreen(c, usuario, kClaveDemo, archivo, empresa), 0) << usuario.toStdString();
        gStCodUsua = usuario;
        gSmCodEmpr = qint16(empresa);
        gStCodEmpr = QString::number(empresa);
        gStNomProg = QStringLiteral("ZNmRanho");
    }

    TContadorLlamadas& Contador() { return *ServidorActual(); }
    // The test's own connection to the database file behind the server.
    QSqlDatabase Base() {
        const QString nombre = QStringLiteral("ratescale-prueba");
        QSqlDatabase db = QSqlDatabase::contains(nombre) ? QSqlDatabase::database(nombre, false)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nombre);
        if (db.databaseName() != archivo) {
            db.close();
            db.setDatabaseName(archivo);
        }
        if (!db.isOpen()) {
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        }
        return db;
    }
    QSqlQuery Ejecutar(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q(Base());
        q.prepare(sql);
        for (const QVariant& b : binds) q.addBindValue(b);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << " | " << sql.toStdString();
        return q;
    }
    QVariant Escalar(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q = Ejecutar(sql, binds);
        return q.next() ? q.value(0) : QVariant();
    }
    qint64 Lineas(int empresa, int rango) {
        return Escalar(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = ? AND COD_RANG = ? AND SEC_RANG > 1"),
                       {empresa, rango}).toLongLong();
    }
    // A stored line written straight into the table.
    void AgregarLinea(int empresa, int rango, int sec, const QVariant& pais, const QVariant& dpto, const QVariant& mpio,
                      double valor, const QString& tipo = QStringLiteral("P")) {
        Ejecutar(QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, "
                                "COD_PAIS, COD_DPTO, COD_MPIO, VAL_ALOJ) VALUES ('admin', ?, 'A', ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), empresa, rango, sec, tipo, pais, dpto, mpio, valor});
    }

    QTemporaryDir dir;
    QString archivo;
    std::unique_ptr<TScopedScriptedDialogs> dialogs;
};

// The real screen on each engine, logged in as the administrator: SQLite
// through the local bridge, PostgreSQL through the server program on a new
// database of the test cluster, with the test's own connection to it.
class TMotoresFixture : public TRateFixture, public ::testing::WithParamInterface<std::string> {
protected:
    bool Pg() const { return GetParam() == "pg"; }
    // Callers return when the test was skipped or failed here.
    void Iniciar(const QString& prefijo, const QString& conexion) {
        TRateFixture::SetUp();
        qputenv("ZULDAR_SUITE_DIR", QByteArray(ZOPERROR_DIR));
        ResetSessionContext();
        QString servidor = archivo, protocolo = QStringLiteral("LOCAL"), sesion;
        if (Pg()) {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            const QUrl url(TTestPostgres::ClusterUri());
            base = std::make_unique<TTestPostgres>(prefijo);
            ASSERT_TRUE(base->Created());
            proceso = std::make_unique<TTestServer>(kClaveDemo, base->Uri());
            ASSERT_TRUE(proceso->Listening()) << proceso->Output().toStdString();
            servidor = proceso->Address();
            protocolo = QStringLiteral("HTTP");
            m_conexion = conexion;
            pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conexion);
            pg.setHostName(QUrlQuery(url).queryItemValue(QStringLiteral("host")));
            pg.setPort(url.port());
            pg.setUserName(url.userName());
            pg.setDatabaseName(base->Name());
            ASSERT_TRUE(pg.open()) << pg.lastError().text().toStdString();
            SDCOMConnection c;
            c.SetComputerName(servidor);
            QVariantList login{QStringLiteral("admin"), kClaveDemo};
            sesion = c.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString();
        } else {
            SDCOMConnection menu;
            Conectar(menu);
            sesion = menu.SessionToken();
        }
        gStProtocolo = protocolo;
        gStServidor = servidor;
        gStSesion = sesion;
        gStGuidPuente = QStringLiteral("{7B26D18C-7997-4934-8A98-2918F93AFC9F}");
        gStProgIdPuente = QStringLiteral("ZNmRanhoBD.ZNmRanho");
        gStCodUsua = QStringLiteral("admin");
        gStTipoUsua = QStringLiteral("1DSSSSSSSSS");
        gStAcercaDe1 = QStringLiteral("Zuldar");
    }
    void Terminar() {
        if (pg.isValid()) {
            pg.close();
            pg = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_conexion);
        }
        proceso.reset();
        base.reset();
        TRateFixture::TearDown();
    }

    std::unique_ptr<TTestPostgres> base;
    std::unique_ptr<TTestServer> proceso;
    QSqlDatabase pg;
private:
    QString m_conexion;
};
