// The master form's tool libraries (report manager, graphs, mail), the graph
// submenu, help and the column sum.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "TextosHerramientas.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "Format.h"
#include "IniFile.h"
#include "Paths.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "LibreriaSuite.h"
#include "ZOpHerramientas.h"
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// These names serve twice: as the key compared in MensajeCarga and LibreriaHerramienta, and as the
// name handed to RutaLibreriaHerramienta to find the library. A change here reaches both uses.
const char* const kManRepo = "ZOpManRepo";
const char* const kGrafica = "ZOprGrafica";
const char* const kCorreo = "ZOpCorreo";

// Compares the text of the name, not the pointer. A name that matches neither of the first two
// gets the mail message, the same fallback LibreriaHerramienta has, so a fourth library needs a
// branch in both.
QString MensajeCarga(const char* libreria) {
    if (qstrcmp(libreria, kManRepo) == 0)
        return QStringLiteral("No se ha sido posible cargar la librería de Reportes: ZOpManRepo.dll.");
    if (qstrcmp(libreria, kGrafica) == 0)
        return QStringLiteral("No se ha sido posible cargar la librería Gráficos: ZOprGrafica.dll.");
    return QStringLiteral("No se ha sido posible cargar la librería de Correos: ZOpCorreo.dll.");
}

// The normal cursor when a handler ends, whatever happened.
struct TCursorFinal {
    // Qt keeps override cursors on a stack, and a single restore would just uncover the one below.
    // The loop empties the stack, including cursors pushed before the handler began; as a
    // destructor it also runs on early returns and exceptions.
    ~TCursorFinal() {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
};

// The pointer leads into the string's own buffer and is zero-terminated. It is valid while that
// string lives unchanged, so pass strings that outlast the library call and do not keep the
// result.
const char16_t* U16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

QString MensajeSinPrograma(const QString& archivo) {
    return QStringLiteral("No fue posible abrir %1: no hay un programa para este tipo de archivo.").arg(archivo);
}

// Opens a document with the desktop's program for it, without a shell. The
// opener answers later: when it finds no program the user is told then.
void AbrirDocumento(QWidget* forma, const QString& titulo, const QString& archivo) {
    // An empty path means xdg-open is not on the search path. Qt's own service then opens the file
    // and reports failure at once, as an exception instead of a later warning.
    const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdg.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(archivo))) throw Exception(MensajeSinPrograma(archivo));
        return;
    }
    // Not owned by the form: closing it must not kill the program opened.
    auto* p = new QProcess;
    // The process can outlive the form. The guarded pointer turns null when the form is destroyed,
    // and both handlers test it before using the form as the parent of a warning.
    QPointer<QWidget> destino(forma);
    // The exit code arrives after this function has returned, so the strings are captured by
    // value. A non-zero code or a crash counts as failure; the process object is released in
    // either case.
    QObject::connect(p, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), p,
                     [p, destino, titulo, archivo](int codigo, QProcess::ExitStatus estado) {
                         p->deleteLater();
                         if ((codigo != 0 || estado != QProcess::NormalExit) && destino)
                             Dialogs().Warning(destino, titulo, MensajeSinPrograma(archivo));
                     });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, destino, titulo, archivo](QProcess::ProcessError e) {
        // A process that fails to start does not emit finished, so this handler must release the
        // object and warn. Other errors are left alone: a crash, for one, is followed by finished,
        // and handling it here too would warn twice.
        if (e != QProcess::FailedToStart) return;
        p->deleteLater();
        if (destino) Dialogs().Warning(destino, titulo, MensajeSinPrograma(archivo));
    });
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    // The file name travels as one argument of its own, so spaces or quotes in it need no
    // escaping.
    p->start(xdg, {archivo});
}

} // namespace

// ---------------------------------------------------------------- wiring

