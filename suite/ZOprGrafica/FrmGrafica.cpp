/*
 * Runs two dialogs: one charts rows held in memory, the other renames or deletes a program's
 * stored graphs. In the first the selectors are the state: Definicion reads them, and Actualizar
 * rebuilds cube, chart, table and buttons from that reading on each change, except while
 * m_llenando is set. An empty m_error means that m_cubo fits the selectors, which exporting and
 * saving check first. Both dialogs reach the store through TAlmacenGraficas and run those actions
 * through EjecutarHerramienta. The list dialog starts empty and needs Cargar before it shows any
 * graph.
 */
#include "FrmGrafica.h"
#include "AlmacenGraficas.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "GraficaQt.h"
#include "Paths.h"
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace QtCharts;

namespace {

// These two label entries whose data is an empty name, which Definicion passes on as no series and
// no value column.
const QString kNinguna = QStringLiteral("(ninguna)");
const QString kRegistros = QStringLiteral("(registros)");

QString Titulo() {
    const QString t = QGuiApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Zuldar") : t;
}

// Combo entries carry the column name as data and show its label.
void Agregar(QComboBox* c, const QString& texto, const QString& nombre) { c->addItem(texto, nombre); }

// Matches the column name held as data, not the label, and ignores case. In the series and value
// selectors an empty name finds the first entry, whose data is empty too.
void Elegir(QComboBox* c, const QString& nombre) {
    for (int i = 0; i < c->count(); ++i)
        if (c->itemData(i).toString().compare(nombre, Qt::CaseInsensitive) == 0) {
            c->setCurrentIndex(i);
            return;
        }
    // A stored definition may name a column the current rows lack: shown
    // as it is, so the cube reports it.
    c->addItem(nombre, nombre);
    c->setCurrentIndex(c->count() - 1);
}

bool ColumnaDeRegistro(const QString& nombre) {
    static const QStringList registro{QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA"),
                                      QStringLiteral("CAS_CONT"), QStringLiteral("ADJ_GUID")};
    return registro.contains(nombre.trimmed(), Qt::CaseInsensitive);
}

// The suite's bookkeeping columns (audit, workflow, attachment), the key
// codes and the hidden fields come first in the datasets but are not what a
// clerk charts.
bool ColumnaDeNegocio(const TColumnaDatos& c) { return c.visible && !c.clave && !ColumnaDeRegistro(c.nombre); }

// The rows without the audit and bookkeeping columns.
TTablaDatos SinAuditoria(TTablaDatos t) {
    // Positions of the columns kept. If column 1 of 0, 1 and 2 is dropped, this holds 0 and 2, and
    // each row is rebuilt from those positions so that columns and cells stay aligned.
    QVector<int> quedan;
    TTablaDatos out;
    for (int i = 0; i < t.columnas.size(); ++i)
        if (!ColumnaDeRegistro(t.columnas.at(i).nombre)) {
            quedan << i;
            out.columnas << t.columnas.at(i);
        }
    for (const QVector<QVariant>& fila : t.filas) {
        QVector<QVariant> f;
        for (int i : quedan) f << fila.value(i);
        out.filas << f;
    }
    return out;
}

// The first chart's category (a text column) or measure (a number): a
// business column first; a category falls back to any text column, a
// measure to none (-1: the rows are counted).
int ColumnaInicial(const TTablaDatos& t, bool medida) {
    auto apta = [&](const TColumnaDatos& c) {
        return medida ? IsNumericType(c.tipo) : !IsNumericType(c.tipo) && !IsDateTimeType(c.tipo);
    };
    for (int i = 0; i < t.columnas.size(); ++i)
        if (apta(t.columnas.at(i)) && ColumnaDeNegocio(t.columnas.at(i))) return i;
    if (medida) return -1;
    for (int i = 0; i < t.columnas.size(); ++i)
        if (apta(t.columnas.at(i))) return i;
    return -1;
}

QComboBox* Selector(QFormLayout* form, const char* nombre, const QString& etiqueta) {
    auto* c = new QComboBox(form->parentWidget());
    c->setObjectName(QString::fromLatin1(nombre));
    form->addRow(etiqueta, c);
    return c;
}

QPushButton* Boton(QFormLayout* form, const char* nombre, const QString& texto) {
    auto* b = new QPushButton(texto, form->parentWidget());
    b->setObjectName(QString::fromLatin1(nombre));
    form->addRow(b);
    return b;
}

} // namespace

