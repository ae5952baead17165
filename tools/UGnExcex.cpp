/*
 * Lets the user choose which fields of a dataset to export, then runs the exporter that suits the
 * format. Elegir fills the left list with the fields the format offers and shows the dialog; the
 * buttons move entries between the lists through Mover. After acceptance Exportar hands the right
 * list's field names to one of the two exporters and gives the outcome to Avisar, which keeps it
 * in m_resultado. That result reads as stopped until an exporter has returned.
 */
#include "UGnExcex.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "ZFormatoExportacion.h"
#include "ZGlyphs.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------- code list

TZrListCodigo::TZrListCodigo(QWidget* parent) : QListWidget(parent) {
    // Several entries can be marked and then moved with one click.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// The new item is appended to this list, which owns it. The label is what the user sees; the code
// travels with it in the user role.
void TZrListCodigo::Agregar(const QString& etiqueta, const QString& codigo) {
    auto* item = new QListWidgetItem(etiqueta, this);
    item->setData(Qt::UserRole, codigo);
}

// item() gives null for an index outside the list, which becomes an empty string here.
QString TZrListCodigo::Codigo(int i) const { return item(i) ? item(i)->data(Qt::UserRole).toString() : QString(); }

// The codes come in display order, so the order in which the user added fields is the order handed
// to the exporter.
QStringList TZrListCodigo::Codigos() const {
    QStringList c;
    for (int i = 0; i < count(); ++i) c << Codigo(i);
    return c;
}

QStringList TZrListCodigo::Etiquetas() const {
    QStringList c;
    for (int i = 0; i < count(); ++i) c << item(i)->text();
    return c;
}

// ---------------------------------------------------------------- dialog

TFrmExcelex::TFrmExcelex(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmExcelex"));
    // With CustomizeWindowHint only the title bar is asked for, without a close button; the user
    // leaves by the dialog's buttons or Esc.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(432, 348);
    auto etiqueta = [this](const char* nombre, const QString& texto) {
        auto* l = new QLabel(texto, this);
        l->setObjectName(QString::fromLatin1(nombre));
        return l;
    };
    // Builds one of the four move buttons. The object name is what lets a control be found from
    // outside with findChild.
    auto boton = [this](const char* nombre, const QString& texto, const QString& ayuda) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(nombre));
        b->setText(texto);
        b->setToolTip(ayuda);
        b->setFixedSize(32, 28);
        return b;
    };
    ImgZuldar = etiqueta("ImgZuldar", QString());
    ImgZuldar->setPixmap(ZuldarGlyphPixmap(QStringLiteral("excel"), 48));
    Label2 = etiqueta("Label2", QStringLiteral("Exportar"));
    Label3 = etiqueta("Label3", QStringLiteral("Selección de Datos"));
    QFont negrita = Label2->font();
    negrita.setBold(true);
    negrita.setPointSize(negrita.pointSize() + 2);
    Label2->setFont(negrita);
    Label3->setFont(negrita);
    LstCdgDatos = new TZrListCodigo(this);
    LstCdgDatos->setObjectName(QStringLiteral("LstCdgDatos"));
    LstCdgSeleccion = new TZrListCodigo(this);
    LstCdgSeleccion->setObjectName(QStringLiteral("LstCdgSeleccion"));
    SpdBttnAsociaUno = boton("SpdBttnAsociaUno", QStringLiteral(">"), QStringLiteral("Agregar los seleccionados"));
    SpdBttnAsociaTodo = boton("SpdBttnAsociaTodo", QStringLiteral(">>"), QStringLiteral("Agregar todos"));
    SpdBttnDisponerUno = boton("SpdBttnDisponerUno", QStringLiteral("<"), QStringLiteral("Quitar los seleccionados"));
    SpdBttnDisponerTodo = boton("SpdBttnDisponerTodo", QStringLiteral("<<"), QStringLiteral("Quitar todos"));
    BitBtn1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Enter accepts the dialog.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("&Cerrar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    auto* titulos = new QVBoxLayout;
    titulos->addWidget(Label2);
    titulos->addWidget(Label3);
    auto* arriba = new QHBoxLayout;
    arriba->addWidget(ImgZuldar);
    arriba->addLayout(titulos, 1);
    auto* botones = new QVBoxLayout;
    botones->addStretch();
    for (QToolButton* b : {SpdBttnAsociaUno, SpdBttnAsociaTodo, SpdBttnDisponerUno, SpdBttnDisponerTodo}) botones->addWidget(b);
    botones->addStretch();
    auto* listas = new QGridLayout;
    listas->addWidget(etiqueta("LblDisponibles", QStringLiteral("Datos Disponibles")), 0, 0);
    listas->addWidget(etiqueta("LblSeleccionados", QStringLiteral("Datos Seleccionados")), 0, 2);
    listas->addWidget(LstCdgDatos, 1, 0);
    listas->addLayout(botones, 1, 1);
    listas->addWidget(LstCdgSeleccion, 1, 2);
    auto* abajo = new QHBoxLayout;
    abajo->addStretch();
    abajo->addWidget(BitBtn1);
    abajo->addWidget(BitBtn2);
    auto* todo = new QVBoxLayout(this);
    todo->addLayout(arriba);
    todo->addLayout(listas, 1);
    todo->addLayout(abajo);

    connect(SpdBttnAsociaUno, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnAsociaUnoClick);
    connect(SpdBttnAsociaTodo, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnAsociaTodoClick);
    connect(SpdBttnDisponerUno, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnDisponerUnoClick);
    connect(SpdBttnDisponerTodo, &QToolButton::clicked, this, &TFrmExcelex::SpdBttnDisponerTodoClick);
    connect(LstCdgDatos, &QListWidget::itemDoubleClicked, this, [this] { LstCdgDatosDblClick(); });
    connect(LstCdgSeleccion, &QListWidget::itemDoubleClicked, this, [this] { LstCdgSeleccionDblClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Both exporters report progress through the same function. It looks at OnAvance on each call,
    // so a callback may be set or changed after construction; without one the answer is true.
    scExcelExport1.Opciones.OnAvance = ZAccessExport1.Opciones.OnAvance = [this](qint64 h, qint64 t) {
        return !OnAvance || OnAvance(h, t);
    };
    ZAccessExport1.Padre = this;
    // Before the first export the result already reads as stopped, not as a finished export.
    m_resultado.detenido = true;
}

void TFrmExcelex::Mover(TZrListCodigo* desde, TZrListCodigo* hacia, bool todos) {
    // Walk from the top; a moved item leaves its place to the next one, so
    // the chosen items keep their order.
    for (int i = 0; i < desde->count();) {
        QListWidgetItem* it = desde->item(i);
        if (!todos && !it->isSelected()) {
            ++i;
            continue;
        }
        hacia->Agregar(it->text(), it->data(Qt::UserRole).toString());
        // takeItem() hands the item over to the caller, so it has to be deleted here. Label and
        // code were copied into a new item just before.
        delete desde->takeItem(i);
    }
}

void TFrmExcelex::SpdBttnAsociaUnoClick() { Mover(LstCdgDatos, LstCdgSeleccion, false); }
void TFrmExcelex::SpdBttnAsociaTodoClick() { Mover(LstCdgDatos, LstCdgSeleccion, true); }
void TFrmExcelex::SpdBttnDisponerUnoClick() { Mover(LstCdgSeleccion, LstCdgDatos, false); }
void TFrmExcelex::SpdBttnDisponerTodoClick() { Mover(LstCdgSeleccion, LstCdgDatos, true); }

// Prepares the dialog for one dataset and format, shows it, and tells whether the user accepted.
// The choice itself stays in LstCdgSeleccion for the caller to read.
bool TFrmExcelex::Elegir(TDataSet* ds, const QString& tipo, const IFormatoExportacion& formato) {
    if (!ds) throw Exception(QStringLiteral("No se indicó el conjunto de datos a exportar."));
    setWindowTitle(QStringLiteral("Zuldar DAV - Exportar ") + formato.Titulo());
    // The picture says where the columns go, as the toolbar button does.
    ImgZuldar->setPixmap(ZuldarGlyphPixmap(formato.Icono(), 48));
    FUsuario = tipo;
    // The dialog can be used again, so fields left from an earlier export are removed from both
    // lists.
    LstCdgDatos->clear();
    LstCdgSeleccion->clear();
    // The flag ignores case and surrounding blanks: " a " counts as A, "AB" does not.
    const TPermisosExportacion permisos{tipo, tipo.trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0};
    // A field the format does not offer under these permissions never enters the list, so it
    // cannot be chosen.
    for (TField* f : ds->Fields())
        if (formato.Ofrece(*f, permisos)) LstCdgDatos->Agregar(f->DisplayLabel(), f->FieldName());
    // Subtracting the dialog's own centre gives its top left corner: with a free area of 1920 x
    // 1080 at the origin, (959, 539) - (215, 173) = (744, 366).
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // A set OnEjecutarDialogo answers in place of the modal dialog, so the export can run without
    // a user; it must return QDialog::Accepted to go on.
    const int r = OnEjecutarDialogo ? OnEjecutarDialogo(*this) : exec();
    return r == QDialog::Accepted;
}

// The end of progress is signalled before the warning, which may wait for the user. All notices
// are shown in one dialog, and none appears when there are no notices.
void TFrmExcelex::Avisar(const TResultadoExportacion& r) {
    if (OnFinAvance) OnFinAvance();
    m_resultado = r;
    if (!r.avisos.isEmpty()) Dialogs().Warning(parentWidget(), windowTitle(), r.avisos.join(QLatin1Char('\n')));
}

void TFrmExcelex::PStGn_CamposExp(TDataSet* FDataset, const QString& pStTipoUsuario) {
    Exportar(FDataset, pStTipoUsuario, QStringLiteral("xlsx"));
}

void TFrmExcelex::AccessExport(TDataSet* FDataset, const QString& pStTipoUsuario) {
    Exportar(FDataset, pStTipoUsuario, QStringLiteral("sqlite"));
}

// Common path of both public exports. The result is reset first, so a cancelled dialog, an unknown
// format that throws or a missing dataset leaves it stopped instead of showing the previous
// export's outcome.
void TFrmExcelex::Exportar(TDataSet* ds, const QString& tipo, const QString& formato) {
    m_resultado = {};
    m_resultado.detenido = true;
    const IFormatoExportacion& f = FormatoRequerido(formato);
    if (!Elegir(ds, tipo, f)) return;
    // A format with a dialog filter asks for its file; the others go to a
    // new file that opens when written.
    if (!f.Filtro().isEmpty()) {
        // Format, fields and dataset are set anew for each run, since the exporter object is kept
        // between exports.
        ZAccessExport1.Formato = f.Codigo();
        ZAccessExport1.Campos = LstCdgSeleccion->Codigos();
        ZAccessExport1.DataSet = ds;
        Avisar(ZAccessExport1.ExportarDataSet());
    } else {
        scExcelExport1.Formato = f.Codigo();
        scExcelExport1.Campos = LstCdgSeleccion->Codigos();
        scExcelExport1.DataSet = ds;
        Avisar(scExcelExport1.ExportDataSet());
    }
}
