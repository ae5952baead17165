/*
 * Fills a KReport template with dataset rows and delivers the result as preview, print, PDF, image
 * or text. Bindings name the datasets; PrepareReport flattens them into one table, wires scripts,
 * visibility rules, outline and progress to the engine, and runs it. The output methods then read
 * the prepared document, and those that print, export or preview prepare it first when needed.
 * Changing the template, bindings, page layout or outline discards the prepared report, so the
 * next use builds it again.
 */
#include "ZReport.h"

#include "DataSet.h"
#include "Exceptions.h"
#include "TDateTime.h"
#include "ZReportDesigner.h"
#include "ZReportEngine_p.h"
#include "ZReportPreview.h"

#include <KReportDocument>
#include <KReportPageSize>
#include <KReportPreRenderer>
#include <KReportRenderObjects>
#include <KReportScriptSource>
#include <KReportSectionData>
#include <KReportUnit>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>

namespace {

// A fixed binding supplies the values of its current row, a master supplies one row per record,
// and a detail repeats its master's row for its own lines.
enum TBindKind { bkFixed, bkMaster, bkDetail };

// One dataset under the name the template uses. The dataset is not owned and may be null. master
// and follow have a use for details only; without follow, the detail is walked as it stands for
// each master row.
struct TBinding {
    QString name;
    TDataSet* dataSet = nullptr;
    TBindKind kind = bkFixed;
    QString master;
    TZReport::TFollowMaster follow;
};

struct TFunctionEntry {
    QString name, category, description;
    TZReport::TFunction function;
};

// Gives the engine the suite's prelude followed by the template's code
// (the rendering copy carries the code where the engine expects a name).
class TScriptSource : public KReportScriptSource {
public:
    explicit TScriptSource(QString prelude) : m_prelude(std::move(prelude)) {}
    QStringList scriptList() const override { return {}; }
    QString scriptCode(const QString& script) const override { return m_prelude + QLatin1Char('\n') + script; }
private:
    QString m_prelude;
};

// Keeps data-aware controls quiet and puts the cursor back afterwards.
class TCursorGuard {
public:
    // An inactive or empty dataset leaves the bookmark null, and Restore then moves nothing.
    explicit TCursorGuard(TDataSet* ds) : m_ds(ds)
    {
        m_ds->DisableControls();
        if (m_ds->Active() && !m_ds->IsEmpty())
            m_bookmark = m_ds->GetBookmark();
    }
    ~TCursorGuard()
    {
        // A destructor must not let an exception out, so a failed move is swallowed here. Callers
        // that want to hear of it call Restore themselves first.
        if (!m_restored) {
            try { Restore(); } catch (...) {}   // already unwinding a failure
        }
        m_ds->EnableControls();
    }
    void Restore()
    {
        // Set before the move, so that a GotoBookmark that throws is not tried again by the
        // destructor.
        m_restored = true;
        if (!m_bookmark.IsNull() && m_ds->Active() && m_ds->BookmarkValid(m_bookmark))
            m_ds->GotoBookmark(m_bookmark);
    }
private:
    TDataSet* m_ds;
    TBookmark m_bookmark;
    bool m_restored = false;
};

// A null field becomes an invalid QVariant, so the report can tell it from a zero or an empty
// text.
QVariant FieldValue(const TField* f)
{
    return f->IsNull() ? QVariant() : f->Value();
}

}  // namespace

struct TZReport::TPrivate {
    QString name = QStringLiteral("Reporte");
    QByteArray xml;
    QDomDocument design;
    QVector<TBinding> bindings;
    QHash<QString, QVariant> variables;     // upper-case name
    std::function<QString(long double)> valorEscrito;
    QVector<TFunctionEntry> functions;
    QVector<TZReportCatalogEntry> catalog;
    QString outlineMaster;
    TOutlineCaption outlineCaption;
    // Rows of the outline master as they became current: text and the
    // number of rendered sections at that moment.
    struct TOutlineMark { QString text; int sections = 0; int pages = 0; };
    // Indexed by the master's RecNo less one: row 1 is at index 0.
    QVector<TOutlineMark> outlineMarks;
    QVector<TOutlineItem> outline;

