/*
 * Holds the datasets of the rate ranges and their lines, which share the table NM_RANHO, and the
 * rules for numbering, copying, deleting and reporting them. SetConexion must come before any
 * dataset is opened. Moving in the master reopens the lines; loading these fetches their place
 * names in one batch into a cache, which the calculated fields then read. Storing a pasted range
 * passes from BeforePost, which notes an insertion, to AfterApplyUpdates, which may start the copy
 * of its lines. QryTemporal is shared by the small counting queries, so each use closes it first.
 */
#include "DNmRanho.h"
#include "ScopeGuard.h"
#include "SentenciasEscala.h"
#include "Exceptions.h"
#include "ReporteEscala.h"
#include "SDCOMConnection.h"
#include "ServerCalls.h"
#include "SessionContext.h"
#include "TDateTime.h"
#include "Uprogres.h"
#include <QApplication>
#include <QPushButton>
#include <QCborArray>
#include <QSet>
#include <cmath>

// Points to the module built last; the constructor sets it and the destructor clears it.
TDtmNmRanho* DtmNmRanho = nullptr;

namespace {

const QString kSinLugar = QStringLiteral("Error Calculando Division politica ");

bool Editando(const TDataSet& ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// Fills the audit columns with user, local time and operation letter: "A" for a new row, "M" for a
// changed one. The dataset must already be in an editing state, because fields are written.
void Estampar(TDataSet& ds, const char* estado) {
    ds.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(gStCodUsua);
    ds.FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
    ds.FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QString::fromLatin1(estado));
}

// One row of the field tables below. Column names are plain ASCII, but labels carry accents and
// are read as UTF-8; tam is the length of text columns and 0 for the other types.
struct TCampoDef {
    const char* nombre;
    TFieldType tipo;
    int tam;
    const char* etiqueta;
    bool requerido;
};

void Agregar(TDataSet& ds, const TCampoDef& d) {
    TField* f = ds.AddField(QString::fromLatin1(d.nombre), d.tipo, d.tam);
    f->SetDisplayLabel(QString::fromUtf8(d.etiqueta));
    f->SetRequired(d.requerido);
}

// Lines are shown by city type and place; the columns the detail grids,
// the copy and the report rely on.
void CamposDetalle(TDataSet& ds) {
    const TCampoDef campos[] = {
        {"ACT_USUA", ftString, 8, "Usuario", true},
        {"ACT_HORA", ftDateTime, 0, "Fecha", true},
        {"ACT_ESTA", ftString, 1, "Operación", true},
        {"COD_EMPR", ftSmallint, 0, "Empresa", true},
        {"TIP_CIUD", ftString, 1, "Tipo Ciudad", false},
        {"COD_PAIS", ftSmallint, 0, "Código País", false},
        {"COD_DPTO", ftSmallint, 0, "Código Departamento", false},
        {"COD_MPIO", ftSmallint, 0, "Código Municipio", false},
        {"COD_LOCA", ftSmallint, 0, "Código Localidad", false},
        {"VAL_ALOJ", ftFloat, 0, "Valor Alojamiento", false},
        {"SEC_RANG", ftInteger, 0, "Secuencial Rango", true},
        {"COD_RANG", ftSmallint, 0, "Código Rango", true},
    };
    for (const TCampoDef& c : campos) Agregar(ds, c);
    ds.FieldByName(QStringLiteral("VAL_ALOJ"))->SetDisplayFormat(QStringLiteral("$ ##,##.####"));
    // The three columns form the key together: rows of one range share COD_EMPR and COD_RANG and
    // differ in SEC_RANG.
    for (const char* k : {"COD_EMPR", "COD_RANG", "SEC_RANG"}) ds.FieldByName(QString::fromLatin1(k))->SetInKey(true);
}

// The lookup and scratch queries pass an empty table name. The ACT_ columns are filled in this
// module by Estampar.
void Preparar(SClientDataSet& ds, const char* nombre, const char* proveedor, const QString& tabla) {
    ds.SetName(QString::fromLatin1(nombre));
    ds.SetProviderName(QString::fromLatin1(proveedor));
    ds.SetSMainTable(tabla);
    ds.SetSAuditFields(false);
    ds.SetCompany(0);
}

// Turns a column value into a place code, with -1 for null, missing or non-numeric input. Numbers
// delivered as double or text are accepted and rounded, so 11.0 gives 11.
qint32 Codigo(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return -1;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? qint32(std::llround(d)) : -1;
}


// Builds the server's request for one place, putting the codes in the positions of place_codes. A
// code that is missing travels as -1, as Codigo returns it.
QVariantList Lista(const TDtmNmRanho::TCodigosLugar& c) {
    // The locality is never looked up.
    return ArgsAt<QVariantList>(place_codes::Size, {{place_codes::Country, c[0]}, {place_codes::Department, c[1]},
                                                   {place_codes::Municipality, c[2]}, {place_codes::Locality, -1}});
}

// Pads to four names, so a short answer, or one that is no list, gives empty names instead of an
// index error later.
QStringList Nombres(const QVariant& v) {
    QStringList out;
    for (const QVariant& n : v.toList()) out << n.toString();
    while (out.size() < 4) out << QString();
    return out;
}

} // namespace

