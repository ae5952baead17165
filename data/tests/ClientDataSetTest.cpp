/*
 * Checks how TClientDataSet logs edits and how it trades packets and deltas with an IDataProvider.
 * The change log tests work on rows from MakeRanges without a provider and compare the delta entry
 * by entry, then cancel, undo or merge it. The provider tests open from a fixed packet, make a few
 * edits, and script the answer to the apply. What they look at afterwards is which changes left
 * the log and which values the rows still show.
 */
#include "DataTestSupport.h"
#include "DataPacket.h"

namespace {

// Builds a map from name and value pairs; nested calls give the "old" and "new" parts of a delta
// entry. A name given twice keeps its last value.
QCborMap Row(std::initializer_list<std::pair<const char*, QCborValue>> values) {
    QCborMap m;
    for (const auto& v : values) m.insert(QString::fromLatin1(v.first), v.second);
    return m;
}

const QCborValue Null(QCborValue::Null);

// Answers fetches with a fixed packet and applies with a scripted result.
class TFakeProvider : public IDataProvider {
public:
    QCborMap packet;
    // Left empty, the whole delta is accepted; otherwise this map is the answer to each apply.
    QCborMap applyResult;
    QList<QCborArray> applied;
    QStringList fetchedWith;
    QCborMap Fetch(const QString& commandText, const TParams& params) override {
        // Logs the statement and the first parameter only, as in "SELECT ...|5"; without
        // parameters nothing follows the bar.
        fetchedWith << commandText + QLatin1Char('|') + (params.Count() ? params[0].AsString() : QString());
        return packet;
    }
    QCborMap Apply(const QString&, const QCborArray& delta, int) override {
        // Logged before the answer is chosen, so refused applies are counted as well.
        applied << delta;
        if (!applyResult.isEmpty()) return applyResult;
        return Row({{"applied", delta.size()}, {"errors", QCborArray()}});
    }
};

// Two rows keyed by COD, with values placed in the order of the field definitions. The key and
// required flags travel in the packet, which is how the opened fields come to have them.
QCborMap RangePacket() {
    TFieldDefs defs;
    defs.Add("COD", ftInteger, 0, true).InKey = true;
    defs.Add("NOM", ftString, 20);
    QCborArray rows;
    rows.append(QCborArray{1, "Uno"});
    rows.append(QCborArray{2, "Dos"});
    QCborMap p;
    p.insert(QStringLiteral("fields"), FieldDefsToCbor(defs));
    p.insert(QStringLiteral("rows"), rows);
    return p;
}

} // namespace