    // The prepared report. The pre-renderer owns the data source and the
    // rendered document; the script object lives under the report.
    std::unique_ptr<KReportPreRenderer> pre;
    std::unique_ptr<TScriptSource> scriptSource;
    std::unique_ptr<TZReportVisibility> visibility;
    // Deleted by hand in Unprepare, though its QObject parent is the report.
    TZReportScript* script = nullptr;
    // Not owned, so Unprepare clears the pointer without deleting it.
    TZReportDataSource* source = nullptr;

    // The renderer goes first because it was given raw pointers to the script source and the
    // script object; freeing those earlier would leave it with dangling ones. Calling this with
    // nothing prepared is harmless, and callers use it freely.
    void Unprepare()
    {
        outline.clear();
        outlineMarks.clear();
        pre.reset();
        visibility.reset();
        scriptSource.reset();
        delete script;
        script = nullptr;
        source = nullptr;
    }

    // The result points into the bindings vector, so it must not be kept across a Bind or a clear.
    const TBinding* Find(const QString& n) const
    {
        for (const TBinding& b : bindings)
            if (b.name.compare(n, Qt::CaseInsensitive) == 0)
                return &b;
        return nullptr;
    }

    // A name has one binding, whatever its case or kind. Replacing it in place keeps its position,
    // which sets the order of columns and of master blocks.
    void Bind(TBinding b)
    {
        for (TBinding& old : bindings)
            if (old.name.compare(b.name, Qt::CaseInsensitive) == 0) {
                old = std::move(b);
                return;
            }
        bindings << std::move(b);
    }

    ORODocument* Document() const { return pre ? pre->document() : nullptr; }

    std::shared_ptr<TZReportTable> BuildTable() const;
    void BuildOutline();
    void AddColumns(TZReportTable& t, const TBinding& b) const;
    std::function<void()> OutlineMarker(KReportPreRenderer* renderer, TZReportDataSource* source, int recNoColumn,
                                        std::function<void()> applyRules);
    void Generate(std::unique_ptr<KReportPreRenderer> renderer, TZReportDataSource* data);
    void AddMasterRows(const std::shared_ptr<TZReportTable>& t, const TBinding* m, const TBinding* det) const;
};

// Sets the column names the template refers to: a detail "Lineas" with a field COD yields
// Lineas.COD, Lineas.RecNo and Lineas.RecordCount. A null dataset adds no field columns, but a
// master or detail still gets its counters.
void TZReport::TPrivate::AddColumns(TZReportTable& t, const TBinding& b) const
{
    if (b.dataSet)
        for (TField* f : b.dataSet->Fields())
            t.AddColumn(b.name + QLatin1Char('.') + f->FieldName());
    if (b.kind != bkFixed)
        t.AddColumn(b.name + QStringLiteral(".RecNo"));
    if (b.kind == bkDetail)
        t.AddColumn(b.name + QStringLiteral(".RecordCount"));
}