void TNmRanhoDetDataSet::InternalOpen() {
    // The base class goes first, because the hook walks the rows it has loaded. An exception from
    // the hook leaves through the open.
    SClientDataSet::InternalOpen();
    if (AlCargarFilas) AlCargarFilas(*this);
}

// Reads the stored rows by their ids instead of moving the current record. The visitor receives
// the values in the order of cols.
void TNmRanhoDetDataSet::RecorrerFilas(const QVector<int>& cols, const std::function<void(const QVariantList&)>& visitar) const {
    std::vector<int> ids;
    InternalRowIds(ids);
    QVariantList valores;
    for (int id : ids) {
        // The list is reused from row to row; a visitor must copy what it wants to keep.
        valores.clear();
        for (int c : cols) valores << InternalValue(id, c);
        visitar(valores);
    }
}

QStringList TDtmNmRanho::SentenciaMaestro() { return SentenciaMaestroEscala(); }

QStringList TDtmNmRanho::SentenciaDetalle() { return SentenciaDetalleEscala(); }

// Sets up in dependency order: statements before their parameters, fields before the handlers that
// use them by name, and the global pointer last. Nothing is opened here.
TDtmNmRanho::TDtmNmRanho(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmNmRanho"));
    const QString tabla = QStringLiteral("NM_RANHO");
    Preparar(QryNmRanho, "QryNmRanho", "DtsPNmRanho", tabla);
    Preparar(QryNmRanhoDet, "QryNmRanhoDet", "DtsPNmRanhoDet", tabla);
    Preparar(QryNmRanhoDet2, "QryNmRanhoDet2", "DtsPNmRanhoDet2", tabla);
    Preparar(QryGnEmpre, "QryGnEmpre", "DtsGnEmpre", QString());
    Preparar(QryTemporal, "QryTemporal", "DtsPTemporal", QString());
    QryNmRanho.SetSQL(SentenciaMaestro());
    // Both line datasets run the same statement: the first is shown and edited, the second holds
    // the source lines of a copy.
    QryNmRanhoDet.SetSQL(SentenciaDetalle());
    QryNmRanhoDet2.SetSQL(SentenciaDetalle());
    for (SClientDataSet* ds : {static_cast<SClientDataSet*>(&QryNmRanhoDet), static_cast<SClientDataSet*>(&QryNmRanhoDet2)}) {
        ds->ParamByName(QStringLiteral("P_COD_EMPR")).SetDataType(ftSmallint);
        ds->ParamByName(QStringLiteral("P_COD_RANG")).SetDataType(ftSmallint);
        ds->ParamByName(QStringLiteral("P_SEC_RANG")).SetDataType(ftInteger);
    }
    // This query gets no statement here that could bring the parameter along, so it is created by
    // hand for AbrirEmpresa.
    QryGnEmpre.Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR"));
    CrearCampos();

    DtsNmRanho.SetName(QStringLiteral("DtsNmRanho"));
    DtsNmRanho.SetDataSet(&QryNmRanho);
    DtsNmRanhoDet.SetName(QStringLiteral("DtsNmRanhoDet"));
    DtsNmRanhoDet.SetDataSet(&QryNmRanhoDet);
    DtsGnEmpre.SetName(QStringLiteral("DtsGnEmpre"));
    DtsGnEmpre.SetDataSet(&QryGnEmpre);

    QryNmRanho.OnNewRecord = [this](TDataSet* ds) { QryNmRanhoNewRecord(ds); };
    QryNmRanho.AfterEdit = [this](TDataSet* ds) { QryNmRanhoAfterEdit(ds); };
    QryNmRanho.OnCalcFields = [this](TDataSet* ds) { QryNmRanhoCalcFields(ds); };
    QryNmRanho.BeforeDelete = [this](TDataSet* ds) { QryNmRanhoBeforeDelete(ds); };
    QryNmRanho.AfterScroll = [this](TDataSet* ds) { QryNmRanhoAfterScroll(ds); };
    // A line being edited is saved before its range is left; when that
    // fails the range stays, with the line pending.
    QryNmRanho.BeforeScroll = [this](TDataSet*) {
        if (QryNmRanhoDet.Active()) QryNmRanhoDet.CheckBrowseMode();
    };
    QryNmRanho.BeforePost = [this](TDataSet* ds) { QryNmRanhoBeforePost(ds); };
    QryNmRanho.BeforeCancel = [this](TDataSet* ds) { QryNmRanhoBeforeCancel(ds); };
    QryNmRanho.AfterApplyUpdates = [this](TDataSet* ds) { QryNmRanhoAfterApplyUpdates(ds); };
    QryNmRanho.OnReconcileError = &SClientDataSet::HandleReconcileError;
    QryNmRanhoDet.OnNewRecord = [this](TDataSet* ds) { QryNmRanhoDetNewRecord(ds); };
    QryNmRanhoDet.AfterEdit = [this](TDataSet* ds) { QryNmRanhoDetAfterEdit(ds); };
    QryNmRanhoDet.OnCalcFields = [this](TDataSet* ds) { QryNmRanhoDetCalcFields(ds); };
    QryNmRanhoDet.AfterOpen = [this](TDataSet* ds) { QryNmRanhoDetAfterOpen(ds); };
    QryNmRanhoDet.AfterApplyUpdates = [this](TDataSet* ds) { QryNmRanhoDetAfterApplyUpdates(ds); };
    // Runs while the lines are being opened, so their names come in one server call rather than
    // one per place.
    QryNmRanhoDet.AlCargarFilas = [this](const TNmRanhoDetDataSet& lineas) { PrecargarFilas(lineas); };

    DtmNmRanho = this;
}

