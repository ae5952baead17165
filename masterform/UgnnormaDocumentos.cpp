// The document menus of the master form: the stored dynamic reports under
// "&Reportes" and the stored Word merges under "Combinacion con &Word",
// rebuilt from their tables, and the handlers of their entries.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "ScopeGuard.h"

#include "Dialogs.h"
#include "DocumentoWord.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "UCrearWord.h"
#include "UDReport.h"
#include "UEditarDRepo.h"
#include "UEditarWord.h"
#include "ZComun.h"
#include "ZDocumentos.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>

namespace {

// Acts only when its scope ends, on a return or an exception. Qt stacks override cursors, so two
// setOverrideCursor calls need two restores; the loop pops until none is left. That includes
// overrides set by a caller, so this must not sit inside a stretch that counts on an outer wait
// cursor.
struct TCursorNormal {
    ~TCursorNormal() {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
};

// The screen's data detached from its controls and back on the same record
// afterwards, as the report and merge runs leave it.
class TDatosGuardados {
public:
    // The bookmark is taken before First moves the cursor, and only on an open dataset with rows;
    // otherwise m_marca stays null and there is no position to restore. A null dataset turns the
    // whole object into a no-op.
    explicit TDatosGuardados(TDataSet* ds) : m_ds(ds) {
        if (!m_ds) return;
        m_ds->DisableControls();
        if (m_ds->Active() && !m_ds->IsEmpty()) {
            m_marca = m_ds->GetBookmark();
            m_ds->First();
        }
    }
    ~TDatosGuardados() {
        if (!m_ds) return;
        // The run may have closed or reloaded the dataset, so the bookmark is used only if it
        // still holds. Failures are swallowed because an exception leaving a destructor would end
        // the program.
        try {
            if (!m_marca.IsNull() && m_ds->Active() && m_ds->BookmarkValid(m_marca)) m_ds->GotoBookmark(m_marca);
        } catch (...) {
        }
        // Comes last and outside the try: it balances DisableControls even when the position is
        // lost, and the controls wake up on the restored record.
        m_ds->EnableControls();
    }
private:
    TDataSet* m_ds;
    TBookmark m_marca;
};

// Re-raises a failure with the prefix of the handler.
template <class F>
void ConPrefijo(const QString& prefijo, F&& accion) {
    // EAbort passes untouched, because AppException drops it silently and a prefixed copy would be
    // shown. Other failures leave as a new plain Exception: the message survives, a derived type
    // does not.
    try {
        accion();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        throw Exception(prefijo + e.Message());
    }
}

const QString kErrorCreacion =
    QStringLiteral("Se produjo un error durante la creación de la combinación de correspondencia: ");
const QString kErrorApertura =
    QStringLiteral("Se produjo un error durante la apertura de la combinación de correspondencia: ");
const QString kErrorEliminacion =
    QStringLiteral("Se produjo un error durante la eliminación de la combinación de correspondencia: ");

}  // namespace

// Reads back the number that LlenarMenuDocumentos puts at the front of a caption: "&12 Ventas" is
// cut at the blank to "&12", loses the ampersand and gives 12. An empty caption, or one without a
// leading number such as "&Insertar", gives 0.
int TfrmFormaMaestro::NumeroDeCaption(const QString& caption) {
    QString s = caption.trimmed();
    const int blanco = s.indexOf(QLatin1Char(' '));
    if (blanco >= 0) s = s.left(blanco);
    const int amp = s.indexOf(QLatin1Char('&'));
    if (amp >= 0) s.remove(amp, 1);
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok ? n : 0;
}

void TfrmFormaMaestro::ConectarDocumentos() {
    for (const char* n : {"SpBAyuda", "SpdBttnReportes", "MnuIReportes", "MnuIWord"})
        HabilitarFuncion(QString::fromLatin1(n));
    connect(ui->SpdBttnReportes, &QAbstractButton::clicked, this, [this] { Ejecutar([this] { SpdBttnReportesClick(); }); });
    connect(ui->SpBAyuda, &QAbstractButton::clicked, this, [this] { Ejecutar([this] { SpBAyudaClick(); }); });
}

QMenu* TfrmFormaMaestro::MenuDocumentos(const char* nombre) const {
    return findChild<QMenu*>(QString::fromLatin1(nombre));
}

// An entry already in the menu under its object name, for example "MnuIWordInsertar", is reused;
// otherwise Item makes it. LlenarMenuDocumentos counts on this lookup finding nothing once it has
// emptied the menu.
void TfrmFormaMaestro::EntradasFijasDocumentos(QMenu* menu, bool reportes) {
    if (!menu) return;
    const QString base = menu->objectName();
    auto fija = [&](const char* sufijo, const QString& caption, void (TfrmFormaMaestro::*h)()) {
        QAction* a = menu->findChild<QAction*>(base + QString::fromLatin1(sufijo));
        if (!a) a = Item(menu, base + QString::fromLatin1(sufijo), caption);
        connect(a, &QAction::triggered, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); },
                Qt::UniqueConnection);
    };
    if (reportes) {
        fija("Insertar", QStringLiteral("&Insertar"), &TfrmFormaMaestro::SpdBttnReportesClick);
        fija("Eliminar", QStringLiteral("&Eliminar"), &TfrmFormaMaestro::EliminarReportesDinamicos1Click);
        fija("Editar", QStringLiteral("E&ditar"), &TfrmFormaMaestro::EditarReporteDinamicos1Click);
    } else {
        fija("Insertar", QStringLiteral("&Insertar"), &TfrmFormaMaestro::SpBAyudaClick);
        fija("Eliminar", QStringLiteral("&Eliminar"), &TfrmFormaMaestro::EliminarCombinacionWord1Click);
        fija("Editar", QStringLiteral("E&ditar"), &TfrmFormaMaestro::EditarCombinacionWord1Click);
    }
}

