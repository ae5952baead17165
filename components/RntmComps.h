#pragma once
// Run-time component registry of a form: components created in code (menu
// items, dialogs) found later by name.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class TRntmComps {
public:
    // name empty: the object's objectName. A second item of the same name
    // replaces the first.
    void Add(QObject* item, const QString& name = QString());
    void Remove(const QString& name);
    void Clear() { m_items.clear(); }
    int Count() const;
    // Names compare without regard to case; a destroyed item is not found.
    QObject* ItemByName(const QString& name) const;
    // True when the item exists and is of that class or derives from it
    // ("QAction", "TZNavegador").
    bool ItemIs(const QString& name, const QString& className) const;
    template <class T> T* Item(const QString& name) const { return qobject_cast<T*>(ItemByName(name)); }
private:
    struct TEntry { QString name; QPointer<QObject> item; };
    QVector<TEntry> m_items;
};

// Created and freed by the master form.
extern TRntmComps* gRntmComps;
