// The export writers, each file read back by the program users open it with.
#include "TestSupport.h"
#include "ZComponentesExportar.h"
#include "ZExportar.h"
#include "LecturaArchivos.h"

#include "ClientDataSet.h"
#include "Dialogs.h"
#include "FormatSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Exports one small dataset through the text, workbook, database and XML writers and checks the
// files from outside. The fixture fills three records in a temporary folder; each test writes
// there and compares bytes, or reads back through LibreOffice, sqlite3, xmllint or a second
// dataset. Later tests cover stopping, failing and the two components that wrap the writers.
QString Q(const char* s) { return QString::fromUtf8(s); }

// Every kind of column the screens export, with nulls, separators inside
// texts, a date-time with seconds and a negative amount.
void Llenar(TClientDataSet& ds) {
    ds.SetName(QStringLiteral("NM_RANHO"));
    ds.AddField(QStringLiteral("COD_RANG"), ftSmallint)->SetDisplayLabel(Q("Código Rango"));
    ds.AddField(QStringLiteral("NOM_ALOJ"), ftString, 60)->SetDisplayLabel(QStringLiteral("Nombre Rango"));
    TField* valor = ds.AddField(QStringLiteral("VAL_INIC"), ftFloat);
    valor->SetDisplayLabel(QStringLiteral("Valor Inicial"));
    valor->SetCurrency(true);
    ds.AddField(QStringLiteral("POR_AJUS"), ftFloat)->SetDisplayFormat(QStringLiteral("0.000"));
    ds.AddField(QStringLiteral("FEC_INIC"), ftDate)->SetDisplayLabel(QStringLiteral("Fecha Inicial"));
    ds.AddField(QStringLiteral("ACT_HORA"), ftDateTime);
    ds.AddField(QStringLiteral("IND_ACTI"), ftBoolean);
    ds.AddField(QStringLiteral("TXT_NOTA"), ftMemo);
    ds.CreateDataSet();
    // Dates go in as day numbers with the time as a fraction of a day: 08:30:15 is 30615 seconds
    // of 86400, about 0.35434.
    ds.AppendRecord({1, Q("Tarifa\tnacional"), 150000.5, 1.25, double(EncodeDate(2024, 3, 15)),
                     double(EncodeDate(2024, 1, 2)) + double(EncodeTime(8, 30, 15, 0)), true, Q("línea 1\r\nlínea 2")});
    // Holds a false boolean, while the third record holds a null one, so a writer that mixes up
    // the two is caught. The third record's 0.0 does the same for amounts.
    ds.AppendRecord({2, QVariant(), -2500.0, QVariant(), QVariant(), QVariant(), false, QVariant()});
    ds.AppendRecord({3, Q("Ñandú"), 0.0, 0.5, double(EncodeDate(1999, 12, 31)), QVariant(), QVariant(), Q("sin\nsalto")});
    // The tests count on starting at the first record: one steps once and expects RecNo 2, another
    // compares the current ACT_HORA with the first row read back.
    ds.First();
}

QStringList Todos(TDataSet& ds) {
    QStringList n;
    for (TField* f : ds.Fields()) n << f->FieldName();
    return n;
}

// GoogleTest builds a new fixture for each test, so edits and appended rows do not reach the next
// one, and the folder goes with its files at the end.
class Exportar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Llenar(ds);
    }
    QString Ruta(const char* nombre) const { return dir.filePath(QString::fromLatin1(nombre)); }
    QTemporaryDir dir;
    TClientDataSet ds;
};

TEST_F(Exportar, TextoByteAByte) {
    // Starting from the second record also shows that the writer begins at the first one whatever
    // the cursor position, as all three rows are expected.
    ds.Next();   // the cursor stays where it was
    const QString archivo = Ruta("datos.txt");
    const TResultadoExportacion r = ExportarTexto(ds, CamposExportacion(ds, Todos(ds)), archivo);
    EXPECT_EQ(r.filas, 3);
    EXPECT_EQ(ds.RecNo(), 2);
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // There is no heading line. A tab, CR or LF inside a text becomes one blank each, so "línea
    // 1\r\nlínea 2" gets two blanks. Nulls leave nothing between the tabs, and display formats are
    // ignored: 1.25 stays 1.25, not 1.250.
    const QByteArray esperado = Q("1\tTarifa nacional\t150000.5\t1.25\t15/03/2024\t02/01/2024 08:30:15\tTrue\tlínea 1  línea 2\r\n"
                                  "2\t\t-2500\t\t\t\tFalse\t\r\n"
                                  "3\tÑandú\t0\t0.5\t31/12/1999\t\t\tsin salto\r\n").toUtf8();
    EXPECT_EQ(f.readAll(), esperado);
}