// One row per master record, repeated for each of its detail's lines.
void TZReport::TPrivate::AddMasterRows(const std::shared_ptr<TZReportTable>& t, const TBinding* m, const TBinding* det) const
{
    // Column of every field; a detail re-opened by its follow step may come
    // back with new field objects (or its first fields), so it is redone.
    struct TColumns { QVector<QPair<TField*, int>> fields; int recNo = -1, count = -1; };
    auto columnsOf = [&t](const TBinding& b) {
        TColumns c;
        for (TField* f : b.dataSet->Fields())
            c.fields << qMakePair(f, t->AddColumn(b.name + QLatin1Char('.') + f->FieldName()));
        c.recNo = t->IndexOf(b.name + QStringLiteral(".RecNo"));
        c.count = t->IndexOf(b.name + QStringLiteral(".RecordCount"));
        return c;
    };
    auto fill = [&t](QVariantList& row, const TColumns& c, int recNo) {
        for (const auto& fc : c.fields)
            t->SetCell(row, fc.second, FieldValue(fc.first));
        t->SetCell(row, c.recNo, recNo);
    };

    TDataSet* master = m->dataSet;
    if (!master || !master->Active())
        return;
    TDataSet* detail = det ? det->dataSet : nullptr;
    TCursorGuard masterGuard(master);
    // Declared after the master's guard, so it is destroyed first: the detail is repositioned
    // before the master's controls are enabled again.
    std::unique_ptr<TCursorGuard> detailGuard(detail ? new TCursorGuard(detail) : nullptr);
    const TColumns masterColumns = columnsOf(*m);
    int recNo = 0;
    for (master->First(); !master->Eof(); master->Next()) {
        QVariantList row;
        // RecNo is counted here from 1 in walking order, not taken from the dataset.
        fill(row, masterColumns, ++recNo);
        if (!detail) {
            t->rows << row;
            continue;
        }
        // Has to run before the columns are collected and the lines counted, since it may re-open
        // the detail for this master row.
        if (det->follow)
            det->follow(master, detail);
        const TColumns detailColumns = columnsOf(*det);
        const int count = detail->Active() ? detail->RecordCount() : 0;
        t->SetCell(row, detailColumns.count, count);
        t->SetCell(row, detailColumns.recNo, 0);
        // A master without lines still prints once, with RecNo and RecordCount of the detail at 0.
        // Two masters with three lines and none give 3 + 1 = 4 rows.
        if (count == 0) {
            t->rows << row;
            continue;
        }
        int lineNo = 0;
        for (detail->First(); !detail->Eof(); detail->Next()) {
            // Starts from a copy of the master's values, so they are present on each of its lines.
            QVariantList line = row;
            fill(line, detailColumns, ++lineNo);
            t->rows << line;
        }
    }
    // Back on the row the user was on, with its own lines.
    masterGuard.Restore();
    // follow reads the master's current row, so it comes after the master's cursor is restored.
    if (det && det->follow && !master->IsEmpty())
        det->follow(master, detail);
}

std::shared_ptr<TZReportTable> TZReport::TPrivate::BuildTable() const
{
    auto t = std::make_shared<TZReportTable>();
    QVector<const TBinding*> masters, fixed;
    // Keyed by the master, so each master prints with one detail; when several name the same
    // master, the one bound last is taken.
    QHash<QString, const TBinding*> detailOf;   // upper-case master name
    for (const TBinding& b : bindings) {
        if (b.kind == bkMaster)
            masters << &b;
        else if (b.kind == bkFixed)
            fixed << &b;
        else if (Find(b.master) && Find(b.master)->kind == bkMaster)
            detailOf.insert(b.master.toUpper(), &b);
        else
            throw Exception(QStringLiteral("El detalle %1 del reporte no tiene un maestro %2.").arg(b.name, b.master));
    }

    // Fixed columns come first, so that indices 0 to fixedCount - 1 match the positions in
    // fixedValues.
    for (const TBinding* f : fixed)
        AddColumns(*t, *f);
    t->fixedCount = t->columns.size();
    for (int i = 0; i < t->fixedCount; ++i)
        t->fixedValues << QVariant();
    // Read once, from the row that is current now. An inactive or empty dataset leaves its columns
    // null.
    for (const TBinding* f : fixed)
        if (f->dataSet && f->dataSet->Active() && !f->dataSet->IsEmpty())
            for (TField* field : f->dataSet->Fields())
                t->fixedValues[t->IndexOf(f->name + QLatin1Char('.') + field->FieldName())] = FieldValue(field);
    // The columns of all masters are laid out before any rows are added; the rows then follow
    // master by master, in binding order.
    for (const TBinding* m : masters) {
        AddColumns(*t, *m);
        if (const TBinding* det = detailOf.value(m->name.toUpper()))
            AddColumns(*t, *det);
    }

    for (const TBinding* m : masters)
        AddMasterRows(t, m, detailOf.value(m->name.toUpper()));
    // Without masters the body prints once, from the fixed data.
    if (masters.isEmpty())
        t->rows << QVariantList();
    return t;
}

// ---------------------------------------------------------------- TZReport

TZReport::TZReport(QObject* parent) : QObject(parent), d(new TPrivate) {}

