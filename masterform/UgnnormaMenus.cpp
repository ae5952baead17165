// The master form's menus, their items and the small services they open.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "Dialogs.h"
#include "DlgDependInfo.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "Paths.h"
#include "RntmComps.h"
#include "SessionContext.h"
#include "LibreriaSuite.h"
#include "TAdjButton.h"
#include "TDlgDigiflags.h"
#include "TZDatasetLog.h"
#include "TZNavegador.h"
#include "TZNotas.h"
#include "TZRDBQbe.h"
#include "TZrCmbCodigo.h"
#include "TZrDivPol.h"
#include "TZuldarDBgrid.h"
#include "UGnAcerc.h"
#include "ZColores.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>

using namespace forma_maestra;

// Builds the master form's menus, ties their items, the buttons and the grid's events to handlers,
// and implements the small services behind them. CrearMenus must run before ConectarAcciones,
// which uses the action pointers it fills in. From there a click usually goes through Ejecutar to
// its handler, while component errors go to Informar. Dialogs built here are shown through
// EjecutarDialogo, so one hook can stand in for them. The colour items change the grid at once and
// raise gBoColoresCambiados; writing the colours to disk is the separate step
// GuardarColoresGrilla.
void TfrmFormaMaestro::CrearMenus() {
    // Without a parent the menu goes on the bar, otherwise inside that menu. The QMenu and its
    // action get the same name, so a search by name has to state which of the two types it wants.
    // The pointer comes by reference, which is how the ui member is set.
    auto menu = [this](QMenu*& m, const char* name, const QString& caption, QMenu* padre = nullptr) {
        m = padre ? padre->addMenu(caption) : ui->MMnFrm->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
    };
    menu(ui->Archivo1, "Archivo1", QStringLiteral("&Archivo"));
    ui->Imprimir1 = Item(ui->Archivo1, QStringLiteral("Imprimir1"), QStringLiteral("&Imprimir"), QStringLiteral("printer"));
    ui->PresentacionPreliminar1 = Item(ui->Archivo1, QStringLiteral("PresentacionPreliminar1"),
                                   QStringLiteral("&Presentación Preliminar"), QStringLiteral("presentacion"));
    ui->ConfigurarImpresora1 = Item(ui->Archivo1, QStringLiteral("ConfigurarImpresora1"), QStringLiteral("&Configurar Impresora"),
                                QStringLiteral("confprint"));
    ui->Archivo1->addSeparator();
    ui->GenerarReportes1 = Item(ui->Archivo1, QStringLiteral("GenerarReportes1"), QStringLiteral("Generar Reportes"));

    menu(ui->Edicion1, "Edicion1", QStringLiteral("&Edición"));
    ui->spCopiar = Item(ui->Edicion1, QStringLiteral("spCopiar"), QStringLiteral("&Copiar Registro"), QStringLiteral("copiar"));
    ui->SpbPegar = Item(ui->Edicion1, QStringLiteral("SpbPegar"), QStringLiteral("&Pegar Registro"), QStringLiteral("pegar"));
    ui->SpbCortar = Item(ui->Edicion1, QStringLiteral("SpbCortar"), QStringLiteral("Cortar Registro"), QStringLiteral("cortar"));
    // The cut item is hidden, yet it is created and connected like the others, so code that uses
    // the pointer keeps working.
    ui->SpbCortar->setVisible(false);
    ui->Edicion1->addSeparator();
    ui->QBE1 = Item(ui->Edicion1, QStringLiteral("QBE1"), QStringLiteral("QBE"), QStringLiteral("qbe"));
    ui->Tabla1 = Item(ui->Edicion1, QStringLiteral("Tabla1"), QStringLiteral("Tabla"), QStringLiteral("lista"));
    ui->Edicion1->addSeparator();
    // Passing Edicion1 as parent nests this menu there, and its place among the items follows from
    // the order of these calls.
    menu(ui->BorradoenGrupo1, "BorradoenGrupo1", QStringLiteral("Borrado en Grupo"), ui->Edicion1);
    ui->LogRegistro1 = Item(ui->BorradoenGrupo1, QStringLiteral("LogRegistro1"), QStringLiteral("Log Registro"));
    ui->LogGeneral1 = Item(ui->BorradoenGrupo1, QStringLiteral("LogGeneral1"), QStringLiteral("Log General"));
    menu(ui->ActualizacionenGrupo1, "ActualizacionenGrupo1", QStringLiteral("Actualizacion en Grupo"), ui->Edicion1);
    ui->LogRegistro2 = Item(ui->ActualizacionenGrupo1, QStringLiteral("LogRegistro2"), QStringLiteral("Log Registro"));
    ui->LogGeneral2 = Item(ui->ActualizacionenGrupo1, QStringLiteral("LogGeneral2"), QStringLiteral("Log General"));

    menu(ui->Exportar1, "Exportar1", QStringLiteral("E&xportar"));
    ui->Texto1 = Item(ui->Exportar1, QStringLiteral("Texto1"), QStringLiteral("Texto"));
    ui->MnuIExportXML = Item(ui->Exportar1, QStringLiteral("MnuIExportXML"), QStringLiteral("XML"));

    // Created empty: no item is added to it in this method.
    menu(ui->Correo1, "Correo1", QStringLiteral("&Herramientas"));

    menu(ui->N1, "N1", QStringLiteral("?"));
    ui->Ayuda1 = Item(ui->N1, QStringLiteral("Ayuda1"), QStringLiteral("Ayuda"), QStringLiteral("ayuda"));
    ui->Ayuda1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F1")));
    ui->N2 = ui->N1->addSeparator();
    ui->N2->setObjectName(QStringLiteral("N2"));
    ui->zzz1 = Item(ui->N1, QStringLiteral("zzz1"), QStringLiteral("Calculadora"));
    ui->AcercadeZuldar1 = Item(ui->N1, QStringLiteral("AcercadeZuldar1"), QStringLiteral("Acerca de Zuldar"));

    // An action placed directly on the bar, with no menu below it and an empty text for now.
    ui->InfoBde = ui->MMnFrm->addAction(QString());
    ui->InfoBde->setObjectName(QStringLiteral("InfoBde"));

    // This menu hangs from no bar. ConectarAcciones pops it up on a right click over the grid, and
    // the form owns it as its parent.
    ui->PpMGrilla = new QMenu(this);
    ui->PpMGrilla->setObjectName(QStringLiteral("PpMGrilla"));
    ui->ColorFoco1 = Item(ui->PpMGrilla, QStringLiteral("ColorFoco1"), QStringLiteral("Color Foco"));
    ui->DesactivarColores1 = Item(ui->PpMGrilla, QStringLiteral("DesactivarColores1"), QStringLiteral("Desactivar Colores"));
    ui->ColoresDefault1 = Item(ui->PpMGrilla, QStringLiteral("ColoresDefault1"), QStringLiteral("Colores Default"));
    ui->ColorFilaA1 = Item(ui->PpMGrilla, QStringLiteral("ColorFilaA1"), QStringLiteral("Color Fila A"));
    ui->ColorFilaB1 = Item(ui->PpMGrilla, QStringLiteral("ColorFilaB1"), QStringLiteral("Color Fila B"));

    // Items whose feature comes later start disabled.
    for (QObject* o : {static_cast<QObject*>(ui->spbImprimir), static_cast<QObject*>(ui->spbPreview),
                       static_cast<QObject*>(ui->SpBAyuda), static_cast<QObject*>(ui->SpdBttnCorreo),
                       static_cast<QObject*>(ui->SpdBttnGraph), static_cast<QObject*>(ui->SpdBttnReportes),
                       static_cast<QObject*>(ui->SpExportaExcel), static_cast<QObject*>(ui->spAccessExport),
                       static_cast<QObject*>(ui->SpFiltroFecha), static_cast<QObject*>(ui->TBtnFiltro),
                       static_cast<QObject*>(ui->Imprimir1), static_cast<QObject*>(ui->PresentacionPreliminar1),
                       static_cast<QObject*>(ui->ConfigurarImpresora1), static_cast<QObject*>(ui->GenerarReportes1),
                       static_cast<QObject*>(ui->LogRegistro1), static_cast<QObject*>(ui->LogGeneral1),
                       static_cast<QObject*>(ui->LogRegistro2), static_cast<QObject*>(ui->LogGeneral2),
                       static_cast<QObject*>(ui->Texto1), static_cast<QObject*>(ui->MnuIExportXML),
                       static_cast<QObject*>(ui->Ayuda1)})
        Habilitar(o, true);
    ConectarExportacion();
}

