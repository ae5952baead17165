// The master form's exports: Excel and the desktop database file through
// the field chooser, tab-separated text and the XML data packet; each is a
// format of the export registry.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "DGnArbol.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "SClientDataSet.h"
#include "SessionContext.h"
#include "SqlTexto.h"
#include "UGnExcex.h"
#include "UgnnormaReglas.h"
#include "Uprogres.h"
#include "ZComponentesExportar.h"
#include "ZExportar.h"
#include "ZFormatoExportacion.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <iterator>
#include <memory>

namespace {

const QString kSinSeleccion = QStringLiteral("No ha seleccionado registros para Exportar.");
const QString kErrorExcel = QStringLiteral("Error al Exportar a Excel: ");

// Rows past which an export shows its progress window.
constexpr qint64 kFilasConAvance = 2000;

// Every data field of the export takes its label, visibility and number
// format from the main dataset's field of the same name.
void TomarAtributosPrincipal(TDataSet& exp, TDataSet* principal) {
    // Fields that the export adds as calculated ones are skipped, since the main dataset need not
    // have them. A data field with no namesake there stops the export, so the export query may
    // select fewer columns than the main one but no extra ones.
    for (TField* f : exp.Fields()) {
        if (f->FieldKind() != fkData) continue;
        TField* origen = principal->FindField(f->FieldName());
        if (!origen)
            throw Exception(QStringLiteral("La estructura de Dataset de exportación no es igual al Dataset principal. "
                                           "Valide por favor."));
        f->SetDisplayLabel(origen->DisplayLabel());
        f->SetVisible(origen->Visible());
        if (IsFloatType(f->DataType())) {
            // A blank format in the main dataset leaves the export field's own format in place,
            // while the currency flag is copied in both cases.
            if (!origen->DisplayFormat().trimmed().isEmpty()) f->SetDisplayFormat(origen->DisplayFormat());
            f->SetCurrency(origen->Currency());
        }
    }
}

// The progress window of a long export; its cancel button stops it.
class TAvance {
public:
    TAvance(QWidget* padre, QString titulo) : m_padre(padre), m_titulo(std::move(titulo)) {}
    // Closing here covers the exits by exception, and a second Cerrar after an explicit one finds
    // no window and does nothing.
    ~TAvance() { Cerrar(); }
    // The window goes before any notice of the export's end.
    void Cerrar() {
        if (m_ventana) m_ventana->Finalizar();
        m_ventana.reset();
    }
    // Returns false to stop the export. With a total of 1999 rows no window appears and the answer
    // stays true; with 2000 the first call creates the window and later calls reuse it. A call
    // after Cerrar would open a new one.
    bool operator()(qint64 hechas, qint64 total) {
        if (total < kFilasConAvance) return true;
        if (!m_ventana) {
            m_ventana = std::make_unique<TFrmProgress>(m_padre);
            m_ventana->Inicializar(m_titulo, QStringLiteral("Exportando registros ..."), qint32(total));
        }
        if (m_ventana->Cancelado()) return false;
        m_ventana->Estado(QStringLiteral("Registro %1 de %2").arg(hechas).arg(total), qint32(hechas));
        // Asked again because the cancel button may have been pressed while Estado was updating
        // the window.
        return !m_ventana->Cancelado();
    }
    // The returned function holds a bare pointer to this object, so the TAvance must outlive
    // whatever keeps the function; callers declare it before the dialog or the options that
    // receive it.
    TOnAvanceExportacion Funcion() {
        return [this](qint64 h, qint64 t) { return (*this)(h, t); };
    }

private:
    QWidget* m_padre;
    QString m_titulo;
    std::unique_ptr<TFrmProgress> m_ventana;
};

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to a
// scope keeps the balance when an export throws.
class TCursorEspera {
public:
    TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TCursorEspera() { QApplication::restoreOverrideCursor(); }
};

// An empty name stays empty, because callers read it as no file chosen. With extension "txt",
// "ventas" becomes "ventas.txt", while "ventas.dat" already has a suffix and is left as typed.
QString ConExtension(QString archivo, const QString& extension) {
    if (!archivo.isEmpty() && QFileInfo(archivo).suffix().isEmpty()) archivo += QLatin1Char('.') + extension;
    return archivo;
}

} // namespace

