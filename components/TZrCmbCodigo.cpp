/*
 * Keeps a list of names and a list of codes whose positions match the rows of the drop-down, so
 * the selected row number is also the index of its code. Changes to the lists are repeated on the
 * combo box with its signals blocked. A pick by the user reaches the form through OnChange.
 */
#include "TZrCmbCodigo.h"
#include <QAbstractItemView>
#include <QScreen>
#include <algorithm>

TZrCmbCodigo::TZrCmbCodigo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        if (OnChange) OnChange(this);
    });
}

void TZrCmbCodigo::Asignar(const QStringList& names, const QStringList& codes) {
    const int n = qMin(names.size(), codes.size());
    m_names = names.mid(0, n);
    m_codes = codes.mid(0, n);
    QSignalBlocker block(this);
    clear();
    addItems(m_names);
    // Qt selects row 0 when an empty combo box is filled, so the selection is cleared here;
    // Agregar does not do this, and its first entry ends up selected.
    setCurrentIndex(-1);
}

void TZrCmbCodigo::Agregar(const QString& name, const QString& code) {
    m_names << name;
    m_codes << code;
    QSignalBlocker block(this);
    addItem(name);
}

void TZrCmbCodigo::Limpiar() {
    m_names.clear();
    m_codes.clear();
    QSignalBlocker block(this);
    clear();
}

void TZrCmbCodigo::SetItemIndex(int index) {
    QSignalBlocker block(this);
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

int TZrCmbCodigo::IndexOfCode(const QString& code) const {
    const QString c = code.trimmed();
    // The first match wins when a code is repeated.
    for (int i = 0; i < m_codes.size(); ++i)
        if (m_codes[i].trimmed() == c) return i;
    return -1;
}

bool TZrCmbCodigo::SelectCode(const QString& code) {
    const int i = IndexOfCode(code);
    SetItemIndex(i);
    return i >= 0;
}

QString TZrCmbCodigo::SelectedCode() const {
    const int i = currentIndex();
    return i >= 0 && i < m_codes.size() ? m_codes[i] : QString();
}

void TZrCmbCodigo::showPopup() {
    QRect room(0, 0, 1024, 768);
    if (const QScreen* s = screen()) room = s->availableGeometry();
    const QFontMetrics fm(view()->font());
    int ancho = width();
    for (const QString& n : m_names) ancho = std::max(ancho, fm.horizontalAdvance(n) + 40);
    view()->setMinimumWidth(std::min(ancho, room.width() - 16));
    // With no rows the font height stands in, and the divisor stays at least 1; rows of 20 in a
    // height of 768 allow (768 - 48) / 20 = 36 entries.
    const int fila = std::max(1, view()->sizeHintForRow(0) > 0 ? view()->sizeHintForRow(0) : fm.height() + 4);
    setMaxVisibleItems(std::max(1, std::min(count(), (room.height() - 48) / fila)));
    QComboBox::showPopup();
}
