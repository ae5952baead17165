// The master form's query tools: saved queries, the audit date filter, and
// the group delete and update of the selection with their logs.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "ScopeGuard.h"
#include "ServerCalls.h"
#include "ConsultasGuardadas.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "FiltroAuditoria.h"
#include "Format.h"
#include "FormatSettings.h"
#include "Paths.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "SqlTexto.h"
#include "UGnUpdate.h"
#include "ZGlyphs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {

// The letter that denies a right. CrearFiltroFecha compares it with the browse right, and the four
// group handlers compare it with the delete or update right before they do anything else.
const QString N = QStringLiteral("N");

// Restores the normal cursor when a handler ends, whatever happened.
struct TCursorNormal {
    // Qt stacks override cursors, so one restore would only uncover the cursor set before it. The
    // loop pops them until none is left, including any set by code further up the call.
    ~TCursorNormal() {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
};

// A parameter value kept across the audit filter, with the type it is given
// back as (VAL_PARA and TIP_DATO).
struct TValorParametro {
    // Read from the dataset's parameters before the statement is replaced.
    QVariant VAL_PARA;
    // UnknownType means the value goes back exactly as it was read.
    QMetaType::Type TIP_DATO = QMetaType::UnknownType;
    // Used only when the new statement's parameter has no type of its own yet.
    TFieldType tipoCampo = ftUnknown;
};

// Dates and times map to Double because a TDateTime is given back as its plain number. A type
// outside these groups gives UnknownType, which Restaurar takes as "do not convert".
QMetaType::Type TipoRestauracion(TFieldType t) {
    if (IsStringType(t)) return QMetaType::QString;
    if (t == ftSmallint) return QMetaType::Short;
    if (t == ftInteger) return QMetaType::Int;
    if (t == ftBoolean) return QMetaType::Bool;
    if (IsFloatType(t) || t == ftDate || t == ftTime || t == ftDateTime) return QMetaType::Double;
    return QMetaType::UnknownType;
}

// Gives a kept value in the type its parameter had: a text "12" kept for an ftInteger parameter
// comes back as the integer 12. Null values and unknown types pass through unchanged.
QVariant Restaurar(const TValorParametro& v) {
    if (v.TIP_DATO == QMetaType::UnknownType || v.VAL_PARA.isNull()) return v.VAL_PARA;
    // QVariant cannot turn a QDateTime into a double, so dates take the way through TDateTime
    // before the general conversion is tried.
    if (v.TIP_DATO == QMetaType::Double && v.VAL_PARA.userType() == QMetaType::QDateTime)
        return TDateTime::FromQDateTime(v.VAL_PARA.toDateTime()).Value();
    // convert works in place and may leave the copy empty when it fails, so the failure branch
    // returns the untouched original.
    QVariant r = v.VAL_PARA;
    return r.convert(int(v.TIP_DATO)) ? r : v.VAL_PARA;
}

// Tells CondicionConsultaGuardada, through the callback in MyPopupHandler, what kind of column a
// saved condition refers to. Whatever is neither a date nor text counts as a number, ftTime
// included.
TClaseColumna ClaseDeTipo(TFieldType t) {
    if (t == ftDate || t == ftDateTime) return TClaseColumna::Fecha;
    if (IsStringType(t)) return TClaseColumna::Texto;
    return TClaseColumna::Numero;
}

// A remote main dataset applies each change at once: a change still in its
// log after an operation is one the server refused.
bool AplicaAlInstante(TDataSet* ds) {
    // A null dataset or one of another class fails the cast and gives false, so the group loops
    // then do not read a longer change log as a refusal.
    auto* s = dynamic_cast<SClientDataSet*>(ds);
    return s && s->AutoApply() && s->RemoteServer();
}

// Puts back what the server refused, so the row does not vanish from the
// screen while it stays in the database, and is not sent again.
void DeshacerRechazo(TDataSet* ds, int cambiosAntes) {
    // cambiosAntes must be the count taken by Cambios just before the operation. With 0 before and
    // 1 now, the change is undone; with equal counts there is nothing to undo and the dataset is
    // left alone.
    auto* c = dynamic_cast<TClientDataSet*>(ds);
    if (!c || c->ChangeCount() <= cambiosAntes) return;
    // A row still open for edit or insert is closed first, so that the log is not cancelled under
    // an unfinished edit.
    if (c->State() == dsEdit || c->State() == dsInsert) c->Cancel();
    c->CancelUpdates();
}

// Gives 0 for null or for a dataset without a change log, so a before and after comparison on one
// shows no growth.
int Cambios(TDataSet* ds) {
    auto* c = dynamic_cast<TClientDataSet*>(ds);
    return c ? c->ChangeCount() : 0;
}

// Key filter and exit check of the two audit date boxes.
class TFiltroCajaFecha : public QObject {
public:
    // duenio becomes the QObject parent and deletes the filter; the form is only pointed to, so it
    // has to outlive the boxes' panel.
    TFiltroCajaFecha(TfrmFormaMaestro* forma, QObject* duenio) : QObject(duenio), m_forma(forma) {}
    // Returning true swallows the event, which happens only for a typed character the form
    // refuses. Everything else reaches the box as usual.
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* caja = qobject_cast<QLineEdit*>(watched);
        if (!caja) return false;
        if (e->type() == QEvent::KeyPress) {
            auto* tecla = static_cast<QKeyEvent*>(e);
            const QString t = tecla->text();
            // Keys without a character (arrows, delete) and the box's own
            // shortcuts (Ctrl+A selects all, copy, paste) are not typed text.
            if (tecla->modifiers().testFlag(Qt::ControlModifier)) return false;
            // EdtFecFiltKeyPress answers true for a key it takes, while a Qt filter answers true
            // to drop one, hence the negation. 0x7F is the character of the Delete key and is let
            // through unasked.
            if (t.size() == 1 && t.at(0).unicode() != 0x7F) return !m_forma->EdtFecFiltKeyPress(t.at(0));
        } else if (e->type() == QEvent::FocusOut && !m_comprobando) {
            // Only a move inside the form, not a window or a message box taking the focus.
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            if (r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason) return false;
            // The check may give the focus back to the box and show an error box, and both can
            // cause another FocusOut. The flag keeps that one from starting a second check inside
            // the first.
            m_comprobando = true;
            // EdtFecFiltExit throws on a bad date. Ejecutar catches it here, because an exception
            // must not escape from a Qt event handler.
            m_forma->Ejecutar([&] { m_forma->EdtFecFiltExit(caja); });
            m_comprobando = false;
        }
        return false;
    }
private:
    TfrmFormaMaestro* m_forma;
    bool m_comprobando = false;
};