TDtmNmRanho::~TDtmNmRanho() {
    // Another instance may have taken over the pointer since; then it must stay.
    if (DtmNmRanho == this) DtmNmRanho = nullptr;
    // The data sources go before the datasets they watch.
    DtsNmRanho.SetDataSet(nullptr);
    DtsNmRanhoDet.SetDataSet(nullptr);
    DtsGnEmpre.SetDataSet(nullptr);
}

// Defines the columns by hand, before any open, because the handlers look them up by name and the
// calculated ones do not come from the server.
void TDtmNmRanho::CrearCampos() {
    const TCampoDef maestro[] = {
        {"ACT_USUA", ftString, 8, "Usuario", true},
        {"ACT_HORA", ftDateTime, 0, "Fecha", true},
        {"ACT_ESTA", ftString, 1, "Operación", true},
        {"CAS_CONT", ftInteger, 0, "Secuencial WorkFlow", false},
        {"ADJ_GUID", ftString, 36, "Adjunto", false},
        {"COD_EMPR", ftSmallint, 0, "Empresa", true},
        {"COD_RANG", ftSmallint, 0, "Código Rango", true},
        {"SEC_RANG", ftInteger, 0, "Secuencial Rango", true},
        {"NOM_ALOJ", ftString, 60, "Nombre Rango", false},
        {"VAL_INIC", ftFloat, 0, "Valor Inicial", false},
        {"FEC_INIC", ftDateTime, 0, "Fecha Inicial", false},
        {"FEC_FINA", ftDateTime, 0, "Fecha Final", false},
    };
    for (const TCampoDef& c : maestro) Agregar(QryNmRanho, c);
    QryNmRanho.FieldByName(QStringLiteral("CAS_CONT"))->SetVisible(false);
    QryNmRanho.FieldByName(QStringLiteral("ADJ_GUID"))->SetVisible(false);
    QryNmRanho.FieldByName(QStringLiteral("VAL_INIC"))->SetCurrency(true);
    // Same key as the lines. The range's own row starts with SEC_RANG 1 and its lines are numbered
    // above it.
    for (const char* k : {"COD_EMPR", "COD_RANG", "SEC_RANG"}) QryNmRanho.FieldByName(QString::fromLatin1(k))->SetInKey(true);
    TField* empresa = QryNmRanho.AddField(QStringLiteral("DtfNmbEmpresa"), ftString, 60, fkCalculated);
    empresa->SetDisplayLabel(QStringLiteral("Nombre Empresa"));

    CamposDetalle(QryNmRanhoDet);
    CamposDetalle(QryNmRanhoDet2);
    // Only the displayed lines get name columns; the copy source needs none and so causes no
    // lookups while it is walked.
    const TCampoDef nombres[] = {
        {"DtfNmbPais", ftString, 30, "Nombre País", false},
        {"DtfNmbDpto", ftString, 30, "Nombre Departamento", false},
        {"DtfNmbMpio", ftString, 30, "Nombre Municipio", false},
        {"DtfNmbLoca", ftString, 30, "Nombre Localidad", false},
    };
    for (const TCampoDef& c : nombres) {
        TField* f = QryNmRanhoDet.AddField(QString::fromLatin1(c.nombre), c.tipo, c.tam, fkCalculated);
        f->SetDisplayLabel(QString::fromUtf8(c.etiqueta));
        f->SetReadOnly(true);
    }
}