void TfrmFormaMaestro::ConectarAcciones() {
    auto clic = [this](QAbstractButton* b, void (TfrmFormaMaestro::*h)()) {
        // Naming the form as context object makes Qt drop the connection when the form is
        // destroyed, so the captured pointer is not used after that.
        connect(b, &QAbstractButton::clicked, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    auto item = [this](QAction* a, void (TfrmFormaMaestro::*h)()) {
        connect(a, &QAction::triggered, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    ConectarDocumentos();
    clic(ui->SpeedButton1, &TfrmFormaMaestro::SpeedButton1Click);
    clic(ui->SpeedButton2, &TfrmFormaMaestro::SpeedButton2Click);
    clic(ui->SpeedButton4, &TfrmFormaMaestro::SpeedButton4Click);
    clic(ui->spbImprimir, &TfrmFormaMaestro::spbImprimirClick);
    clic(ui->spbPreview, &TfrmFormaMaestro::spbPreviewClick);
    // Menu item and toolbar button share one handler, so a change to it affects both ways in.
    item(ui->Imprimir1, &TfrmFormaMaestro::spbImprimirClick);
    item(ui->PresentacionPreliminar1, &TfrmFormaMaestro::spbPreviewClick);
    item(ui->spCopiar, &TfrmFormaMaestro::spCopiarClick);
    item(ui->SpbPegar, &TfrmFormaMaestro::SpbPegarClick);
    item(ui->SpbCortar, &TfrmFormaMaestro::SpbCortarClick);
    item(ui->QBE1, &TfrmFormaMaestro::QBE1Click);
    item(ui->Tabla1, &TfrmFormaMaestro::Tabla1Click);
    item(ui->zzz1, &TfrmFormaMaestro::zzz1Click);
    item(ui->AcercadeZuldar1, &TfrmFormaMaestro::AcercadeZuldar1Click);
    item(ui->ColorFoco1, &TfrmFormaMaestro::ColorFoco1Click);
    item(ui->DesactivarColores1, &TfrmFormaMaestro::DesactivarColores1Click);
    item(ui->ColoresDefault1, &TfrmFormaMaestro::ColoresDefault1Click);
    item(ui->ColorFilaA1, &TfrmFormaMaestro::ColorFilaA1Click);
    item(ui->ColorFilaB1, &TfrmFormaMaestro::ColorFilaB1Click);

    // One callback serves the components below. It hands on the address of an exception that
    // belongs to the caller, so Informar must not keep the pointer after it returns.
    auto error = [this](const Exception& e) { Informar(&e); };
    ui->DBQbe1->OnClick = [this](TZRDBQbe*) { DBQbe1Click(); };
    ui->DBQbe1->OnError = error;
    ui->ZNvgdrFrm->OnError = error;
    ui->NotasZuldar->OnError = error;
    ZDtstLgFrm->OnError = error;
    ui->cmbEmpresa->OnChange = [this](TZrCmbCodigo*) { Ejecutar([this] { cmbEmpresaChange(); }); };

    // Data changes and key presses call their handlers directly, without Ejecutar, so an exception
    // raised there goes back to the component that fired the event.
    dtsFrm.OnDataChange = [this](TDataSource* s, TField* f) { dtsFrmDataChange(s, f); };
    ui->DBGFrm->OnKeyPress = [this](TDBGrid*, QChar& key) { DBGFrmKeyPress(key); };
    ui->DBGFrm->OnKeyDown = [this](TDBGrid*, int& key, Qt::KeyboardModifiers mods) {
        // The flag starts as false and changes just when the handler finishes, so a handler that
        // fails does not discard the key.
        bool descartar = false;
        Ejecutar([&] { descartar = DBGFrmKeyDown(key, mods); });
        // Key is a reference into the grid's event; setting it to zero tells the grid that the key
        // has been used up.
        if (descartar) key = 0;
    };
    ui->DBGFrm->OnError = [this](TDBGrid*, const Exception& e) { Informar(&e); };
    ui->DBGFrm->OnDblClick = [this](TDBGrid*) { Ejecutar([this] { DBGFrmDblClick(); }); };
    // Qt emits customContextMenuRequested just under this policy; with the default one the popup
    // below would not appear.
    ui->DBGFrm->setContextMenuPolicy(Qt::CustomContextMenu);
    // popup needs screen coordinates, so the point is mapped from the grid's viewport, which
    // leaves headers and frame out of the offset.
    connect(ui->DBGFrm, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ui->PpMGrilla->popup(ui->DBGFrm->viewport()->mapToGlobal(p)); });
    ConectarConsultas();
}

// Create: the run-time registry and the parameters menu.

// ---------------------------------------------------------------- small services

int TfrmFormaMaestro::EjecutarDialogo(QDialog& dlg) {
    // When the hook is set it replaces exec() and its result is taken as the dialog's. The callers
    // here keep their dialogs on the stack, so a hook must not hold the reference after returning.
    if (OnEjecutarDialogo) return OnEjecutarDialogo(dlg);
    return dlg.exec();
}

void TfrmFormaMaestro::AcercadeZuldar1Click() {
    TCursorNormal normal;
    TFrmGnAcerc acerca(this);
    // The box is filled before it is shown, because exec() does not return until it is closed.
    // Mind the argument order: gStAcercaDe2 goes before gStAcercaDe1.
    acerca.PGn_Acercade(TituloForma(), gStNomProg, gStAcercaDe2, gStAcercaDe1, gStSvrDate, gStSvrVersion);
    EjecutarDialogo(acerca);
}

void TfrmFormaMaestro::ImgZuldarClick() { AcercadeZuldar1Click(); }

void TfrmFormaMaestro::zzz1Click() {
    // Order is preference: the first program that is both found and started wins.
    static const char* calculadoras[] = {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk",
                                         "xcalc"};
    for (const char* c : calculadoras) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(c));
        // If an installed calculator fails to start, the loop goes on to the next, and the message
        // below appears after the whole list has failed.
        if (!exe.isEmpty() && QProcess::startDetached(exe, {})) return;
    }
    Dialogs().Information(this, TituloAplicacion(), QStringLiteral("No se encontró una calculadora instalada en el equipo."));
}

void TfrmFormaMaestro::MnuIGnDigifClick() {
    // With no flags listed there is nothing to show, and the click ends without a message.
    if (gLsDigiflags.isEmpty()) return;
    TDlgDigiflags dlg(this, DCOMCnction, gLsDigiflags, gStNomProg);
    // User and error callback are set before Cargar, so they are in place while it runs. The
    // dialog is shown just when loading reports success.
    dlg.CodUsuario = gStCodUsua;
    dlg.OnError = [this](const Exception& e) { Informar(&e); };
    if (dlg.Cargar()) EjecutarDialogo(dlg);
}

void TfrmFormaMaestro::MnuParametrosDependInfoClick() {
    TDlgDependInfo dlg(this);
    EjecutarDialogo(dlg);
}

void TfrmFormaMaestro::ColorGrilla(QChar letra) {
    // 'F' picks the focus colour and 'A' that of row A; any other letter falls to row B. The
    // current colour becomes the starting choice of the dialog.
    TColor actual = letra == QLatin1Char('F') ? ui->DBGFrm->ColorFoco() : letra == QLatin1Char('A') ? ui->DBGFrm->ColorFilaA()
                                                                                                 : ui->DBGFrm->ColorFilaB();
    quint32 elegido = 0;
    // Cancelling leaves here, before the grid or the change flag is touched. The dialog works in
    // RGB and the grid in TColor, hence a conversion in each direction.
    if (!Dialogs().Color(this, TituloAplicacion(), ColorToRgb(actual), elegido)) return;
    ui->DBGFrm->EstablecerColores(false, letra, QVariant(qint32(RgbToColor(elegido))));
    // Records that the colours differ from the stored ones; the flag is set after the grid has
    // accepted the new value.
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColorFoco1Click() { ColorGrilla(QLatin1Char('F')); }
void TfrmFormaMaestro::ColorFilaA1Click() { ColorGrilla(QLatin1Char('A')); }
void TfrmFormaMaestro::ColorFilaB1Click() { ColorGrilla(QLatin1Char('B')); }

void TfrmFormaMaestro::DesactivarColores1Click() {
    // Differs from ColoresDefault1Click just in the first argument, true here and false there. The
    // letter 'G' comes with an empty QVariant, as no single colour is being chosen.
    ui->DBGFrm->EstablecerColores(true, QLatin1Char('G'), QVariant());
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColoresDefault1Click() {
    ui->DBGFrm->EstablecerColores(false, QLatin1Char('G'), QVariant());
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::GuardarColoresGrilla() {
    // ClientPath translates the Windows-style path for this machine, and the grid writes its own
    // entries. The method neither tests nor clears gBoColoresCambiados, so deciding when to save
    // is up to the caller.
    TIniFile ini(ClientPath(QStringLiteral("c:\\Zuldar\\Version\\textos.ini")));
    ui->DBGFrm->GuardarColores(ini);
}

void TfrmFormaMaestro::spbImprimirClick() {}

void TfrmFormaMaestro::spbPreviewClick() {}
