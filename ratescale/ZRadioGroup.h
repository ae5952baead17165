#pragma once
// A titled group of radio items picked by index, laid out in columns.
#include <QGroupBox>
#include <QStringList>
#include <QVector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
    // For layouts in Designer files (set there with stdset="0").
    Q_PROPERTY(int columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QStringList items READ Items WRITE SetItems)
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    void SetItems(const QStringList& items);
    QStringList Items() const { return m_items; }
    int Columns() const { return m_columns; }
    void SetColumns(int columns);
    // -1 when no item is selected; an index out of range selects none.
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const { return m_buttons.value(index); }

signals:
    void ItemIndexChanged(int index);

private:
    void Rebuild();
    QStringList m_items;
    int m_columns = 1;
    QButtonGroup* m_group;
    QGridLayout* m_layout;
    QVector<QRadioButton*> m_buttons;
};