TEST_F(Exportar, LibroConTiposYFormatos) {
    // A text longer than a cell holds is cut, and the result says so.
    ds.Last();
    ds.Edit();
    // Ten characters over the limit, so exactly one cut and one notice are expected.
    ds.FieldByName(QStringLiteral("TXT_NOTA"))->SetAsString(QString(kMaxTextoCelda + 10, QLatin1Char('x')));
    ds.Post();
    const QString archivo = Ruta("libro.xlsx");
    const TResultadoExportacion r = ExportarExcel(ds, CamposExportacion(ds, Todos(ds)), archivo);
    EXPECT_EQ(r.filas, 3);
    EXPECT_EQ(r.hojas, 1);
    ASSERT_EQ(r.avisos.size(), 1);
    EXPECT_TRUE(r.avisos[0].contains(QStringLiteral("32767"))) << r.avisos[0].toStdString();

    const QVector<THojaLeida> hojas = LeerLibro(archivo);
    ASSERT_EQ(hojas.size(), 1);
    EXPECT_EQ(hojas[0].nombre, QStringLiteral("NM_RANHO"));
    const auto& f = hojas[0].filas;
    // The label row plus three records, so record n sits at index n.
    ASSERT_EQ(f.size(), 4);
    QStringList titulos;
    for (const TCeldaLeida& c : f[0]) titulos << c.texto;
    // A column without a display label, such as POR_AJUS, is headed by its field name.
    EXPECT_EQ(titulos, (QStringList{Q("Código Rango"), Q("Nombre Rango"), Q("Valor Inicial"), Q("POR_AJUS"),
                                    Q("Fecha Inicial"), Q("ACT_HORA"), Q("IND_ACTI"), Q("TXT_NOTA")}));
    struct Caso { int fila, col; const char* tipo; const char* valor; const char* texto; };
    // valor is what the cell stores and texto what its format shows: 1.25 under "0.000" reads
    // 1.250, and the currency column shows 150000.5 as 150,000.50.
    const Caso casos[] = {
        {1, 0, "float", "1", "1"},
        {1, 1, "string", "Tarifa\tnacional", "Tarifa\tnacional"},
        {1, 2, "float", "150000.5", "150,000.50"},
        {1, 3, "float", "1.25", "1.250"},
        {1, 4, "date", "2024-03-15", "15/03/2024"},
        {1, 5, "date", "2024-01-02T08:30:15", "02/01/2024 08:30:15"},
        {1, 6, "float", "1", "TRUE"},   // LibreOffice keeps a boolean as 1 shown TRUE
        {2, 1, "", "", ""},
        {2, 2, "float", "-2500", "-2,500.00"},
        {2, 4, "", "", ""},
        {3, 1, "string", "Ñandú", "Ñandú"},
        {3, 4, "date", "1999-12-31", "31/12/1999"},
    };
    for (const Caso& c : casos) {
        // LeerLibro drops trailing empty cells, so an expected empty cell may lie one past the end
        // of its row: column 3 of a row of 3 passes as 3 < 4. A cell with a type must really be
        // there.
        ASSERT_LT(c.col, f[c.fila].size() + (c.tipo[0] ? 0 : 1)) << c.fila << "," << c.col;
        const TCeldaLeida celda = c.col < f[c.fila].size() ? f[c.fila][c.col] : TCeldaLeida{};
        EXPECT_EQ(celda.tipo, QString::fromLatin1(c.tipo)) << c.fila << "," << c.col;
        EXPECT_EQ(celda.valor, Q(c.valor)) << c.fila << "," << c.col;
        EXPECT_EQ(celda.texto, Q(c.texto)) << c.fila << "," << c.col;
    }
    // Guards the index 7 used next; a shorter row ends the test instead of reading out of range.
    ASSERT_GE(f[3].size(), 8);
    EXPECT_EQ(f[3][7].texto.size(), kMaxTextoCelda);
}