TZReport::~TZReport()
{
    // The script object is a child of this one. Clearing here removes the renderer that uses it
    // first, before QObject's destructor would delete the children.
    d->Unprepare();
}

QString TZReport::Name() const { return d->name; }
void TZReport::SetName(const QString& name) { d->name = name; }

void TZReport::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No fue posible leer la plantilla del reporte %1.").arg(fileName));
    LoadFromBytes(f.readAll());
}

void TZReport::LoadFromBytes(const QByteArray& xml)
{
    QString error;
    QDomDocument doc = ZReportEngine::Parse(xml, &error);
    // Checked before anything is replaced, so a template that fails to parse leaves the current
    // one and its prepared report in place.
    if (doc.isNull())
        throw Exception(error);
    d->Unprepare();
    d->xml = xml;
    d->design = doc;
}

QByteArray TZReport::SaveToBytes() const { return d->xml; }
bool TZReport::HasTemplate() const { return !d->design.isNull(); }

QString TZReport::Title() const
{
    return d->design.documentElement().firstChildElement(QStringLiteral("report:title")).text();
}

void TZReport::SetDataSet(const QString& name, TDataSet* dataSet)
{
    d->Unprepare();
    d->Bind({name, dataSet, bkFixed, QString(), {}});
}

void TZReport::SetMaster(const QString& name, TDataSet* dataSet)
{
    d->Unprepare();
    d->Bind({name, dataSet, bkMaster, QString(), {}});
}

void TZReport::SetDetail(const QString& name, TDataSet* dataSet, const QString& masterName, TFollowMaster follow)
{
    d->Unprepare();
    d->Bind({name, dataSet, bkDetail, masterName, std::move(follow)});
}

void TZReport::ClearDataSets()
{
    d->Unprepare();
    d->bindings.clear();
}

// Built from the bindings alone, without reading any rows. The names follow binding order, whereas
// the table used for printing puts the fixed ones first.
QStringList TZReport::ColumnNames() const
{
    TZReportTable t;
    for (const TBinding& b : d->bindings)
        d->AddColumns(t, b);
    return t.columns;
}

// Leaves a prepared report as it is: variables are asked for while the engine runs, so a new value
// shows after the next PrepareReport.
void TZReport::SetVariable(const QString& name, const QVariant& value)
{
    d->variables.insert(name.toUpper(), value);
}

// The stored value is offered to OnGetValue, which may replace it. The handler gets the name as
// the caller wrote it, and an unknown name starts as an invalid QVariant.
QVariant TZReport::Variable(const QString& name) const
{
    QVariant value = d->variables.value(name.toUpper());
    if (OnGetValue)
        OnGetValue(name, value);
    return value;
}

void TZReport::SetValorEscrito(std::function<QString(long double)> wording)
{
    d->valorEscrito = std::move(wording);
}

void TZReport::AddFunction(const QString& name, const QString& category, const QString& description,
                           TFunction function)
{
    // The name is passed to the script prelude, so it must be a plain identifier: "Suma_2" passes,
    // "2Suma" does not.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(name).hasMatch())
        throw Exception(QStringLiteral("Nombre de función de reporte inválido: %1").arg(name));
    // Names are compared with case, unlike datasets and variables. Adding the same name again
    // replaces the entry where it stands.
    for (TFunctionEntry& e : d->functions)
        if (e.name == name) {
            e = {name, category, description, std::move(function)};
            return;
        }
    d->functions.push_back({name, category, description, std::move(function)});
}

void TZReport::AddCatalogEntry(const QString& category, const QString& text, const QString& description)
{
    // A repeated category and text is ignored, and the first description stays.
    for (const TZReportCatalogEntry& e : d->catalog)
        if (e.category == category && e.text == text)
            return;
    d->catalog.push_back({category, text, description});
}

QVector<TZReportCatalogEntry> TZReport::Catalog() const
{
    QVector<TZReportCatalogEntry> out;
    for (const TFunctionEntry& e : d->functions)
        out.push_back({e.category, e.name, e.description});
    out += d->catalog;
    return out;
}