void TfrmFormaMaestro::ConectarMenusDocumentos() {
    EntradasFijasDocumentos(MenuDocumentos("MnuIReportes"), true);
    EntradasFijasDocumentos(MenuDocumentos("MnuIWord"), false);
}

// The flag picks menu, table, columns and handlers. The menu is emptied, gets its fixed entries
// back, and then the stored ones after a separator; with no stored rows it keeps just the fixed
// entries.
void TfrmFormaMaestro::LlenarMenuDocumentos(bool reportes) {
    TCursorNormal normal;
    QMenu* menu = MenuDocumentos(reportes ? "MnuIReportes" : "MnuIWord");
    if (!menu) return;
    // Deleted later: the entry being handled may be one of them.
    for (QAction* a : menu->actions()) {
        menu->removeAction(a);
        // A submenu's action belongs to its QMenu, so the menu is what has to be deleted and the
        // action goes with it.
        QObject* dueno = a->menu() ? static_cast<QObject*>(a->menu()) : a;
        // Until the deferred delete runs, the old action can still be found as a child of the
        // menu. With its name kept, EntradasFijasDocumentos would take the dying entry for a
        // present one and not make a new one.
        dueno->setObjectName(QString());
        a->setObjectName(QString());
        dueno->deleteLater();
    }
    EntradasFijasDocumentos(menu, reportes);

    // CdsTemporal is a working dataset used for either query: it is closed before its command
    // changes, and again once the captions are in the list.
    CdsTemporal->Close();
    if (reportes) {
        CdsTemporal->SetCommandText(
            QStringLiteral(" SELECT * FROM GN_DREPO  WHERE UPPER(FOR_DREP) = UPPER(:P_FOR_DREP) "));
        CdsTemporal->ParamByName(QStringLiteral("P_FOR_DREP")).SetValue(gStNomProg);
    } else {
        CdsTemporal->SetCommandText(QStringLiteral(" SELECT * FROM GN_CWORD  WHERE FOR_CWOR = :P_FOR_CWOR "));
        CdsTemporal->ParamByName(QStringLiteral("P_FOR_CWOR")).SetValue(gStNomProg);
    }
    CdsTemporal->Open();
    QStringList captions;
    const QString numero = reportes ? QStringLiteral("RMT_DREP") : QStringLiteral("RMT_CWOR");
    const QString nombre = reportes ? QStringLiteral("NOM_DREP") : QStringLiteral("NOM_CWOR");
    // Number, one blank, then the name: row 12 named Ventas becomes "&12 Ventas". NumeroDeCaption
    // depends on this format, so the two have to change together.
    for (CdsTemporal->First(); !CdsTemporal->Eof(); CdsTemporal->Next())
        captions << QStringLiteral("&") + TextoColumna(*CdsTemporal, numero) + QLatin1Char(' ') +
                        TextoColumna(*CdsTemporal, nombre);
    CdsTemporal->Close();
    if (captions.isEmpty()) return;

    if (!reportes) {
        // The merge of a stored definition into one document, beside its template.
        QMenu* combinar = menu->addMenu(QStringLiteral("&Combinar"));
        combinar->setObjectName(QStringLiteral("MnuIWordCombinar"));
        for (const QString& c : captions) {
            // The action itself is captured because its text carries the number. The same captions
            // appear again in the menu below, where they run ClickCombinacionWord instead.
            QAction* a = combinar->addAction(c);
            connect(a, &QAction::triggered, this, [this, a] { Ejecutar([this, a] { CombinarCombinacionWord(a); }); });
        }
    }
    menu->addSeparator();
    for (const QString& c : captions) {
        QAction* a = menu->addAction(c);
        if (reportes)
            connect(a, &QAction::triggered, this, [this, a] { Ejecutar([this, a] { ClickReporteDinamico(a); }); });
        else
            connect(a, &QAction::triggered, this, [this, a] { Ejecutar([this, a] { ClickCombinacionWord(a); }); });
    }
}