// The connection is also kept for the place calls. It is not owned: the destructor does not free
// it.
void TDtmNmRanho::SetConexion(SDCOMConnection* connection) {
    m_conexion = connection;
    // The casts give the list one pointer type, which a braced list in a loop needs.
    for (SClientDataSet* ds : {&QryNmRanho, static_cast<SClientDataSet*>(&QryNmRanhoDet),
                               static_cast<SClientDataSet*>(&QryNmRanhoDet2), &QryGnEmpre, &QryTemporal})
        ds->SetRemoteServer(connection);
}

// ---------------------------------------------------------------- master

void TDtmNmRanho::QryNmRanhoNewRecord(TDataSet* DataSet) {
    DataSet->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(gSmCodEmpr);
    Estampar(*DataSet, "A");
    // 1 marks the row of the range itself; CalcularrSecRanm gives its lines the numbers after it.
    DataSet->FieldByName(QStringLiteral("SEC_RANG"))->SetAsInteger(1);
}

// Runs for edits of existing rows, so an inserted row keeps the "A" from its new-record handler.
void TDtmNmRanho::QryNmRanhoAfterEdit(TDataSet* DataSet) { Estampar(*DataSet, "M"); }

void TDtmNmRanho::QryNmRanhoCalcFields(TDataSet* DataSet) {
    // The name comes from the current row of QryGnEmpre. While that is closed or lacks the column
    // the field is null, not an error.
    TField* nombre = QryGnEmpre.Active() ? QryGnEmpre.FindField(QStringLiteral("NOM_EMPR")) : nullptr;
    DataSet->FieldByName(QStringLiteral("DtfNmbEmpresa"))->SetValue(nombre ? nombre->Value() : QVariant());
}

void TDtmNmRanho::QryNmRanhoBeforeDelete(TDataSet* DataSet) {
    m_postEsInsercion = false;   // the apply that follows stores no new range
    // Throwing in the before event stops the delete while the row is still in place.
    if (RangoTieneLineas(*DataSet))
        throw Exception(QStringLiteral("Existen datos en el detalle, no puede eliminar el registro."));
}

bool TDtmNmRanho::RangoTieneLineas(TDataSet& rango) {
    // The lines on screen may be filtered by the line query or never opened:
    // only the server knows whether the range still has lines.
    TField* empresa = rango.FieldByName(QStringLiteral("COD_EMPR"));
    TField* codigo = rango.FieldByName(QStringLiteral("COD_RANG"));
    TField* sec = rango.FieldByName(QStringLiteral("SEC_RANG"));
    if (codigo->IsNull()) return false;   // never stored: nothing under it
    // The scratch query may still be open from CalcularrSecRanm, and its text can change only
    // while it is closed.
    QryTemporal.Close();
    QryTemporal.SQL().Clear();
    QryTemporal.SQL().Add(QStringLiteral(" SELECT COUNT(*) CUENTA FROM NM_RANHO"));
    QryTemporal.SQL().Add(QStringLiteral(" WHERE COD_EMPR = ") +
                          QString::number(empresa->IsNull() ? qint32(gSmCodEmpr) : empresa->AsInteger()));
    QryTemporal.SQL().Add(QStringLiteral("   AND COD_RANG = ") + QString::number(codigo->AsInteger()));
    // Counts rows above the range's own number. With rows 1, 2 and 3 the count is 2 and the delete
    // is refused; with row 1 alone it is 0. A null number counts as 1.
    QryTemporal.SQL().Add(QStringLiteral("   AND SEC_RANG > ") + QString::number(sec->IsNull() ? 1 : sec->AsInteger()));
    QryTemporal.Open();
    const bool hay = !QryTemporal.IsEmpty() && QryTemporal.FieldByName(QStringLiteral("CUENTA"))->AsInteger() > 0;
    QryTemporal.Close();
    return hay;
}

