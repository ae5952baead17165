// The error report of the general library and the grid column lookup: the
// members of TDtmGnLibre that need a display.
#include "DBGrid.h"
#include "UGnLibre.h"
#include "ZReport.h"
#include <QRegularExpression>

namespace {

// Letter paper, 10 mm margins, Arial. Each printed line is one error line:
// the code between the bold marks in its own bold column, then the message;
// odd lines on a light grey band.
const char kPlantilla[] = R"(<!DOCTYPE kreport>
<report:content xmlns:report="http://kexi-project.org/report/2.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0">
 <report:title>Reporte Errores</report:title>
 <report:script report:script-interpreter="javascript">
Zuldar.MostrarSi(["FondoImpar"], "Lineas.IMPAR");
</report:script>
 <report:page-style fo:margin-top="10mm" fo:margin-bottom="10mm" fo:margin-left="10mm" fo:margin-right="10mm" report:page-size="Letter" report:print-orientation="portrait">predefined</report:page-style>
 <report:body>
  <report:section report:section-type="header-page-any" svg:height="28mm" fo:background-color="#ffffff">
   <report:image report:name="ImgLogo" report:item-data-source="QryGnEmpre.BMP_REPO" svg:x="0pt" svg:y="0pt" svg:width="113pt" svg:height="70pt" report:resize-mode="stretch" report:z-index="1"/>
   %CAMPOS_ENCABEZADO%
  </report:section>
  <report:section report:section-type="footer-page-any" svg:height="8mm" fo:background-color="#ffffff">
   %CAMPOS_PIE%
  </report:section>
  <report:detail>
   <report:section report:section-type="detail" svg:height="5mm" fo:background-color="#ffffff">
    <report:label report:name="FondoImpar" report:caption=" " svg:x="0pt" svg:y="0pt" svg:width="552pt" svg:height="14pt" report:horizontal-align="left" report:vertical-align="center" report:z-index="0">
     <report:text-style fo:font-family="Arial" fo:font-size="8" fo:foreground-color="#000000" fo:background-color="#e9e9e9" fo:background-opacity="100%"/>
     <report:line-style report:line-style="nopen" report:line-color="#000000" report:line-weight="1"/>
    </report:label>
    %CAMPOS_DETALLE%
   </report:section>
  </report:detail>
 </report:body>
</report:content>
)";

// Builds the XML of one report item that TZReport reads; positions and sizes are in points from
// the section's top left corner. The text background has 0% opacity and z-index 1, so in the
// detail section the grey FondoImpar band at z-index 0 shows through behind the text.
QString Item(const char* kind, const char* name, const QString& source, double x, double y, double w, double h,
             bool bold, double size = 8, const char* align = "left") {
    // Expression sources hold quotes, as in ="NIT: " + ..., and go inside an XML attribute.
    // Without the escaping the first quote would end the attribute and the template would not
    // parse.
    QString s = source.toHtmlEscaped();
    // Each single arg() call fills the lowest marker still left, so the calls must follow the
    // numbering: the first call takes %1 to %3, x, y, w and h take %4 to %7, then align %8, size
    // %9 and the weight %10. %1 stands twice because the closing tag repeats the kind.
    return QStringLiteral("<report:%1 report:name=\"%2\" report:item-data-source=\"%3\" svg:x=\"%4pt\" svg:y=\"%5pt\" "
                          "svg:width=\"%6pt\" svg:height=\"%7pt\" report:horizontal-align=\"%8\" "
                          "report:vertical-align=\"center\" report:z-index=\"1\">"
                          "<report:text-style fo:font-family=\"Arial\" fo:font-size=\"%9\"%10 fo:foreground-color=\"#000000\" "
                          "fo:background-color=\"#ffffff\" fo:background-opacity=\"0%\"/>"
                          "<report:line-style report:line-style=\"nopen\" report:line-color=\"#000000\" report:line-weight=\"1\"/>"
                          "</report:%1>\n")
        .arg(QLatin1String(kind), QLatin1String(name), s)
        .arg(x).arg(y).arg(w).arg(h)
        .arg(QLatin1String(align))
        .arg(size)
        .arg(bold ? QStringLiteral(" fo:font-weight=\"bold\"") : QString());
}