void TfrmFormaMaestro::LlenarMenuReportes() { LlenarMenuDocumentos(true); }
void TfrmFormaMaestro::LlenarMenuWord() { LlenarMenuDocumentos(false); }

// ---------------------------------------------------------------- dynamic reports

void TfrmFormaMaestro::SpdBttnReportesClick() {
    TCursorNormal normal;
    TFrmUDRepor dlg(this);
    // Declared after the dialog and so destroyed before it: the screen is back on its record, with
    // its controls enabled, while dlg still exists.
    TDatosGuardados datos(MainDataset());
    dlg.IniciarReporteDinamico(DCOMCnction, gSmCodEmpr, gStNomProg, gStCodUsua, TituloForma(), gBoAuditor,
                               MainDataset());
    dlg.CargarCampos(MainDataset());
    EjecutarDialogo(dlg);
    if (dlg.Guardado) LlenarMenuReportes();
}

void TfrmFormaMaestro::ClickReporteDinamico(QAction* entrada) {
    TCursorNormal normal;
    // Covers the preparation only and is taken off before the report opens. If the preparation
    // throws, normal removes it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TFrmUDRepor dlg(this);
    TDatosGuardados datos(MainDataset());
    const int numero = NumeroDeCaption(entrada ? entrada->text() : QString());
    dlg.IniciarReporteDinamico(DCOMCnction, gSmCodEmpr, gStNomProg, gStCodUsua, TituloForma(), gBoAuditor,
                               MainDataset());
    QApplication::restoreOverrideCursor();
    dlg.AbrirReporteDinamico(numero);
}

void TfrmFormaMaestro::EliminarReportesDinamicos1Click() {
    TCursorNormal normal;
    TFrmEliminarDRepo dlg(this);
    if (dlg.EliminarReporteDinamico(DCOMCnction, gStNomProg, TituloForma())) LlenarMenuReportes();
}

void TfrmFormaMaestro::EditarReporteDinamicos1Click() {
    TCursorNormal normal;
    TFrmEditarDRepo dlg(this);
    dlg.EditarReporteDinamico(DCOMCnction, MainDataset(), gSmCodEmpr, gStNomProg, gStCodUsua, TituloForma());
    // Rebuilt after each edit that returns, since no result is read here that would tell whether
    // something changed.
    LlenarMenuReportes();
}

// ---------------------------------------------------------------- Word merges

std::unique_ptr<TFrmCrearWord> TfrmFormaMaestro::CrearDialogoWord() {
    // The caller owns the dialog through the unique_ptr although the form is its parent; destroyed
    // first, it leaves the parent's child list and is not deleted twice. The fields are set before
    // AbrirDefiniciones so that the call finds them filled.
    auto dlg = std::make_unique<TFrmCrearWord>(this, DCOMCnction);
    dlg->CodUsuario = gStCodUsua;
    dlg->NomPrograma = gStNomProg;
    dlg->Auditor = gBoAuditor;
    dlg->NombreForma = objectName();
    dlg->Datos = MainDataset();
    dlg->Guardado = false;
    dlg->AbrirDefiniciones();
    dlg->setWindowTitle(QStringLiteral("Zuldar - ") + ZTituloAplicacion());
    return dlg;
}

void TfrmFormaMaestro::SpBAyudaClick() {
    TCursorNormal normal;
    ConPrefijo(kErrorCreacion, [this] {
        std::unique_ptr<TFrmCrearWord> dlg = CrearDialogoWord();
        dlg->CargarCampos();
        EjecutarDialogo(*dlg);
        if (dlg->Guardado) LlenarMenuWord();
    });
}

