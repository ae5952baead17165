/*
 * These tests drive a client dataset through a connection whose server is an in-process fake, then
 * compare the dataset's state with the calls and deltas the fake recorded. The fixture registers
 * the fake, points the dataset at a provider and fills the statement's parameters; each test opens
 * the dataset itself, so it can change settings first. Posts and deletes travel to the fake as
 * deltas, and the fake's failure texts decide whether they succeed. An event list shared with the
 * dataset's handlers shows the order in which things ran.
 */
#include "TestSupport.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "FakeServer.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include <gtest/gtest.h>

namespace {

// Builds one field description of a packet. The key flag also sets "required", so a key column
// can't be left empty.
QCborMap Field(const char* name, const char* type, int size = 0, bool key = false)
{
    return QCborMap{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("type"), QString::fromUtf8(type)},
                    {QStringLiteral("size"), size}, {QStringLiteral("required"), key},
                    {QStringLiteral("readonly"), false}, {QStringLiteral("key"), key}};
}

const QStringList kDetail = {
    QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_CIUD, "),
    QStringLiteral("       COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, VAL_ALOJ, "),
    QStringLiteral("       SEC_RANG, COD_RANG "),
    QStringLiteral(" FROM NM_RANHO"),
    QStringLiteral(" WHERE COD_EMPR = :P_COD_EMPR"),
    QStringLiteral("   AND COD_RANG = :P_COD_RANG"),
    QStringLiteral("   AND SEC_RANG > :P_SEC_RANG"),
};

// The packet holds two rows with SEC_RANG 2 and 3, and the fake doesn't change it when updates are
// applied. Every new fetch therefore starts from the same rows.
class SClientDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = std::make_shared<FakeServer>();
        fake->packet = QCborMap{
            {QStringLiteral("fields"),
             QCborArray{Field("COD_EMPR", "smallint", 0, true), Field("COD_RANG", "smallint", 0, true),
                        Field("SEC_RANG", "integer", 0, true), Field("VAL_ALOJ", "float")}},
            {QStringLiteral("rows"), QCborArray{QCborArray{1, 7, 2, 85000.5}, QCborArray{1, 7, 3, 120000.0}}}};
        // The factory captures this fixture, so TearDown has to unregister it before the fixture
        // is destroyed. It is registered ahead of the first call made through the connection.
        RegisterLocalServer([this](const QString&) { return fake; });
        connection.SetObjectProgID(QStringLiteral("ZNmRanhoBD.ZNmRanho"));
        QVariantList sa{QStringLiteral("LOCAL"), QStringLiteral("prueba.sqlite")};
        connection.AppServer().Call(QStringLiteral("Set_Appserver"), sa);

        ds.SetName(QStringLiteral("QryNmRanhoDet"));
        ds.SetRemoteServer(&connection);
        ds.SetProviderName(QStringLiteral("DtsPNmRanhoDet"));
        // The statement comes before the values because its text is what creates the three
        // parameters looked up below.
        ds.SQL() = kDetail;
        ds.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(1);
        ds.ParamByName(QStringLiteral("P_COD_RANG")).SetAsSmallInt(7);
        ds.ParamByName(QStringLiteral("P_SEC_RANG")).SetAsInteger(1);
        ds.AfterPost = [this](TDataSet*) { events << QStringLiteral("AfterPost"); };
        ds.AfterDelete = [this](TDataSet*) { events << QStringLiteral("AfterDelete"); };
        ds.AfterApplyUpdates = [this](TDataSet*) { events << QStringLiteral("AfterApplyUpdates"); };
    }
    void TearDown() override { RegisterLocalServer(nullptr); }

    // Runs the whole append and post, so with automatic applying on, a refused save throws out of
    // this helper.
    void AddLine(int sec, double value)
    {
        ds.Append();
        ds.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
        ds.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(7);
        ds.FieldByName(QStringLiteral("SEC_RANG"))->SetAsInteger(sec);
        ds.FieldByName(QStringLiteral("VAL_ALOJ"))->SetAsFloat(value);
        ds.Post();
    }
    int Applies() { return static_cast<int>(fake->Calls().count(QStringLiteral("AS_ApplyUpdates"))); }

    std::shared_ptr<FakeServer> fake;
    // Declared before the dataset, which is given its address, so that it is destroyed after it.
    SDCOMConnection connection;
    SClientDataSet ds;
    QStringList events;
};

} // namespace