QStringList TZReport::FunctionNames() const
{
    QStringList names;
    for (const TFunctionEntry& e : d->functions)
        names << e.name;
    return names;
}

// The move step of the outline master: marks each row where it becomes current.
std::function<void()> TZReport::TPrivate::OutlineMarker(KReportPreRenderer* renderer, TZReportDataSource* source,
                                                        int recNoColumn, std::function<void()> applyRules)
{
    // Shared on purpose: std::function copies its target, and the copies must agree on the last
    // row seen.
    auto anterior = std::make_shared<int>(0);
    return [this, applyRules, source, recNoColumn, renderer, anterior] {
        // The visibility rules are applied on each move, including those that mark nothing.
        applyRules();
        const int recNo = source->value(recNoColumn).toInt();
        // Only a move forward into a row marks it: stepping back for the
        // footers, or along its own detail rows, does not.
        const bool entra = recNo > *anterior;
        *anterior = recNo;
        // The last row was updated even when stepping back. For the moves 1, 2, 1, 2, row 2 is
        // marked on its first visit and again on its second, and the later mark is the position
        // that counts.
        if (recNo < 1 || !entra)
            return;
        ORODocument* doc = renderer->document();
        TOutlineMark mark;
        // The document may not exist yet at the first move, which then counts as zero sections and
        // pages.
        mark.sections = doc ? doc->sectionCount() : 0;
        mark.pages = doc ? doc->pageCount() : 0;
        // The caption is worked out on the first visit, while the source stands on the row; a
        // later visit keeps the text and replaces the position.
        if (recNo > outlineMarks.size()) {
            mark.text = outlineCaption([source](const QString& c) { return source->value(c); });
            outlineMarks.resize(recNo);
            outlineMarks[recNo - 1] = mark;
        } else {
            mark.text = outlineMarks[recNo - 1].text;
            outlineMarks[recNo - 1] = mark;
        }
    };
}

// Runs the engine, then keeps the prepared report or raises what went wrong.
void TZReport::TPrivate::Generate(std::unique_ptr<KReportPreRenderer> renderer, TZReportDataSource* data)
{
    bool ok = false;
    QStringList engineMessages;
    {
        // The trap covers just the engine run, and its messages are taken before it goes out of
        // scope.
        TZReportMessageTrap trap;
        ok = renderer->generateDocument();
        engineMessages = trap.Messages();
    }
    // Stored before the checks, so that Document can look at the result and each failure below is
    // cleaned up by the same Unprepare.
    pre = std::move(renderer);
    source = data;
    // Tested first: a stop asked for by the progress handler ends as EAbort, not as an error
    // message.
    if (data->Stopped()) {
        Unprepare();
        throw EAbort();
    }
    // Copied before Unprepare deletes the script. Engine messages come first, so they win when the
    // first entry is reported.
    QStringList errors = engineMessages + script->Errors();
    if (!ok || !Document()) {
        const QString detail = errors.isEmpty() ? QString() : QStringLiteral(": ") + errors.first();
        Unprepare();
        throw Exception(QStringLiteral("No fue posible preparar el reporte %1").arg(name) + detail);
    }
    // A document was produced, but it is still refused if the engine or a script complained.
    if (!errors.isEmpty()) {
        Unprepare();
        throw Exception(errors.first());
    }
}