// Fills the three %CAMPOS_...% marks of kPlantilla. The layout is 552 pt wide, inside the roughly
// 555 pt that Letter leaves between 10 mm margins: the right header column ends at 450 + 102 = 552
// and the right footer field at 282 + 270 = 552. The logo takes the first 113 pt, so the company
// texts start at 118 and end at 438, before the page number. A wider or moved field has to keep to
// these limits.
QByteArray Plantilla() {
    QString header;
    header += Item("field", "TxtNomEmpr", QStringLiteral("QryGnEmpre.NOM_EMPR"), 118, 1, 320, 14, true, 10);
    header += Item("field", "TxtNitEmpr", QStringLiteral("=\"NIT: \" + Formato(\"0\", Campo(\"QryGnEmpre.NIT_EMPR\"))"), 118, 17, 320, 12, true);
    header += Item("field", "TxtTitulo", QStringLiteral("=Variable(\"gStTituloReporte\")"), 118, 30, 320, 12, true);
    header += Item("field", "TxtDefinicion", QStringLiteral("=Variable(\"gStRptDefinicion\")"), 118, 43, 320, 12, true);
    header += Item("field", "TxtPagina", QStringLiteral("=\"Página: \" + constants.PageNumber()"), 450, 1, 102, 12, false, 8, "right");
    header += Item("field", "TxtFecha", QStringLiteral("=\"Fecha: \" + FechaImpresion()"), 450, 14, 102, 12, false, 8, "right");
    header += Item("field", "TxtHora", QStringLiteral("=\"Hora: \" + HoraImpresion()"), 450, 27, 102, 12, false, 8, "right");
    QString footer;
    footer += Item("field", "TxtPrograma", QStringLiteral("=\"Zuldar: \" + Variable(\"gStNomProg\")"), 0, 4, 270, 12, false);
    footer += Item("field", "TxtUsuario", QStringLiteral("=\"Usuario: \" + Variable(\"gStCodUsua\")"), 282, 4, 270, 12, false, 8, "right");
    QString detail;
    detail += Item("field", "TxtCodigo", QStringLiteral("Lineas.CODIGO"), 2, 1, 70, 12, true);
    detail += Item("field", "TxtErro", QStringLiteral("Lineas.TEXTO"), 74, 1, 476, 12, false);
    QString xml = QString::fromUtf8(kPlantilla);
    xml.replace(QStringLiteral("%CAMPOS_ENCABEZADO%"), header);
    xml.replace(QStringLiteral("%CAMPOS_PIE%"), footer);
    xml.replace(QStringLiteral("%CAMPOS_DETALLE%"), detail);
    return xml.toUtf8();
}

