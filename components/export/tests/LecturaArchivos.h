#pragma once
// Reads the exported files back with the programs users open them with:
// LibreOffice headless for workbooks, sqlite3 for database files, xmllint
// for XML. Shared by the tests of every folder that exports.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

struct TCeldaLeida {
    QString tipo;    // "float", "date", "string", "boolean", "percentage", ... ; empty for an empty cell
    QString valor;   // office:value / office:date-value / the text of a string
    QString texto;   // the text as shown
};
struct THojaLeida {
    QString nombre;
    QVector<QVector<TCeldaLeida>> filas;   // trailing empty rows and cells left out
};

namespace lectura {

inline QString Ejecutar(const QString& programa, const QStringList& args, int msMax = 120000) {
    QProcess p;
    p.start(programa, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "no se pudo iniciar " << programa.toStdString();
        return {};
    }
    p.waitForFinished(msMax);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << programa.toStdString() << ": " << err.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// LibreOffice with a profile of its own, so concurrent runs do not share a lock.
inline QString Convertir(const QString& archivo, const QString& filtro, const QString& extension) {
    static QTemporaryDir perfil;
    // Each conversion in a folder of its own, kept until the process ends.
    static std::vector<std::unique_ptr<QTemporaryDir>> salidas;
    QTemporaryDir* salida = salidas.emplace_back(std::make_unique<QTemporaryDir>()).get();
    Ejecutar(QStringLiteral("soffice"),
             {QStringLiteral("-env:UserInstallation=file://") + perfil.path(), QStringLiteral("--headless"),
              QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filtro, QStringLiteral("--outdir"),
              salida->path(), archivo});
    return QDir(salida->path()).filePath(QFileInfo(archivo).completeBaseName() + QLatin1Char('.') + extension);
}

// The paragraphs of the cell the reader stands on, as shown: tabs, runs of
// blanks and line breaks are elements of their own.
inline QString TextoCelda(QXmlStreamReader& r) {
    QStringList parrafos;
    int nivel = 1;
    while (nivel > 0 && !r.atEnd()) {
        r.readNext();
        if (r.isEndElement()) {
            --nivel;
            continue;
        }
        if (r.isCharacters() && nivel >= 2 && !parrafos.isEmpty()) parrafos.last() += r.text();
        if (!r.isStartElement()) continue;
        ++nivel;
        const auto n = r.qualifiedName();
        if (n == QLatin1String("text:p")) parrafos << QString();
        else if (parrafos.isEmpty()) continue;
        else if (n == QLatin1String("text:tab")) parrafos.last() += QLatin1Char('\t');
        else if (n == QLatin1String("text:line-break")) parrafos.last() += QLatin1Char('\n');
        else if (n == QLatin1String("text:s"))
            parrafos.last() += QString(std::max(1, r.attributes().value(QLatin1String("text:c")).toInt()), QLatin1Char(' '));
    }
    return parrafos.join(QLatin1Char('\n'));
}

} // namespace lectura

// Every sheet of a workbook with the type, value and shown text of each cell.
inline QVector<THojaLeida> LeerLibro(const QString& xlsx) {
    const QString fods = lectura::Convertir(xlsx, QStringLiteral("fods"), QStringLiteral("fods"));
    QFile f(fods);
    QVector<THojaLeida> hojas;
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "LibreOffice no convirtió " << xlsx.toStdString();
        return hojas;
    }
    QXmlStreamReader r(&f);
    QVector<TCeldaLeida>* fila = nullptr;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const auto a = r.attributes();
        if (r.qualifiedName() == QLatin1String("table:table")) {
            hojas.push_back({a.value(QLatin1String("table:name")).toString(), {}});
        } else if (r.qualifiedName() == QLatin1String("table:table-row") && !hojas.isEmpty()) {
            const int veces = std::max(1, a.value(QLatin1String("table:number-rows-repeated")).toInt());
            for (int i = 0; i < std::min(veces, 4); ++i) hojas.last().filas.push_back({});
            fila = &hojas.last().filas.last();
        } else if ((r.qualifiedName() == QLatin1String("table:table-cell") ||
                    r.qualifiedName() == QLatin1String("table:covered-table-cell")) && fila) {
            const int veces = std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            TCeldaLeida c;
            c.tipo = a.value(QLatin1String("office:value-type")).toString();
            c.valor = a.hasAttribute(QLatin1String("office:date-value")) ? a.value(QLatin1String("office:date-value")).toString()
                    : a.hasAttribute(QLatin1String("office:boolean-value")) ? a.value(QLatin1String("office:boolean-value")).toString()
                                                                             : a.value(QLatin1String("office:value")).toString();
            c.texto = lectura::TextoCelda(r);
            if (c.tipo == QLatin1String("string")) c.valor = c.texto;
            for (int i = 0; i < std::min(veces, 64); ++i) fila->push_back(c);
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    for (THojaLeida& h : hojas) {
        for (auto& fl : h.filas)
            while (!fl.isEmpty() && fl.last().tipo.isEmpty() && fl.last().texto.isEmpty()) fl.removeLast();
        while (!h.filas.isEmpty() && h.filas.last().isEmpty()) h.filas.removeLast();
    }
    return hojas;
}

// The first sheet as CSV text, as LibreOffice shows the cells.
inline QString CsvLibro(const QString& xlsx) {
    QFile f(lectura::Convertir(xlsx, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"), QStringLiteral("csv")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "LibreOffice no convirtió " << xlsx.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Rows of a query on a database file through the sqlite3 program, one line
// per row, columns joined by "|".
inline QStringList ConsultaSqlite(const QString& archivo, const QString& sql) {
    const QString salida = lectura::Ejecutar(QStringLiteral("sqlite3"),
                                             {QStringLiteral("-bail"), QStringLiteral("-readonly"), archivo, sql});
    QStringList lineas = salida.split(QLatin1Char('\n'));
    if (!lineas.isEmpty() && lineas.last().isEmpty()) lineas.removeLast();
    return lineas;
}

// xmllint's verdict on a file: empty when well formed.
inline QString ErroresXml(const QString& archivo) {
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), archivo});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError()) + QStringLiteral(" ");
}