void TZReport::PrepareReport()
{
    if (!HasTemplate())
        throw Exception(QStringLiteral("El reporte %1 no tiene plantilla.").arg(d->name));
    d->Unprepare();

    // The datasets are read in full here; the engine then works on this table and moves no dataset
    // cursor for its rows.
    std::shared_ptr<TZReportTable> table = d->BuildTable();
    QDomDocument doc = ZReportEngine::ForRendering(d->design);
    auto pre = std::make_unique<KReportPreRenderer>(doc.documentElement());
    if (!pre->isValid())
        throw Exception(QStringLiteral("La plantilla del reporte %1 no es válida.").arg(d->name));
    // The scripts reach the report object by this name.
    pre->setName(QStringLiteral("report"));
    auto* source = new TZReportDataSource(table);
    pre->setDataSource(source);

    QStringList extra;
    // The prelude has to know these names before the engine runs, so that template scripts can
    // call them.
    for (const TFunctionEntry& e : d->functions)
        extra << e.name;
    d->scriptSource = std::make_unique<TScriptSource>(ZReportEngine::Prelude(extra));
    pre->setScriptSource(d->scriptSource.get());
    d->visibility = std::make_unique<TZReportVisibility>(const_cast<KReportDocument*>(pre->reportData()));

    TZReportScriptContext context;
    // Captures the raw source, which is valid as long as the renderer that owns it; Unprepare
    // drops both together with the script.
    context.field = [source](const QString& n) { return source->value(n); };
    context.variable = [this](const QString& n) { return Variable(n); };
    context.valorEscrito = d->valorEscrito;
    // Returns false for a name that is not registered or has no function behind it, leaving result
    // untouched.
    context.call = [this](const QString& n, const QVariantList& args, QVariant& result) {
        for (const TFunctionEntry& e : d->functions)
            if (e.name == n && e.function) {
                result = e.function(args);
                return true;
            }
        return false;
    };
    context.visibility = d->visibility.get();
    TZReportVisibility* visibility = d->visibility.get();
    auto applyRules = [visibility, source] {
        visibility->Apply([source](const QString& n) { return source->value(n); });
    };
    context.rulesChanged = applyRules;
    std::function<void()> onMove = applyRules;
    // Without a caption, or without a RecNo column for the outline's master, the index is negative
    // and no rows are marked.
    const int recNoColumn = d->outlineCaption ? source->fieldNumber(d->outlineMaster + QStringLiteral(".RecNo")) : -1;
    if (recNoColumn >= 0) {
        // Each master row is marked where it becomes current, again after
        // the engine stepped back to print the previous row's footers.
        onMove = d->OutlineMarker(pre.get(), source, recNoColumn, applyRules);
    }
    if (OnProgress) {
        // Captures the earlier onMove by value, so the new function wraps the old one rather than
        // calling itself. After a false answer the source is stopped and the handler is not asked
        // again.
        onMove = [this, onMove, source] {
            onMove();
            if (!source->Stopped() && !OnProgress(source->at(), source->recordCount()))
                source->Stop();
        };
    }
    source->SetOnMove(onMove);
    // Happens when masters are bound but none has records. With no masters at all the table holds
    // one empty row, so the body stays visible.
    if (table->rows.isEmpty())
        visibility->HideBody();
    // Taken once, so the whole report carries the same print time.
    context.printTime = Now();
    // A parent keeps the script engine from deleting it.
    d->script = new TZReportScript(std::move(context), this);
    pre->registerScriptObject(d->script, QStringLiteral("Zuldar"));

    // The renderer moves into TPrivate here, so the local pre is empty afterwards. Generate throws
    // on failure, and the outline is built only from a finished document.
    d->Generate(std::move(pre), source);
    d->BuildOutline();
}

void TZReport::TPrivate::BuildOutline()
{
    // A row starts at the first body section rendered after its mark; its
    // page is the count of page headers rendered up to there.
    ORODocument* doc = Document();
    outline.clear();
    if (!doc)
        return;
    auto isHeader = [](KReportSectionData::Type t) {
        return t == KReportSectionData::Type::PageHeaderFirst || t == KReportSectionData::Type::PageHeaderOdd ||
               t == KReportSectionData::Type::PageHeaderEven || t == KReportSectionData::Type::PageHeaderLast ||
               t == KReportSectionData::Type::PageHeaderAny;
    };
    auto isPageBand = [&](KReportSectionData::Type t) {
        return isHeader(t) || t == KReportSectionData::Type::PageFooterFirst || t == KReportSectionData::Type::PageFooterOdd ||
               t == KReportSectionData::Type::PageFooterEven || t == KReportSectionData::Type::PageFooterLast ||
               t == KReportSectionData::Type::PageFooterAny;
    };
    // Entry i counts the page headers among the first i sections. Sections header, body, footer,
    // header, body give 0, 1, 1, 1, 2, 2.
    QVector<int> headersUpTo(doc->sectionCount() + 1, 0);
    bool anyHeader = false;
    for (int i = 0; i < doc->sectionCount(); ++i) {
        const bool h = isHeader(doc->section(i)->type());
        anyHeader = anyHeader || h;
        headersUpTo[i + 1] = headersUpTo[i] + (h ? 1 : 0);
    }
    const int last = qMax(0, doc->pageCount() - 1);
    for (const TOutlineMark& m : outlineMarks) {
        // Used when the template has no page headers, or when no body section follows the mark:
        // the last page that existed at that moment, kept within the document.
        int page = qBound(0, m.pages - 1, last);
        if (anyHeader) {
            for (int i = m.sections; i < doc->sectionCount(); ++i)
                if (!isPageBand(doc->section(i)->type())) {
                    // In the example above, a mark at 3 sections skips the header at index 3 and
                    // finds the body at 4; headersUpTo[5] - 1 = 1, the second page counted from
                    // zero.
                    page = qBound(0, headersUpTo[i + 1] - 1, last);
                    break;
                }
        }
        outline.push_back({m.text, page});
    }
}

