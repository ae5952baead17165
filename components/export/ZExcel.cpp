// The Excel workbook, written with libxlsxwriter in constant-memory mode:
// each row goes to disk as soon as the next one starts, so memory does not
// grow with the rows.
#include "ZExportar.h"
#include "ZArchivoTemporal.h"
#include "Exceptions.h"
#include "FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <xlsxwriter.h>
#include <algorithm>
#include <memory>

namespace {

// The platform's FormatFloat and FormatDateTime codes mostly are Excel's;
// what differs: minutes are "n", milliseconds "z", literals may be in single
// quotes, and Excel wants every other letter quoted.
QString ConvertirFormato(const QString& f, bool fecha) {
    // Copies the format in one pass, changing only what Excel reads differently. As a date,
    // "dd/mm/yyyy hh:nn" gives "dd/mm/yyyy hh:mm"; as a number, "0.00 kg" gives "0.00 \k\g".
    QString out;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        const QChar l = c.toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quote that is never closed takes the rest of the format as its literal. Double
            // quotes inside the literal are dropped, because they would end it early in Excel.
            const int fin = f.indexOf(c, i + 1);
            const QString literal = f.mid(i + 1, fin < 0 ? -1 : fin - i - 1);
            out += QLatin1Char('"') + QString(literal).remove(QLatin1Char('"')) + QLatin1Char('"');
            if (fin < 0) break;
            i = fin;
            continue;
        }
        if (fecha) {
            // The am/pm marks are tried before single letters, or their "m" would be read as a
            // month. The loop's own step passes the last character of the mark.
            if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) { out += QStringLiteral("AM/PM"); i += 4; continue; }
            if (f.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) { out += QStringLiteral("AM/PM"); i += 3; continue; }
            if (f.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) { out += QStringLiteral("A/P"); i += 2; continue; }
            if (l == QLatin1Char('n')) { out += QLatin1Char('m'); continue; }
            if (l == QLatin1Char('z')) {
                while (i + 1 < f.size() && f[i + 1].toLower() == QLatin1Char('z')) ++i;
                // A run of any length gives three digits: "ss.z" and "ss.zzz" both become
                // "ss.000".
                out += QStringLiteral("000");
                continue;
            }
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y') || l == QLatin1Char('h') ||
                l == QLatin1Char('s')) {
                out += l;
                continue;
            }
            if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char(' ') ||
                c == QLatin1Char('-') || c == QLatin1Char(',')) {
                out += c;
                continue;
            }
        } else {
            if (QStringLiteral("0#.,;%+-$() ").contains(c)) { out += c; continue; }
            // An "e" is an exponent only with a sign after it, as in "0.00e+00"; the sign is
            // copied on the next turn.
            if (l == QLatin1Char('e') && i + 1 < f.size() && (f[i + 1] == QLatin1Char('+') || f[i + 1] == QLatin1Char('-'))) {
                out += QLatin1Char('E');
                continue;
            }
        }
        // A backslash makes Excel show the next character as it is instead of reading it as a
        // code.
        out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

bool EsMoneda(const TField& c) { return c.DataType() == ftCurrency || (IsFloatType(c.DataType()) && c.Currency()); }

QString FormatoFechaSesion(TFieldType t) {
    const TFormatSettings& fs = FormatSettings();
    if (t == ftTime) return ConvertirFormato(fs.LongTimeFormat, true);
    if (t == ftDate) return ConvertirFormato(fs.ShortDateFormat, true);
    return ConvertirFormato(fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat, true);
}

// Sheet names: at most 31 characters, none of []:*?/\ .
QString NombreHoja(const QString& base, int numero) {
    QString n = base.trimmed();
    for (QChar& c : n)
        if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
    if (n.isEmpty()) n = QStringLiteral("Hoja");
    // The number keeps sheet names distinct, as a workbook requires. The base is cut to make room
    // for it: for sheet 2 the suffix " (2)" takes 4 characters, which leaves 27 of the 31.
    if (numero <= 1) return n.left(31);
    const QString sufijo = QStringLiteral(" (%1)").arg(numero);
    return n.left(31 - sufijo.size()) + sufijo;
}