TEST(SClientDataSetStatement, SqlLinesAndCommandTextAreOneStatement)
{
    SClientDataSet ds;
    ds.SQL() = kDetail;
    // Each line ends in CR LF when the text is built from lines, the last one included.
    EXPECT_EQ(ds.CommandText(), kDetail.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    ASSERT_EQ(ds.Params().Count(), 3);
    EXPECT_EQ(ds.Params()[2].Name(), QStringLiteral("P_SEC_RANG"));

    // Splitting accepts CR LF as well as a bare LF. A break at the very end adds no empty line,
    // while an empty line in the middle is kept: "a\n\nb" gives three lines.
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {QStringLiteral(" SELECT MAX(SEC_RANG) MAXIMO FROM NM_RANHO\r\n WHERE COD_EMPR = 1"),
         {QStringLiteral(" SELECT MAX(SEC_RANG) MAXIMO FROM NM_RANHO"), QStringLiteral(" WHERE COD_EMPR = 1")}},
        {QStringLiteral("a\r\nb\r\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\n\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        ds.SetCommandText(c.text);
        // Text assigned directly comes back unchanged; no closing line break is added to it.
        EXPECT_EQ(ds.CommandText(), c.text);
        EXPECT_EQ(ds.SQL().Lines(), c.lines) << c.text.toStdString();
    }
    ds.SQL().Clear();
    ds.SQL().Add(QStringLiteral(" SELECT COD_VARI FROM GN_DDIGI "));
    ds.SQL().Add(QStringLiteral(" WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG "));
    EXPECT_EQ(ds.CommandText(), QStringLiteral(" SELECT COD_VARI FROM GN_DDIGI \r\n"
                                               " WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG \r\n"));
    EXPECT_NO_THROW(ds.ParamByName(QStringLiteral("P_COD_PROG")).SetAsString(QStringLiteral("ZNMRANHO")));
    // Parameters keep their values when the statement changes.
    ds.SQL().Add(QStringLiteral(" ORDER BY 1"));
    EXPECT_EQ(ds.ParamByName(QStringLiteral("P_COD_PROG")).AsString(), QStringLiteral("ZNMRANHO"));
    EXPECT_TRUE(ds.AutoApply());
    EXPECT_FALSE(ds.SAuditFields());
    EXPECT_EQ(ds.Company(), 0);
}

TEST_F(SClientDataSetTest, OpenFetchesFromTheNamedProvider)
{
    // This parameter doesn't occur in the statement, so it must be missing from the map sent to
    // the server, which holds only the three names in the text.
    ds.Params().CreateParam(ftInteger, QStringLiteral("P_NO_USADO")).SetAsInteger(9);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("VAL_ALOJ"))->AsFloat(), 85000.5);
    const TRpcRequest req = fake->Last().request;
    EXPECT_EQ(req.call, QStringLiteral("AS_GetRecords"));
    ASSERT_EQ(req.args.size(), 3);
    EXPECT_EQ(req.args.at(0).toString(), QStringLiteral("DtsPNmRanhoDet"));
    EXPECT_EQ(req.args.at(1).toString(), ds.CommandText());
    const QCborMap params = req.args.at(2).toMap();
    EXPECT_EQ(params, (QCborMap{{QStringLiteral("P_COD_EMPR"), 1}, {QStringLiteral("P_COD_RANG"), 7},
                                {QStringLiteral("P_SEC_RANG"), 1}}));
}

