/*
 * Shows a list of texts as exclusive radio buttons in a grid, with each item's index as its button
 * id. A change of items or columns goes through a rebuild that replaces the buttons and then puts
 * the checked index back.
 */
#include "ZRadioGroup.h"
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), m_group(new QButtonGroup(this)), m_layout(new QGridLayout(this)) {
    m_layout->setContentsMargins(8, 4, 8, 4);
    m_layout->setSpacing(4);
    // A change of selection toggles two buttons, the old one off and the new one on. Passing on
    // only the second gives one signal per change and none when the selection is cleared.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) emit ItemIndexChanged(id);
    });
}

void TRadioGroup::SetItems(const QStringList& items) {
    m_items = items;
    Rebuild();
}

void TRadioGroup::SetColumns(int columns) {
    m_columns = columns < 1 ? 1 : columns;
    Rebuild();
}

void TRadioGroup::Rebuild() {
    // Read before the buttons go. Restoring it below emits ItemIndexChanged again, and an index
    // past a shorter new list leaves nothing checked.
    const int previo = ItemIndex();
    for (QRadioButton* b : m_buttons) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    // Items run down each column first, as the platform's radio group does.
    const int filas = (m_items.size() + m_columns - 1) / m_columns;
    for (int i = 0; i < m_items.size(); ++i) {
        auto* b = new QRadioButton(m_items[i], this);
        b->setObjectName(QStringLiteral("%1_%2").arg(objectName()).arg(i));
        m_group->addButton(b, i);
        m_layout->addWidget(b, filas ? i % filas : 0, filas ? i / filas : 0);
        m_buttons << b;
    }
    SetItemIndex(previo);
}

int TRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
        return;
    }
    // Unchecking needs the group's exclusivity off for a moment.
    m_group->setExclusive(false);
    for (QRadioButton* b : m_buttons) b->setChecked(false);
    m_group->setExclusive(true);
}