// Unless auditor is set, the audit columns leave m_datos here, before anything is built from it,
// so the selectors, the cube and the exports do not see them. conexion may be null: charts still
// work and saving stays disabled.
TFrmGrafica::TFrmGrafica(TTablaDatos datos, SDCOMConnection* conexion, QString programa, QString usuario,
                         QWidget* parent, bool auditor)
    : QDialog(parent), m_datos(auditor ? std::move(datos) : SinAuditoria(std::move(datos))), m_conexion(conexion), m_programa(std::move(programa)),
      m_usuario(std::move(usuario)) {
    setObjectName(QStringLiteral("FrmGrafica"));
    setWindowTitle(QStringLiteral("Cubo / Gráficas"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1100, 720);

    auto* raiz = new QHBoxLayout(this);
    raiz->addWidget(CrearPanel(auditor));
    raiz->addWidget(CrearVista(), 1);
    // The order matters: the choice needs the filled selectors, connecting comes after it so that
    // setting them triggers nothing, and one final Actualizar draws into the view and table made
    // above.
    ElegirPrimeraGrafica();
    Conectar();
    Actualizar();
}

QWidget* TFrmGrafica::CrearPanel(bool auditor) {
    auto* panel = new QWidget(this);
    panel->setMaximumWidth(360);
    auto* form = new QFormLayout(panel);
    EdtTitulo = new QLineEdit(panel);
    EdtTitulo->setObjectName(QStringLiteral("EdtTitulo"));
    EdtTitulo->setMaxLength(200);
    form->addRow(QStringLiteral("Título:"), EdtTitulo);
    CmbCategoria = Selector(form, "CmbCategoria", QStringLiteral("Categorías:"));
    CmbFechas = Selector(form, "CmbFechas", QStringLiteral("Fechas:"));
    CmbSerie = Selector(form, "CmbSerie", QStringLiteral("Series:"));
    CmbValor = Selector(form, "CmbValor", QStringLiteral("Valores:"));
    CmbAgregado = Selector(form, "CmbAgregado", QStringLiteral("Cálculo:"));
    CmbTipo = Selector(form, "CmbTipo", QStringLiteral("Gráfica:"));
    LlenarSelectores(auditor);
    BtnPng = Boton(form, "BtnPng", QStringLiteral("Exportar imagen PNG..."));
    BtnPdf = Boton(form, "BtnPdf", QStringLiteral("Exportar PDF..."));
    BtnExcel = Boton(form, "BtnExcel", QStringLiteral("Exportar tabla a Excel..."));
    BtnGuardar = Boton(form, "BtnGuardar", QStringLiteral("&Guardar en el menú..."));
    BtnGuardar->setEnabled(m_conexion != nullptr);
    QPushButton* cerrar = Boton(form, "BtnCerrar", QStringLiteral("&Cerrar"));
    connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
    LblEstado = new QLabel(panel);
    LblEstado->setObjectName(QStringLiteral("LblEstado"));
    LblEstado->setWordWrap(true);
    form->addRow(LblEstado);
    return panel;
}

void TFrmGrafica::LlenarSelectores(bool auditor) {
    // Items are added in enum order, so that an index converts straight to its enum in Definicion
    // and back in SetDefinicion.
    CmbFechas->addItems(NombresAgrupacionFecha());
    CmbAgregado->addItems(NombresAgregados());
    CmbTipo->addItems(NombresTiposGrafica());
    Agregar(CmbSerie, kNinguna, QString());
    Agregar(CmbValor, kRegistros, QString());
    for (const TColumnaDatos& c : m_datos.columnas) {
        const QString texto = c.titulo == c.nombre ? c.nombre : c.titulo + QStringLiteral(" (") + c.nombre + QLatin1Char(')');
        // One entry per column and in column order: ElegirPrimeraGrafica uses a column's index as
        // the index in this selector.
        Agregar(CmbCategoria, texto, c.nombre);
        // Key columns stay available as categories, but a user who is not an auditor is not
        // offered them as series or values.
        if (!auditor && c.clave) continue;
        Agregar(CmbSerie, texto, c.nombre);
        if (IsNumericType(c.tipo)) Agregar(CmbValor, texto, c.nombre);
    }
}

QWidget* TFrmGrafica::CrearVista() {
    auto* split = new QSplitter(Qt::Vertical, this);
    m_vista = new QChartView(split);
    m_vista->setObjectName(QStringLiteral("VistaGrafica"));
    m_vista->setRenderHint(QPainter::Antialiasing);
    m_vista->setChart(new QChart);
    m_tabla = new QTableWidget(split);
    m_tabla->setObjectName(QStringLiteral("TablaCubo"));
    m_tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tabla->verticalHeader()->hide();
    split->addWidget(m_vista);
    split->addWidget(m_tabla);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    return split;
}

// A sensible first chart: the first text column by the first measure the
// clerk sees, else a count of the rows.
void TFrmGrafica::ElegirPrimeraGrafica() {
    m_llenando = true;
    const int categoria = ColumnaInicial(m_datos, false);
    if (categoria >= 0) CmbCategoria->setCurrentIndex(categoria);
    const int valor = ColumnaInicial(m_datos, true);
    // The value selector has an extra first entry and skips columns, so the position is looked up
    // by name. Without a measure it stays on the row count, which CalcularCubo accepts only with
    // Cuenta.
    if (valor >= 0) CmbValor->setCurrentIndex(CmbValor->findData(m_datos.columnas.at(valor).nombre));
    else CmbAgregado->setCurrentIndex(int(TAgregado::Cuenta));
    m_llenando = false;
}

void TFrmGrafica::Conectar() {
    // Any change recalculates the whole cube from the rows, even a change of title or chart type,
    // so that one path keeps everything on screen in step.
    for (QComboBox* c : {CmbCategoria, CmbFechas, CmbSerie, CmbValor, CmbAgregado, CmbTipo})
        connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { Actualizar(); });
    connect(EdtTitulo, &QLineEdit::textChanged, this, [this] { Actualizar(); });
    // Clicks go through Ejecutar and not straight to the handler, so an exception raised while
    // exporting or saving passes through EjecutarHerramienta first.
    connect(BtnPng, &QPushButton::clicked, this, [this] { Ejecutar([this] { ExportarPngClick(); }); });
    connect(BtnPdf, &QPushButton::clicked, this, [this] { Ejecutar([this] { ExportarPdfClick(); }); });
    connect(BtnExcel, &QPushButton::clicked, this, [this] { Ejecutar([this] { ExportarExcelClick(); }); });
    connect(BtnGuardar, &QPushButton::clicked, this, [this] { Ejecutar([this] { GuardarClick(); }); });
}