// With a screen attached the lines are queried through it; without one they are opened directly
// for the current range.
void TDtmNmRanho::QryNmRanhoAfterScroll(TDataSet*) {
    if (m_pantalla) m_pantalla->ConsultarDetalle(QStringLiteral(" "));
    else AbrirDetalle();
}

// The answer must be taken before the post, which ends the insert state, and is kept for the apply
// that follows.
void TDtmNmRanho::QryNmRanhoBeforePost(TDataSet* DataSet) {
    // A range not yet on the server: a new one, or a pasted one whose first
    // apply was refused and is being corrected.
    m_postEsInsercion = DataSet->State() == dsInsert || QryNmRanho.UpdateStatus() == usInserted;
}

void TDtmNmRanho::QryNmRanhoBeforeCancel(TDataSet* DataSet) {
    // A pasted range given up: its source's lines must not land in the next
    // range stored.
    if (DataSet->State() == dsInsert && m_pantalla) m_pantalla->SetCopiaDetallePendiente(false);
}

void TDtmNmRanho::QryNmRanhoAfterApplyUpdates(TDataSet*) {
    // Refused: the range is not on the server; its lines wait for the
    // post that stores it.
    if (QryNmRanho.ChangeCount() > 0) return;
    // Taken and reset before the early returns, so a later apply of another change is not mistaken
    // for this insertion.
    const bool insercion = m_postEsInsercion;
    m_postEsInsercion = false;
    if (!m_pantalla || !m_pantalla->CopiaDetallePendiente()) return;
    if (!insercion || !m_pantalla->CopiaConDetalle()) {
        // The pasted range went to the server without its lines (standard
        // copy, or together with another change): nothing left to copy.
        m_pantalla->SetCopiaDetallePendiente(false);
        return;
    }
    CopiarDetalle();
}

