/*
 * Wraps KReport's design widget in a dialog with a toolbar, a catalogue tree, a property editor
 * and accept/cancel buttons, captioned in Spanish. The constructor turns the template bytes into
 * the design widget first, since the toolbar and the work area both connect to it, and then lays
 * out the parts around it. The private struct shares that widget, the property editor and the
 * insert-action group between the building steps. Edits stay inside the design widget: Template()
 * serialises its current state on request, and reject() asks before dropping changes.
 */
#include "ZReportDesigner.h"

#include "Dialogs.h"
#include "ZReportEngine_p.h"

#include <KPropertyEditorView>
#include <KPropertySet>
#include <KReportDesigner>

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QMap>
#include <QVBoxLayout>

namespace {

// name is compared with the action's objectName; text is decoded as UTF-8 because captions carry
// accents, while the other two are read as Latin-1.
struct TActionText {
    const char* name;
    const char* text;
    const char* icon;   // theme name, or the element name of the engine's set
};

// The engine's actions come in English; the suite speaks Spanish.
const TActionText kItemTexts[] = {
    {"org.kde.kreport.label", "Etiqueta", "label"},
    {"org.kde.kreport.field", "Campo", "field"},
    {"org.kde.kreport.text", "Texto", "text"},
    {"org.kde.kreport.image", "Imagen", "image"},
    {"org.kde.kreport.line", "Línea", "line"},
    {"org.kde.kreport.checkbox", "Casilla", "checkbox"},
};

const TActionText kEditTexts[] = {
    {"edit_cut", "Cortar", "edit-cut"},
    {"edit_copy", "Copiar", "edit-copy"},
    {"edit_paste", "Pegar", "edit-paste"},
    {"edit_delete", "Eliminar", "edit-delete"},
    {"section_edit", "Secciones", "document-properties"},
    {"item_lower", "Enviar atrás", "go-down"},
    {"item_raise", "Traer adelante", "go-up"},
};

// "label" becomes ":/icons/breeze/actions/22/kreport-label-element.svg". The existence check is
// needed because a QIcon made from a missing file does not reliably report itself as null.
QIcon ElementIcon(const char* element)
{
    const QString path = QStringLiteral(":/icons/breeze/actions/22/kreport-%1-element.svg").arg(QLatin1String(element));
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

void NameItemAction(QAction* a)
{
    // An action missing from the table keeps the engine's own text and icon.
    for (const TActionText& t : kItemTexts)
        if (a->objectName() == QLatin1String(t.name)) {
            a->setText(QString::fromUtf8(t.text));
            // Reads back the text set just above, so "Etiqueta" gives "Insertar etiqueta"; keep
            // this order.
            a->setToolTip(QStringLiteral("Insertar ") + a->text().toLower());
            a->setIcon(ElementIcon(t.icon));
        }
}

void NameEditAction(QAction* a)
{
    for (const TActionText& t : kEditTexts)
        if (a->objectName() == QLatin1String(t.name)) {
            a->setText(QString::fromUtf8(t.text));
            a->setToolTip(a->text());
            a->setIcon(QIcon::fromTheme(QLatin1String(t.icon)));
        }
}

// The functions and variables the template may use, by category.
QTreeWidget* CatalogTree(QWidget* parent, const QVector<TZReportCatalogEntry>& catalog)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("trvCatalogo"));
    tree->setHeaderLabel(QStringLiteral("Funciones y variables"));
    QMap<QString, QTreeWidgetItem*> groups;
    for (const TZReportCatalogEntry& e : catalog) {
        // A reference into the map: a new category yields a null pointer, and the assignment below
        // stores the group for later entries. Groups appear in the order the catalogue first names
        // them, not in the map's sorted order.
        QTreeWidgetItem*& group = groups[e.category];
        if (!group) {
            group = new QTreeWidgetItem(tree, {e.category});
            // Expansion takes effect because the item already belongs to the tree.
            group->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(group, {e.text});
        item->setToolTip(0, e.description.isEmpty() ? e.text : e.description);
        item->setStatusTip(0, e.description);
    }
    return tree;
}

}  // namespace

// Plain pointers: the widgets and the group belong to their Qt parents, not to this struct.
struct TZReportDesigner::TPrivate {
    KReportDesigner* designer = nullptr;
    KPropertyEditorView* editor = nullptr;
    QActionGroup* items = nullptr;
};

TZReportDesigner::TZReportDesigner(const QByteArray& xml, const QStringList& columns, QWidget* parent,
                                   const QVector<TZReportCatalogEntry>& catalog)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint),
      d(new TPrivate)
{
    setObjectName(QStringLiteral("frxDesigner"));
    ZReportEngine::LoadIcons();
    // Must come before the Build calls, which dereference d->designer.
    LoadTemplate(xml, columns);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(BuildToolBar());
    QSplitter* split = BuildWorkArea(catalog);
    layout->addWidget(split, 1);
    layout->addWidget(BuildButtons());

    // Loading sets the flag; only the user's edits count.
    d->designer->setModified(false);
    resize(1100, 760);
    // 820 + 280 equals the 1100 width set above; the splitter scales both shares to the space left
    // by margins and handle.
    split->setSizes({820, 280});
}