TFrmGrafica::~TFrmGrafica() = default;

void TFrmGrafica::Ejecutar(const std::function<void()>& accion) { EjecutarHerramienta(this, accion); }

void TFrmGrafica::SetDefinicion(const TDefinicionGrafica& d) {
    // Held while the controls are set one by one, since each signal would otherwise calculate a
    // mix of the old and new definitions, such as Suma with no value column. Actualizar runs once
    // at the end, after the flag is cleared, or it would return at once.
    m_llenando = true;
    EdtTitulo->setText(d.titulo);
    Elegir(CmbCategoria, d.categoria);
    CmbFechas->setCurrentIndex(int(d.fechas));
    Elegir(CmbSerie, d.serie);
    Elegir(CmbValor, d.valor);
    CmbAgregado->setCurrentIndex(int(d.agregado));
    CmbTipo->setCurrentIndex(int(d.tipo));
    m_llenando = false;
    Actualizar();
}

void TFrmGrafica::AbrirDefinicion(int numero, const QString& nombre, const TDefinicionGrafica& d) {
    // A number above zero makes GuardarClick replace that graph instead of inserting a new one.
    m_numero = numero;
    m_nombre = nombre;
    setWindowTitle(QStringLiteral("Cubo / Gráficas - %1 %2").arg(numero).arg(nombre));
    SetDefinicion(d);
}