// Copies the lines held in QryNmRanhoDet2 under the range just stored. It needs an attached screen
// and the source lines already loaded. Lines applied before a failure stay on the server, since
// each is stored by itself.
void TDtmNmRanho::CopiarDetalle() {
    // Read once from the stored range; it replaces the source's range code in each copied line.
    const QVariant codRang = QryNmRanho.FieldByName(QStringLiteral("COD_RANG"))->Value();
    // Cleared before the work starts, so a copy that fails half way is not begun again by the next
    // apply.
    m_pantalla->SetCopiaDetallePendiente(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QryNmRanhoDet.DisableControls();
    auto progreso = std::make_unique<TFrmProgress>(m_pantalla->Ventana());
    // The loop has no check for cancelling, so the button is not offered.
    progreso->BtnCancel->hide();
    const int total = QryNmRanhoDet2.RecordCount();
    // Restores dialog, cursor and controls on both ways out: through OnFailure when the block
    // throws, or by the call after the block.
    auto terminar = [&] {
        progreso->Finalizar();
        progreso.reset();
        // A line refused half way is given up, not posted again by the move.
        if (Editando(QryNmRanhoDet)) QryNmRanhoDet.Cancel();
        if (QryNmRanhoDet.Active()) QryNmRanhoDet.First();
        QryNmRanhoDet.EnableControls();
        QApplication::restoreOverrideCursor();
    };
    {
        // Lives in the inner block, so the guard is gone before the normal call and the clean-up
        // does not run twice.
        auto alFallar = OnFailure(terminar);
        progreso->Inicializar(QStringLiteral("Copiando detalle"), m_pantalla->TituloForma(), total);
        // Insert needs an open dataset, and the lines may never have been opened for this range.
        if (!QryNmRanhoDet.Active()) AbrirDetalle();
        QVector<TCodigosLugar> codigos;
        // A first pass gathers the places, so one batch call fills the cache. Otherwise the
        // calculated fields could ask the server separately for each new place during the copy.
        for (QryNmRanhoDet2.First(); !QryNmRanhoDet2.Eof(); QryNmRanhoDet2.Next()) codigos << CodigosDe(QryNmRanhoDet2);
        PrecargarLugares(codigos);
        int n = 0;
        for (QryNmRanhoDet2.First(); !QryNmRanhoDet2.Eof(); QryNmRanhoDet2.Next()) {
            ++n;
            // The label counts the lines already copied.
            progreso->Estado(QStringLiteral("Rec no"), n - 1, total);
            // Insert would first post a pending edit, so that edit is dropped.
            if (Editando(QryNmRanhoDet)) QryNmRanhoDet.Cancel();
            // Fires the new-record handler, which sets SEC_RANG to the next free number; the loop
            // below must leave that column alone.
            QryNmRanhoDet.Insert();
            for (TField* origen : QryNmRanhoDet2.Fields()) {
                if (origen->FieldKind() != fkData) continue;
                const QString nombre = origen->FieldName().toUpper();
                if (nombre == QLatin1String("SEC_RANG")) continue;
                TField* destino = QryNmRanhoDet.FindField(nombre);
                // Source columns without a stored counterpart in the target are skipped.
                if (!destino || destino->FieldKind() != fkData) continue;
                destino->SetValue(nombre == QLatin1String("COD_RANG") ? codRang : origen->Value());
            }
            QryNmRanhoDet.Post();
            // Applied line by line, because the next Insert asks the server for the highest
            // SEC_RANG. After row 1 the first copy gets 2; were it not stored yet, the second
            // would get 2 as well. The -1 sets no limit on errors.
            QryNmRanhoDet.ApplyUpdates(-1);
            progreso->Siguiente(QStringLiteral("Rec no ") + QString::number(n));
        }
    }
    terminar();
    // Loads the ranges afresh from the server. A failed copy does not get here, as the exception
    // has already left the method.
    QryNmRanho.Close();
    QryNmRanho.Open();
}

// ---------------------------------------------------------------- lines

void TDtmNmRanho::QryNmRanhoDetNewRecord(TDataSet* DataSet) {
    DataSet->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(gSmCodEmpr);
    Estampar(*DataSet, "A");
    TField* rango = QryNmRanho.Active() ? QryNmRanho.FieldByName(QStringLiteral("COD_RANG")) : nullptr;
    // With the master closed the range code stays null, and CalcularrSecRanm then sets no number.
    DataSet->FieldByName(QStringLiteral("COD_RANG"))->SetValue(rango ? rango->Value() : QVariant());
    CalcularrSecRanm(DataSet);
}

void TDtmNmRanho::QryNmRanhoDetAfterEdit(TDataSet* DataSet) { Estampar(*DataSet, "M"); }

// Gives a new line the highest SEC_RANG stored for its range plus one: rows 1, 2 and 3 lead to 4.
// Lines not yet applied are unknown to the server and do not count.
void TDtmNmRanho::CalcularrSecRanm(TDataSet* DataSet) {
    TField* rango = QryNmRanho.Active() ? QryNmRanho.FieldByName(QStringLiteral("COD_RANG")) : nullptr;
    // Without a range code there is nothing to count, and SEC_RANG is left as it is.
    if (!rango || rango->IsNull()) return;
    QryTemporal.Close();
    QryTemporal.SQL().Clear();
    QryTemporal.SQL().Add(QStringLiteral(" SELECT MAX(SEC_RANG) MAXIMO FROM NM_RANHO"));
    QryTemporal.SQL().Add(QStringLiteral(" WHERE COD_EMPR = ") + QString::number(gSmCodEmpr));
    QryTemporal.SQL().Add(QStringLiteral("   AND COD_RANG = ") + QString::number(rango->AsInteger()));
    QryTemporal.Open();
    TField* maximo = QryTemporal.FieldByName(QStringLiteral("MAXIMO"));
    // MAX over no rows still returns one row, holding null, so testing for an empty result alone
    // would not do.
    const bool vacio = QryTemporal.IsEmpty() || maximo->IsNull();
    DataSet->FieldByName(QStringLiteral("SEC_RANG"))->SetAsInteger(vacio ? 1 : maximo->AsInteger() + 1);
}

void TDtmNmRanho::QryNmRanhoDetCalcFields(TDataSet* DataSet) {
    // Normally answered from the cache filled at opening. After a place code is changed to one not
    // seen before, this calls the server and may throw.
    const QStringList nombres = NombresLugar(CodigosDe(*DataSet));
    DataSet->FieldByName(QStringLiteral("DtfNmbPais"))->SetAsString(nombres.value(0));
    DataSet->FieldByName(QStringLiteral("DtfNmbDpto"))->SetAsString(nombres.value(1));
    DataSet->FieldByName(QStringLiteral("DtfNmbMpio"))->SetAsString(nombres.value(2));
}

void TDtmNmRanho::QryNmRanhoDetAfterOpen(TDataSet* DataSet) {
    if (!m_pantalla) return;
    // Shows the number of lines and allows the rate update only when there is at least one.
    m_pantalla->MostrarRegistrosDetalle(DataSet->RecordCount());
    m_pantalla->HabilitarActTarifas(DataSet->RecordCount() > 0);
}

void TDtmNmRanho::QryNmRanhoDetAfterApplyUpdates(TDataSet* DataSet) {
    if (!m_pantalla) return;
    // The counter follows the lines stored and deleted, not only the query.
    m_pantalla->MostrarRegistrosDetalle(DataSet->RecordCount());
    m_pantalla->HabilitarActTarifas(DataSet->RecordCount() > 0);
}

void TDtmNmRanho::AbrirDetalle() {
    // Closed first, so that the open below runs the query again with the new parameters.
    QryNmRanhoDet.Close();
    // Without a current range the code parameter is null and the sequence is 1.
    const bool hay = QryNmRanho.Active() && !QryNmRanho.IsEmpty();
    QryNmRanhoDet.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(gSmCodEmpr);
    QryNmRanhoDet.ParamByName(QStringLiteral("P_COD_RANG"))
        .SetValue(hay ? QryNmRanho.FieldByName(QStringLiteral("COD_RANG"))->Value() : QVariant());
    QryNmRanhoDet.ParamByName(QStringLiteral("P_SEC_RANG"))
        .SetValue(hay ? QryNmRanho.FieldByName(QStringLiteral("SEC_RANG"))->Value() : QVariant(1));
    QryNmRanhoDet.Open();
}

// Loads the company whose name the master's calculated field shows; until then that name is null.
void TDtmNmRanho::AbrirEmpresa(qint16 codEmpr) {
    QryGnEmpre.Close();
    QryGnEmpre.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(codEmpr);
    QryGnEmpre.Open();
}

// ---------------------------------------------------------------- places

quint64 TDtmNmRanho::Clave(const TCodigosLugar& c) {
    // Each code gets 21 bits, 63 in all, so codes 1, 2 and 3 give 4398050705411. The mask turns -1
    // into 2097151, which keeps a missing code from spilling into its neighbours; codes below that
    // value stay distinct.
    auto u = [](qint32 v) { return quint64(quint32(v) & 0x1FFFFF); };
    return (u(c[0]) << 42) | (u(c[1]) << 21) | u(c[2]);
}

// The order country, department, municipality is the one Clave and Lista expect.
TDtmNmRanho::TCodigosLugar TDtmNmRanho::CodigosDe(TDataSet& ds) {
    return {Codigo(ds.FieldByName(QStringLiteral("COD_PAIS"))->RawValue()),
            Codigo(ds.FieldByName(QStringLiteral("COD_DPTO"))->RawValue()),
            Codigo(ds.FieldByName(QStringLiteral("COD_MPIO"))->RawValue())};
}

// Returns the names from the cache or asks the server for this one place. A failed lookup is not
// cached, so the next request tries again.
QStringList TDtmNmRanho::NombresLugar(const TCodigosLugar& codigos) {
    const quint64 clave = Clave(codigos);
    auto it = m_lugares.constFind(clave);
    if (it != m_lugares.constEnd()) return *it;
    if (!m_conexion) throw Exception(kSinLugar + QStringLiteral("(sin conexión al servidor)"));
    // The list serves in both directions: after the call the names and the error text are read
    // back from its Answer and Message positions.
    QVariantList args = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, Lista(codigos)},
                                                               {call_args::Answer, QVariantList()},
                                                               {call_args::Message, QString()}});
    QVariant resultado;
    try {
        resultado = m_conexion->AppServer().Call(QStringLiteral("DiviPol"), args);
    } catch (const Exception& e) {
        throw Exception(kSinLugar + e.Message());
    }
    // A result other than 0 means failure, and the server's own message explains it.
    if (resultado.toInt() != 0) throw Exception(kSinLugar + args.value(call_args::Message).toString());
    const QStringList nombres = Nombres(args.value(call_args::Answer));
    m_lugares.insert(clave, nombres);
    return nombres;
}

