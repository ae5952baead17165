#include "UGnUpdate.h"
#include "ClientDataSet.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "SClientDataSet.h"
#include "ZGlyphs.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Index of the VALOR column, whose items keep the default flags and so stay editable.
const int kValor = 3;

// A grid that can store the value still being edited.
class TStringGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // Typed text reaches its item only when the editor is committed. The view's state, commit and
    // close functions are protected, so this has to live in a subclass.
    void GuardarEdicion() {
        if (state() != EditingState) return;
        QWidget* editor = QApplication::focusWidget();
        // The focused widget is taken as the editor only when it lies inside the grid; otherwise
        // nothing is stored.
        if (!editor || !isAncestorOf(editor)) return;
        // The commit must come before the close, which gives up the editor. NoHint keeps the view
        // from opening an editor in a neighbouring cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
};

} // namespace

TFrmGnUpdate::TFrmGnUpdate(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmGnUpdate"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(602, 220);

    // The member is declared as a plain QTableWidget, but SpeedButton1Click casts it back with
    // static_cast, so it must be created as a TStringGrid.
    StrngGrdUpdate = new TStringGrid(this);
    StrngGrdUpdate->setObjectName(QStringLiteral("StrngGrdUpdate"));
    StrngGrdUpdate->setColumnCount(4);
    StrngGrdUpdate->setHorizontalHeaderLabels(
        {QStringLiteral("DESCRIPCION"), QStringLiteral("CAMPO"), QStringLiteral("TIPO"), QStringLiteral("VALOR")});
    const int anchos[] = {226, 127, 42, 178};
    for (int i = 0; i < 4; ++i) StrngGrdUpdate->setColumnWidth(i, anchos[i]);
    StrngGrdUpdate->verticalHeader()->hide();
    StrngGrdUpdate->setTabKeyNavigation(true);
    StrngGrdUpdate->setSelectionMode(QAbstractItemView::SingleSelection);
    StrngGrdUpdate->setEditTriggers(QAbstractItemView::AllEditTriggers);

    EdtCampos = new QLineEdit(this);
    EdtCampos->setObjectName(QStringLiteral("EdtCampos"));
    Label1 = new QLabel(QStringLiteral("Desea Continuar con La Actualización en  Grupo"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont negrita = Label1->font();
    negrita.setBold(true);
    Label1->setFont(negrita);
    SpeedButton1 = new QPushButton(QStringLiteral("Si"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    // Without auto-default on the two buttons, Enter in the search box does not press "Si" or
    // "No".
    SpeedButton1->setAutoDefault(false);
    SpeedButton2 = new QPushButton(QStringLiteral("No"), this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setAutoDefault(false);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(ZuldarGlyphPixmap(QStringLiteral("ayuda"), 24));

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(4, 4, 4, 4);
    raiz->addWidget(StrngGrdUpdate, 1);
    auto* pie = new QHBoxLayout;
    pie->addWidget(EdtCampos);
    pie->addWidget(Image1);
    pie->addWidget(Label1, 1);
    pie->addWidget(SpeedButton1);
    pie->addWidget(SpeedButton2);
    raiz->addLayout(pie);

    // The signal gives row then column, while the handler takes column then row. A move to a
    // column that cannot be chosen is sent to VALOR in the same row: going from (0, 3) to (2, 1)
    // ends at (2, 3). The blocker stops this correction from emitting the signal again, and a
    // first move with no previous cell is left alone.
    connect(StrngGrdUpdate, &QTableWidget::currentCellChanged, this, [this](int fila, int col, int filaAntes, int colAntes) {
        bool puede = true;
        StrngGrdUpdateSelectCell(col, fila, puede);
        if (!puede && filaAntes >= 0 && colAntes >= 0 && (filaAntes != fila || colAntes != col)) {
            QSignalBlocker b(StrngGrdUpdate);
            StrngGrdUpdate->setCurrentCell(fila, kValor);
        }
    });
    connect(EdtCampos, &QLineEdit::textChanged, this, [this] { EdtCamposChange(); });
    // The handler refuses by throwing, and an exception must not escape into Qt's event loop, so
    // it runs inside ZEjecutar.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { ZEjecutar(this, OnError, [this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
}

TFrmGnUpdate::~TFrmGnUpdate() = default;

// A type that is not listed gives an empty string and no error.
QString TFrmGnUpdate::TipoCampo(int fieldType) {
    switch (TFieldType(fieldType)) {
    case ftString:
    case ftFixedChar: return QStringLiteral("S");
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftFloat: return QStringLiteral("N");
    case ftDateTime: return QStringLiteral("D");
    default: return QString();
    }
}

// Appends without clearing, so a list used before must first go through PLsGn_LiberarEstructura or
// its records pile up. A null dataset adds nothing, and each record starts with an empty value.
void TFrmGnUpdate::PLsGn_GenerarEstructura(TDataSet* pQuery, QVector<TCampoUpdate>& pLstCampos) {
    static const QStringList fuera = {QStringLiteral("COD_EMPR"), QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"),
                                      QStringLiteral("ACT_ESTA"), QStringLiteral("ADJ_GUID"), QStringLiteral("CAS_CONT")};
    if (!pQuery) return;
    for (TField* f : pQuery->Fields()) {
        // Fields that are not fkData have no stored column to update. The name is put in upper
        // case to match the list, so "cod_empr" is left out too.
        if (f->FieldKind() != fkData || fuera.contains(f->FieldName().toUpper())) continue;
        pLstCampos.append({f->FieldName(), f->DisplayLabel(), TipoCampo(f->DataType()), QString()});
    }
}

void TFrmGnUpdate::PLsGn_LiberarEstructura(QVector<TCampoUpdate>& pLstCampos) { pLstCampos.clear(); }

// Mostrar calls this as well as showEvent, so the title is set even when OnEjecutarDialogo never
// shows the window.
void TFrmGnUpdate::FormShow() {
    setWindowTitle(QStringLiteral("Zuldar ") + QString::number(QDate::currentDate().year()) +
                   QStringLiteral(" - Actualización en Grupo."));
}

void TFrmGnUpdate::showEvent(QShowEvent* event) {
    FormShow();
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TFrmGnUpdate::StrngGrdUpdateSelectCell(int aCol, int, bool& canSelect) const { canSelect = aCol == kValor; }

void TFrmGnUpdate::EdtCamposChange() {
    const QString buscado = EdtCampos->text().toLower();
    // An empty text is contained in every description, so without this return clearing the box
    // would jump to the first row.
    if (buscado.isEmpty()) return;
    // Each change searches again from the top and stops at the first match; with no match the
    // current cell stays where it is.
    for (int fila = 0; fila < StrngGrdUpdate->rowCount(); ++fila) {
        const QTableWidgetItem* d = StrngGrdUpdate->item(fila, 0);
        if (!d || !d->text().toLower().contains(buscado)) continue;
        StrngGrdUpdate->scrollToItem(d, QAbstractItemView::PositionAtTop);
        // The value column: the others cannot be chosen.
        QSignalBlocker b(StrngGrdUpdate);
        StrngGrdUpdate->setCurrentCell(fila, kValor);
        return;
    }
}

// Campo comes from column 1 and Descripcion from column 0, the reverse of the grid's order. A cell
// without an item reads as empty text, so a row that was only partly filled still gives a record.
QVector<TCampoUpdate> TFrmGnUpdate::Campos() const {
    QVector<TCampoUpdate> r;
    auto texto = [this](int fila, int col) {
        const QTableWidgetItem* i = StrngGrdUpdate->item(fila, col);
        return i ? i->text() : QString();
    };
    for (int fila = 0; fila < StrngGrdUpdate->rowCount(); ++fila)
        r.append({texto(fila, 1), texto(fila, 0), texto(fila, 2), texto(fila, kValor)});
    return r;
}

void TFrmGnUpdate::SpeedButton1Click() {
    static_cast<TStringGrid*>(StrngGrdUpdate)->GuardarEdicion();
    EdtCampos->setFocus();
    const QVector<TCampoUpdate> campos = Campos();
    QStringList pares;
    for (const TCampoUpdate& c : campos)
        if (!c.Valor.isEmpty()) pares << c.Campo.trimmed() + QLatin1Char('=') + c.Valor.trimmed();
    if (pares.isEmpty()) throw Exception(QStringLiteral("No Existen Modificaciones Para Actualizar!!!"));
    // Every value is checked here, so a refusal leaves the dialog open.
    if (m_modo == TModo::Update) {
        SetActualizacion(campos);
        FCAmposBloqueo = pares.join(QLatin1Char(','));
    } else {
        FCAmposBloqueo = ParesActualizacion(campos);
    }
    done(mrYes);
}

void TFrmGnUpdate::SpeedButton2Click() { done(QDialog::Rejected); }

// FCAmposBloqueo is emptied first and filled again only on acceptance, so a cancelled dialog
// leaves no pairs from an earlier use.
bool TFrmGnUpdate::Mostrar(const QVector<TCampoUpdate>& campos, TModo modo) {
    m_modo = modo;
    FCAmposBloqueo.clear();
    setResult(0);
    bool ok = true;
    StrngGrdUpdate->clearContents();
    StrngGrdUpdate->setRowCount(campos.size());
    for (int i = 0; i < campos.size(); ++i) {
        try {
            const TCampoUpdate& c = campos.at(i);
            const QString textos[] = {c.Descripcion, c.Campo, c.Tipo, c.Valor};
            for (int col = 0; col < 4; ++col) {
                auto* item = new QTableWidgetItem(textos[col]);
                if (col == 0) {
                    // Enabled but neither selectable nor editable, so the description can be read
                    // and not changed.
                    item->setFlags(Qt::ItemIsEnabled);
                    item->setBackground(palette().button());
                } else if (col != kValor) {
                    item->setFlags(Qt::ItemIsEnabled);
                }
                StrngGrdUpdate->setItem(i, col, item);
            }
        } catch (const std::exception&) {
            ok = false;   // the other rows are still shown
        }
    }
    if (!campos.isEmpty()) StrngGrdUpdate->setCurrentCell(0, kValor);
    FormShow();
    const int r = OnEjecutarDialogo ? OnEjecutarDialogo(*this) : exec();
    // A row that failed to load makes this false even when the user accepts, so nothing is built
    // from an incomplete grid.
    return ok && r == mrYes;
}

bool TFrmGnUpdate::FboGn_EstructurarCambios(const QVector<TCampoUpdate>& pArCamposUpdate, QString& pArCamposCambio) {
    if (!Mostrar(pArCamposUpdate, TModo::Cambios)) return false;
    pArCamposCambio = FCAmposBloqueo;
    return true;
}

// pSQL is written only on success. The grid can still be read after the dialog closes, because
// closing only hides it.
bool TFrmGnUpdate::FboGn_EstructurarUpdate(const QVector<TCampoUpdate>& pArCamposUpdate, TDataSet* pQuery,
                                           QString& pSQL) {
    if (!Mostrar(pArCamposUpdate, TModo::Update)) return false;
    const QString set = SetActualizacion(Campos());
    if (set.isEmpty()) return false;
    QStringList lineas;
    // An SClientDataSet gives its SQL lines directly, while a TClientDataSet has one command text
    // to split. Another kind of dataset, or null, leaves lineas empty.
    if (auto* s = dynamic_cast<SClientDataSet*>(pQuery)) lineas = s->SQL().Lines();
    else if (auto* c = dynamic_cast<TClientDataSet*>(pQuery)) lineas = SClientDataSet::SplitLines(c->CommandText());
    pSQL = SentenciaActualizacion(lineas, set);
    return true;
}
