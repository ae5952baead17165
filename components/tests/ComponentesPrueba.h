/*
 * Supplies test data without a server: helpers that build field and row packets as CBOR, and three
 * providers that answer IDataProvider in different ways. A packet is a map with "fields", the
 * column descriptions, and "rows", an array of arrays whose values follow the order of those
 * fields. TFakeProvider gives prepared rows and records the changes, TTablaFalsa really filters
 * and alters its rows, and TProveedorFuncion leaves the whole answer to the test. All three note
 * each statement they are asked to fetch.
 */
#pragma once
// Shared fixtures: one application object, and an in-memory provider that
// stands where the server would be.
#include "TestSupport.h"
#include "ClientDataSet.h"
#include "DataPacket.h"
#include <QApplication>
#include <QCborArray>
#include <QCborMap>
#include <QStringList>
#include <functional>

// Holds bare pointers, so the texts must outlive it; string literals do. The key flag may be left
// out for ordinary columns.
struct TCampo { const char* name; const char* type; int size; bool key = false; };

// Keeps the order of the list, which is also the order the values of each row must have. Every
// field comes out as neither required nor read-only.
inline QCborArray CamposPaquete(std::initializer_list<TCampo> campos) {
    QCborArray fields;
    for (const TCampo& c : campos) {
        QCborMap f;
        f[QStringLiteral("name")] = QString::fromLatin1(c.name);
        f[QStringLiteral("type")] = QString::fromLatin1(c.type);
        f[QStringLiteral("size")] = c.size;
        f[QStringLiteral("required")] = false;
        f[QStringLiteral("readonly")] = false;
        f[QStringLiteral("key")] = c.key;
        fields.append(f);
    }
    return fields;
}

// Answers every fetch with the same structure and the rows the test gives;
// Answer, when set, picks the rows per statement. Records what it was sent.
class TFakeProvider : public IDataProvider {
public:
    QCborArray fields;
    QCborArray rows;
    std::function<QCborArray(const QString& sql, const TParams& params)> Answer;
    QStringList fetched;
    // Grows together with fetched, so the same index gives a statement and its parameters.
    QVector<TParams> fetchedParams;
    QVector<QCborArray> applied;

    QCborMap Fetch(const QString& commandText, const TParams& params) override {
        fetched << commandText;
        fetchedParams.push_back(params);
        QCborMap packet;
        packet[QStringLiteral("fields")] = fields;
        // Answer wins over rows when both are set. The request has already been recorded by then,
        // so it can be inspected even if Answer throws.
        packet[QStringLiteral("rows")] = Answer ? Answer(commandText, params) : rows;
        return packet;
    }
    QCborMap Apply(const QString&, const QCborArray& delta, int) override {
        // The changes are only stored; rows stays as it was and the next fetch returns the same
        // data. The reply reports every entry as applied, without errors.
        applied.push_back(delta);
        QCborMap r;
        r[QStringLiteral("applied")] = delta.size();
        r[QStringLiteral("errors")] = QCborArray();
        return r;
    }
};

// One server table in memory: a fetch returns the rows whose columns equal
// the statement's ":P_<COLUMN>" parameters (texts compared trimmed, without
// regard to case; "1=0" returns none); an apply inserts, updates and deletes
// by the key columns.
class TTablaFalsa : public IDataProvider {
public:
    // The key columns identify a row when changes are applied. With an empty key, Find would take
    // the first row for any change.
    TTablaFalsa(QCborArray campos, QStringList llave) : fields(std::move(campos)), key(std::move(llave)) {}
    QCborArray fields;
    QStringList key;
    // Rows are kept as maps by column name, not in packet order; Fetch lays them out by field.
    QVector<QCborMap> rows;
    QStringList fetched;
    int applies = 0;