QString Mensaje(const char* s) { return QString::fromUtf8(s); }

// The group update dialog shows through the form and reports through it.
void PrepararDialogoUpdate(TfrmFormaMaestro& forma, TFrmGnUpdate& dlg) {
    // Both callbacks hold the form by reference, so the dialog must not outlive it; the two
    // callers keep the dialog as a local variable.
    dlg.OnEjecutarDialogo = [&forma](QDialog& d) { return forma.EjecutarDialogo(d); };
    dlg.OnError = [&forma](const Exception& e) { forma.Informar(&e); };
}

} // namespace

// ---------------------------------------------------------------- wiring

void TfrmFormaMaestro::ConectarConsultas() {
    // The menu is rebuilt each time it is about to show, so files added or removed since the last
    // time are reflected. The order matters: TBtnFiltroClick creates the entries and PpFiltroPopup
    // then connects them.
    connect(ui->PpFiltro, &QMenu::aboutToShow, this, [this] {
        Ejecutar([this] {
            TBtnFiltroClick();
            PpFiltroPopup();
        });
    });
    connect(ui->TBtnFiltro, &QToolButton::clicked, this, [this] { ui->TBtnFiltro->showMenu(); });
    connect(ui->SpFiltroFecha, &QAbstractButton::clicked, this, [this] { Ejecutar([this] { SpFiltroFechaClick(); }); });
    // Connects a menu item to a handler through Ejecutar, so that what the handler throws is
    // reported instead of leaving the slot.
    auto item = [this](QAction* a, void (TfrmFormaMaestro::*h)()) {
        connect(a, &QAction::triggered, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    item(ui->LogRegistro1, &TfrmFormaMaestro::LogRegistro1Click);
    item(ui->LogGeneral1, &TfrmFormaMaestro::LogGeneral1Click);
    item(ui->LogRegistro2, &TfrmFormaMaestro::LogRegistro2Click);
    item(ui->LogGeneral2, &TfrmFormaMaestro::LogGeneral2Click);
    // Items whose feature is pending stay disabled whatever the rights say, so each one wired
    // above has to be released here by its object name.
    for (const char* n : {"TBtnFiltro", "SpFiltroFecha", "LogRegistro1", "LogGeneral1", "LogRegistro2", "LogGeneral2"})
        HabilitarFuncion(QString::fromLatin1(n));
}

// Step 12.7: the column structure of the group update.
void TfrmFormaMaestro::ConstruirEstructuraUpdate() {
    // The cursor is restored by the guard on the next line, also when generating the structure
    // throws.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    TCursorNormal normal;
    // Lista is a member and outlives this call, so the earlier structure is released before a new
    // one is generated. The two group update handlers read it later.
    TFrmGnUpdate::PLsGn_LiberarEstructura(Lista);
    TFrmGnUpdate::PLsGn_GenerarEstructura(MainDataset(), Lista);
}

// Called after each Open in this unit, so that whatever follows the current row through
// AfterScroll is also refreshed when a query finds nothing.
void TfrmFormaMaestro::LlamarAfterScroll(TDataSet* ds) {
    // Open runs the handler itself when there is a row.
    if (ds && ds->AfterScroll && ds->IsEmpty()) ds->AfterScroll(ds);
}

// ---------------------------------------------------------------- saved queries

void TfrmFormaMaestro::TBtnFiltroClick() {
    // The folder is named after the form: an objectName of "frmPrueba" gives the subfolder
    // "TfrmPrueba". MyPopupHandler reads the chosen file from this same path.
    gStRutaConsultas = ClientPath(QStringLiteral("c:\\Zuldar\\Consultas\\T") + objectName());
    // Cleared before the folder is checked, so a missing folder gives an empty menu and not the
    // previous list.
    ui->PpFiltro->clear();
    const QDir dir(gStRutaConsultas);
    if (!dir.exists()) return;
    const QFileInfoList archivos =
        dir.entryInfoList({QStringLiteral("*.zqb")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : archivos) {
        // Drops the four characters of the extension, which the name filter guarantees:
        // "Ventas.zqb" is listed as "Ventas".
        const QString nombre = f.fileName().left(f.fileName().size() - 4);
        // An "&" of the name is shown as written, not as a shortcut; the
        // entry keeps the file's own name (its extension may be "ZQB").
        QAction* a = ui->PpFiltro->addAction(QString(nombre).replace(QLatin1Char('&'), QLatin1String("&&")));
        a->setData(f.fileName());
    }
}

void TfrmFormaMaestro::PpFiltroPopup() {
    for (QAction* a : ui->PpFiltro->actions()) {
        // Removes earlier connections to this form, so calling this again on the same entries does
        // not run a query twice per click.
        a->disconnect(this);
        connect(a, &QAction::triggered, this, [this, a] { Ejecutar([this, a] { MyPopupHandler(a); }); });
    }
}

// Runs a saved query: its SQL section becomes a condition on the main table, EmpalmarSqlBase
// splices that into the base statement, and the ORDER section goes last. The dataset is then
// reopened with the result.
void TfrmFormaMaestro::MyPopupHandler(QAction* entrada) {
    TDataSet* ds = MainDataset();
    if (!ds || !entrada) return;
    const QString alias = AliasTablaPrincipal();
    // The columns as the dataset defines them, read before it closes.
    QHash<QString, TFieldType> tipos;
    for (TField* f : ds->Fields()) tipos.insert(f->FieldName().toUpper(), f->DataType());
    // Without field objects, the types come from the field definitions instead.
    if (tipos.isEmpty())
        for (const TFieldDef& d : ds->FieldDefs().Items()) tipos.insert(d.Name.toUpper(), d.DataType);
    ds->Close();

    QString archivo = entrada->data().toString();
    // An entry without stored data gets its file name from its text: "&Ventas" becomes
    // "Ventas.zqb". Only the first "&" is removed.
    if (archivo.isEmpty()) {
        archivo = entrada->text();
        const int amp = archivo.indexOf(QLatin1Char('&'));
        if (amp >= 0) archivo.remove(amp, 1);
        archivo += QStringLiteral(".zqb");
    }
    const QString texto = LeerArchivoConsulta(QDir(gStRutaConsultas).filePath(archivo));
    // The callback gives the class of a column by its name, from the types collected above; a
    // column not among them is looked up in the dataset itself.
    const QString c = CondicionConsultaGuardada(
        LeerSeccionConsulta(texto, QStringLiteral("SQL")), alias, gSmCodEmpr, [&](const QString& columna) {
            if (!tipos.contains(columna)) return ClaseDeTipo(ds->FieldByName(columna)->DataType());
            return ClaseDeTipo(tipos.value(columna));
        });
    const QString o = OrdenConsultaGuardada(LeerSeccionConsulta(texto, QStringLiteral("ORDER")));
    QString inicio, condicion;
    // Returns the statement in two parts, the beginning and the full condition, so that the order
    // can be added after both.
    EmpalmarSqlBase(c, alias, inicio, condicion);
    if (auto* s = dynamic_cast<SClientDataSet*>(ds)) {
        s->SetCommandText(QString());
        s->SetCommandText(inicio + QLatin1Char(' ') + condicion + QLatin1Char(' ') + o);
    }
    ds->Open();
    LlamarAfterScroll(ds);
    ui->DBGFrm->setFocus();
}

// ---------------------------------------------------------------- audit date filter

// Step 12.8: the boxes and the button, once.
void TfrmFormaMaestro::CrearFiltroFecha() {
    // The first box serves as the mark that the controls already exist; a second call would
    // otherwise add a second set with the same names.
    if (ui->PnlFecFilt->findChild<QLineEdit*>(QStringLiteral("EdtFecIfil"))) return;
    // Made before the boxes and owned by their panel, so it goes before them
    // and a box destroyed with the focus is not checked any more.
    auto* filtro = new TFiltroCajaFecha(this, ui->PnlFecFilt);
    auto caja = [&](const char* nombre, int izquierda) {
        auto* e = new QLineEdit(ui->PnlFecFilt);
        // SpFiltroFechaClick and SpFecFiltrClick find the boxes by these names and return without
        // doing anything if one is not found.
        e->setObjectName(QString::fromLatin1(nombre));
        e->setGeometry(izquierda, 2, 87, 22);
        e->setMaxLength(10);
        e->installEventFilter(filtro);
        return e;
    };
    // The controls sit side by side with a gap of 3: the first box ends at 2 + 87 = 89, the second
    // runs from 92 to 179, and the button starts at 182.
    caja("EdtFecIfil", 2);
    caja("EdtFecFfil", 92);
    auto* boton = new QToolButton(ui->PnlFecFilt);
    boton->setObjectName(QStringLiteral("SpFecFiltr"));
    boton->setGeometry(182, 2, 23, 22);
    boton->setAutoRaise(true);
    // Like a speed button: a click does not take the focus from the boxes.
    boton->setFocusPolicy(Qt::NoFocus);
    boton->installEventFilter(this);
    connect(boton, &QToolButton::clicked, this, [this] { Ejecutar([this] { SpFecFiltrClick(); }); });
    ui->TBtnFiltro->setAutoRaise(true);
    // Without the browse right there is nothing to query.
    if (DerechosAplicados() && Derechos().consultar == N) {
        Habilitar(ui->TBtnFiltro, false);
        Habilitar(ui->SpFiltroFecha, false);
    }
}

// Opens the filter strip with both boxes on today's date, written in the session's format so that
// TryStrToDate can read it back.
void TfrmFormaMaestro::SpFiltroFechaClick() {
    auto* inicio = ui->PnlFecFilt->findChild<QLineEdit*>(QStringLiteral("EdtFecIfil"));
    auto* fin = ui->PnlFecFilt->findChild<QLineEdit*>(QStringLiteral("EdtFecFfil"));
    auto* boton = ui->PnlFecFilt->findChild<QToolButton*>(QStringLiteral("SpFecFiltr"));
    if (!inicio || !fin || !boton) return;
    const QString hoy = DateToStr(Date());
    for (QLineEdit* e : {inicio, fin}) {
        e->setEnabled(true);
        e->setText(hoy);
    }
    boton->setIcon(ZuldarGlyph(QStringLiteral("FECHA1")));
    // setParent hides a widget, so show has to come after it; raise then puts the strip above its
    // new siblings.
    ui->PnlFecFilt->setParent(ui->Panel2);
    ui->PnlFecFilt->move(456, 0);
    ui->PnlFecFilt->show();
    ui->PnlFecFilt->raise();
    boton->setEnabled(true);
    inicio->setFocus();
}

bool TfrmFormaMaestro::EdtFecFiltKeyPress(QChar key) { return TeclaFechaAuditoria(key, FormatSettings().DateSeparator); }

// Gives the focus back before throwing, so the user returns to the box that needs correcting. It
// expects to run inside Ejecutar, as the key filter does.
void TfrmFormaMaestro::EdtFecFiltExit(QWidget* box) {
    auto* e = qobject_cast<QLineEdit*>(box);
    TDateTime d;
    if (!e || TryStrToDate(e->text().trimmed(), d)) return;
    e->setFocus();
    throw Exception(Mensaje("Formato de Fecha no Válido"));
}

// Reopens the main dataset on the rows whose audit stamp lies in the chosen range. Both dates are
// checked before the dataset is touched, so a bad date leaves the current query on screen.
void TfrmFormaMaestro::SpFecFiltrClick() {
    auto* cajaInicio = ui->PnlFecFilt->findChild<QLineEdit*>(QStringLiteral("EdtFecIfil"));
    auto* cajaFin = ui->PnlFecFilt->findChild<QLineEdit*>(QStringLiteral("EdtFecFfil"));
    TDataSet* ds = MainDataset();
    if (!cajaInicio || !cajaFin || !ds) return;
    const QString alias = AliasTablaPrincipal();
    TDateTime inicio, fin, desde, hasta;
    // The dates are read again here because the button does not take the focus, so a click can
    // arrive before the exit check of the box has run.
    if (!TryStrToDate(cajaInicio->text().trimmed(), inicio)) {
        cajaInicio->setFocus();
        throw Exception(Mensaje("Formato de Fecha no válido"));
    }
    if (!TryStrToDate(cajaFin->text().trimmed(), fin)) {
        ui->PnlFecFilt->setFocus();
        throw Exception(Mensaje("Formato de Fecha no válido"));
    }
    RangoAuditoria(inicio, fin, desde, hasta);

    // The values of the remembered statement's own parameters, by name.
    QHash<QString, TValorParametro> guardados;
    // Must run before the command text is replaced, since the values are taken from the current
    // parameters. A base statement without WHERE has none to keep.
    if (MayusculasSql(gStSqlBase).contains(QLatin1String("WHERE"))) {
        TParams& p = ds->Params();
        for (int i = 0; i < p.Count(); ++i)
            guardados.insert(p[i].Name().toUpper(), {p[i].Value(), TipoRestauracion(p[i].DataType()), p[i].DataType()});
    }
    const QString sentencia = SentenciaAuditoria(gStSqlBase, alias, gSmCodEmpr);
    if (auto* s = dynamic_cast<SClientDataSet*>(ds)) {
        s->Close();
        s->SetCommandText(QString());
        s->SetCommandText(sentencia);
        TParams& p = s->Params();
        for (const QString& nombre : p.ParseSQL(sentencia, false)) {
            TParam& par = p.ParamByName(nombre);
            const auto g = guardados.constFind(nombre.toUpper());
            // Parameters with no kept value are skipped, such as those the audit condition adds,
            // which are filled after the loop.
            if (g == guardados.constEnd()) continue;
            if (par.DataType() == ftUnknown) par.SetDataType(g->tipoCampo);
            par.SetValue(Restaurar(*g));
        }
        // Set after the kept values, so the new range and company win over an old value kept under
        // the same name.
        p.ParamByName(kPDtActHoraInic).SetAsDateTime(desde);
        p.ParamByName(kPDtActHoraFina).SetAsDateTime(hasta);
        p.ParamByName(kPCodEmpr).SetAsSmallInt(gSmCodEmpr);
        s->Open();
        LlamarAfterScroll(s);
    }
    // The strip goes back hidden to its first panel, until SpFiltroFechaClick moves it out again.
    ui->PnlFecFilt->hide();
    ui->PnlFecFilt->setParent(ui->PnlMenu);
}

// ---------------------------------------------------------------- group statements

int TfrmFormaMaestro::EjecutarSentenciaGrupo(const QString& sentencia, QChar tipo, const QVariantMap& propios,
                                             TDateTime fecha, QString& mensaje) {
    // Every parameter travels with its value, in order of first use: a
    // statement of a filtered query must not run with empty parameters.
    QVariantList partes{sentencia};
    // An empty parameter list used only as a parser for the names; the dataset's own parameters
    // are not changed.
    TParams nombres;
    for (const QString& n : nombres.ParseSQL(sentencia, false)) {
        const QString clave = n.toUpper();
        // The lookup uses the name in upper case, so the keys of propios must be upper case too.
        // Its values come before those of the main dataset.
        if (propios.contains(clave)) {
            partes << propios.value(clave);
            continue;
        }
        const TParam* p = MainDataset() ? MainDataset()->Params().FindParam(n) : nullptr;
        if (!p || p->IsNull())
            throw Exception(QStringLiteral("El parámetro %1 de la consulta no tiene valor: no se ejecuta la sentencia.").arg(n));
        partes << p->Value();
    }
    // The server writes the general log row (GN_LOGBO) in the statement's
    // own transaction, with its time and the session's user; the fourth
    // argument comes back with that row.
    Q_UNUSED(fecha);
    // Each argument goes to the slot the server expects. For a statement with two parameters, the
    // request slot holds three items: the text, then the two values.
    QVariantList args = ArgsAt<QVariantList>(call_args::SizeWithLog,
                                             {{call_args::Request, partes},
                                              {call_args::Message, QString()},
                                              {call_args::LogRow, QVariantMap{{QStringLiteral("LOG_TIPO"), QString(tipo)}}}});
    // Both callers take a result of 1 as failure. The message is read from args after the call,
    // because the server's answer comes back in the same list.
    const int r = DCOMCnction->AppServer().Call(QStringLiteral("EjecutarSQL"), args).toInt();
    mensaje = args.value(call_args::Message).toString();
    return r;
}

// Deletes the selection row by row, so the record hooks run for each one; LogGeneral1Click sends a
// single statement instead.
void TfrmFormaMaestro::LogRegistro1Click() {
    if (gStPermBorrar == N) {
        Dialogs().Warning(this, TituloForma(), QStringLiteral("Usuario No Tiene Permiso De Borrado"));
        return;
    }
    if (!Dialogs().OkCancel(this, TituloForma(), Mensaje("Realmente Desea Borrar Toda La Selección ?"))) return;
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return;
    const bool alInstante = AplicaAlInstante(ds);
    // Each row through the delete hook and the automatic apply; a cancel or
    // a refusal stops here, with the rows deleted so far gone for good.
    while (!ds->Eof()) {
        // Counted again for each row, so that a growing log is traced to the row just deleted. The
        // loop has no Next because Delete already leaves the following row current.
        const int antes = Cambios(ds);
        try {
            ds->Delete();
        } catch (const EChangeNotSaved&) {
            throw Exception(Mensaje("El servidor no aceptó borrar un registro: el borrado en grupo se detuvo y ese "
                                    "registro sigue en la selección."));
        } catch (const EAbort&) {
            // A cancel passes on unchanged, so Ejecutar can end it silently. This handler must
            // stay ahead of the general one below.
            throw;
        } catch (const std::exception&) {
            if (alInstante) DeshacerRechazo(ds, antes);
            throw;
        }
        // Catches a refusal that raised nothing: with 0 changes before and 1 after, the server did
        // not take the delete. Without automatic apply a longer log is normal, so the test is
        // skipped.
        if (alInstante && Cambios(ds) > antes) {
            DeshacerRechazo(ds, antes);
            throw Exception(Mensaje("El servidor no aceptó borrar un registro: el borrado en grupo se detuvo y ese "
                                    "registro sigue en la selección."));
        }
    }
}

void TfrmFormaMaestro::LogGeneral1Click() {
    if (gStPermBorrar == N) {
        Dialogs().Warning(this, TituloForma(), QStringLiteral("Usuario No Tiene Permiso De Borrado"));
        return;
    }
    QStringList lineas;
    GenerarSqlBorrado(lineas);
    if (!Dialogs().YesNo(this, TituloForma(), Mensaje("Realmente Desea Borrar Toda La Selección?"))) return;
    const QString sentencia = RecortarSql(lineas.join(QStringLiteral("\r\n")));
    QString mensaje;
    // Starts as failure, so an exception from the clock or the statement ends in the same error
    // message as a result of 1.
    int r = 1;
    try {
        r = EjecutarSentenciaGrupo(sentencia, QLatin1Char('D'), {}, FechaServidor(), mensaje);
    } catch (const Exception& e) {
        mensaje = e.Message();
    }
    if (r == 1) throw Exception(QStringLiteral("Error al borrar los Registros seleccionados: \r") + mensaje);
    // The rows on screen no longer exist in the database, so the dataset is closed instead of
    // showing them.
    if (TDataSet* ds = MainDataset()) ds->Close();
}

void TfrmFormaMaestro::LogRegistro2Click() {
    if (gStPermModificar == N) {
        Dialogs().Warning(this, TituloForma(), Mensaje("Usuario No Tiene Permiso De Actualización en Grupo"));
        return;
    }
    TCursorNormal normal;
    TFrmGnUpdate dlg(this);
    PrepararDialogoUpdate(*this, dlg);
    QString pares;
    if (!dlg.FboGn_EstructurarCambios(Lista, pares)) return;
    if (!Dialogs().OkCancel(this, TituloForma(), Mensaje("Realmente Desea Actualizar Toda La Selección?"))) return;
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return;
    // The dialog gives its changes as one text: "CANT=2.5,ESTADO=A" becomes two lines, each
    // applied to every row.
    const QStringList lineas = pares.split(QLatin1Char(','));
    const bool alInstante = AplicaAlInstante(ds);
    TFormatSettings punto = FormatSettings();
    punto.DecimalSeparator = QLatin1Char('.');
    {
        // Bound controls stay still while the loop walks the rows, and come back when this block
        // ends, also after an error.
        TDisableControls quieto(ds);
        ds->First();
        while (!ds->Eof()) {
            const int antes = Cambios(ds);
            ds->Edit();
            {
                // Runs only when an exception leaves this block: a row still in edit is cancelled
                // and a refused change is undone. Edit stands outside, so the guard starts once
                // the row is open.
                auto deshacer = OnFailure([&] {
                    if (ds->State() == dsEdit) ds->Cancel();
                    if (alInstante) DeshacerRechazo(ds, antes);
                });
                for (const QString& linea : lineas) {
                    // Splits at the first "=", so the value may hold others: "NOTA=a=b" sets NOTA
                    // to "a=b".
                    const int igual = linea.indexOf(QLatin1Char('='));
                    TField* f = ds->FieldByName(linea.left(igual).trimmed());
                    const QString valor = linea.mid(igual + 1);
                    // Numbers come with a point whatever the session separator.
                    long double n = 0;
                    // A numeric column takes "2.5" as a number; text that does not parse as one is
                    // handed to the field as a string.
                    if (IsNumericType(f->DataType()) && TryStrToFloat(valor, n, punto)) f->SetAsFloat(double(n));
                    else f->SetAsString(valor);
                }
                try {
                    ds->Post();
                } catch (const EChangeNotSaved&) {
                    throw Exception(Mensaje("El servidor no aceptó actualizar un registro: la actualización en grupo "
                                            "se detuvo; los registros anteriores quedaron actualizados."));
                }
            }
            // The guard above has already ended without a failure, so a refusal that raised
            // nothing has to be undone explicitly here.
            if (alInstante && Cambios(ds) > antes) {
                DeshacerRechazo(ds, antes);
                throw Exception(Mensaje("El servidor no aceptó actualizar un registro: la actualización en grupo se "
                                        "detuvo; los registros anteriores quedaron actualizados."));
            }
            ds->Next();
        }
    }
    // Reached only when every row was taken; after an error the dataset stays open.
    ds->Close();
}

void TfrmFormaMaestro::LogGeneral2Click() {
    if (gStPermModificar == N) {
        Dialogs().Warning(this, TituloForma(), Mensaje("Usuario No Tiene Permiso De Actualización en Grupo"));
        return;
    }
    // Checked before the dialog opens, so the user does not fill in changes for a query that
    // cannot be updated with one statement.
    if (!EsTablaUnica()) throw Exception(Mensaje("La consulta principal debe ser de una única tabla."));
    TCursorNormal normal;
    TFrmGnUpdate dlg(this);
    PrepararDialogoUpdate(*this, dlg);
    QString sentencia;
    if (!dlg.FboGn_EstructurarUpdate(Lista, MainDataset(), sentencia)) return;
    if (!Dialogs().OkCancel(this, TituloForma(), Mensaje("Realmente Desea Actualizar Toda La Selección?"))) return;
    sentencia = RecortarSql(sentencia);
    try {
        const TDateTime fecha = FechaServidor();
        // Values for the audit parameters of the generated UPDATE; EjecutarSentenciaGrupo takes
        // these before looking in the main dataset.
        const QVariantMap auditoria{{kPStCodUsua, gStCodUsua},
                                    {kPDtActHora, fecha.ToQDateTime()},
                                    {kPStActEsta, QStringLiteral("M")}};
        QString mensaje;
        // Thrown inside the try, so the handler below wraps it again: the user sees "No fue
        // posible…", then "Error al actualizar…", then the server's message.
        if (EjecutarSentenciaGrupo(sentencia, QLatin1Char('E'), auditoria, fecha, mensaje) == 1)
            throw Exception(QStringLiteral("Error al actualizar los Registros seleccionados: \r") + mensaje);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("No fue posible actualizar la selección: \r") + e.Message());
    }
    if (TDataSet* ds = MainDataset()) ds->Close();
}
