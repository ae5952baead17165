/*
 * Carries events from a dataset to the controls that watch it. A dataset calls DataEvent on its
 * data source, which hands the event to the links in m_links, and each link turns it into one of
 * its virtual methods. State changes take their own path: UpdateLinksActive compares State() with
 * m_lastState and speaks up just when they differ, then each link works out its own m_active and
 * m_editing flags. TFieldDataLink sits at the end and ties one field name to a control's
 * callbacks. Links and sources register on attaching and unregister in their destructors.
 */
#include "DataSource.h"
#include <algorithm>

namespace {
bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }
}

// --- data link

TDataLink::~TDataLink() {
    if (m_dataSource) m_dataSource->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* ds) {
    if (ds == m_dataSource) return;
    if (m_dataSource) m_dataSource->RemoveLink(this);
    m_dataSource = ds;
    if (ds) ds->AddLink(this);
    // Also runs when detaching: with m_dataSource null both flags compute to false, so a link that
    // was active still gets its ActiveChanged.
    DataEvent(deUpdateState, nullptr, 0);
}

TDataSet* TDataLink::DataSet() const { return m_dataSource ? m_dataSource->DataSet() : nullptr; }

bool TDataLink::Active() const { return m_active; }

bool TDataLink::Editing() const { return m_editing; }

bool TDataLink::Edit() {
    // The source returns nothing. m_editing changes only when deUpdateState comes back to this
    // link during the call, so that flag is the answer.
    if (!m_readOnly && m_dataSource && !m_editing) m_dataSource->Edit();
    return m_editing;
}

void TDataLink::UpdateRecord() {
    // While m_updating is set, field and record changes do not reach RecordChanged; otherwise the
    // write made by UpdateData would make the control show the field again halfway through. It
    // also stops re-entry, and must be cleared on an exception or the link would stay deaf.
    if (m_updating) return;
    m_updating = true;
    try {
        UpdateData();
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
    switch (event) {
    case deUpdateState: {
        const bool active = m_dataSource && m_dataSource->State() != dsInactive;
        const bool editing = active && IsEditState(m_dataSource->State()) && !m_readOnly;
        // The flag is stored before the virtual call, so an override that asks Active() sees the
        // new value.
        if (active != m_active) { m_active = active; ActiveChanged(); }
        if (editing != m_editing) { m_editing = editing; EditingChanged(); }
        break;
    }
    case deFieldChange: case deRecordChange:
        if (!m_updating) RecordChanged(field);
        break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(info); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    }
}

// --- data source

TDataSource::TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }

TDataSource::~TDataSource() {
    // Works on a copy because SetDataSource(nullptr) calls RemoveLink, which erases from m_links
    // during the loop.
    const auto links = m_links;
    for (TDataLink* l : links) l->SetDataSource(nullptr);
    if (m_dataSet) m_dataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* ds) {
    if (ds == m_dataSet) return;
    if (m_dataSet) m_dataSet->RemoveDataSource(this);
    m_dataSet = ds;
    if (ds) ds->AddDataSource(this);
    UpdateLinksActive();
    if (State() != dsInactive) NotifyLinks(deDataSetChange, nullptr, 0);
}

void TDataSource::SetEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    UpdateLinksActive();
}

TDataSetState TDataSource::State() const {
    return m_enabled && m_dataSet ? m_dataSet->State() : dsInactive;
}

void TDataSource::Edit() {
    if (m_autoEdit && m_dataSet && m_dataSet->State() == dsBrowse) m_dataSet->Edit();
}

void TDataSource::UpdateLinksActive() {
    const TDataSetState s = State();
    if (s == m_lastState) return;
    // Stored before notifying, so a nested call from a handler finds the state already handled and
    // does not announce it twice.
    m_lastState = s;
    NotifyLinks(deUpdateState, nullptr, 0);
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field, int info) {
    // A handler may detach or destroy links, so the loop walks a copy and looks each pointer up in
    // m_links before using it. Links added meanwhile miss this event.
    const auto links = m_links;
    for (TDataLink* l : links)
        if (std::find(m_links.begin(), m_links.end(), l) != m_links.end()) l->DataEvent(event, field, info);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
    if (event == deUpdateState) {
        // Must be read before UpdateLinksActive overwrites m_lastState; it lets an opening dataset
        // fire OnDataChange after the links are active.
        const bool wasInactive = m_lastState == dsInactive;
        UpdateLinksActive();
        if (wasInactive && m_lastState != dsInactive && OnDataChange) OnDataChange(this, nullptr);
        return;
    }
    if (State() == dsInactive) return;
    NotifyLinks(event, field, info);
    switch (event) {
    case deFieldChange: case deRecordChange:
        if (OnDataChange) OnDataChange(this, field);
        break;
    case deDataSetChange: case deDataSetScroll: case deLayoutChange:
        if (OnDataChange) OnDataChange(this, nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData) OnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::AddLink(TDataLink* l) {
    if (std::find(m_links.begin(), m_links.end(), l) == m_links.end()) m_links.push_back(l);
}

void TDataSource::RemoveLink(TDataLink* l) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), l), m_links.end());
}

// --- field data link

void TFieldDataLink::SetFieldName(const QString& name) {
    if (name == m_fieldName) return;
    m_fieldName = name;
    UpdateField();
}

void TFieldDataLink::UpdateField() {
    TDataSet* ds = DataSet();
    m_field = Active() && ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
    m_modified = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

bool TFieldDataLink::CanModify() const { return !ReadOnly() && m_field && m_field->CanModify(); }

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
    // A null field means the whole record changed, so it passes; a change of some other field is
    // ignored and leaves pending text alone.
    if (field && field != m_field) return;
    m_modified = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateData() {
    // An untouched control writes nothing. If OnUpdateData throws, m_modified stays set and the
    // user's text still counts as pending.
    if (!m_modified) return;
    if (m_field && OnUpdateData) OnUpdateData();
    m_modified = false;
}
