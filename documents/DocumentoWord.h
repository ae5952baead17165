#pragma once
// Files of a Word mail merge, written by the program itself: the data file
// (a header line of column titles, then one line per record, every value
// followed by a TAB, lines ended by CR LF, UTF-8), the template ".docx"
// (Letter paper, one merge field per column, mail-merge settings that point
// at the data file) and the merged document (the template filled once per
// record, one section per record), with its PDF through LibreOffice.
//
// No display needed. Failures raise Exception with a Spanish message.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace ZWord {

// Text of one value in the data file: TAB, CR and LF would shift columns or
// split records, so each becomes one blank.
QString ValorPlano(const QString& value);
// One line of the data file, without its line end: each value followed by TAB.
QString LineaPlana(const QStringList& values);
// The whole file: each line followed by CR LF, in UTF-8 without a mark.
QByteArray ContenidoPlano(const QStringList& lines);

// The data file read back: titles of the header line and the records.
struct TDatosPlanos {
    QStringList titulos;
    QVector<QStringList> filas;
};
TDatosPlanos LeerArchivoPlano(const QString& path);

// Writes through a temporary file in the same folder and a rename, so a
// failure leaves the previous file as it was.
void EscribirArchivo(const QString& path, const QByteArray& bytes);

// --- names of files chosen or stored by users
// A plain file name: not empty, no folder separator, not "." or "..", no
// control character.
bool NombreArchivoSimple(const QString& name);
// folder + name for a file of a merge: the folder absolute and without "."
// or ".." parts, the name plain, and the path not a link. Raises Exception
// with `mensaje` when any of that fails.
QString RutaDocumento(const QString& folder, const QString& name, const QString& mensaje);
// The same check on a stored full path.
bool RutaDocumentoValida(const QString& path);
// Deletes the file only when the path is a valid document path naming a
// regular file (never a directory, never through a link). True when deleted.
bool EliminarArchivoDocumento(const QString& path);

// The user's desktop folder (XDG), without trailing separator.
QString CarpetaEscritorio();

// --- template and merge
// Page of the template, in twentieths of a point: Letter, 30 mm left and
// right, 25 mm top and bottom.
struct TPaginaCarta {
    static constexpr int ancho = 12240, alto = 15840;
    static constexpr int izquierda = 1701, derecha = 1701, arriba = 1417, abajo = 1417;
};
// Writes the template: one paragraph per title holding a merge field named
// by the title, and the mail-merge settings of a text data file at dataPath.
// Never rewrites an existing file (raises Exception).
void CrearPlantilla(const QString& path, const QStringList& titulos, const QString& dataPath);
// Names of the merge fields of a template, in document order.
QStringList CamposPlantilla(const QString& path);
// Fills the template's merge fields with every record of the data file and
// writes one document, one section per record, without mail-merge settings.
// A field whose name is no title of the data file prints empty.
// avance, when given, hears of each record (done, total) before it is
// merged; false stops the merge with EAbort and nothing is written.
using TAvanceCombinar = std::function<bool(int hechos, int total)>;
void Combinar(const QString& templatePath, const QString& dataPath, const QString& outPath,
              const TAvanceCombinar& avance = {});
// Output names beside the template: "<name>_Combinado.docx" and ".pdf".
QString RutaCombinado(const QString& templatePath, const QString& extension);

// --- LibreOffice
// The office program ("soffice"/"libreoffice" on the PATH), empty when none.
QString ProgramaOffice();
// Converts a document to PDF next to pdfPath (through a temporary folder
// and a rename). False when LibreOffice is not installed; raises Exception
// when the conversion fails. seguir, when given, is asked while the
// conversion runs: false ends it, nothing is written and the answer is false.
bool ConvertirPdf(const QString& docPath, const QString& pdfPath, const std::function<bool()>& seguir = {});
// Converts to plain text (tests and checks); empty when not possible.
QString TextoDocumento(const QString& docPath);

// Starts a program with an argument list (never through a shell). Tests
// replace it; the default detaches the process and tells whether it started.
using TLanzador = std::function<bool(const QString& program, const QStringList& args)>;
void SetLanzador(TLanzador lanzador);   // empty restores the default
// Whether an office program can show windows: a window-less build (Debian's
// "-nogui" packages) has no window plug-in beside it, and a document opened
// with it would never show.
bool OfficeConVentanas(const QString& office);
// Opens the document in the word processor: LibreOffice Writer, else the
// desktop's opener. False when neither could be started; raises Exception
// when the only LibreOffice has no windows.
bool AbrirProcesadorTexto(const QString& path);

}  // namespace ZWord