TEST_F(SClientDataSetTest, EveryPostAndDeleteIsAppliedAtOnce)
{
    ds.Open();
    // The post finishes before its change is sent, hence AfterPost ahead of AfterApplyUpdates.
    // Once the server accepts the change it leaves the log, so the count is back to 0.
    AddLine(4, 99.25);
    EXPECT_EQ(events, (QStringList{QStringLiteral("AfterPost"), QStringLiteral("AfterApplyUpdates")}));
    EXPECT_EQ(ds.ChangeCount(), 0);
    ASSERT_EQ(fake->deltas.size(), 1u);
    const QCborMap insert = fake->deltas[0].at(0).toMap();
    EXPECT_EQ(insert.value(QStringLiteral("op")).toString(), QStringLiteral("insert"));
    EXPECT_EQ(insert.value(QStringLiteral("new")).toMap().value(QStringLiteral("SEC_RANG")).toInteger(), 4);
    EXPECT_EQ(fake->Last().request.args.at(0).toString(), QStringLiteral("DtsPNmRanhoDet"));

    events.clear();
    // The edit and the delete hit the same first row, yet they go out as two separate calls. With
    // the earlier insert that makes three deltas of one change each.
    ds.First();
    ds.Edit();
    ds.FieldByName(QStringLiteral("VAL_ALOJ"))->SetAsFloat(1.5);
    ds.Post();
    ds.Delete();
    EXPECT_EQ(events, (QStringList{QStringLiteral("AfterPost"), QStringLiteral("AfterApplyUpdates"),
                                   QStringLiteral("AfterDelete"), QStringLiteral("AfterApplyUpdates")}));
    ASSERT_EQ(fake->deltas.size(), 3u);
    EXPECT_EQ(fake->deltas[1].at(0).toMap().value(QStringLiteral("op")).toString(), QStringLiteral("update"));
    EXPECT_EQ(fake->deltas[2].at(0).toMap().value(QStringLiteral("op")).toString(), QStringLiteral("delete"));
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(SClientDataSetTest, AChangeNotSavedComesBackPendingAndNothingStaysInTheLog)
{
    // Refused by the server, with and without the standard handler, or the
    // call itself failing: the row goes back to what the user was doing.
    enum How { Refused, RefusedToHandler, CallFails };
    // Each pass closes and reopens the dataset to read the two original rows again, then runs
    // insert, edit and delete under one kind of failure.
    for (How how : {Refused, RefusedToHandler, CallFails}) {
        SCOPED_TRACE(int(how));
        TScopedScriptedDialogs dialogs;
        ds.Close();
        // With the standard handler the reason is shown in a dialog and the exception is
        // EChangeNotSaved. Without it no dialog appears and an EDatabaseError carries the reason
        // in its message.
        ds.OnReconcileError = how == RefusedToHandler ? &SClientDataSet::HandleReconcileError : nullptr;
        ds.Open();
        // Just one of the two texts is set per pass: a refusal comes back as an answer with an
        // error for the change, while a failing call returns no such answer.
        fake->refuseWith = how == CallFails ? QString() : QStringLiteral("Llave duplicada");
        fake->failWith = how == CallFails ? QStringLiteral("no se recibió respuesta") : QString();
        // Runs a change that must fail, checks how the failure was reported and clears the
        // dialogs, so the next use counts from zero. In each case the change log must end up
        // empty, or a later apply would send the refused change again.
        auto expectNotSaved = [&](const std::function<void()>& change, bool deleted) {
            try {
                change();
                ADD_FAILURE() << "the failed save must reach the caller";
            } catch (const EChangeNotSaved&) {
                EXPECT_EQ(how, RefusedToHandler);
                EXPECT_EQ(dialogs.Count(TDialogKind::Error), 1);
                EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("Llave duplicada")));
                EXPECT_TRUE(dialogs.LastText().contains(deleted ? QStringLiteral("El registro no se eliminó")
                                                                : QStringLiteral("El cambio no se guardó")))
                    << dialogs.LastText().toStdString();
            } catch (const EDatabaseError& e) {
                EXPECT_NE(how, RefusedToHandler);
                EXPECT_TRUE(e.Message().startsWith(deleted ? QStringLiteral("El registro no se eliminó: ")
                                                           : QStringLiteral("El cambio no se guardó: ")))
                    << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(how == CallFails ? QStringLiteral("no se recibió respuesta")
                                                                  : QStringLiteral("Llave duplicada")));
                EXPECT_EQ(dialogs.calls.size(), 0);
            }
            dialogs.Clear();
            EXPECT_EQ(ds.ChangeCount(), 0);
        };

        // A new line stays in insert with what was typed, at its place.
        expectNotSaved([&] { AddLine(4, 10.0); }, false);
        EXPECT_EQ(ds.State(), dsInsert);
        EXPECT_TRUE(ds.Modified());
        // RecordCount leaves out the row still being inserted, while DisplayRowCount includes it.
        // Two stored rows plus the appended one give 3, which is also its position.
        EXPECT_EQ(ds.RecordCount(), 2);
        EXPECT_EQ(ds.DisplayRowCount(), 3);
        EXPECT_EQ(ds.RecNo(), 3);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("SEC_RANG"))->AsInteger(), 4);
        EXPECT_ANY_THROW(ds.Refresh());   // its implicit post fails again
        EXPECT_EQ(ds.State(), dsInsert);
        dialogs.Clear();
        // Posted again once the server takes it.
        fake->refuseWith.clear();
        fake->failWith.clear();
        ds.Post();
        EXPECT_EQ(ds.State(), dsBrowse);
        EXPECT_EQ(ds.RecordCount(), 3);
        EXPECT_EQ(ds.ChangeCount(), 0);
        // The accepted line is the last one; removing it while the server still accepts changes
        // restores the two rows the next steps expect.
        ds.Last();
        ds.Delete();
        ASSERT_EQ(ds.RecordCount(), 2);

        // An edit stays in edit; cancelling it shows the values as read.
        fake->refuseWith = how == CallFails ? QString() : QStringLiteral("Llave duplicada");
        fake->failWith = how == CallFails ? QStringLiteral("no se recibió respuesta") : QString();
        ds.First();
        ds.Edit();
        ds.FieldByName(QStringLiteral("VAL_ALOJ"))->SetAsFloat(1.5);
        expectNotSaved([&] { ds.Post(); }, false);
        EXPECT_EQ(ds.State(), dsEdit);
        EXPECT_EQ(ds.RecNo(), 1);
        EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("VAL_ALOJ"))->AsFloat(), 1.5);
        ds.Cancel();
        EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("VAL_ALOJ"))->AsFloat(), 85000.5);
        // The failure texts only affect applying. With the edit cancelled there is nothing to
        // post, so the refresh just fetches the rows again.
        EXPECT_NO_THROW(ds.Refresh());

        // A deleted line comes back as the current row.
        ds.Last();
        // The last row is the one with SEC_RANG 3, and it must be current again after the refused
        // delete, not merely present.
        expectNotSaved([&] { ds.Delete(); }, true);
        EXPECT_EQ(ds.State(), dsBrowse);
        EXPECT_EQ(ds.RecordCount(), 2);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("SEC_RANG"))->AsInteger(), 3);
        fake->refuseWith.clear();
        fake->failWith.clear();
    }
}

TEST_F(SClientDataSetTest, WithoutAutoApplyChangesWaitForApplyUpdates)
{
    ds.SetAutoApply(false);
    ds.Open();
    AddLine(5, 1.0);
    AddLine(6, 2.0);
    EXPECT_EQ(Applies(), 0);
    EXPECT_EQ(ds.ChangeCount(), 2);
    // Both inserts leave in a single call as one delta of two changes. AfterApplyUpdates therefore
    // runs once, although AfterPost ran twice.
    EXPECT_EQ(ds.ApplyUpdates(-1), 0);
    EXPECT_EQ(Applies(), 1);
    EXPECT_EQ(fake->deltas.back().size(), 2);
    EXPECT_EQ(events.count(QStringLiteral("AfterApplyUpdates")), 1);
}