TEST(ChangeLog, MixedEditsGiveOneEntryPerRowInOrder) {
    TClientDataSet ds;
    MakeRanges(ds, 4);
    // Rows loaded by the helper count as stored, so the log starts empty.
    ASSERT_EQ(ds.ChangeCount(), 0);

    ds.Last();
    ds.Append();
    ds.FieldByName("COD")->SetAsInteger(10);
    ds.FieldByName("NOM")->SetAsString("Nuevo");
    ds.Post();
    EXPECT_EQ(ds.UpdateStatus(), usInserted);

    ASSERT_TRUE(ds.Locate("COD", 2));
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Dos bis");
    ds.Post();
    // A second edit of the same row extends its existing entry instead of adding another one.
    ds.Edit();
    ds.FieldByName("VAL")->SetAsFloat(99.25);
    ds.Post();
    EXPECT_EQ(ds.UpdateStatus(), usModified);

    ds.Append();
    ds.FieldByName("COD")->SetAsInteger(11);
    ds.Post();
    ds.Delete();                       // never stored: leaves no trace

    ASSERT_TRUE(ds.Locate("COD", 3));
    ds.Delete();

    ASSERT_TRUE(ds.Locate("COD", 4));  // edited back to its values: nothing to send
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Otro");
    ds.Post();
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Cuatro");
    ds.Post();

    // Rows 10, 2 and 3 are left as insert, update and delete. Row 11 was added and removed again,
    // and row 4 ended with its old name, so neither counts.
    EXPECT_EQ(ds.ChangeCount(), 3);
    const QCborArray delta = ds.Delta();
    ASSERT_EQ(delta.size(), 3);
    // An insert lists all four columns, those never filled in as null.
    EXPECT_EQ(delta.at(0).toMap(),
              Row({{"op", "insert"}, {"new", Row({{"COD", 10}, {"NOM", "Nuevo"}, {"VAL", Null}, {"FEC", Null}})}}));
    // An update carries the complete old row but only the changed columns as new. The old name is
    // "Dos", the stored value, not one from between the two edits.
    EXPECT_EQ(delta.at(1).toMap(),
              Row({{"op", "update"},
                   {"old", Row({{"COD", 2}, {"NOM", "Dos"}, {"VAL", 21.0}, {"FEC", Null}})},
                   {"new", Row({{"NOM", "Dos bis"}, {"VAL", 99.25}})}}));
    EXPECT_EQ(delta.at(2).toMap(),
              Row({{"op", "delete"}, {"old", Row({{"COD", 3}, {"NOM", "Tres"}, {"VAL", 31.5}, {"FEC", Null}})}}));

    // Cancelling brings back the deleted row in its old place, removes the inserted one and
    // restores both changed columns.
    ds.CancelUpdates();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Column(ds, "NOM").join(' '), "Uno Dos Tres Cuatro");
    EXPECT_EQ(Column(ds, "VAL").join(' '), "10.5 21 31.5 42");
}

TEST(ChangeLog, UndoLastChangeAndMerge) {
    TClientDataSet ds;
    MakeRanges(ds, 2);
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Cambio");
    ds.Post();
    ds.Next();
    ds.Delete();
    // Only the latest change, the delete, is undone. The cursor lands on the restored row, and the
    // edit of the first row stays pending.
    EXPECT_TRUE(ds.UndoLastChange(true));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("NOM")->AsString(), "Dos");
    EXPECT_EQ(ds.ChangeCount(), 1);
    // Merging takes the current values as the stored ones without asking a provider, so nothing is
    // left to undo.
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Column(ds, "NOM").join(' '), "Cambio Dos");
    EXPECT_FALSE(ds.UndoLastChange(true));
}

TEST(Provider, OpenFetchesWithCommandAndParams) {
    TFakeProvider provider;
    provider.packet = RangePacket();
    TClientDataSet ds;
    ds.SetProvider(&provider);
    ds.SetCommandText("SELECT * FROM T WHERE A = :P_A");
    ds.Params().CreateParam(ftInteger, "P_A").SetAsInteger(5);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_TRUE(ds.FieldByName("COD")->InKey());
    EXPECT_TRUE(ds.FieldByName("COD")->Required());
    ds.Close();
    EXPECT_EQ(ds.FindField("COD"), nullptr);   // default fields go with the rows
    ds.Open();
    EXPECT_EQ(provider.fetchedWith, QStringList({"SELECT * FROM T WHERE A = :P_A|5", "SELECT * FROM T WHERE A = :P_A|5"}));

    // Persistent fields keep their settings; a missing one is an error.
    ds.Close();
    // The packet offers COD and NOM, but once a field is added by hand only the added ones exist,
    // hence a count of 1.
    ds.AddField("NOM", ftString, 20)->SetDisplayLabel("Nombre");
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(ds.FieldByName("NOM")->DisplayLabel(), "Nombre");
    ds.Close();
    // The packet has no such column, so Open throws and leaves the dataset closed.
    ds.AddField("NADA", ftString, 5);
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
}

