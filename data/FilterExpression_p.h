#pragma once
// Parsed dataset filter (TDataSet::SetFilter); evaluated against the
// dataset's active record.
#include <QString>
#include <QVariant>
#include <memory>

class TDataSet;

class TFilterExpression {
public:
    // Throws EDatabaseError with the filter error message on bad syntax.
    explicit TFilterExpression(const QString& text);
    ~TFilterExpression();
    // Field names are resolved here: "Campo 'X' no encontrado".
    void Bind(TDataSet& ds);
    bool Accept(TDataSet& ds, int options) const;
    struct Node;
private:
    std::unique_ptr<Node> m_root;
};