    // One text is enough to compare both sides as text, so the number 5 equals " 5 ". A column
    // missing from the row counts as blank text here.
    static bool Igual(const QCborValue& a, const QCborValue& b) {
        if (a.isString() || b.isString())
            return a.toVariant().toString().trimmed().compare(b.toVariant().toString().trimmed(), Qt::CaseInsensitive) == 0;
        return a.toVariant() == b.toVariant() || (a.isInteger() && b.isInteger() && a.toInteger() == b.toInteger());
    }
    QCborMap Fetch(const QString& sql, const TParams& params) override {
        fetched << sql;
        QCborArray out;
        if (!sql.contains(QStringLiteral("1=0"))) {
            for (const QCborMap& r : rows) {
                bool ok = true;
                for (int i = 0; i < params.Count(); ++i) {
                    // Drops the two characters "P_", so P_COD_RANG filters on COD_RANG.
                    const QString col = params[i].Name().mid(2);
                    // All parameters must match for the row to stay; with no parameters every row
                    // does.
                    if (!Igual(r.value(col), QCborValue::fromVariant(params[i].Value()))) ok = false;
                }
                if (!ok) continue;
                QCborArray row;
                // Puts the values in the order of fields, whatever order the row map has. A column
                // the row lacks still takes its place, as an undefined value, so later columns do
                // not shift.
                for (const QCborValue& f : fields) row.append(r.value(f.toMap().value(QStringLiteral("name")).toString()));
                out.append(row);
            }
        }
        QCborMap packet;
        packet[QStringLiteral("fields")] = fields;
        packet[QStringLiteral("rows")] = out;
        return packet;
    }
    // Returns the index of the first row whose key columns all match, or -1.
    int Find(const QCborMap& old) const {
        for (int i = 0; i < rows.size(); ++i) {
            bool ok = true;
            for (const QString& k : key) ok = ok && Igual(rows[i].value(k), old.value(k));
            if (ok) return i;
        }
        return -1;
    }
    QCborMap Apply(const QString&, const QCborArray& delta, int) override {
        ++applies;
        // Entries are applied in order, so a later one can change or delete a row that an earlier
        // one inserted.
        for (const QCborValue& v : delta) {
            const QCborMap m = v.toMap();
            const QString op = m.value(QStringLiteral("op")).toString();
            const QCborMap old = m.value(QStringLiteral("old")).toMap();
            const QCborMap nw = m.value(QStringLiteral("new")).toMap();
            // An insert adds the new values without looking for the same key. Any operation other
            // than insert or delete is treated as an update, which overwrites just the columns
            // present in "new". A delete or update that finds no row does nothing.
            if (op == QLatin1String("insert")) rows.push_back(nw);
            else if (op == QLatin1String("delete")) { if (int i = Find(old); i >= 0) rows.remove(i); }
            else if (int i = Find(old); i >= 0) for (auto it = nw.constBegin(); it != nw.constEnd(); ++it) rows[i][it.key()] = it.value();
        }
        QCborMap r;
        // Counts the entries received, not the rows that changed.
        r[QStringLiteral("applied")] = delta.size();
        r[QStringLiteral("errors")] = QCborArray();
        return r;
    }
};

// A provider whose answer the test writes as a function of the statement.
class TProveedorFuncion : public IDataProvider {
public:
    // Must be set before the first fetch, because calling an empty std::function throws.
    std::function<QCborMap(const QString& sql, const TParams& params)> Responder;
    QStringList fetched;
    QCborMap Fetch(const QString& sql, const TParams& params) override {
        fetched << sql;
        return Responder(sql, params);
    }
    // Discards the changes and replies with an empty map, without the "applied" and "errors"
    // entries of the other providers.
    QCborMap Apply(const QString&, const QCborArray&, int) override { return {}; }
};

// Wraps both arrays in the form Fetch returns, handy for writing a Responder.
inline QCborMap Paquete(const QCborArray& fields, const QCborArray& rows) {
    QCborMap p;
    p[QStringLiteral("fields")] = fields;
    p[QStringLiteral("rows")] = rows;
    return p;
}
