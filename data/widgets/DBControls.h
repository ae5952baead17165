#pragma once
// Field-bound edit widgets. Each shows its field of the current row, puts
// the dataset into edit on the first change (the data source's AutoEdit),
// writes its value into the field when it loses focus (or, for the check
// box, at once) and is read-only while the field or dataset cannot change.
// Errors are shown through the dialogs service; EAbort is swallowed.
#include "DataSource.h"
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>
#include <functional>

// Refuses letters while typing into a number field (the box's field, asked
// at each key, may change); other text is left to the field's conversion.
class TNumberKeysValidator : public QValidator {
public:
    TNumberKeysValidator(QObject* parent, std::function<TField*()> field)
        : QValidator(parent), m_field(std::move(field)) {}
    State validate(QString& input, int& pos) const override;
private:
    std::function<TField*()> m_field;
};

// Shared binding: data source, field name and read-only flag.
class TDBControlLink {
public:
    TDataSource* DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    const QString& DataField() const { return m_link.FieldName(); }
    void SetDataField(const QString& name) { m_link.SetFieldName(name); }
    TField* Field() const { return m_link.Field(); }
    bool ReadOnly() const { return m_readOnly; }
protected:
    TDBControlLink() = default;
    // May the user change the value now (or after an AutoEdit)?
    bool Changeable() const;
    // Puts the dataset into edit keeping the control's pending value;
    // false when refused (the control shows the field again).
    bool BeginChange(QWidget* self, const std::function<void()>& keepPending);
    void Commit(QWidget* self);
    // Sets how the control's value is written into the field.
    void OnUpdate(std::function<void()> write);
    static void Report(QWidget* self, const Exception& e);
    TFieldDataLink m_link;
    bool m_readOnly = false;
    bool m_showing = false;   // the control is being filled from the field
    bool m_told = false;      // the value's fault was shown; not shown again
};

class TDBEdit : public QLineEdit, public TDBControlLink {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);
    void SetReadOnly(bool on);
protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
private:
    void Show();
};

// A date field; an empty value shows blank (the minimum date stands for null).
class TDBDateEdit : public QDateEdit, public TDBControlLink {
    Q_OBJECT
public:
    explicit TDBDateEdit(QWidget* parent = nullptr);
    void SetReadOnly(bool on);
    bool IsNull() const { return date() == minimumDate(); }
    void Clear();
protected:
    void focusOutEvent(QFocusEvent* e) override;
private:
    void Show();
};

class TDBMemo : public QPlainTextEdit, public TDBControlLink {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);
    void SetReadOnly(bool on);
protected:
    void focusOutEvent(QFocusEvent* e) override;
private:
    void Show();
};

// Boolean fields, or texts: ValueChecked / ValueUnchecked ("S" / "N").
class TDBCheckBox : public QCheckBox, public TDBControlLink {
    Q_OBJECT
public:
    explicit TDBCheckBox(QWidget* parent = nullptr);
    void SetReadOnly(bool on);
    QString ValueChecked = QStringLiteral("True");
    QString ValueUnchecked = QStringLiteral("False");
private:
    void Show();
};

class TDBText : public QLabel, public TDBControlLink {
    Q_OBJECT
public:
    explicit TDBText(QWidget* parent = nullptr);
private:
    void Show();
};