TEST(Provider, ApplyMergesOrKeepsTheLog) {
    TFakeProvider provider;
    provider.packet = RangePacket();
    TClientDataSet ds;
    ds.SetProvider(&provider);
    int afterApply = 0;
    ds.AfterApplyUpdates = [&](TDataSet*) { ++afterApply; };
    ds.Open();

    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Uno bis");   // posted by ApplyUpdates itself
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    ASSERT_EQ(provider.applied.size(), 1);
    // Only the changed column is sent as new.
    EXPECT_EQ(provider.applied[0].at(0).toMap().value("new").toMap(), Row({{"NOM", "Uno bis"}}));
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(afterApply, 1);
    EXPECT_EQ(ds.ApplyUpdates(0), 0);   // nothing pending: no call
    EXPECT_EQ(provider.applied.size(), 1);

    // Refused without a handler: the server's message, the log kept.
    provider.applyResult = Row({{"applied", 0},
                                {"errors", QCborArray{Row({{"index", 0}, {"kind", "conflict"},
                                                           {"message", "El registro fue modificado por otro usuario"}})}}});
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Choque");
    // Here posting only writes to the log; the refusal shows up in ApplyUpdates.
    ds.Post();
    try {
        ds.ApplyUpdates(0);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "El registro fue modificado por otro usuario");
    }
    // The refused change is still pending, and AfterApplyUpdates did not run a second time.
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(afterApply, 1);
}

TEST(Provider, ReconcileActions) {
    // Two changes are pending, an edit as entry 0 and a delete as entry 1, and the server reports
    // only entry 0. Skip, correct and abort keep both. Merge drops the edit from the log but keeps
    // its value "Error", while cancel and refresh drop it and bring back "Uno".
    struct Case { TReconcileAction action; int changesLeft; const char* name; };
    const Case cases[] = {
        {raSkip, 2, "Error"}, {raCorrect, 2, "Error"}, {raAbort, 2, "Error"},
        {raMerge, 1, "Error"}, {raCancel, 1, "Uno"}, {raRefresh, 1, "Uno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        TFakeProvider provider;
        provider.packet = RangePacket();
        provider.applyResult = Row({{"applied", 0},
                                    {"errors", QCborArray{Row({{"index", 0}, {"kind", "database"}, {"message", "Llave duplicada"}})}}});
        TClientDataSet ds;
        ds.SetProvider(&provider);
        ds.Open();
        ds.Edit();
        ds.FieldByName("NOM")->SetAsString("Error");
        ds.Post();
        ds.Next();
        ds.Delete();
        QString seen;
        ds.OnReconcileError = [&](TClientDataSet*, EReconcileError& e, TUpdateKind kind, TReconcileAction& action) {
            // The two texts are filled in by one arg call, so a percent sign in the first could
            // not be taken for a placeholder. The final 0 is the update kind of the edited row.
            seen = QStringLiteral("%1 %2 %3 %4").arg(e.Index()).arg(e.Kind(), e.Message()).arg(int(kind));
            EXPECT_FALSE(e.Row().IsNull());
            action = c.action;
        };
        // The result counts the errors the server reported, whatever the handler chose to do about
        // them.
        EXPECT_EQ(ds.ApplyUpdates(-1), 1);
        EXPECT_EQ(seen, "0 database Llave duplicada 0");
        EXPECT_EQ(ds.ChangeCount(), c.changesLeft);
        ds.First();
        EXPECT_EQ(ds.FieldByName("NOM")->AsString(), c.name);
    }
}

TEST(Provider, PartialApplyMergesWhatTheServerTook) {
    TFakeProvider provider;
    provider.packet = RangePacket();
    // One entry taken and an error at index 1: the delete is entry 0 and leaves the log, the edit
    // is entry 1 and stays.
    provider.applyResult = Row({{"applied", 1},
                                {"errors", QCborArray{Row({{"index", 1}, {"kind", "database"}, {"message", "No"}})}}});
    TClientDataSet ds;
    ds.SetProvider(&provider);
    ds.Open();
    ds.Delete();
    // After the delete the cursor stands on the remaining row, so this edits "Dos".
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Cambio");
    ds.Post();
    ds.OnReconcileError = [](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& a) { a = raSkip; };
    EXPECT_EQ(ds.ApplyUpdates(-1), 1);
    ASSERT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.Delta().at(0).toMap().value("op").toString(), "update");
}