// Callers pass the final target, so the message shows the name the user knows and not the
// temporary one.
[[noreturn]] void Fallo(const QString& archivo, lxw_error e) {
    throw Exception(QStringLiteral("No fue posible escribir el libro de Excel %1: %2")
                        .arg(QDir::toNativeSeparators(archivo), QString::fromUtf8(lxw_strerror(e))));
}

// Frees the workbook when an export stops or raises before CerrarLibro, which empties wb so that
// it is not freed twice.
struct TLibro {
    lxw_workbook* wb = nullptr;
    ~TLibro() {
        if (wb) lxw_workbook_free(wb);
    }
};

// Number format codes of the columns, by the column's own format, else by
// its type.
QString CodigoColumna(const TField& c) {
    // An empty result is a valid answer: text columns and plain floating-point columns without a
    // format of their own get Excel's general format.
    QString codigo = FormatoNumeroExcel(c);
    if (codigo.isEmpty()) {
        if (IsDateTimeType(c.DataType())) codigo = FormatoFechaSesion(c.DataType());
        else if (EsMoneda(c)) codigo = QStringLiteral("#,##0.00");
        else if (IsIntegerType(c.DataType())) codigo = QStringLiteral("0");
    }
    return codigo;
}

// One export: the workbook, its formats and the sheet being written.
class TEscritorExcel {
public:
    // Fields, file name and result are held by reference and must outlive the writer; the base
    // name is copied, since the caller may pass a temporary. The calls go in order: AbrirLibro,
    // CrearFormatos, NuevaHoja, the rows, CerrarLibro.
    TEscritorExcel(const QList<TField*>& campos, const QString& archivo, const QString& base, TResultadoExportacion& r)
        : m_campos(campos), m_archivo(archivo), m_base(base), m_r(r) {}

    void AbrirLibro(const QString& ruta);
    void CrearFormatos();
    void NuevaHoja();
    void EscribirFila(qint64 n);
    void CerrarLibro();
    lxw_row_t Fila() const { return m_fila; }
    int Cortados() const { return m_cortados; }

private:
    lxw_format* Formato(const QString& codigo);
    lxw_error EscribirCelda(const TField& c, int i, qint64 n);
    lxw_error EscribirTexto(const TField& c, const QVariant& v, int i, qint64 n);

    const QList<TField*>& m_campos;
    const QString& m_archivo;
    const QString m_base;
    TResultadoExportacion& m_r;
    TLibro m_libro;
    lxw_format* m_titulo = nullptr;
    QVector<lxw_format*> m_formatos;   // one per column, shared by every cell of it
    // Columns with the same code share one format object, which the workbook owns.
    QHash<QString, lxw_format*> m_porCodigo;
    lxw_worksheet* m_hoja = nullptr;
    // Next row to write, counted from 0, so it also equals the rows the sheet already has, labels
    // included.
    lxw_row_t m_fila = 0;
    int m_cortados = 0;
};

void TEscritorExcel::AbrirLibro(const QString& ruta) {
    // Both byte arrays are named so that the pointers taken from them stay valid during
    // workbook_new_opt.
    const QByteArray nombre = QFile::encodeName(ruta);
    const QByteArray carpetaTemporal = QFile::encodeName(QFileInfo(ruta).absolutePath());
    lxw_workbook_options o{};
    // In this mode a row can no longer be changed once a later one has begun, so cells must be
    // written row by row.
    o.constant_memory = LXW_TRUE;
    // Lets the packed file pass the 4 GB limit of the plain zip format.
    o.use_zip64 = LXW_TRUE;
    // Beside the target, not in a /tmp that may live in memory.
    o.tmpdir = const_cast<char*>(carpetaTemporal.constData());
    m_libro.wb = workbook_new_opt(nombre.constData(), &o);
    if (!m_libro.wb) throw Exception(QStringLiteral("No fue posible crear el libro de Excel %1.").arg(m_archivo));
}

