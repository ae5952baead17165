#pragma once
// The application server the tool libraries' tests talk to, on either engine:
// "sqlite" in process on a new file, "pg" as a server process over HTTP on a
// new database of the cluster named by ZULDAR_TEST_PG. Demo data, the rate
// scale program logged in for the given user and company. With porHttp the
// SQLite server is a server process too, for programs that run apart.
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

class SDCOMConnection;
class TTestPostgres;
class TTestServer;

class TServidorHerramientas {
public:
    static const QString kClave;
    // Empty Motivo() when the server is up; otherwise why it is not (no
    // cluster for "pg").
    explicit TServidorHerramientas(const QString& motor, const QString& usuario = QStringLiteral("analista"),
                                   int empresa = 1, bool porHttp = false);
    ~TServidorHerramientas();
    const QString& Motivo() const { return m_motivo; }
    SDCOMConnection* Conexion() const { return m_conexion.get(); }
    // Direct statements on the database, for seeding and checking.
    void Ejecutar(const QString& sql, const QVariantList& valores = {});
    QVariant Valor(const QString& sql, const QVariantList& valores = {});
    bool Pg() const { return m_pg; }
    // How a form reaches the same server: protocol word, server text, and a
    // new session of the user.
    QString Protocolo() const { return m_servidor ? QStringLiteral("HTTP") : QStringLiteral("LOCAL"); }
    QString Servidor() const { return m_servidor ? m_direccion : m_archivo; }
    QString NuevaSesion(const QString& usuario);

private:
    QSqlDatabase Base();
    void Arrancar(const QString& baseDatos);
    bool m_pg = false;
    QString m_motivo;
    QTemporaryDir m_dir;
    QString m_archivo, m_direccion, m_nombreConexion;
    std::unique_ptr<TTestPostgres> m_base;
    std::unique_ptr<TTestServer> m_servidor;
    std::unique_ptr<SDCOMConnection> m_conexion;
};

// The tests' application object, with ZULDAR_HOME on a folder of its own (made once).
void AplicacionPruebas();
// Converts a workbook with LibreOffice headless to CSV and returns its text;
// empty with the reason in *error when LibreOffice is missing or fails.
QString XlsxComoCsv(const QString& archivo, QString* error);
// Text of a PDF (pdftotext).
QString TextoPdf(const QString& archivo);

// A stand-in for a desktop program ("xdg-open", "xdg-email") first on PATH
// while the object lives: it writes each argument it gets on a line.
class TProgramaFalso {
public:
    // It ends with the given exit code.
    explicit TProgramaFalso(const QString& nombre, int salida = 0);
    ~TProgramaFalso();
    // The arguments of the last start (waits a little for it), then forgets them.
    QStringList Argumentos();
    QString Carpeta() const { return m_dir.path(); }
private:
    QTemporaryDir m_dir;
    QString m_registro;
    QByteArray m_path;
};
