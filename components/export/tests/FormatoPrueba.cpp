// A format for the tests only, registered as any format is: the table's
// name, then one line a row with the values joined by ";".
#include "ZColumnasExportar.h"
#include "ZFormatoExportacion.h"
#include "Exceptions.h"

#include <QFile>

namespace {

// Writes a simple text file so that tests can follow a format from registration to output. Like
// the others it is registered at static initialisation, and it does its own writing instead of
// calling a shared exporter.
class TFormatoPrueba : public IFormatoExportacion {
public:
    QString Codigo() const override { return QStringLiteral("prueba"); }
    QString Descripcion() const override { return QStringLiteral("formato de prueba"); }
    bool ConSelector() const override { return true; }
    QString Filtro() const override { return QStringLiteral("Prueba (*.prueba)"); }
    QString Titulo() const override { return QStringLiteral("Prueba"); }
    bool Ofrece(const TField& campo, const TPermisosExportacion& p) const override {
        return CampoExportable(campo, p.auditor);
    }
    TResultadoExportacion Escribir(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                   const TOpcionesExportacion&, const QString& tabla) const override {
        QFile f(archivo);
        // A file that cannot be opened raises the system's message before anything is written.
        if (!f.open(QIODevice::WriteOnly)) throw Exception(f.errorString());
        f.write(tabla.toUtf8() + '\n');
        for (int i = 0; i < ds.RecordCount(); ++i) {
            // The scope object lives for one pass of the loop, and the values of record i are read
            // while it does. Values 1 and "abc" give the line "1;abc".
            TActiveRecordScope fila(ds, i, true);
            QStringList v;
            for (TField* c : campos) v << c->AsString();
            f.write(v.join(QLatin1Char(';')).toUtf8() + '\n');
        }
        TResultadoExportacion r;
        r.filas = ds.RecordCount();
        return r;
    }
};

const TRegistroFormato<TFormatoPrueba> registro(90);

} // namespace