// An empty caption switches the outline off at the next preparation.
void TZReport::SetOutline(const QString& masterName, TOutlineCaption caption)
{
    d->Unprepare();
    d->outlineMaster = masterName;
    d->outlineCaption = std::move(caption);
}

QVector<TZReport::TOutlineItem> TZReport::Outline() const { return d->outline; }

QPageLayout TZReport::DesignPageLayout() const
{
    const QDomElement page = d->design.documentElement().firstChildElement(QStringLiteral("report:page-style"));
    if (page.isNull())
        return QPageLayout();
    // Millimetres: a layout in points rounds to whole points.
    auto points = [&](const char* attr) {
        const QString a = QString::fromLatin1(attr);
        // The parsed length is in points, and 72 points are 25.4 mm, so 36 points give a margin of
        // 12.7 mm. A missing attribute counts as zero.
        return page.hasAttribute(a) ? KReportUnit::parseValue(page.attribute(a)) * 25.4 / 72.0 : 0.0;
    };
    const QPageSize size(KReportPageSize::pageSize(page.attribute(QStringLiteral("report:page-size"))));
    const bool landscape = page.attribute(QStringLiteral("report:print-orientation")) == QLatin1String("landscape");
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(points("fo:margin-left"), points("fo:margin-top"), points("fo:margin-right"),
                                 points("fo:margin-bottom")),
                       QPageLayout::Millimeter);
}

