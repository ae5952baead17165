/*
 * Lets the user pick a place through four linked lists and copies the chosen codes to a dataset. A
 * click reads the current codes through Actual and builds the dialog, whose constructor loads the
 * first list and preselects those codes. Selecting a row in one of the first three lists makes
 * Cargar empty the lists after it and query the next level, so lists fill from left to right. On
 * acceptance Lugar collects the selected codes and Escribir stores them by position in Campos.
 */
#include "TZrDivPol.h"
#include "DataSource.h"
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// One statement per level; the codes travel as parameters.
const char* const kSql[4] = {
    "SELECT cod_pais, nom_pais FROM gn_paise WHERE cod_pais > 0 ORDER BY nom_pais",
    "SELECT cod_dpto, nom_mpio FROM gn_divip WHERE cod_pais = :P_COD_PAIS AND cod_dpto > 0 AND cod_mpio = 0 ORDER BY nom_mpio",
    "SELECT cod_mpio, nom_mpio FROM gn_divip WHERE cod_pais = :P_COD_PAIS AND cod_dpto = :P_COD_DPTO AND cod_mpio > 0 "
    "AND cod_loca = 0 ORDER BY nom_mpio",
    "SELECT cod_loca, nom_mpio FROM gn_divip WHERE cod_pais = :P_COD_PAIS AND cod_dpto = :P_COD_DPTO "
    "AND cod_mpio = :P_COD_MPIO AND cod_loca > 0 ORDER BY nom_mpio",
};
// A query for level n takes the first n names, bound to the codes selected in the n lists before
// it: level 2 binds P_COD_PAIS and P_COD_DPTO.
const char* const kParams[3] = {"P_COD_PAIS", "P_COD_DPTO", "P_COD_MPIO"};

QVariant Codigo(QListWidget* l) {
    QListWidgetItem* it = l->currentItem();
    return it && l->currentRow() >= 0 ? it->data(Qt::UserRole) : QVariant();
}

// Compares codes as integers, so a code held as the text "7" matches the number 7. When the
// current row changes, currentRowChanged loads the next list before this returns.
bool Elegir(QListWidget* l, const QVariant& code) {
    if (!code.isValid() || code.isNull()) return false;
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->data(Qt::UserRole).toLongLong() == code.toLongLong()) {
            l->setCurrentRow(i);
            return true;
        }
    return false;
}

// Rows are hidden, not removed, so row numbers and stored codes stay as loaded; an empty search
// text shows them all again.
void Filtro(QLineEdit* e, QListWidget* l) {
    QObject::connect(e, &QLineEdit::textChanged, l, [l](const QString& t) {
        for (int i = 0; i < l->count(); ++i)
            l->item(i)->setHidden(!t.isEmpty() && !l->item(i)->text().contains(t, Qt::CaseInsensitive));
    });
}
} // namespace

TFrmZrDivPol::TFrmZrDivPol(const TZServidorDatos& servidor, const TZLugar& inicial, QWidget* parent)
    : QDialog(parent), m_servidor(servidor) {
    setObjectName(QStringLiteral("FrmZrDivPol"));
    setWindowTitle(QStringLiteral("División política"));
    resize(900, 460);
    auto* grid = new QGridLayout(this);
    const char* titles[4] = {"País", "Departamento", "Municipio", "Localidad"};
    const char* names[4] = {"lstPaises", "lstDepartamentos", "lstMunicipios", "lstLocalidades"};
    QListWidget* lists[4];
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(titles[i]), this), 0, i);
        auto* find = new QLineEdit(this);
        find->setPlaceholderText(QStringLiteral("Buscar..."));
        find->setObjectName(QStringLiteral("edtBuscar%1").arg(i));
        grid->addWidget(find, 1, i);
        lists[i] = new QListWidget(this);
        lists[i]->setObjectName(QLatin1String(names[i]));
        grid->addWidget(lists[i], 2, i);
        Filtro(find, lists[i]);
    }
    lstPaises = lists[0];
    lstDepartamentos = lists[1];
    lstMunicipios = lists[2];
    lstLocalidades = lists[3];
    // The last list has no level after it, hence three connections. The empty handler sends a
    // failed query to the standard error box.
    for (int i = 0; i < 3; ++i)
        connect(lists[i], &QListWidget::currentRowChanged, this, [this, i](int) {
            ZEjecutar(this, {}, [this, i] { Cargar(i + 1); });
        });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 4);
    // Has to follow the connections, because Seleccionar relies on them to load each further
    // level. An error in this first load leaves the constructor and reaches the caller.
    Cargar(0);
    Seleccionar(inicial.pais, inicial.dpto, inicial.mpio, inicial.loca);
}