TDefinicionGrafica TFrmGrafica::Definicion() const {
    TDefinicionGrafica d;
    d.titulo = EdtTitulo->text().trimmed();
    d.categoria = CmbCategoria->currentData().toString();
    // A selector with nothing chosen has index -1; it is raised to 0 so that the cast gives the
    // first enum value.
    d.fechas = TAgrupacionFecha(std::max(0, CmbFechas->currentIndex()));
    d.serie = CmbSerie->currentData().toString();
    d.valor = CmbValor->currentData().toString();
    d.agregado = TAgregado(std::max(0, CmbAgregado->currentIndex()));
    d.tipo = TTipoGrafica(std::max(0, CmbTipo->currentIndex()));
    return d;
}

QString TFrmGrafica::TituloCategoria() const {
    const int i = m_datos.Indice(CmbCategoria->currentData().toString());
    return i >= 0 ? m_datos.columnas.at(i).titulo : CmbCategoria->currentText();
}

void TFrmGrafica::Actualizar() {
    if (m_llenando) return;
    const TDefinicionGrafica d = Definicion();
    const int cat = m_datos.Indice(d.categoria);
    // Grouping by day, month or year needs a date category. Disabling the selector does not reset
    // it, and its value still goes into the definition.
    CmbFechas->setEnabled(cat >= 0 && IsDateTimeType(m_datos.columnas.at(cat).tipo));
    m_error.clear();
    try {
        if (d.categoria.isEmpty()) throw Exception(QStringLiteral("La consulta no tiene columnas que graficar."));
        m_cubo = CalcularCubo(m_datos, d);
    } catch (const Exception& e) {
        // The exception came before the assignment, so m_cubo still holds the previous selection
        // and is emptied here.
        m_cubo = TCubo();
        m_error = e.Message();
    }
    // setChart gives the old chart back to the caller, so it is kept here and deleted once the
    // view no longer shows it.
    QChart* anterior = m_vista->chart();
    m_vista->setChart(m_error.isEmpty() ? CrearGrafica(m_cubo, d) : new QChart);
    delete anterior;
    LlenarTabla();
    LblEstado->setText(m_error.isEmpty() ? QStringLiteral("%1 registros, %2 categorías.")
                                                .arg(m_datos.filas.size()).arg(m_cubo.categorias.size())
                                         : m_error);
    for (QPushButton* b : {BtnPng, BtnPdf, BtnExcel}) b->setEnabled(m_error.isEmpty());
    BtnGuardar->setEnabled(m_error.isEmpty() && m_conexion);
}