void TfrmFormaMaestro::ConectarExportacion() {
    CdsTmpExpExcel = std::make_unique<SClientDataSet>();
    CdsTmpExpExcel->SetName(QStringLiteral("CdsTmpExpExcel"));
    CdsTmpExpExcel->SetProviderName(QStringLiteral("DtsPExpExcel"));
    CdsTmpExpExcel->SetRemoteServer(DCOMCnction);
    CdsTmpExpExcel->SetCompany(0);
    CdsTmpExpExcel->SetSAuditFields(false);
    CdsTmpExpExcel->SetAutoApply(false);
    CdsTmpExpExcel->SetReadOnly(true);
    // Buttons and menu actions signal differently, so the object's real type picks the signal. An
    // object of neither type is left unconnected. Each handler runs through Ejecutar.
    auto item = [this](QObject* o, void (TfrmFormaMaestro::*h)()) {
        if (auto* b = qobject_cast<QAbstractButton*>(o))
            connect(b, &QAbstractButton::clicked, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
        else if (auto* a = qobject_cast<QAction*>(o))
            connect(a, &QAction::triggered, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    // The formats with a control of the form's design; every other
    // registered format gets an item of the export menu.
    const struct {
        const char* formato;
        QObject* control;
        void (TfrmFormaMaestro::*handler)();
    } propios[] = {{"xlsx", ui->SpExportaExcel, &TfrmFormaMaestro::SpBExcelClick},
                   {"sqlite", ui->spAccessExport, &TfrmFormaMaestro::spAccessExportClick},
                   {"txt", ui->Texto1, &TfrmFormaMaestro::Texto1Click},
                   {"xml", ui->MnuIExportXML, &TfrmFormaMaestro::MnuIExportXMLClick}};
    for (const auto& p : propios) {
        item(p.control, p.handler);
        HabilitarFuncion(p.control->objectName());
    }
    for (const IFormatoExportacion* f : FormatosExportacion()) {
        const QString codigo = f->Codigo();
        // The comparison ignores case, so a format registered as "XLSX" still counts as the "xlsx"
        // of the table and gets no second menu item.
        if (std::any_of(std::begin(propios), std::end(propios),
                        [&](const auto& p) { return codigo.compare(QLatin1String(p.formato), Qt::CaseInsensitive) == 0; }))
            continue;
        QAction* a = Item(ui->Exportar1, QStringLiteral("MnuIExport_") + codigo, f->Titulo());
        // The code is captured by value because the loop's variable is gone by the time the action
        // is triggered.
        connect(a, &QAction::triggered, this, [this, codigo] { Ejecutar([this, codigo] { ExportarFormato(codigo); }); });
        Habilitar(a, true);
        HabilitarFuncion(a->objectName());
        ui->ExportarOtros << a;
    }
}

void TfrmFormaMaestro::ConectarMenusExportacion(QAction* excel, QAction* access) {
    // These actions share the handlers of the form's own controls, so the Excel one also follows
    // the choice that SpBExcelClick makes on gStSqlExcel.
    connect(excel, &QAction::triggered, this, [this] { Ejecutar([this] { SpBExcelClick(); }); });
    connect(access, &QAction::triggered, this, [this] { Ejecutar([this] { spAccessExportClick(); }); });
    HabilitarFuncion(excel->objectName());
    HabilitarFuncion(access->objectName());
}

void TfrmFormaMaestro::VerificarSeleccionExportar() const {
    TDataSet* ds = MainDataset();
    // The order matters: the pointer is tested before use, and the dataset must be open before it
    // is asked whether it has rows.
    if (!ds || !ds->Active() || ds->IsEmpty()) throw Exception(kSinSeleccion);
}

// Both callbacks end up using the caller's TAvance, which must therefore be declared before the
// dialog so that it is destroyed after it. The table name is set only when the main dataset is an
// SClientDataSet.
void TfrmFormaMaestro::PrepararSelector(TFrmExcelex& dlg, const std::function<bool(qint64, qint64)>& avance,
                                        const std::function<void()>& finAvance) {
    dlg.OnEjecutarDialogo = [this](QDialog& d) { return EjecutarDialogo(d); };
    dlg.OnAvance = avance;
    dlg.OnFinAvance = finAvance;
    if (auto* remoto = dynamic_cast<SClientDataSet*>(MainDataset())) dlg.ZAccessExport1.NombreTabla = remoto->SMainTable();
}

// The control is named for Access, but the format requested is the one registered as "sqlite".
void TfrmFormaMaestro::spAccessExportClick() { ExportarFormato(QStringLiteral("sqlite")); }

// Without a query in gStSqlExcel the main dataset itself is exported. Otherwise that query is
// combined with the main dataset's WHERE and ORDER BY and opened twice: first as a probe to learn
// its fields, then for the rows, once the fields have been set up.
void TfrmFormaMaestro::SpBExcelClick() {
    if (gStSqlExcel.trimmed().isEmpty()) {
        ExportarFormato(QStringLiteral("xlsx"));
        return;
    }
    VerificarSeleccionExportar();
    TAvance avance(this, TituloForma());
    SClientDataSet& exp = *CdsTmpExpExcel;
    // Closes the export dataset and removes the wait cursor on every way out, including the
    // exceptions rethrown below.
    struct TCerrar {
        SClientDataSet& ds;
        ~TCerrar() {
            ds.Close();
            QApplication::restoreOverrideCursor();
        }
    } cerrar{exp};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        exp.Close();
        exp.SetName(gStNomProg);
        // The dataset object is kept between exports, so the calculation handler, fields and
        // definitions of the previous run are cleared before a new query is set.
        exp.OnCalcFields = nullptr;
        exp.ClearFields();
        exp.FieldDefs().Clear();

        auto* principal = dynamic_cast<SClientDataSet*>(MainDataset());
        const QString t = principal ? principal->SQL().Text() : QString();
        // Positions found in the uppercase text are used to cut the original, so MayusculasSql
        // must keep the length unchanged.
        const QString u = MayusculasSql(t);
        const int orden = u.indexOf(QLatin1String("ORDER BY"));
        const int donde = u.indexOf(QLatin1String("WHERE"));
        const QString order = orden < 0 ? QString() : RecortarSql(t.mid(orden));
        // The condition runs from WHERE up to ORDER BY, or to the end if no ORDER BY follows. In
        // "SELECT * FROM T WHERE A=1 ORDER BY B" the marks are at 16 and 26, so ten characters are
        // taken, starting at WHERE.
        const QString condicion = donde < 0 ? QString()
                                            : RecortarSql(t.mid(donde, orden < 0 || orden < donde ? -1 : orden - donde));
        // The probe is the one condition the form adds; the real run leaves
        // it out instead of removing text that the user may have typed.
        const QString sonda = condicion.isEmpty() ? QStringLiteral(" WHERE 1=0 ")
                                                  : condicion + QStringLiteral("\r\n AND 1=0 ");
        const QString real = condicion.isEmpty() ? QString() : condicion + QStringLiteral("\r\n ");
        exp.SetCommandText(gStSqlExcel + QLatin1Char(' ') + sonda + order);
        const TParams* propios = principal ? &principal->Params() : nullptr;
        auto copiarParametros = [&] {
            // Parameters are paired by position, not by name, so the export query must list them
            // in the main query's order. The loop stops at the shorter list, and with no main
            // client dataset it copies nothing.
            for (int i = 0; propios && i < propios->Count() && i < exp.Params().Count(); ++i) {
                const QVariant v = (*propios)[i].Value();
                // A plain date is sent as a date and time at midnight.
                if (v.type() == QVariant::Date) exp.Params()[i].SetValue(QDateTime(v.toDate(), QTime(0, 0)));
                else exp.Params()[i].SetValue(v);
            }
        };
        copiarParametros();
        exp.Open();
        for (TField* f : exp.Fields())
            if (f->ClassName().toUpper() == QLatin1String("TBLOBFIELD"))
                throw Exception(QStringLiteral("La consulta tiene campos Binarios los cuales no pueden ser exportados a "
                                               "MS Excel.\rValide por favor."));
        exp.Close();
        // The definitions learned by the probe are copied before CamposExportacionNiveles works on
        // the dataset. The calculation handler is attached only if that function returns true.
        const TFieldDefs defs = exp.FieldDefs();
        if (CamposExportacionNiveles(exp, defs)) exp.OnCalcFields = [this](TDataSet* ds) { ExpExcelOnCalcFields(ds); };
        TomarAtributosPrincipal(exp, MainDataset());
        TFrmExcelex dlg(this);
        PrepararSelector(dlg, avance.Funcion(), [&avance] { avance.Cerrar(); });
        exp.SetCommandText(gStSqlExcel + QLatin1Char(' ') + real + order);
        // The command text has just changed, so the values are assigned again before opening.
        copiarParametros();
        exp.Open();
        if (exp.IsEmpty()) throw Exception(QStringLiteral("No se han encontrado registros para exportar."));
        // The arrow goes on top of the wait cursor while the user works in the dialog. Its guard
        // removes the arrow first, and the outer guard then removes the wait cursor.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        struct TRestaurar { ~TRestaurar() { QApplication::restoreOverrideCursor(); } } restaurar;
        dlg.PStGn_CamposExp(&exp, gStTipUsua);
    } catch (const EAbort&) {
        // This handler must come before the general one, so that an abort passes on without the
        // Excel error prefix.
        throw;
    } catch (const Exception& e) {
        throw Exception(kErrorExcel + e.Message());
    }
}

void TfrmFormaMaestro::ExpExcelOnCalcFields(TDataSet* ds) {
    if (!DtmGnArbol)
        throw Exception(QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
    // Fills the level fields of the current row from its RMT_NIVE value and the company code.
    DtmGnArbol->LlenarNiveles(DCOMCnction, ds, ds->FieldByName(QStringLiteral("RMT_NIVE"))->AsInteger(), gSmCodEmpr);
}

namespace {

// A format without the field chooser: every column the user may export,
// to a file asked through the dialogs service; the export itself runs with
// the busy cursor and the progress window.
void ExportarArchivo(TfrmFormaMaestro& f, const QString& codigo) {
    const IFormatoExportacion& formato = FormatoRequerido(codigo);
    const QString archivo = ConExtension(
        Dialogs().SaveFile(&f, QStringLiteral("Zuldar - Exportar "), CarpetaExportaciones(), formato.Filtro()),
        formato.Extension());
    // No file name means nothing to export, so the function leaves before touching the dataset or
    // the cursor.
    if (archivo.isEmpty()) return;
    TDataSet* ds = f.MainDataset();
    // Only a missing dataset is refused here; the check for an empty one belongs to the formats
    // that use the field chooser.
    if (!ds) throw Exception(kSinSeleccion);
    ds->CheckBrowseMode();
    TCursorEspera espera;
    TAvance avance(&f, f.TituloForma());
    TOpcionesExportacion o;
    o.OnAvance = avance.Funcion();
    const TPermisosExportacion permisos{gStTipUsua, gBoAuditor};
    QList<TField*> campos;
    // The format itself decides, from the user type and the auditor flag, which columns are
    // offered; their order is that of the dataset.
    for (TField* c : ds->Fields())
        if (formato.Ofrece(*c, permisos)) campos << c;
    auto* remoto = dynamic_cast<SClientDataSet*>(ds);
    // Rows are read in place: the cursor and the screen do not move.
    formato.Escribir(*ds, campos, archivo, o, remoto ? remoto->SMainTable() : QString());
}

} // namespace

void TfrmFormaMaestro::ExportarFormato(const QString& codigo) {
    const IFormatoExportacion& formato = FormatoRequerido(codigo);
    // Formats without the chooser ask for a file and write directly. The rest need an open dataset
    // with rows and leave the remaining steps to the dialog, which receives the format's code.
    if (!formato.ConSelector()) {
        ExportarArchivo(*this, codigo);
        return;
    }
    VerificarSeleccionExportar();
    TAvance avance(this, TituloForma());
    TFrmExcelex dlg(this);
    PrepararSelector(dlg, avance.Funcion(), [&avance] { avance.Cerrar(); });
    dlg.Exportar(MainDataset(), gStTipUsua, codigo);
}

void TfrmFormaMaestro::Texto1Click() { ExportarFormato(QStringLiteral("txt")); }

void TfrmFormaMaestro::MnuIExportXMLClick() { ExportarFormato(QStringLiteral("xml")); }