// The stored definition of the chosen entry, with its files checked; false
// when the number no longer exists.
bool TfrmFormaMaestro::PrepararCombinacionWord(TFrmCrearWord& dlg, QAction* entrada, QString& plantilla,
                                               QString& datos) {
    const int numero = NumeroDeCaption(entrada ? entrada->text() : QString());
    // The row may be gone while its menu entry remains; the callers then do nothing and show no
    // message.
    if (!dlg.CdsCWord->Locate(QStringLiteral("RMT_CWOR"), numero)) return false;
    plantilla = TextoColumna(*dlg.CdsCWord, QStringLiteral("RUT_PLAN"));
    datos = TextoColumna(*dlg.CdsCWord, QStringLiteral("RUT_DATA"));
    // Both files must exist before GenerarArchivoPlano is called with the data path, so a bad
    // definition stops here with nothing generated. The callers' ConPrefijo puts kErrorApertura in
    // front of the message.
    if (!ZWord::RutaDocumentoValida(plantilla) || !QFileInfo(plantilla).isFile())
        throw Exception(QStringLiteral("Archivo de Plantilla de Word ") + plantilla + QStringLiteral(" no Encontrato."));
    if (!ZWord::RutaDocumentoValida(datos) || !QFileInfo(datos).isFile())
        throw Exception(QStringLiteral("Archivo de Datos para Combinación ") + datos + QStringLiteral(" no Encontrato."));
    QStringList codigos, titulos;
    dlg.GenerarListas(codigos, titulos, TextoColumna(*dlg.CdsCWord, QStringLiteral("CAM_GENE")));
    dlg.GenerarArchivoPlano(datos, codigos, titulos);
    return true;
}

void TfrmFormaMaestro::ClickCombinacionWord(QAction* entrada) {
    TCursorNormal normal;
    ConPrefijo(kErrorApertura, [&] {
        std::unique_ptr<TFrmCrearWord> dlg = CrearDialogoWord();
        QString plantilla, datos;
        if (PrepararCombinacionWord(*dlg, entrada, plantilla, datos)) dlg->AbrirAplicacionWord(plantilla);
    });
}

void TfrmFormaMaestro::CombinarCombinacionWord(QAction* entrada) {
    TCursorNormal normal;
    ConPrefijo(kErrorApertura, [&] {
        std::unique_ptr<TFrmCrearWord> dlg = CrearDialogoWord();
        QString plantilla, datos;
        if (!PrepararCombinacionWord(*dlg, entrada, plantilla, datos)) return;
        // ClickCombinacionWord only opens the template; here template and data go to
        // CombinarArchivos, and the names it returns are shown one per line.
        const QStringList escritos = dlg->CombinarArchivos(plantilla, datos);
        Dialogs().Information(this, ZTituloAplicacion(),
                              QStringLiteral("Documento combinado:\n") + escritos.join(QLatin1Char('\n')));
    });
}

void TfrmFormaMaestro::EliminarCombinacionWord1Click() {
    TCursorNormal normal;
    ConPrefijo(kErrorEliminacion, [this] {
        TFrmEliminarWord dlg(this, DCOMCnction);
        // The dataset opened here fills the list and later serves the deletion, so the dialog
        // object has to live until EliminarDefinicionesWord returns.
        AbrirDefinicionesWord(*dlg.CdsCWord, gStNomProg);
        LlenarListaWord(*dlg.CdsCWord, *dlg.ZLC);
        dlg.setWindowTitle(QStringLiteral("Zuldar - ") + ZTituloAplicacion());
        const int resultado = EjecutarDialogo(dlg);
        // Both are required: an accepted dialog without Confirmado deletes nothing and leaves the
        // menu as it was.
        if (resultado == QDialog::Accepted && dlg.Confirmado) {
            EliminarDefinicionesWord(*dlg.CdsCWord, dlg.NumerosSeleccionados());
            LlenarMenuWord();
        }
    });
}

void TfrmFormaMaestro::EditarCombinacionWord1Click() {
    TCursorNormal normal;
    ConPrefijo(kErrorApertura, [this] {
        TFrmEditarWord dlg(this, DCOMCnction);
        // Stays false while the controls are cleared and the list is filled, and turns true just
        // before the dialog runs, so code that checks it can tell loading from the user's changes.
        dlg.Cargado = false;
        dlg.EdtNomRepo->clear();
        dlg.EdtFileDatos->clear();
        dlg.EdtFilePlantilla->clear();
        dlg.LblDireDatos->clear();
        dlg.LblDirePlantilla->clear();
        dlg.ZLC->clear();
        dlg.setWindowTitle(QStringLiteral("Zuldar - ") + ZTituloAplicacion());
        AbrirDefinicionesWord(*dlg.CdsCWord, gStNomProg);
        LlenarListaWord(*dlg.CdsCWord, *dlg.ZLC);
        dlg.Cargado = true;
        {
            // A dialog that fails halfway may already have changed definitions, so the menu is
            // rebuilt on that way out too. The inner block ends the guard before the normal
            // rebuild below.
            auto menu = OnFailure([this] { LlenarMenuWord(); });
            EjecutarDialogo(dlg);
        }
        LlenarMenuWord();
    });
}