void TFrmZrDivPol::Cargar(int nivel) {
    QListWidget* lists[4] = {lstPaises, lstDepartamentos, lstMunicipios, lstLocalidades};
    // Clearing with signals blocked keeps currentRowChanged from starting nested loads. With nivel
    // 1, departments, municipalities and localities are emptied and countries stay.
    for (int i = nivel; i < 4; ++i) {
        QSignalBlocker block(lists[i]);
        lists[i]->clear();
    }
    QVariantMap params;
    for (int i = 0; i < nivel; ++i) {
        const QVariant c = Codigo(lists[i]);
        if (!c.isValid()) return;
        params.insert(QLatin1String(kParams[i]), c);
    }
    // gn_divip holds three levels in one table, with zero in the code below a row's own level:
    // department 5 has cod_mpio 0, and its municipality 1 has cod_mpio 1 and cod_loca 0.
    std::unique_ptr<TClientDataSet> ds = m_servidor.Abrir(QLatin1String(kSql[nivel]), params);
    QSignalBlocker block(lists[nivel]);
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TField* code = ds->Fields()[0];
        const QString name = ds->Fields()[1]->AsString().trimmed();
        auto* item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(name, code->AsString()), lists[nivel]);
        item->setData(Qt::UserRole, code->Value());
    }
    lists[nivel]->setCurrentRow(-1);
}

bool TFrmZrDivPol::Seleccionar(const QVariant& pais, const QVariant& dpto, const QVariant& mpio, const QVariant& loca) {
    // Each level's selection loads the next one; the codes end at the first null.
    QListWidget* lists[4] = {lstPaises, lstDepartamentos, lstMunicipios, lstLocalidades};
    const QVariant codes[4] = {pais, dpto, mpio, loca};
    for (int i = 0; i < 4; ++i) {
        if (!codes[i].isValid() || codes[i].isNull()) return true;
        if (!Elegir(lists[i], codes[i])) return false;
    }
    return true;
}

TZLugar TFrmZrDivPol::Lugar() const {
    return {Codigo(lstPaises), Codigo(lstDepartamentos), Codigo(lstMunicipios), Codigo(lstLocalidades)};
}

TZrDivPol::TZrDivPol(QWidget* parent) : TZSpeedButton(parent) {
    SetGlyph(QStringLiteral("ZrDivPol"));
    setToolTip(QStringLiteral("División política"));
    connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

TZLugar TZrDivPol::Actual() const {
    TZLugar l;
    TDataSet* ds = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (!ds || !ds->Active()) return l;
    QVariant* destino[4] = {&l.pais, &l.dpto, &l.mpio, &l.loca};
    // Campos may hold fewer than four names. A null or absent field leaves its code invalid, and
    // Seleccionar stops at the first such code.
    for (int i = 0; i < 4 && i < Campos.size(); ++i)
        if (TField* f = ds->FindField(Campos[i].trimmed()); f && !f->IsNull()) *destino[i] = f->Value();
    return l;
}

bool TZrDivPol::Escribir(const TZLugar& lugar) {
    TDataSet* ds = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (!ds || !ds->Active()) return false;
    QList<TField*> fields;
    // A blank name adds nullptr to keep positions aligned: with {"a", "", "c"} the third value
    // still goes to c. Fields are looked up before the dataset is put into edit.
    for (int i = 0; i < 4 && i < Campos.size(); ++i)
        fields << (Campos[i].trimmed().isEmpty() ? nullptr : ds->FieldByName(Campos[i].trimmed()));
    if (ds->State() != dsEdit && ds->State() != dsInsert) {
        if (!m_dataSource->AutoEdit() || !ds->CanModify()) return false;
        ds->Edit();
    }
    // Levels without a selection carry an invalid QVariant, and that is what their fields receive.
    const QVariant values[4] = {lugar.pais, lugar.dpto, lugar.mpio, lugar.loca};
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i]) fields[i]->SetValue(values[i]);
    return true;
}

void TZrDivPol::Click() {
    ZEjecutar(this, OnError, [this] {
        TDataSet* ds = m_dataSource ? m_dataSource->DataSet() : nullptr;
        if (!ds || !ds->Active()) return;
        // Thrown inside ZEjecutar, so it reaches OnError or the error box, as do failures in the
        // dialog's constructor.
        if (!m_servidor.Asignado())
            throw Exception(QStringLiteral("El selector de división política no tiene conexión con el servidor."));
        TFrmZrDivPol dlg(m_servidor, Actual(), window());
        const bool ok = OnEjecutarDialogo ? OnEjecutarDialogo(dlg) : dlg.exec() == QDialog::Accepted;
        if (ok) Escribir(dlg.Lugar());
    });
}