void TfrmFormaMaestro::ConectarHerramientas() {
    // Both helpers capture the member pointer by value because the connection outlives this
    // function. The handler runs inside Ejecutar instead of being connected directly; a new tool
    // should be wired the same way.
    auto clic = [this](QAbstractButton* b, void (TfrmFormaMaestro::*h)()) {
        connect(b, &QAbstractButton::clicked, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    auto item = [this](QAction* a, void (TfrmFormaMaestro::*h)()) {
        connect(a, &QAction::triggered, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    clic(ui->SpdBttnGraph, &TfrmFormaMaestro::SpdBttnGraphClick);
    clic(ui->SpdBttnCorreo, &TfrmFormaMaestro::SpdBttnCorreoClick);
    item(ui->GenerarReportes1, &TfrmFormaMaestro::GenerarReportes1Click);
    item(ui->Ayuda1, &TfrmFormaMaestro::Ayuda1Click);
    // These strings must match the names used for the controls' rights, since HabilitarFuncion
    // receives the name and not the control.
    for (const char* n : {"SpdBttnGraph", "SpdBttnCorreo", "GenerarReportes1", "Ayuda1"})
        HabilitarFuncion(QString::fromLatin1(n));
}

// Looks the menu entries up by object name and skips those that are absent, so a form without one
// of them still connects the rest. The lookup happens now: entries created later under these names
// are not connected.
void TfrmFormaMaestro::ConectarMenusHerramientas() {
    if (auto* correo = findChild<QAction*>(QStringLiteral("MnuICorreo")))
        connect(correo, &QAction::triggered, this, [this] { Ejecutar([this] { Correo2Click(); }); });
    if (auto* suma = findChild<QAction*>(QStringLiteral("MnuISumatoria")))
        connect(suma, &QAction::triggered, this, [this] { Ejecutar([this] { SumatoriaColumnaClick(); }); });
    if (auto* graficas = findChild<QMenu*>(QStringLiteral("MnuIGraficas"))) {
        // The stored entries come and go: one handler for the whole submenu.
        connect(graficas, &QMenu::triggered, this, [this](QAction* a) {
            // The name is read before the handler runs, because inserting, deleting or editing a
            // graph rebuilds this submenu and schedules its actions for deletion.
            const QString n = a->objectName();
            Ejecutar([this, a, n] {
                // The three fixed entries are told apart by object name, which LlenarMenuGraficas
                // gives them again at each refill. Stored graphs have no such name and are
                // recognised by the zuldarGrafica property; an entry with neither is ignored.
                if (n == QLatin1String("MnuIGraficasInsertar")) SpdBttnGraphClick();
                else if (n == QLatin1String("MnuIGraficasEliminar")) Eliminar2Click();
                else if (n == QLatin1String("MnuIGraficasEditar")) EditarGraficaDinamicaClick();
                else if (a->property("zuldarGrafica").toBool()) GraficaGuardadaClick(a->text());
            });
        });
    }
    for (const char* n : {"MnuICorreo", "MnuIGraficas", "MnuISumatoria"}) HabilitarFuncion(QString::fromLatin1(n));
    // The submenu's item shares the menu's name; the rights set it.
    if (auto* graficas = findChild<QMenu*>(QStringLiteral("MnuIGraficas")))
        Habilitar(graficas->menuAction(), m_habilitado.value(QStringLiteral("MnuIGraficas"), true));
}

// ---------------------------------------------------------------- tool libraries

QString TfrmFormaMaestro::RutaLibreriaHerramienta(const QString& nombre) const {
    return RutaLibreriaSuite(nombre);
}

// Returns a reference, so a load made through it stays in the shared handle and later calls find
// the library already loaded.
TLibreriaSuite& TfrmFormaMaestro::LibreriaHerramienta(const char* nombre) {
    if (qstrcmp(nombre, kManRepo) == 0) return gHZOpManRepo;
    if (qstrcmp(nombre, kGrafica) == 0) return gHZOprGrafica;
    return gHZOpCorreo;
}

// Loads the library on first use and then looks up the function. A library that cannot be found or
// loaded throws, while the callers treat a null function as nothing to do. The result is untyped:
// the caller's cast must match the exported signature exactly.
void* TfrmFormaMaestro::FuncionHerramienta(const char* libreria, const char* funcion) {
    TLibreriaSuite& lib = LibreriaHerramienta(libreria);
    if (!lib.Cargada()) {
        // A failed load leaves the handle empty: the next use tries again.
        const QString ruta = RutaLibreriaHerramienta(QString::fromLatin1(libreria));
        if (ruta.isEmpty() || !lib.Cargar(ruta)) throw Exception(MensajeCarga(libreria));
    }
    return lib.Funcion<void*>(funcion);
}

// Uses the top-level window, not this widget, so the libraries get the handle of the whole window
// even when the form is embedded in another. The handle crosses the library boundary as a plain
// integer.
uintptr_t TfrmFormaMaestro::VentanaAplicacion() const {
    return static_cast<uintptr_t>(window()->winId());
}

void TfrmFormaMaestro::GenerarReportes1Click() {
    TCursorFinal normal;
    auto mostrar = reinterpret_cast<TMostrarPantalla>(FuncionHerramienta(kManRepo, "MostrarPantalla"));
    if (!mostrar) return;
    // The context function is optional: if the library lacks it, the screen is still shown. When
    // present it must run first, because MostrarPantalla takes no arguments and the connection,
    // dataset and user reach the library through this call.
    if (auto contexto = reinterpret_cast<TZOpManRepoContexto>(FuncionHerramienta(kManRepo, "ZOpManRepoContexto")))
        contexto(VentanaAplicacion(), DCOMCnction, MainDataset(), U16(gStNomProg), U16(gStCodUsua), gSmCodEmpr);
    mostrar();
}

void TfrmFormaMaestro::SpdBttnGraphClick() {
    TCursorFinal normal;
    auto f = reinterpret_cast<TFGenerarGrafica>(FuncionHerramienta(kGrafica, "FGenerarGrafica"));
    if (!f) return;
    // The auditor flag has no place in FGenerarGrafica's arguments, so it is handed over
    // beforehand, as 1 or 0.
    if (auto contexto = reinterpret_cast<TZOprGraficaContexto>(FuncionHerramienta(kGrafica, "ZOprGraficaContexto")))
        contexto(gBoAuditor ? 1 : 0);
    f(VentanaAplicacion(), DCOMCnction, MainDataset(), U16(gStNomProg), U16(gStCodUsua));
    // The call may have stored a new graph, so the submenu is read again from the table. Editing
    // and deleting end the same way.
    LlenarMenuGraficas();
}

void TfrmFormaMaestro::EditarGraficaDinamicaClick() {
    TCursorFinal normal;
    auto f = reinterpret_cast<TFEditarGraficaDinamica>(FuncionHerramienta(kGrafica, "FEditarGraficaDinamica"));
    if (!f) return;
    f(VentanaAplicacion(), DCOMCnction, U16(gStNomProg));
    LlenarMenuGraficas();
}

void TfrmFormaMaestro::Eliminar2Click() {
    TCursorFinal normal;
    auto f = reinterpret_cast<TFEliminarGraficaDinamica>(FuncionHerramienta(kGrafica, "FEliminarGraficaDinamica"));
    if (!f) return;
    f(VentanaAplicacion(), DCOMCnction, U16(gStNomProg));
    LlenarMenuGraficas();
}

// The caption is the sole link to the stored graph: LlenarMenuGraficas builds it with
// EntradaGrafica from the number and name, and NumeroDeEntrada takes the number back out. Those
// two formats must change together. Opening alters no stored graph, so the submenu is not
// refilled.
void TfrmFormaMaestro::GraficaGuardadaClick(const QString& caption) {
    TCursorFinal normal;
    const int numero = NumeroDeEntrada(caption);
    auto f = reinterpret_cast<TFAbrirGraficaDinamica>(FuncionHerramienta(kGrafica, "FAbrirGraficaDinamica"));
    if (f)
        if (auto contexto = reinterpret_cast<TZOprGraficaContexto>(FuncionHerramienta(kGrafica, "ZOprGraficaContexto")))
            contexto(gBoAuditor ? 1 : 0);
    if (!f) return;
    // The library takes the graph number as 16 bits, so numbers above 32767 do not fit.
    f(VentanaAplicacion(), DCOMCnction, qint16(numero), U16(gStNomProg), MainDataset());
}

void TfrmFormaMaestro::SpdBttnCorreoClick() {
    TCursorFinal normal;
    auto f = reinterpret_cast<TFGenerarCorreo>(FuncionHerramienta(kCorreo, "FGenerarCorreo"));
    if (!f) return;
    // A main dataset that is null or not a client dataset has no command text to give, and the
    // mail library then receives an empty statement. The local string keeps the buffer alive
    // during the call.
    auto* cds = dynamic_cast<TClientDataSet*>(MainDataset());
    const QString sentencia = cds ? cds->CommandText() : QString();
    if (auto contexto = reinterpret_cast<TZOpCorreoContexto>(FuncionHerramienta(kCorreo, "ZOpCorreoContexto")))
        contexto(MainDataset(), gBoAuditor ? 1 : 0);
    f(VentanaAplicacion(), DCOMCnction, U16(gStNomProg), U16(gStCodUsua), U16(gStParUsua), U16(sentencia));
}

// Goes through the button instead of calling its handler, so the menu entry obeys the button's
// state: a click on a disabled button does nothing.
void TfrmFormaMaestro::Correo2Click() { ui->SpdBttnCorreo->click(); }

// Rebuilds the submenu from nothing: three fixed entries, then this program's stored graphs. It
// uses the shared CdsTemporal and closes it at the end, so no caller may hold an open query there.
void TfrmFormaMaestro::LlenarMenuGraficas() {
    TCursorFinal normal;
    auto* menu = findChild<QMenu*>(QStringLiteral("MnuIGraficas"));
    if (!menu) return;
    // The chosen entry may be the one running: its deletion waits.
    for (QAction* a : menu->actions()) {
        menu->removeAction(a);
        // Actions that belong to another owner are just taken off the menu; those the menu created
        // are deleted once control is back in the event loop.
        if (a->parent() == menu) a->deleteLater();
    }
    auto fija = [&](const char* nombre, const QString& texto) {
        QAction* a = menu->addAction(texto);
        a->setObjectName(QString::fromLatin1(nombre));
    };
    fija("MnuIGraficasInsertar", QStringLiteral("&Insertar"));
    fija("MnuIGraficasEliminar", QStringLiteral("&Eliminar"));
    fija("MnuIGraficasEditar", QStringLiteral("E&ditar"));
    CdsTemporal->Close();
    CdsTemporal->SetCommandText(QString());
    CdsTemporal->SetCommandText(QStringLiteral(" SELECT * FROM GN_DGRAF  WHERE FOR_DGRA = :P_FOR_DGRA "));
    CdsTemporal->ParamByName(QStringLiteral("P_FOR_DGRA")).SetAsString(gStNomProg);
    CdsTemporal->Open();
    if (!CdsTemporal->IsEmpty()) {
        // The separator is added when there is at least one stored graph, so the menu does not end
        // in a bare line.
        menu->addSeparator();
        for (CdsTemporal->First(); !CdsTemporal->Eof(); CdsTemporal->Next()) {
            QAction* a = menu->addAction(EntradaGrafica(CdsTemporal->FieldByName(QStringLiteral("RMT_DGRA"))->AsInteger(),
                                                        CdsTemporal->FieldByName(QStringLiteral("NOM_DGRA"))->AsString()));
            // This mark is what the submenu's handler tests; without it the entry would show but
            // do nothing.
            a->setProperty("zuldarGrafica", true);
        }
    }
    CdsTemporal->Close();
}

// ---------------------------------------------------------------- help

void TfrmFormaMaestro::Ayuda1Click() {
    TCursorFinal normal;
    TIniFile ini(ClientPath(QStringLiteral("c:\\Zuldar\\Version\\help.ini")));
    // ERROR stands for a missing setting and selects the local help folder. Otherwise the folder
    // is the configured value followed by \Ayudas.
    const QString servidor = ini.ReadString(QStringLiteral("AYUDAS"), QStringLiteral("ServidorWeb"), QStringLiteral("ERROR"));
    const QString carpeta = ClientPath(servidor != QLatin1String("ERROR") ? servidor + QStringLiteral("\\Ayudas")
                                                                         : QStringLiteral("C:\\Zuldar\\Ayuda"));
    CdsTemporal->Close();
    CdsTemporal->SetCommandText(QString());
    CdsTemporal->SetCommandText(QStringLiteral(" select * from gn_progr  where upper (cod_prog) = upper(:P_COD_PROG) "));
    CdsTemporal->ParamByName(QStringLiteral("P_COD_PROG")).SetAsString(gStNomProg);
    CdsTemporal->Open();
    QString archivo;
    // A program without a row, or a table without the rtf_help column, leaves the name empty and
    // leads on to the not-found page.
    if (!CdsTemporal->IsEmpty())
        if (TField* f = CdsTemporal->FindField(QStringLiteral("rtf_help"))) archivo = f->AsString().trimmed();
    CdsTemporal->Close();
    // The stored name must lead to a document inside the help folder.
    const QString documento = DocumentoAyuda(carpeta, archivo);
    if (!documento.isEmpty() && QFileInfo(documento).isFile()) {
        AbrirDocumento(this, TituloForma(), documento);
        return;
    }
    const QString pagina = ClientPath(QStringLiteral("c:\\zuldar\\zdblocal\\errayuda.html"));
    QDir().mkpath(QFileInfo(pagina).absolutePath());
    QFile f(pagina);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(PaginaAyudaNoEncontrada()) < 0)
        throw Exception(QStringLiteral("No fue posible escribir la página de ayuda %1.").arg(pagina));
    f.close();
    // Only writing it would leave the user with no answer at all: the page
    // is what tells them the help is missing.
    AbrirDocumento(this, TituloForma(), pagina);
}

// ---------------------------------------------------------------- column sum

void TfrmFormaMaestro::SumatoriaColumnaClick() {
    TCursorFinal normal;
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    // The alias becomes a column prefix: "cl" turns into "CL.", while one that already holds a dot
    // is kept as written.
    QString alias = AliasTablaPrincipal().trimmed();
    if (!alias.isEmpty() && !alias.contains(QLatin1Char('.'))) alias = alias.toUpper() + QLatin1Char('.');
    TField* campo = nullptr;
    bool control = false;
    // Climbs from the focused widget to its parents, because the focus may sit in an editor inside
    // the grid. The first database edit or grid ends the search, even if it has no field.
    for (QWidget* w = QApplication::focusWidget(); w && !control; w = w->parentWidget()) {
        if (auto* e = dynamic_cast<TDBControlLink*>(w); e && qobject_cast<TDBEdit*>(w)) {
            campo = e->Field();
            control = true;
        } else if (auto* g = qobject_cast<TDBGrid*>(w)) {
            campo = g->SelectedField();
            control = true;
        }
    }
    if (!campo) return;
    const TFieldType t = campo->DataType();
    if (!(IsIntegerType(t) || IsFloatType(t)))
        throw Exception(QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
    // Calculated and lookup fields do not exist in the table, so the server could not sum them.
    if (campo->FieldKind() != fkData) return;
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    if (!cds) return;
    CdsTemporal->Close();
    CdsTemporal->SetCommandText(QString());
    CdsTemporal->SetCommandText(SentenciaSumatoria(cds->CommandText(), alias, campo->FieldName()));
    // The sum reuses the main query's text and so its parameters. Type and value are copied by
    // name; parameters absent from the sum's statement are skipped.
    for (int i = 0; i < ds->Params().Count(); ++i) {
        const TParam& p = ds->Params()[i];
        if (TParam* destino = CdsTemporal->Params().FindParam(p.Name())) {
            destino->SetDataType(p.DataType());
            destino->SetValue(p.Value());
        }
    }
    CdsTemporal->Open();
    // A sum over no rows or over nulls alone comes back as null, which is told apart from a real
    // zero: null shows nothing, zero shows a message.
    const bool hay = CdsTemporal->FieldCount() > 0 && !CdsTemporal->IsEmpty() && !CdsTemporal->Fields()[0]->IsNull();
    const long double suma = hay ? CdsTemporal->Fields()[0]->AsFloat() : 0;
    CdsTemporal->Close();
    if (!hay) return;
    QString titulo = QGuiApplication::applicationDisplayName();
    Dialogs().Information(this, titulo, campo->DisplayLabel() + QStringLiteral(" : ") + TextoSumatoria(suma));
}
