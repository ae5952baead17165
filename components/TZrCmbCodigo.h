#pragma once
// Drop-down that shows names and keeps a parallel list of codes.
#include <QComboBox>
#include <QStringList>
#include <functional>

class TZrCmbCodigo : public QComboBox {
    Q_OBJECT
public:
    explicit TZrCmbCodigo(QWidget* parent = nullptr);

    // Pairs names and codes in order; extra entries of the longer list are dropped.
    void Asignar(const QStringList& names, const QStringList& codes);
    void Agregar(const QString& name, const QString& code);
    void Limpiar();
    QStringList Items() const { return m_names; }
    QStringList Codigos() const { return m_codes; }

    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);   // out of range selects nothing (-1)
    // Selects the entry of that code (trimmed comparison); false and nothing
    // selected when it is absent.
    bool SelectCode(const QString& code);
    QString SelectedCode() const;   // empty when nothing is selected
    int IndexOfCode(const QString& code) const;

    // Raised when the user picks an entry; setting the index in code does not
    // raise it (the caller runs the handler itself when it wants to).
    std::function<void(TZrCmbCodigo*)> OnChange;

    // The list opens wide enough for its longest name and long enough for
    // its entries, both within the screen it opens on.
    void showPopup() override;

private:
    QStringList m_names;
    QStringList m_codes;
};