lxw_format* TEscritorExcel::Formato(const QString& codigo) {
    // A null format means the default cell format to the library.
    if (codigo.isEmpty()) return nullptr;
    if (lxw_format* f = m_porCodigo.value(codigo)) return f;
    lxw_format* f = workbook_add_format(m_libro.wb);
    format_set_num_format(f, codigo.toUtf8().constData());
    m_porCodigo.insert(codigo, f);
    return f;
}

void TEscritorExcel::CrearFormatos() {
    m_titulo = workbook_add_format(m_libro.wb);
    format_set_bold(m_titulo);
    // Filled in field order: the cell writers index this list by column, so it must be complete
    // before the first row.
    for (TField* c : m_campos) m_formatos << Formato(CodigoColumna(*c));
}

void TEscritorExcel::NuevaHoja() {
    // Counted before the name is made, so the first sheet is number 1 and gets no suffix.
    ++m_r.hojas;
    m_hoja = workbook_add_worksheet(m_libro.wb, NombreHoja(m_base, m_r.hojas).toUtf8().constData());
    if (!m_hoja) throw Exception(QStringLiteral("No fue posible crear la hoja %1 del libro de Excel.").arg(m_r.hojas));
    // Column settings must come before the rows in constant-memory mode.
    for (int i = 0; i < m_campos.size(); ++i) {
        // The wider of display width and label, plus one: width 10 with a label of 6 characters
        // gives 11. The limits keep a column between 4 and 100.
        const double ancho = std::clamp(std::max(m_campos[i]->DisplayWidth(), int(m_campos[i]->DisplayLabel().size())) + 1, 4, 100);
        worksheet_set_column(m_hoja, lxw_col_t(i), lxw_col_t(i), ancho, nullptr);
    }
    // Keeps the label row in view while the rows scroll.
    worksheet_freeze_panes(m_hoja, 1, 0);
    for (int i = 0; i < m_campos.size(); ++i)
        if (lxw_error e = worksheet_write_string(m_hoja, 0, lxw_col_t(i), m_campos[i]->DisplayLabel().toUtf8().constData(), m_titulo))
            Fallo(m_archivo, e);
    m_fila = 1;
}

lxw_error TEscritorExcel::EscribirTexto(const TField& c, const QVariant& v, int i, qint64 n) {
    QString texto = v.toString();
    // The library refuses a longer text with an error, and that would end the whole export;
    // cutting it costs only a warning.
    if (texto.size() > kMaxTextoCelda) {
        int corte = kMaxTextoCelda;
        // If the last unit kept is the first half of a surrogate pair, the cut moves back to 32766
        // so the pair is not split.
        if (texto.at(corte - 1).isHighSurrogate()) --corte;
        // Every cut is counted but only the first 20 are listed, which keeps the warnings short.
        // The row given is the dataset's, from 1, not the sheet's.
        if (++m_cortados <= 20)
            m_r.avisos << QStringLiteral("Fila %1, columna \"%2\": el texto de %3 caracteres se cortó a %4.")
                              .arg(n + 1).arg(c.DisplayLabel()).arg(texto.size()).arg(corte);
        texto.truncate(corte);
    }
    return worksheet_write_string(m_hoja, m_fila, lxw_col_t(i), texto.toUtf8().constData(), m_formatos[i]);
}

lxw_error TEscritorExcel::EscribirCelda(const TField& c, int i, qint64 n) {
    const QVariant& v = c.RawValue();
    // A null leaves the cell empty, so it can be told from a zero or a false.
    if (!v.isValid() || v.isNull()) return LXW_NO_ERROR;
    const lxw_col_t col = lxw_col_t(i);
    const TFieldType t = c.DataType();
    if (IsNumericType(t)) return worksheet_write_number(m_hoja, m_fila, col, v.toDouble(), m_formatos[i]);
    if (IsDateTimeType(t)) {
        // The value is a day count in which 1 March 1900 is 61, the same as in Excel. 28 February
        // 1900 is 60 and becomes 59; 31 December 1899 is 1, becomes 0 and is written as text.
        // Times are fractions of a day and are left alone.
        double serie = v.toDouble();
        // Excel counts a 29 February 1900 that never was: its days
        // before March 1900 are one less; before 1900 it has none.
        if (t != ftTime && serie < 61) serie -= 1;
        if (t != ftTime && serie < 1) return worksheet_write_string(m_hoja, m_fila, col, c.AsString().toUtf8().constData(), nullptr);
        return worksheet_write_number(m_hoja, m_fila, col, serie, m_formatos[i]);
    }
    if (t == ftBoolean) return worksheet_write_boolean(m_hoja, m_fila, col, v.toBool(), nullptr);
    if (IsStringType(t)) return EscribirTexto(c, v, i, n);
    // Binary columns have no cell form: they stay empty.
    return LXW_NO_ERROR;
}