void TFrmGrafica::LlenarTabla() {
    // clear() removes the items but keeps the table's size, hence the explicit zeros on error.
    m_tabla->clear();
    if (!m_error.isEmpty()) {
        m_tabla->setRowCount(0);
        m_tabla->setColumnCount(0);
        return;
    }
    const QStringList titulos = TitulosTabla(m_cubo, TituloCategoria());
    const QVector<QVector<QVariant>> filas = FilasTabla(m_cubo);
    // The columns must exist before they get labels, and both counts must be set before setItem is
    // given a position.
    m_tabla->setColumnCount(titulos.size());
    m_tabla->setHorizontalHeaderLabels(titulos);
    m_tabla->setRowCount(filas.size());
    for (int r = 0; r < filas.size(); ++r)
        for (int c = 0; c < filas.at(r).size(); ++c) {
            const QVariant& v = filas.at(r).at(c);
            // Column 0 is a label and goes in as it is: TextoValor would convert it to a number
            // and show a word as 0.
            auto* item = new QTableWidgetItem(c == 0 ? v.toString() : TextoValor(v));
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The last row is bold; the last column is too, but only when the cube has series,
            // which includes a single named one.
            if (r == filas.size() - 1 || (m_cubo.ConSeries() && c == filas.at(r).size() - 1)) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            m_tabla->setItem(r, c, item);
        }
    m_tabla->resizeColumnsToContents();
}

QString TFrmGrafica::Archivo(const QString& extension, const QString& filtro) {
    QString base = Definicion().titulo.isEmpty() ? QStringLiteral("Grafica") : Definicion().titulo;
    // Replaces characters that Windows does not allow in file names: "Ventas 1/2" becomes "Ventas
    // 1_2".
    for (QChar c : QStringLiteral("/\\:*?\"<>|")) base.replace(c, QLatin1Char('_'));
    const QString inicial = QDir(EnsureClientDir(QStringLiteral("c:\\Zuldar\\Graficas"))).filePath(base + extension);
    QString archivo = Dialogs().SaveFile(this, Titulo(), inicial, filtro);
    // No file was chosen. Without this exit the next line would build a name out of the extension
    // alone.
    if (archivo.isEmpty()) Abort();
    if (!archivo.endsWith(extension, Qt::CaseInsensitive)) archivo += extension;
    return archivo;
}

void TFrmGrafica::ExportarPngClick() {
    if (!m_error.isEmpty()) return;
    ExportarPng(m_vista, Archivo(QStringLiteral(".png"), QStringLiteral("Imagen PNG (*.png)")));
}

void TFrmGrafica::ExportarPdfClick() {
    if (!m_error.isEmpty()) return;
    ExportarPdf(m_vista, Archivo(QStringLiteral(".pdf"), QStringLiteral("Documento PDF (*.pdf)")),
                m_vista->chart()->title());
}

void TFrmGrafica::ExportarExcelClick() {
    if (!m_error.isEmpty()) return;
    ExportarTablaXlsx(m_cubo, TituloCategoria(), Archivo(QStringLiteral(".xlsx"), QStringLiteral("Libro de Excel (*.xlsx)")));
}

