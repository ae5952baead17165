#pragma once
// Named statement parameters (":P_COD_EMPR" in a statement).
#include "Field.h"
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
public:
    TParam() = default;
    TParam(const QString& name, TFieldType type = ftUnknown, TParamType paramType = ptInput)
        : m_name(name), m_dataType(type), m_paramType(paramType) {}

    const QString& Name() const { return m_name; }
    void SetName(const QString& n) { m_name = n; }
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType t) { m_dataType = t; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType t) { m_paramType = t; }

    // Dates are handed out as QDateTime. A typed setter also sets the data
    // type when it is still unknown.
    const QVariant& Value() const { return m_value; }
    void SetValue(const QVariant& v);
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    void Clear() { m_value = QVariant(); }

    QString AsString() const;
    void SetAsString(const QString& v);
    qint32 AsInteger() const;
    void SetAsInteger(qint32 v);
    void SetAsSmallInt(qint16 v);
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 v);
    double AsFloat() const;
    void SetAsFloat(double v);
    void SetAsCurrency(double v);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime v);
    void SetAsDate(TDateTime v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);

private:
    QString m_name;
    TFieldType m_dataType = ftUnknown;
    TParamType m_paramType = ptInput;
    QVariant m_value;
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams& other) { Assign(other); }
    TParams& operator=(const TParams& other) { if (this != &other) Assign(other); return *this; }

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    TParam& operator[](int i) { return *m_items[i]; }
    const TParam& operator[](int i) const { return *m_items[i]; }
    TParam& Items(int i) { return *m_items[i]; }

    TParam& CreateParam(TFieldType type, const QString& name, TParamType paramType = ptInput);
    TParam& AddParam(const QString& name, TFieldType type = ftUnknown) { return CreateParam(type, name); }
    // Case-insensitive. ParamByName fails with "Parámetro 'X' no encontrado".
    TParam* FindParam(const QString& name);
    const TParam* FindParam(const QString& name) const;
    TParam& ParamByName(const QString& name);
    const TParam& ParamByName(const QString& name) const;
    void Clear() { m_items.clear(); }
    void Assign(const TParams& other);   // copies every parameter
    // Copies values of parameters with the same name.
    void AssignValues(const TParams& other);

    // Names of the ":NAME" markers of a statement in order of first use, with
    // quoted texts, "::" casts and comments skipped; doCreate adds the missing
    // ones (type unknown) and keeps existing ones.
    QStringList ParseSQL(const QString& sql, bool doCreate);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};