void TEscritorExcel::EscribirFila(qint64 n) {
    for (int i = 0; i < m_campos.size(); ++i)
        if (lxw_error e = EscribirCelda(*m_campos[i], i, n)) Fallo(m_archivo, e);
    // Moves on only after the whole row, since each cell writer uses m_fila.
    ++m_fila;
}

void TEscritorExcel::CerrarLibro() {
    lxw_workbook* wb = m_libro.wb;
    m_libro.wb = nullptr;   // workbook_close frees it, whatever it answers
    // The library assembles the .xlsx file here, so errors such as a full disk may first appear at
    // this point.
    if (lxw_error e = workbook_close(wb)) Fallo(m_archivo, e);
}

} // namespace

QString FormatoNumeroExcel(const TField& c) {
    const QString f = c.DisplayFormat().trimmed();
    if (f.isEmpty()) return QString();
    // The column type picks the reading: "m" is a month or minute in a date format but a literal
    // letter in a number format.
    return ConvertirFormato(f, IsDateTimeType(c.DataType()));
}

TResultadoExportacion ExportarExcel(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                    const TOpcionesExportacion& opciones) {
    TResultadoExportacion r;
    // Checked before the temporary file is made, so a refusal leaves nothing to remove.
    if (campos.size() > LXW_COL_MAX)
        throw Exception(QStringLiteral("Una hoja de Excel admite a lo sumo %1 columnas.").arg(LXW_COL_MAX));
    // At least 2, so every sheet has room for a data row under its labels. With a limit of 3, five
    // rows fill sheets of 2, 2 and 1.
    const qint64 filasHoja = std::clamp<qint64>(opciones.filasPorHoja, 2, LXW_ROW_MAX);
    // Declared before the writer and so destroyed after it: on a stop or an error the workbook is
    // released first and the temporary file removed next.
    TArchivoTemporal temporal(archivo);
    TEscritorExcel libro(campos, archivo, opciones.nombre.isEmpty() ? ds.Name() : opciones.nombre, r);
    libro.AbrirLibro(temporal.Ruta());
    libro.CrearFormatos();

    const qint64 total = ds.RecordCount();
    libro.NuevaHoja();
    for (qint64 n = 0; n < total; ++n) {
        // With the default of 500 this reports at rows 0, 500, 1000 and so on.
        if (n % opciones.filasEntreAvisos == 0 && !Avisar(opciones, n, total)) {
            r.detenido = true;
            return r;
        }
        // Tested before a row is written, not after, so rows that exactly fill a sheet leave no
        // empty one behind.
        if (qint64(libro.Fila()) >= filasHoja) libro.NuevaHoja();
        TActiveRecordScope actual(ds, int(n), true);
        libro.EscribirFila(n);
    }
    if (libro.Cortados() > 20)
        r.avisos << QStringLiteral("Otros %1 textos se cortaron al máximo de una celda.").arg(libro.Cortados() - 20);
    // Last chance to stop: after this the file is closed and replaces the target.
    if (!Avisar(opciones, total, total)) {
        r.detenido = true;
        return r;
    }
    libro.CerrarLibro();
    // The rename must follow the close, because until then the temporary file is not a complete
    // workbook. The row count is set last, so a stopped export reports 0.
    temporal.Confirmar();
    r.filas = total;
    return r;
}