void TFrmGrafica::GuardarClick() {
    if (!m_error.isEmpty() || !m_conexion) return;
    // The proposed name is the stored one, else the title, else one made from the category; it is
    // cut to 50 characters before the user sees it.
    QString nombre = m_nombre.isEmpty() ? Definicion().titulo : m_nombre;
    if (nombre.isEmpty()) nombre = QStringLiteral("Gráfica ") + CmbCategoria->currentText();
    nombre = nombre.left(TAlmacenGraficas::kLargoNombre);
    if (!Dialogs().Input(this, Titulo(), QStringLiteral("Nombre de la gráfica:"), nombre)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TAlmacenGraficas almacen(m_conexion, m_programa, m_usuario);
    // The number from Insertar is kept in m_numero, so a second save from the same dialog replaces
    // the graph just stored.
    if (m_numero > 0) {
        almacen.Reemplazar(m_numero, nombre, Definicion());
    } else {
        m_numero = almacen.Insertar(nombre, Definicion());
    }
    // Reached only when the store did not raise, so a failed save leaves name and flag as they
    // were. simplified() turns "  Ventas   2024 " into "Ventas 2024".
    m_nombre = nombre.simplified();
    m_guardada = true;
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    setWindowTitle(QStringLiteral("Cubo / Gráficas - %1 %2").arg(m_numero).arg(m_nombre));
    Dialogs().Information(this, Titulo(), QStringLiteral("La gráfica quedó guardada con el número %1.").arg(m_numero));
}

// ---------------------------------------------------------------- stored graphs

TFrmGraficasGuardadas::TFrmGraficasGuardadas(SDCOMConnection* conexion, QString programa, TModo modo, QWidget* parent)
    : QDialog(parent), m_conexion(conexion), m_programa(std::move(programa)), m_modo(modo) {
    // modo decides the object name, the captions and which handler the action button runs.
    setObjectName(modo == mdEditar ? QStringLiteral("FrmEditarGraficas") : QStringLiteral("FrmEliminarGraficas"));
    setWindowTitle(modo == mdEditar ? QStringLiteral("Editar Gráficas") : QStringLiteral("Eliminar Gráficas"));
    resize(420, 360);
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(QStringLiteral("Gráficas guardadas del programa %1:").arg(m_programa), this));
    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("LstGraficas"));
    raiz->addWidget(m_lista, 1);
    auto* botones = new QDialogButtonBox(this);
    QPushButton* accion = botones->addButton(modo == mdEditar ? QStringLiteral("&Renombrar...") : QStringLiteral("&Eliminar"),
                                             QDialogButtonBox::ActionRole);
    accion->setObjectName(QStringLiteral("BtnAccion"));
    botones->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole);
    raiz->addWidget(botones);
    auto ejecutar = [this](void (TFrmGraficasGuardadas::*h)()) { EjecutarHerramienta(this, [this, h] { (this->*h)(); }); };
    connect(accion, &QPushButton::clicked, this, [this, ejecutar] {
        ejecutar(m_modo == mdEditar ? &TFrmGraficasGuardadas::RenombrarClick : &TFrmGraficasGuardadas::EliminarClick);
    });
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFrmGraficasGuardadas::Cargar() {
    m_lista->clear();
    for (const TGraficaGuardada& g : TAlmacenGraficas(m_conexion, m_programa).Listar()) {
        auto* item = new QListWidgetItem(QStringLiteral("%1 %2").arg(g.numero).arg(g.nombre), m_lista);
        // Number and plain name are kept apart from the shown text, "12 Ventas", so the handlers
        // need not split it.
        item->setData(Qt::UserRole, g.numero);
        item->setData(Qt::UserRole + 1, g.nombre);
    }
    // Selecting the first row gives the action button a target; an empty list has no current item,
    // and NumeroActual then returns 0.
    if (m_lista->count() > 0) m_lista->setCurrentRow(0);
}

void TFrmGraficasGuardadas::SeleccionarNumero(int numero) {
    for (int i = 0; i < m_lista->count(); ++i)
        if (m_lista->item(i)->data(Qt::UserRole).toInt() == numero) m_lista->setCurrentRow(i);
}

int TFrmGraficasGuardadas::NumeroActual() const {
    const QListWidgetItem* item = m_lista->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TFrmGraficasGuardadas::RenombrarClick() {
    const int n = NumeroActual();
    if (n <= 0) return;
    // A positive n means there is a current item, so the pointer needs no test.
    QString nombre = m_lista->currentItem()->data(Qt::UserRole + 1).toString();
    if (!Dialogs().Input(this, Titulo(), QStringLiteral("Nuevo nombre de la gráfica %1:").arg(n), nombre)) return;
    TAlmacenGraficas(m_conexion, m_programa).Renombrar(n, nombre);
    m_cambios = true;
    // Reloading selects the first row, so the renamed graph is then selected again by its number.
    Cargar();
    SeleccionarNumero(n);
}

void TFrmGraficasGuardadas::EliminarClick() {
    const int n = NumeroActual();
    if (n <= 0) return;
    if (!Dialogs().YesNo(this, Titulo(), QStringLiteral("¿Eliminar la gráfica «%1»?").arg(m_lista->currentItem()->text())))
        return;
    TAlmacenGraficas(m_conexion, m_programa).Eliminar(n);
    m_cambios = true;
    // The deleted graph leaves the list, and the selection falls to the first one remaining.
    Cargar();
}