// Fetches the names of many places with a single call. Places already cached or repeated are left
// out: three lines in two new places send two requests.
void TDtmNmRanho::PrecargarLugares(const QVector<TCodigosLugar>& codigos) {
    QVector<TCodigosLugar> faltan;
    QSet<quint64> vistos;
    for (const TCodigosLugar& c : codigos) {
        const quint64 clave = Clave(c);
        if (m_lugares.contains(clave) || vistos.contains(clave)) continue;
        vistos.insert(clave);
        faltan << c;
    }
    // With nothing missing no connection is needed, so this test precedes the connection check.
    if (faltan.isEmpty()) return;
    if (!m_conexion) throw Exception(kSinLugar + QStringLiteral("(sin conexión al servidor)"));
    QVariantList lineas;
    for (const TCodigosLugar& c : faltan) lineas << QVariant(Lista(c));
    // Unlike DiviPol, the batch call hands its names back as the result, one entry per requested
    // place.
    QVariantList args = ArgsAt<QVariantList>(call_args::RequestSize, {{call_args::Request, lineas}});
    QVariantList respuesta;
    try {
        respuesta = m_conexion->AppServer().Call(QStringLiteral("DiviPolLote"), args).toList();
    } catch (const Exception& e) {
        throw Exception(kSinLugar + e.Message());
    }
    // Answers are matched to requests by position, so a different count is refused before anything
    // enters the cache.
    if (respuesta.size() != faltan.size())
        throw Exception(kSinLugar + QStringLiteral("(respuesta incompleta del servidor)"));
    for (int i = 0; i < faltan.size(); ++i) m_lugares.insert(Clave(faltan[i]), Nombres(respuesta[i]));
}

