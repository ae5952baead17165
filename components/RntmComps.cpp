/*
 * Keeps named weak references to objects owned elsewhere: destroyed ones stay in the list as null
 * entries, which counting and look-up pass over.
 */
#include "RntmComps.h"

TRntmComps* gRntmComps = nullptr;

void TRntmComps::Add(QObject* item, const QString& name) {
    if (!item) return;
    const QString n = name.isEmpty() ? item->objectName() : name;
    Remove(n);
    m_items.push_back({n, item});
}

void TRntmComps::Remove(const QString& name) {
    // Goes backwards so that removing an entry does not shift the ones still to be checked.
    for (int i = m_items.size() - 1; i >= 0; --i)
        if (m_items[i].name.compare(name, Qt::CaseInsensitive) == 0) m_items.remove(i);
}

int TRntmComps::Count() const {
    int n = 0;
    for (const TEntry& e : m_items) n += !e.item.isNull();
    return n;
}

QObject* TRntmComps::ItemByName(const QString& name) const {
    for (const TEntry& e : m_items)
        if (e.item && e.name.compare(name, Qt::CaseInsensitive) == 0) return e.item.data();
    return nullptr;
}

bool TRntmComps::ItemIs(const QString& name, const QString& className) const {
    QObject* o = ItemByName(name);
    return o && o->inherits(className.toLatin1().constData());
}
