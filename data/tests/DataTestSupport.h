/*
 * Builds small in-memory datasets and turns what they hold or do into text that a test can compare
 * in one line. The event log hooks itself into a dataset and writes down event names in firing
 * order, and taking the text empties it for the next step. Reading a column goes through a scope
 * per record, so a test need not navigate by itself.
 */
#pragma once
// Small helpers shared by the data tests.
#include "TestSupport.h"
#include "ClientDataSet.h"
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

// A range-like table: COD (key), NOM, VAL, FEC; rows (1,"Uno"), (2,"Dos"), ...
inline void MakeRanges(TClientDataSet& ds, int rows = 3) {
    TFieldDefs& d = ds.FieldDefs();
    d.Clear();
    d.Add(QStringLiteral("COD"), ftInteger, 0, true).InKey = true;
    d.Add(QStringLiteral("NOM"), ftString, 20);
    d.Add(QStringLiteral("VAL"), ftFloat);
    d.Add(QStringLiteral("FEC"), ftDateTime);
    ds.CreateDataSet();
    static const char* names[] = {"Uno", "Dos", "Tres", "Cuatro", "Cinco", "Seis"};
    // Logging is off while seeding, so the rows do not count as changes made by the test.
    ds.SetLogChanges(false);
    for (int i = 0; i < rows; ++i)
        ds.AppendRecord({i + 1, QString::fromLatin1(names[i % 6]), (i + 1) * 10.5, QVariant()});
    ds.SetLogChanges(true);
    ds.First();
}

// Records every event of a dataset in order.
struct TEventLog {
    QStringList log;
    void Attach(TDataSet& ds) {
        // The handlers keep a pointer to this log, so it must stay at its address while the
        // dataset can still fire events.
        auto rec = [this](const char* name) { return [this, name](TDataSet*) { log << QString::fromLatin1(name); }; };
        ds.BeforeOpen = rec("BeforeOpen");
        ds.AfterOpen = rec("AfterOpen");
        ds.BeforeClose = rec("BeforeClose");
        ds.AfterClose = rec("AfterClose");
        ds.BeforeInsert = rec("BeforeInsert");
        ds.OnNewRecord = rec("OnNewRecord");
        ds.AfterInsert = rec("AfterInsert");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.BeforeCancel = rec("BeforeCancel");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.BeforeScroll = rec("BeforeScroll");
        ds.AfterScroll = rec("AfterScroll");
    }
    QString Take() {
        const QString s = log.join(QLatin1Char(' '));
        log.clear();
        return s;
    }
};

inline QStringList Column(TDataSet& ds, const QString& field) {
    QStringList out;
    for (int r = 0; r < ds.RecordCount(); ++r) {
        TActiveRecordScope scope(ds, r, true);
        out << ds.FieldByName(field)->AsString();
    }
    return out;
}