void TZReport::SetPageLayout(const QPageLayout& layout)
{
    if (!HasTemplate())
        throw Exception(QStringLiteral("El reporte %1 no tiene plantilla.").arg(d->name));
    const QString key = KReportPageSize::pageSizeKey(layout.pageSize().id());
    // Refused before the design is touched, so an unsupported paper size changes nothing.
    if (key.isEmpty() || layout.pageSize().id() == QPageSize::Custom)
        throw Exception(QStringLiteral("El motor de reportes no maneja el tamaño de papel %1.").arg(layout.pageSize().name()));
    QDomElement root = d->design.documentElement();
    QDomElement page = root.firstChildElement(QStringLiteral("report:page-style"));
    if (page.isNull()) {
        page = d->design.createElement(QStringLiteral("report:page-style"));
        // The page style is placed ahead of the body element.
        root.insertBefore(page, root.firstChildElement(QStringLiteral("report:body")));
    }
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    const std::pair<const char*, double> margins[] = {
        {"fo:margin-top", m.top()}, {"fo:margin-bottom", m.bottom()}, {"fo:margin-left", m.left()}, {"fo:margin-right", m.right()}};
    for (const auto& [attr, value] : margins)
        page.setAttribute(QString::fromLatin1(attr), QString::number(value, 'f', 3) + QStringLiteral("mm"));
    page.setAttribute(QStringLiteral("report:page-size"), key);
    page.setAttribute(QStringLiteral("report:print-orientation"),
                      layout.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    // Any previous content is removed, so that "predefined" ends up as the element's whole text.
    while (page.hasChildNodes())
        page.removeChild(page.firstChild());
    page.appendChild(d->design.createTextNode(QStringLiteral("predefined")));
    // The stored bytes are rewritten from the design; otherwise SaveToBytes and the designer would
    // still hand out the old layout.
    d->xml = d->design.toByteArray(1);
    d->Unprepare();
}

bool TZReport::Prepared() const { return d->Document() != nullptr; }

int TZReport::PageCount() const
{
    ORODocument* doc = d->Document();
    return doc ? doc->pageCount() : 0;
}

QString TZReport::PageText(int page) const
{
    ORODocument* doc = d->Document();
    if (!doc || page < 0 || page >= doc->pageCount())
        return QString();
    // The lines follow the order in which the engine placed the boxes, not their position on the
    // page. Pages count from 0, and one out of range gives an empty text.
    QStringList texts;
    for (const TTextBox& box : PageTextBoxes(page))
        texts << box.text;
    return texts.join(QLatin1Char('\n'));
}

QVector<TZReport::TTextBox> TZReport::PageTextBoxes(int page) const
{
    QVector<TTextBox> boxes;
    ORODocument* doc = d->Document();
    if (!doc || page < 0 || page >= doc->pageCount())
        return boxes;
    // Positions and sizes are divided by this, so callers get points whatever unit the engine
    // draws in.
    const double unit = ZReportEngine::UnitsPerPoint();
    const OROPage* p = doc->page(page);
    for (int i = 0; i < p->primitiveCount(); ++i)
        if (const auto* t = dynamic_cast<const OROTextBox*>(p->primitive(i)))
            if (!t->size().isEmpty())   // hidden items leave empty boxes behind
                boxes.push_back({t->text(), QRectF(t->position() / unit, t->size() / unit)});
    return boxes;
}

QSizeF TZReport::PaperSize() const
{
    ORODocument* doc = d->Document();
    return doc ? doc->pageLayout().fullRect(QPageLayout::Point).size() : QSizeF();
}

QPageLayout TZReport::PageLayout() const
{
    ORODocument* doc = d->Document();
    return doc ? doc->pageLayout() : QPageLayout();
}

QImage TZReport::PageImage(int page, double dpi) const
{
    ORODocument* doc = d->Document();
    if (!doc || page < 0 || page >= doc->pageCount())
        return QImage();
    return ZReportEngine::PageImage(doc, page, dpi);
}

void TZReport::ExportToPdf(const QString& fileName)
{
    if (!Prepared())
        PrepareReport();
    // An earlier file is removed first, so the size check below cannot mistake it for the new one.
    // A file that was not created also has size 0.
    QFile::remove(fileName);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setCreator(QCoreApplication::applicationName());
    printer.setDocName(Title().isEmpty() ? d->name : Title());
    // The PDF takes the page layout of the prepared document, while PrintTo leaves the caller's
    // printer settings alone.
    printer.setPageLayout(PageLayout());
    if (!ZReportEngine::Print(d->Document(), printer) || QFileInfo(fileName).size() == 0)
        throw Exception(QStringLiteral("No fue posible generar el archivo PDF %1.").arg(fileName));
}

void TZReport::PrintTo(QPrinter& printer)
{
    if (!Prepared())
        PrepareReport();
    if (!ZReportEngine::Print(d->Document(), printer))
        throw Exception(QStringLiteral("No fue posible imprimir el reporte %1.").arg(d->name));
}

void TZReport::ShowPreview(QWidget* parent)
{
    if (!Prepared())
        PrepareReport();
    TZReportPreview preview(this, parent);
    // The handler can adjust the window before it is shown; exec then blocks until it is closed.
    if (OnPreview)
        OnPreview(&preview);
    preview.exec();
}

bool TZReport::Design(QWidget* parent)
{
    TZReportDesigner designer(d->xml, ColumnNames(), parent, Catalog());
    // Cancelling leaves template and prepared report untouched. Accepting goes through
    // LoadFromBytes, which parses the edited template, throws if that fails, and drops the
    // prepared report.
    if (designer.exec() != QDialog::Accepted)
        return false;
    LoadFromBytes(designer.Template());
    return true;
}
