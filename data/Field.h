#pragma once
// Fields: typed descriptors over the row storage of a dataset. A field holds
// no value of its own; it reads and writes the dataset's active record (the
// current row, the edit buffer, or the row a grid or a filter is looking at),
// so 100,000 rows cost no field objects.
//
// Stored (raw) value forms, one per type family; null is an invalid QVariant:
//   string, fixedchar, memo   QString (an empty text is stored as null)
//   smallint, integer         int
//   largeint                  qlonglong
//   float, currency           double
//   date, time, datetime      double (TDateTime days)
//   boolean                   bool
//   blob, graphic             QByteArray (empty is stored as null)
// Value() hands dates out as QDateTime (a date at midnight, a time on
// 30/12/1899); SetValue() accepts any convertible QVariant.
#include "TDateTime.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class TDataSet;

// A stored row: the values of the columns of the structure (FieldDefs order).
using TRecord = QVector<QVariant>;

enum TFieldType {
    ftUnknown, ftString, ftFixedChar, ftSmallint, ftInteger, ftLargeint, ftFloat, ftCurrency,
    ftDate, ftTime, ftDateTime, ftBoolean, ftMemo, ftBlob, ftGraphic
};

enum TFieldKind { fkData, fkCalculated, fkLookup };

bool IsStringType(TFieldType t);     // string, fixedchar, memo
bool IsIntegerType(TFieldType t);    // smallint, integer, largeint
bool IsFloatType(TFieldType t);      // float, currency
bool IsNumericType(TFieldType t);    // integer or float types
bool IsDateTimeType(TFieldType t);   // date, time, datetime
bool IsBlobType(TFieldType t);       // memo, blob, graphic

// Converts any QVariant to the stored form of the type; throws EConvertError
// with a Spanish message when it does not convert. size > 0 truncates texts.
QVariant ToRawValue(const QVariant& value, TFieldType type, int size = 0, const QString& label = QString());
// Stored form to the public one (dates as QDateTime).
QVariant RawToPublic(const QVariant& raw, TFieldType type);
// Order of two stored values of one type; nulls first.
int CompareRaw(const QVariant& a, const QVariant& b, TFieldType type, bool caseInsensitive = false);

// Structure of one column, as packets and CreateDataSet know it.
struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool InKey = false;
};

class TFieldDefs {
public:
    TFieldDef& Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    int Count() const { return int(m_defs.size()); }
    TFieldDef& operator[](int i) { return m_defs[i]; }
    const TFieldDef& operator[](int i) const { return m_defs[i]; }
    int IndexOf(const QString& name) const;   // case-insensitive, -1 when absent
    const TFieldDef* Find(const QString& name) const;
    void Clear() { m_defs.clear(); }
    bool IsEmpty() const { return m_defs.isEmpty(); }
    const QVector<TFieldDef>& Items() const { return m_defs; }
private:
    QVector<TFieldDef> m_defs;
};

class TField {
public:
    TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size, TFieldKind kind);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return m_dataSet; }
    const QString& FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_kind; }
    bool IsCalculated() const { return m_kind == fkCalculated; }
    bool IsLookup() const { return m_kind == fkLookup; }
    bool IsBlob() const { return IsBlobType(m_dataType); }
    // The platform's field class name ("TStringField", "TBlobField", ...).
    QString ClassName() const;

    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    // DisplayLabel falls back to the field name; DisplayName is the same.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString& label) { m_displayLabel = label; }
    QString DisplayName() const { return DisplayLabel(); }
    const QString& DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString& f) { m_displayFormat = f; }
    const QString& EditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString& f) { m_editFormat = f; }
    bool Currency() const { return m_currency; }
    void SetCurrency(bool on) { m_currency = on; }
    // Texts for true and false, "True;False" unless set.
    const QString& DisplayValues() const { return m_displayValues; }
    void SetDisplayValues(const QString& v) { m_displayValues = v; }
    int DisplayWidth() const;
    void SetDisplayWidth(int w) { m_displayWidth = w; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    bool Required() const { return m_required; }
    void SetRequired(bool v) { m_required = v; }
    bool InKey() const { return m_inKey; }        // part of the provider's key
    void SetInKey(bool v) { m_inKey = v; }
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }
    // Position in the dataset's field list; setting it moves the field.
    int Index() const;
    void SetIndex(int index);
    // 1-based column of the row storage for data fields, 0 for others.
    int FieldNo() const { return m_storeIndex + 1; }
    // A control may change it: a data field, not read-only, on a dataset
    // that can be modified.
    bool CanModify() const;

    // Look-up fields: KeyFields of this dataset matched against
    // LookupKeyFields of LookupDataSet, giving LookupResultField.
    TDataSet* LookupDataSet() const { return m_lookupDataSet; }
    void SetLookupDataSet(TDataSet* ds) { m_lookupDataSet = ds; }
    QString KeyFields, LookupKeyFields, LookupResultField;

    // Value of the active record.
    QVariant Value() const;
    void SetValue(const QVariant& v);
    const QVariant& RawValue() const;     // stored form, see the top of this file
    bool IsNull() const;
    void Clear() { SetValue(QVariant()); }

    QString AsString() const;
    void SetAsString(const QString& s);
    qint32 AsInteger() const;
    void SetAsInteger(qint32 v);
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 v);
    double AsFloat() const;
    void SetAsFloat(double v);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double v) { SetAsFloat(v); }
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& v);

    // Text shown in grids and labels (OnGetText, else DisplayFormat, else AsString).
    QString DisplayText() const;
    // Text offered for editing (OnGetText, else EditFormat, else AsString).
    QString Text() const;
    // Assigns typed text (OnSetText, else SetAsString).
    void SetText(const QString& text);

    // Events. OnValidate runs with the new value in place and may throw to
    // refuse it (the old value comes back); OnChange runs after the change.
    std::function<void(TField* sender)> OnChange;
    std::function<void(TField* sender)> OnValidate;
    std::function<void(TField* sender, QString& text, bool displayText)> OnGetText;
    std::function<void(TField* sender, const QString& text)> OnSetText;

private:
    friend class TDataSet;
    QString FormatText(bool display) const;

    TDataSet* m_dataSet;
    QString m_fieldName;
    TFieldType m_dataType;
    int m_size;
    TFieldKind m_kind;
    QString m_displayLabel, m_displayFormat, m_editFormat;
    QString m_displayValues = QStringLiteral("True;False");
    int m_displayWidth = -1;
    bool m_currency = false, m_visible = true, m_readOnly = false, m_required = false, m_inKey = false;
    int m_tag = 0;
    TDataSet* m_lookupDataSet = nullptr;
    int m_storeIndex = -1;      // data fields: column of the row record
    int m_calcIndex = -1;       // calculated and look-up fields: slot of the calc record
    bool m_default = false;     // created by Open from the structure; freed by Close
};