void TZReportDesigner::LoadTemplate(const QByteArray& xml, const QStringList& columns)
{
    QDomDocument doc;
    if (!xml.isEmpty())
        doc = ZReportEngine::Parse(xml, nullptr);
    // A null document, as with empty bytes, starts a blank report.
    d->designer = doc.isNull() ? new KReportDesigner(this) : new KReportDesigner(this, doc.documentElement());
    d->designer->setObjectName(QStringLiteral("dsgReporte"));
    // Just column names go in, no rows: enough to offer fields while designing.
    auto table = std::make_shared<TZReportTable>();
    for (const QString& c : columns)
        table->AddColumn(c);
    d->designer->setDataSource(new TZReportDataSource(table));

    const QString title = d->designer->reportTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Diseñador de reportes")
                                   : QStringLiteral("Diseñador de reportes - ") + title);
}

QToolBar* TZReportDesigner::BuildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlbDiseno"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    AddItemActions(bar);
    bar->addSeparator();
    AddEditActions(bar);
    bar->addSeparator();
    QAction* reportProps = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                          QStringLiteral("Propiedades del reporte"));
    reportProps->setObjectName(QStringLiteral("actPropiedadesReporte"));
    // The editor does not exist yet when the toolbar is built; d->editor is read at click time, so
    // this order works.
    connect(reportProps, &QAction::triggered, this, [this] { d->editor->changeSet(d->designer->propertySet()); });
    return bar;
}

void TZReportDesigner::AddItemActions(QToolBar* bar)
{
    d->items = new QActionGroup(this);
    d->items->setExclusive(true);
    for (QAction* a : KReportDesigner::itemActions(d->items)) {
        NameItemAction(a);
        bar->addAction(a);
    }
    // The object name selects the element to insert, which is why NameItemAction changes captions
    // but never objectName.
    connect(d->items, &QActionGroup::triggered, this, [this](QAction* a) { d->designer->slotItem(a->objectName()); });
    // Once placed, the next click selects again instead of inserting.
    connect(d->designer, &KReportDesigner::itemInserted, this, [this] {
        // In an exclusive group a click cannot uncheck the current action, but setChecked can. It
        // does not emit triggered, so slotItem is not called again.
        if (QAction* a = d->items->checkedAction())
            a->setChecked(false);
    });
}

void TZReportDesigner::AddEditActions(QToolBar* bar)
{
    for (QAction* a : d->designer->designerActions()) {
        // Separators and nameless actions are replaced by the bar's own separators.
        if (a->isSeparator() || a->objectName().isEmpty()) {
            bar->addSeparator();
            continue;
        }
        NameEditAction(a);
        bar->addAction(a);
    }
}

QSplitter* TZReportDesigner::BuildWorkArea(const QVector<TZReportCatalogEntry>& catalog)
{
    auto* split = new QSplitter(Qt::Horizontal, this);
    // The designer asks for the whole page width; it scrolls instead of
    // pushing the window past the screen.
    auto* scroll = new QScrollArea(split);
    scroll->setObjectName(QStringLiteral("scbDiseno"));
    scroll->setWidgetResizable(true);
    // The scroll area takes over ownership of the design widget from the dialog.
    scroll->setWidget(d->designer);
    split->addWidget(scroll);
    // The functions and variables the template may use, above the properties.
    auto* side = new QSplitter(Qt::Vertical, split);
    if (!catalog.isEmpty())
        side->addWidget(CatalogTree(side, catalog));
    d->editor = new KPropertyEditorView(side);
    d->editor->setObjectName(QStringLiteral("edtPropiedades"));
    d->editor->setMinimumWidth(260);
    side->addWidget(d->editor);
    split->addWidget(side);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    connect(d->designer, &KReportDesigner::propertySetChanged, this, [this] {
        // Without a selected item's set, the report's own properties are shown.
        KPropertySet* set = d->designer->selectedItemPropertySet();
        d->editor->changeSet(set ? set : d->designer->propertySet());
    });
    // The connection above reacts to later changes, so the first set is shown by hand.
    d->editor->changeSet(d->designer->propertySet());
    return split;
}

QDialogButtonBox* TZReportDesigner::BuildButtons()
{
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&Aceptar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnAceptar"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // reject is virtual, so this reaches the override below and its question.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return buttons;
}

TZReportDesigner::~TZReportDesigner() = default;

QByteArray TZReportDesigner::Template() const
{
    QDomDocument out(QStringLiteral("kreport"));
    // A node belongs to its document, so a deep copy is imported before being appended.
    out.appendChild(out.importNode(d->designer->document(), true));
    return out.toByteArray(1);
}

bool TZReportDesigner::Modified() const
{
    // True for changes made after the constructor cleared the flag.
    return d->designer->isModified();
}

QWidget* TZReportDesigner::DesignerWidget() const
{
    return d->designer;
}

void TZReportDesigner::reject()
{
    // Returning without the base call keeps the dialog open. Escape and the window's close button
    // also come through here; unmodified templates close without asking.
    if (Modified() && !Dialogs().YesNo(this, windowTitle(), QStringLiteral("¿Desea descartar los cambios realizados al diseño?")))
        return;
    QDialog::reject();
}