TEST_F(Exportar, HojaNuevaPasadoElLimiteSinPerderFilas) {
    // Three rows per sheet (the label row and two data rows).
    TOpcionesExportacion o;
    // The label row counts against the limit, so five records fill sheets as 1-2, 3-4 and 5, which
    // gives the three sheets expected below.
    o.filasPorHoja = 3;
    o.nombre = QStringLiteral("Escala");
    const QString archivo = Ruta("hojas.xlsx");
    // Values are given for the two exported columns alone.
    for (int i = 4; i <= 5; ++i) ds.AppendRecord({i, QStringLiteral("R%1").arg(i)});
    const TResultadoExportacion r = ExportarExcel(ds, CamposExportacion(ds, {QStringLiteral("COD_RANG"), QStringLiteral("NOM_ALOJ")}), archivo, o);
    EXPECT_EQ(r.hojas, 3);
    const QVector<THojaLeida> hojas = LeerLibro(archivo);
    ASSERT_EQ(hojas.size(), 3);
    EXPECT_EQ(hojas[0].nombre, QStringLiteral("Escala"));
    EXPECT_EQ(hojas[1].nombre, QStringLiteral("Escala (2)"));
    QStringList codigos;
    for (const THojaLeida& h : hojas) {
        ASSERT_FALSE(h.filas.isEmpty());
        EXPECT_EQ(h.filas[0].value(0).texto, Q("Código Rango")) << h.nombre.toStdString();
        // Row 0 is the repeated heading. Collecting the codes across sheets in order shows that no
        // row is lost, doubled or moved at a sheet break.
        for (int i = 1; i < h.filas.size(); ++i) codigos << h.filas[i].value(0).valor;
    }
    EXPECT_EQ(codigos, (QStringList{"1", "2", "3", "4", "5"}));
    // The CSV holds the first sheet alone, hence two records; the null name of record 2 leaves
    // nothing after the comma.
    EXPECT_EQ(CsvLibro(archivo), Q("\"Código Rango\",\"Nombre Rango\"\n1,\"Tarifa\tnacional\"\n2,\n"));
}

TEST_F(Exportar, BaseDeDatosLeidaConSqlite3) {
    const QString archivo = Ruta("escala.sqlite");
    TOpcionesExportacion o;
    o.nombre = QStringLiteral("NM_RANHO");
    const TResultadoExportacion r = ExportarBaseDatos(ds, CamposExportacion(ds, Todos(ds)), archivo, o);
    EXPECT_EQ(r.filas, 3);
    // SQLite has no date or boolean column type, so dates are expected as TEXT and booleans as
    // INTEGER.
    EXPECT_EQ(ConsultaSqlite(archivo, QStringLiteral("SELECT name, type FROM pragma_table_info('NM_RANHO')")),
              (QStringList{"COD_RANG|INTEGER", "NOM_ALOJ|TEXT", "VAL_INIC|REAL", "POR_AJUS|REAL", "FEC_INIC|TEXT",
                           "ACT_HORA|TEXT", "IND_ACTI|INTEGER", "TXT_NOTA|TEXT"}));
    // typeof tells a null from an empty text, which sqlite3 prints alike. date(..., '+1 day')
    // works only on a form SQLite understands, so 1999-12-31 giving 2000-01-01 proves the stored
    // dates can be calculated with.
    EXPECT_EQ(ConsultaSqlite(archivo, QStringLiteral("SELECT COD_RANG, typeof(NOM_ALOJ), VAL_INIC, FEC_INIC, ACT_HORA, "
                                                     "IND_ACTI, date(FEC_INIC, '+1 day') FROM NM_RANHO ORDER BY COD_RANG")),
              (QStringList{Q("1|text|150000.5|2024-03-15|2024-01-02 08:30:15|1|2024-03-16"), Q("2|null|-2500.0|||0|"),
                           Q("3|text|0.0|1999-12-31|||2000-01-01")}));
    EXPECT_EQ(ConsultaSqlite(archivo, QStringLiteral("SELECT NOM_ALOJ FROM NM_RANHO WHERE COD_RANG = 3")), QStringList{Q("Ñandú")});
}

TEST_F(Exportar, XmlLeidoDeNuevoEnUnDataset) {
    const QString archivo = Ruta("escala.xml");
    EXPECT_EQ(ExportarXml(ds, archivo).filas, 3);
    EXPECT_EQ(ErroresXml(archivo), QString());
    TClientDataSet leido;
    leido.LoadFromFile(archivo);
    ASSERT_EQ(leido.RecordCount(), 3);
    EXPECT_EQ(leido.FieldByName(QStringLiteral("VAL_INIC"))->AsFloat(), 150000.5);
    // Unlike the text format, XML has to bring line breaks back unchanged, the CR included.
    EXPECT_EQ(leido.FieldByName(QStringLiteral("TXT_NOTA"))->AsString(), Q("línea 1\r\nlínea 2"));
    // Both datasets stand on their first record here, so this compares the same row.
    EXPECT_EQ(leido.FieldByName(QStringLiteral("ACT_HORA"))->AsDateTime(), ds.FieldByName(QStringLiteral("ACT_HORA"))->AsDateTime());
    leido.Next();
    EXPECT_TRUE(leido.FieldByName(QStringLiteral("NOM_ALOJ"))->IsNull());

}