// The printed lines: the buffer's, then every line of the stored texts.
void ArmarLineas(TDtmGnLibre& m, TDataSet* guardadas, TClientDataSet& lineas) {
    // The data set is rebuilt from nothing: closed, its fields and definitions dropped, then
    // defined again, so that calling this twice on the same object does not add the columns twice.
    lineas.Close();
    lineas.ClearFields();
    lineas.FieldDefs().Clear();
    lineas.FieldDefs().Add(QStringLiteral("CODIGO"), ftString, 1024);
    lineas.FieldDefs().Add(QStringLiteral("TEXTO"), ftMemo);
    lineas.FieldDefs().Add(QStringLiteral("IMPAR"), ftInteger);
    lineas.CreateDataSet();
    // The lazy first group stops at the first </b>, and the dot also matches line breaks, so a
    // buffered message of several lines still splits. "<b>1234</b> Empleado sin contrato" gives
    // CODIGO "1234" and TEXTO "Empleado sin contrato"; a text that does not start with <b> goes
    // whole into TEXTO with an empty code.
    static const QRegularExpression codigo(QStringLiteral("^<b>(.*?)</b>\\s*(.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    int n = 0;
    auto agregar = [&](const QString& texto) {
        const QRegularExpressionMatch mm = codigo.match(texto);
        lineas.Append();
        lineas.FieldByName(QStringLiteral("CODIGO"))->SetAsString(mm.hasMatch() ? mm.captured(1) : QString());
        lineas.FieldByName(QStringLiteral("TEXTO"))->SetAsString(mm.hasMatch() ? mm.captured(2) : texto);
        lineas.FieldByName(QStringLiteral("IMPAR"))->SetAsInteger(++n % 2);
        lineas.Post();
    };
    TClientDataSet& buffer = m.CdsRptErrores;
    // The walk moves the buffer's own cursor and leaves it at the end; a closed buffer adds no
    // lines.
    if (buffer.Active())
        for (buffer.First(); !buffer.Eof(); buffer.Next()) agregar(buffer.FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    if (guardadas && guardadas->Active())
        for (guardadas->First(); !guardadas->Eof(); guardadas->Next()) {
            // Line ends are made uniform before the split, or a "\r" would stay at the end of each
            // message. "a\r\nb" gives two printed lines, and an empty text still gives one blank
            // line, because split() returns one empty piece.
            QString texto = guardadas->FieldByName(QStringLiteral("TXT_ERRO"))->AsString();
            texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            for (const QString& l : texto.split(QLatin1Char('\n'))) agregar(l);
        }
}

// Keeps the report together with the data sets it is given by address. The object lives on the
// heap, so those addresses hold while the unique_ptr passes from Preparar to its caller.
struct TRptErrores {
    TZReport report;
    TClientDataSet lineas;
    TClientDataSet sinEmpresa;   // the header's fields when no company is given
};

// Common part of preview and PDF: collects the lines, loads the template, then binds data sets,
// variables and the callback. The result refers to m and to the caller's company data set, so both
// must outlive it.
std::unique_ptr<TRptErrores> Preparar(TDtmGnLibre& m, qint32 pInSessionID, TDataSet* pQryGnEmpre) {
    auto r = std::make_unique<TRptErrores>();
    r->report.SetName(QStringLiteral("RptErrores"));
    r->lineas.SetName(QStringLiteral("Lineas"));
    // Called with the company pointer as the caller gave it, null included; the replacement below
    // is for the report alone.
    TDataSet* guardadas = m.AbrirLogRptError(pInSessionID, pQryGnEmpre);
    ArmarLineas(m, guardadas, r->lineas);
    r->report.LoadFromBytes(Plantilla());
    // An open data set without rows takes the company's place, so the QryGnEmpre fields named in
    // the template still exist.
    if (!pQryGnEmpre) {
        r->sinEmpresa.FieldDefs().Add(QStringLiteral("NOM_EMPR"), ftString, 80);
        r->sinEmpresa.FieldDefs().Add(QStringLiteral("NIT_EMPR"), ftFloat);
        r->sinEmpresa.FieldDefs().Add(QStringLiteral("PAI_EMPR"), ftSmallint);
        r->sinEmpresa.FieldDefs().Add(QStringLiteral("BMP_REPO"), ftGraphic);
        r->sinEmpresa.CreateDataSet();
        pQryGnEmpre = &r->sinEmpresa;
    }
    r->report.SetDataSet(QStringLiteral("QryGnEmpre"), pQryGnEmpre);
    r->report.SetMaster(QStringLiteral("Lineas"), &r->lineas);
    r->report.SetVariable(QStringLiteral("gStCodUsua"), m.gStCodUsua);
    // The variable carries the program's code, so the footer reads, for example, "Zuldar:
    // ZNmLiqui".
    r->report.SetVariable(QStringLiteral("gStNomProg"), m.gStCodProg);
    r->report.SetVariable(QStringLiteral("gStDateFormat"), QString());
    r->report.SetVariable(QStringLiteral("gStRptDefinicion"), m.gStRptDefinicion);
    r->report.SetVariable(QStringLiteral("gStTituloReporte"), QString());
    r->report.SetVariable(QStringLiteral("gSmCodEmpr"), int(m.gSmCodigoEmpresa));
    TDtmGnLibre* owner = &m;
    // The callback holds a plain pointer to the module; both callers drop the report before they
    // return, while the module is still alive.
    r->report.OnGetValue = [owner](const QString& name, QVariant& value) { owner->RptErroresGetValue(name, value); };
    return r;
}

}  // namespace

// Shows the report on screen. The report and its lines are released when this method returns, so
// the preview can't use them after that.
void TDtmGnLibre::GenerarRptError(qint32 pInSessionID, TDataSet* pQryGnEmpre, bool pBoCliente) {
    Q_UNUSED(pBoCliente);
    auto r = Preparar(*this, pInSessionID, pQryGnEmpre);
    r->report.PrepareReport();
    r->report.ShowPreview();
}

void TDtmGnLibre::GenerarRptErrorPdf(qint32 pInSessionID, TDataSet* pQryGnEmpre, const QString& pStArchivoPdf) {
    auto r = Preparar(*this, pInSessionID, pQryGnEmpre);
    r->report.ExportToPdf(pStArchivoPdf);
}

// Returns the zero-based position of the first column bound to the field. The comparison is exact,
// capitals included, and Grilla must not be null.
qint32 TDtmGnLibre::NumeroColumna(TDBGrid* Grilla, const QString& NomCampo) const {
    TDBGridColumns& columns = Grilla->Columns();
    for (int i = 0; i < columns.Count(); ++i)
        if (columns[i].FieldName == NomCampo) return i;
    // A missing column is an error naming grid and field, not a -1 that a caller could use as an
    // index.
    throw Exception(QStringLiteral("La grilla %1 no tiene una columna del campo %2.").arg(Grilla->objectName(), NomCampo));
}