void TDtmNmRanho::PrecargarFilas(const TNmRanhoDetDataSet& lineas) {
    QVector<int> cols;
    for (const char* n : {"COD_PAIS", "COD_DPTO", "COD_MPIO"}) {
        const int i = lineas.FieldDefs().IndexOf(QString::fromLatin1(n));
        // Without one of the code columns there is no batch; names are then looked up when they
        // are needed.
        if (i < 0) return;
        cols << i;
    }
    QVector<TCodigosLugar> codigos;
    // Codes are converted by Codigo, as in CodigosDe, so the keys stored here match those the
    // calculated fields look up.
    lineas.RecorrerFilas(cols, [&](const QVariantList& v) { codigos << TCodigosLugar{Codigo(v[0]), Codigo(v[1]), Codigo(v[2])}; });
    PrecargarLugares(codigos);
}

// ---------------------------------------------------------------- report

TZReport& TDtmNmRanho::frxRNmRanho() {
    // Created on first use and then kept, so later calls return the same report.
    if (!m_reporte) {
        m_reporte = std::make_unique<TZReport>();
        m_reporte->SetName(QStringLiteral("frxRNmRanho"));
        // A page set-up in the preview prepares again through here, so the
        // ranges come back to the row the user was on.
        m_reporte->OnRePrepare = [this] { PrepararReporte(); };
    }
    return *m_reporte;
}

void TDtmNmRanho::PrepararReporte() {
    TDataSet& m = QryNmRanho;
    // Remembers the user's range, because preparing the report walks through the master.
    const TBookmark marca = m.Active() ? m.GetBookmark() : TBookmark();
    m.DisableControls();
    // The lines are frozen too, since each move in the master opens them again.
    QryNmRanhoDet.DisableControls();
    auto volver = [&] {
        // Back on the range the user was on, with its lines.
        if (m.Active() && !marca.IsNull() && m.BookmarkValid(marca)) {
            m.GotoBookmark(marca);
            const QVariant rango = m.FieldByName(QStringLiteral("COD_RANG"))->Value();
            // Going back to the bookmark may already have reopened the right lines; they are
            // queried again only if closed or still holding another range.
            if (!QryNmRanhoDet.Active() || QryNmRanhoDet.ParamByName(QStringLiteral("P_COD_RANG")).Value() != rango)
                QryNmRanhoAfterScroll(&m);
        }
        QryNmRanhoDet.EnableControls();
        m.EnableControls();
    };
    {
        // Puts position and controls back when the preparation throws; the call after the block
        // does the same on success.
        auto alFallar = OnFailure(volver);
        // Moving through the ranges re-opens their lines (master after scroll).
        PrepararReporteEscala(frxRNmRanho(), &QryGnEmpre, &QryNmRanho, &QryNmRanhoDet, {},
                              [this](const QString& n, QVariant& v) { frxRNmRanhoGetValue(n, v); });
    }
    volver();
}

// Supplies the session values the report asks for by name, ignoring case and outer blanks. For an
// unknown name Value is left untouched.
void TDtmNmRanho::frxRNmRanhoGetValue(const QString& VarName, QVariant& Value) {
    const QString v = VarName.trimmed();
    if (v.compare(QLatin1String("gStDateFormat"), Qt::CaseInsensitive) == 0) Value = gStDateFormat;
    else if (v.compare(QLatin1String("gSmCodEmpr"), Qt::CaseInsensitive) == 0) Value = int(gSmCodEmpr);
    else if (v.compare(QLatin1String("gStCodUsua"), Qt::CaseInsensitive) == 0) Value = gStCodUsua;
    else if (v.compare(QLatin1String("gStNomProg"), Qt::CaseInsensitive) == 0) Value = gStNomProg;
}
