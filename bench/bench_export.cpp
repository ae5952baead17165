// Export speed and memory: 100,000 rate-line rows of 10 columns to .xlsx
// beside a bare libxlsxwriter loop over the same values, and the text and
// XML exports beside one AsString pass over the same fields; the extra peak
// memory of each export at 10,000 and 100,000 rows shows it stays flat.
#include "ClientDataSet.h"
#include "ZExportar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The values depend on the row number alone, so repeated runs export the same data. AppendRecord
// gets them by position, in the order in which the fields are added here; a new field needs its
// value at the same place.
void Llenar(TClientDataSet& ds, int filas) {
    for (const char* n : {"COD_EMPR", "COD_RANG", "COD_PAIS", "COD_DPTO", "COD_MPIO"}) ds.AddField(QString::fromLatin1(n), ftSmallint);
    ds.AddField(QStringLiteral("SEC_RANG"), ftInteger);
    ds.AddField(QStringLiteral("TIP_CIUD"), ftString, 1);
    ds.AddField(QStringLiteral("VAL_ALOJ"), ftFloat)->SetCurrency(true);
    ds.AddField(QStringLiteral("ACT_USUA"), ftString, 8);
    ds.AddField(QStringLiteral("ACT_HORA"), ftDateTime);
    ds.CreateDataSet();
    ds.SetLogChanges(false);
    // Half a day makes it noon, and i / 1440.0 adds a minute per row: row 90 falls at 13:30.
    const double hora = double(EncodeDate(2024, 6, 1)) + 0.5;
    // Row 250, for example, gets COD_RANG 3, SEC_RANG 252, TIP_CIUD "T" and VAL_ALOJ 153125.
    for (int i = 0; i < filas; ++i)
        ds.AppendRecord({1, i / 100 + 1, 170, i % 33, i % 900, i + 2, QStringLiteral("PTR").mid(i % 3, 1), 150000.0 + i * 12.5,
                         QStringLiteral("admin"), hora + i / 1440.0});
    ds.First();
}

// A memory line of /proc/self/status in kB: VmHWM (the peak since the last
// reset) or VmRSS (now).
long Memoria(const char* clave) {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(clave)) return l.mid(int(qstrlen(clave))).trimmed().split(' ').first().toLong();
    return -1;
}
// Writing 5 makes the kernel set VmHWM back to the present resident size, so the next peak belongs
// to what runs after this call. If the file cannot be opened, the earlier peak remains.
void ReiniciarPico() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Best of three runs, in ms; the extra peak memory of the first run in kB.
double Medir(const std::function<void()>& f, long* extra = nullptr) {
    double mejor = 1e18;
    for (int i = 0; i < 3; ++i) {
        // Read before the export starts, so that memory already held by the dataset is subtracted
        // from the peak.
        const long base = Memoria("VmRSS:");
        ReiniciarPico();
        QElapsedTimer t;
        t.start();
        f();
        mejor = std::min(mejor, t.nsecsElapsed() / 1e6);
        // Later runs can reuse heap pages that the first one left resident, and would show too
        // little growth.
        if (extra && i == 0) *extra = Memoria("VmHWM:") - base;
    }
    return mejor;
}

// The yardstick for ExportarExcel: the same fields and records, handed to libxlsxwriter with as
// little work around them as possible.
void LibroDesnudo(TDataSet& ds, const QList<TField*>& campos, const QString& archivo) {
    lxw_workbook_options o{};
    // In this mode libxlsxwriter keeps only the current row in memory, so cells must be written
    // row by row, going down; the loops below keep that order.
    o.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(archivo).constData(), &o);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    // The same cell formats as the export's, so both write the same file.
    lxw_format* fecha = workbook_add_format(wb);
    format_set_num_format(fecha, "dd/mm/yyyy hh:mm:ss");
    lxw_format* entero = workbook_add_format(wb);
    format_set_num_format(entero, "0");
    lxw_format* moneda = workbook_add_format(wb);
    format_set_num_format(moneda, "#,##0.00");
    // The names take sheet row 0, which is why record r is written to row r + 1.
    for (int c = 0; c < campos.size(); ++c) worksheet_write_string(ws, 0, lxw_col_t(c), campos[c]->FieldName().toUtf8().constData(), nullptr);
    for (int r = 0; r < ds.RecordCount(); ++r) {
        // Makes r the active record for this turn of the loop, and the fields below read their
        // values through it.
        TActiveRecordScope s(ds, r, true);
        for (int c = 0; c < campos.size(); ++c) {
            // Text is written as a string and the rest as numbers. A sheet stores a date as a day
            // number, so ACT_HORA needs the date format to be shown as a date.
            const TField* f = campos[c];
            if (f->DataType() == ftString) worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), f->RawValue().toString().toUtf8().constData(), nullptr);
            else
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), f->RawValue().toDouble(),
                                       f->DataType() == ftDateTime ? fecha : f->DataType() == ftFloat ? moneda : entero);
        }
    }
    // Writes out the file and frees the workbook together with its sheet and formats, so none of
    // those pointers may be used afterwards.
    workbook_close(wb);
}

} // namespace

int main() {
    QTemporaryDir dir;
    for (int filas : {10000, 100000}) {
        TClientDataSet ds;
        Llenar(ds, filas);
        QStringList nombres;
        for (TField* f : ds.Fields()) nombres << f->FieldName();
        const QList<TField*> campos = CamposExportacion(ds, nombres);
        const QString x = dir.filePath(QStringLiteral("a.xlsx")), y = dir.filePath(QStringLiteral("b.xlsx"));
        long mXlsx = 0, mTexto = 0, mXml = 0, mBase = 0;
        // Both measurements get the same list of fields, so their ratio compares equal content;
        // they write to separate files.
        const double xlsx = Medir([&] { ExportarExcel(ds, campos, x); }, &mXlsx);
        const double desnudo = Medir([&] { LibroDesnudo(ds, campos, y); });
        const double texto = Medir([&] { ExportarTexto(ds, campos, dir.filePath(QStringLiteral("a.txt"))); }, &mTexto);
        const double xml = Medir([&] { ExportarXml(ds, dir.filePath(QStringLiteral("a.xml"))); }, &mXml);
        const double base = Medir([&] { ExportarBaseDatos(ds, campos, dir.filePath(QStringLiteral("a.sqlite"))); }, &mBase);
        qint64 largo = 0;
        const double pasada = Medir([&] {
            // Walks the records the way LibroDesnudo does, but writes nothing: what remains is the
            // cost of turning the values into text.
            for (int r = 0; r < ds.RecordCount(); ++r) {
                TActiveRecordScope s(ds, r, true);
                for (TField* f : campos) largo += f->AsString().size();
            }
        });
        std::printf("%d filas x %d columnas\n", filas, int(campos.size()));
        // A ratio of 1.50 means that the export takes half as long again as its yardstick.
        std::printf("  xlsx           %8.1f ms   libxlsxwriter solo %8.1f ms   razón %.2f   memoria extra %ld kB\n", xlsx,
                    desnudo, xlsx / desnudo, mXlsx);
        std::printf("  texto          %8.1f ms   pasada AsString    %8.1f ms   razón %.2f   memoria extra %ld kB\n", texto,
                    pasada, texto / pasada, mTexto);
        std::printf("  xml            %8.1f ms   pasada AsString    %8.1f ms   razón %.2f   memoria extra %ld kB\n", xml, pasada,
                    xml / pasada, mXml);
        std::printf("  sqlite         %8.1f ms                                          memoria extra %ld kB\n", base, mBase);
    }
    return 0;
}