// A stop or a failure leaves nothing half-written, and an earlier file of the
// same name as it was.
TEST_F(Exportar, DetenidoOFallidoNoDejaNada) {
    using TExportador = std::function<TResultadoExportacion(const QString&, const TOpcionesExportacion&)>;
    const QList<TField*> campos = CamposExportacion(ds, Todos(ds));
    const std::pair<const char*, TExportador> formatos[] = {
        {"a.xlsx", [&](const QString& a, const TOpcionesExportacion& o) { return ExportarExcel(ds, campos, a, o); }},
        {"a.sqlite", [&](const QString& a, const TOpcionesExportacion& o) { return ExportarBaseDatos(ds, campos, a, o); }},
        {"a.txt", [&](const QString& a, const TOpcionesExportacion& o) { return ExportarTexto(ds, campos, a, o); }},
        {"a.xml", [&](const QString& a, const TOpcionesExportacion& o) { return ExportarXml(ds, a, o); }},
    };
    for (const auto& [nombre, exportar] : formatos) {
        const QString archivo = Ruta(nombre);
        {
            // The inner block closes the file before the export runs, so "anterior" is on disk by
            // then.
            QFile previo(archivo);
            ASSERT_TRUE(previo.open(QIODevice::WriteOnly));
            previo.write("anterior");
        }
        for (int corte : {0, 1}) {   // before the first row; after the last one
            TOpcionesExportacion o;
            o.filasEntreAvisos = 1;
            // With corte 0 the first call already answers false. With corte 1 the answer is true
            // while hechas < total, so for three rows it turns false at 3 of 3: even a stop after
            // the last row must not replace the earlier file.
            o.OnAvance = [corte](qint64 hechas, qint64 total) { return corte == 1 && hechas < total; };
            EXPECT_TRUE(exportar(archivo, o).detenido) << nombre;
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("anterior")) << nombre;
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".XXX")).size(), 0);
        try {
            // The parent folder does not exist, so the writer has to throw; reaching the next line
            // is the failure.
            exportar(Ruta("no-existe/a"), {});
            ADD_FAILURE() << nombre;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("La carpeta "))) << e.Message().toStdString();
        }
    }
    // Four formats left four earlier files; one more, hidden or not, would be a leftover.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(Exportar, ComponentesExcelYAccess) {
    TScopedScriptedDialogs dialogos;
    QStringList abiertos;
    // Records the path instead of opening the workbook in a real program.
    SetAbrirDocumento([&](const QString& a) { abiertos << a; return true; });
    qputenv("ZULDAR_HOME", dir.path().toUtf8());
    TscExcelExport excel;
    excel.Campos = QStringList{QStringLiteral("NOM_ALOJ"), QStringLiteral("COD_RANG")};
    excel.DataSet = &ds;
    EXPECT_EQ(excel.ExportDataSet().filas, 3);
    ASSERT_EQ(abiertos, QStringList{excel.ArchivoEscrito()});
    EXPECT_TRUE(excel.ArchivoEscrito().startsWith(dir.path() + QStringLiteral("/Exportaciones/NM_RANHO_")));
    EXPECT_TRUE(QFileInfo(excel.ArchivoEscrito()).permissions() & QFileDevice::ReadOther);
    // The handler captured the local list by reference, so it is removed once the workbook checks
    // are done.
    SetAbrirDocumento(nullptr);

    TZAccessExport access;
    access.Campos = QStringList{QStringLiteral("COD_RANG")};
    access.DataSet = &ds;
    access.NombreTabla = QStringLiteral("NM_RANHO");
    // The scripted answers are used in the order pushed: an empty path is a cancel, reported as
    // detenido, and the next one lacks an extension, so ".sqlite" is expected to be added.
    dialogos.Push(QString());   // cancelled: nothing written
    EXPECT_TRUE(access.ExportarDataSet().detenido);
    dialogos.Push(Ruta("escala"));
    EXPECT_EQ(access.ExportarDataSet().filas, 3);
    EXPECT_EQ(dialogos.calls.last().text, dir.path() + QStringLiteral("/Exportaciones"));   // with the workbooks
    EXPECT_EQ(access.ArchivoEscrito(), Ruta("escala.sqlite"));
    EXPECT_EQ(ConsultaSqlite(access.ArchivoEscrito(), QStringLiteral("SELECT COUNT(*) FROM NM_RANHO")), QStringList{"3"});

    // An empty column list must be refused with a message rather than write an empty table.
    access.Campos.clear();
    try {
        access.ExportarDataSet();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No ha seleccionado campos para exportar."));
    }
}

} // namespace
