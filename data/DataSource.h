#pragma once
// The link between one dataset and its data-aware controls.
#include "DataSet.h"
#include <functional>
#include <vector>

class TDataSource {
public:
    explicit TDataSource(TDataSet* dataSet = nullptr);
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    const QString& Name() const { return m_name; }
    void SetName(const QString& n) { m_name = n; }
    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* ds);
    // Controls put the dataset into edit when the user types (default on).
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool on) { m_autoEdit = on; }
    // Disabled: the links see an inactive dataset.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on);
    TDataSetState State() const;   // dsInactive without an open dataset or when disabled

    // Edit when AutoEdit and browsing (what a control does on the first key).
    void Edit();

    // Field is null for changes of the whole record or a scroll.
    std::function<void(TDataSource* sender, TField* field)> OnDataChange;
    std::function<void(TDataSource* sender)> OnStateChange;
    std::function<void(TDataSource* sender)> OnUpdateData;

    const std::vector<TDataLink*>& DataLinks() const { return m_links; }

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, TField* field, int info);
    void NotifyLinks(TDataEvent event, TField* field, int info);
    void AddLink(TDataLink* l);
    void RemoveLink(TDataLink* l);
    void UpdateLinksActive();

    QString m_name;
    TDataSet* m_dataSet = nullptr;
    bool m_autoEdit = true;
    bool m_enabled = true;
    TDataSetState m_lastState = dsInactive;
    std::vector<TDataLink*> m_links;
};

// A data link bound to one field by name, for edit widgets.
class TFieldDataLink : public TDataLink {
public:
    const QString& FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name);
    TField* Field() const { return m_field; }
    // The control's text was changed by the user and not yet written.
    bool Modified() const { return m_modified; }
    void Modify() { m_modified = true; }
    void Reset();                 // drop the control's pending text, show the field again
    // True when the field may be changed now or after an AutoEdit.
    bool CanModify() const;

    std::function<void()> OnDataChange;     // show the field's value
    std::function<void()> OnUpdateData;     // write the control's value into the field
    std::function<void()> OnEditingChange;
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;
private:
    void UpdateField();
    QString m_fieldName;
    TField* m_field = nullptr;
    bool m_modified = false;
};
