/*
 * Exercises the navigator bar on an in-memory dataset, linked to it through a data source. Cursor
 * moves and state changes travel from the dataset to the buttons, and BtnClick sends actions the
 * other way. The tests check which buttons are enabled, which are visible, where exceptions from
 * dataset events end up and how hints are filled in. The fixture starts with an open, empty
 * dataset, and tests that need records add them with Rows.
 */
#include "TestSupport.h"
#include "TZNavegador.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "ComponentesPrueba.h"
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
class NavegadorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ds.FieldDefs().Add(QStringLiteral("COD_RANG"), ftSmallint);
        ds.FieldDefs().Add(QStringLiteral("NOM_ALOJ"), ftString, 60);
        ds.CreateDataSet();
        src.SetDataSet(&ds);
        nav.SetDataSource(&src);
    }
    // Merging the change log makes the new rows count as original data, so a later ChangeCount
    // shows just what the test changed. First then puts the cursor on row 1, the start the tests
    // expect.
    void Rows(int n) {
        for (int i = 1; i <= n; ++i) ds.AppendRecord({i, QStringLiteral("Rango %1").arg(i)});
        ds.MergeChangeLog();
        ds.First();
    }
    // Enabled buttons as a string of the ten standard ones: "1" on, "0" off.
    std::string Estado() {
        std::string s;
        // The loop relies on the button enumeration being contiguous from nbFirst to nbRefresh, in
        // the order of the letters F P N L I D E P C R.
        for (int b = nbFirst; b <= nbRefresh; ++b) s += nav.Button(TNavigateBtn(b))->isEnabled() ? '1' : '0';
        return s;
    }
    QApplication& app = TestApp();   // before any widget member
    TClientDataSet ds;
    TDataSource src;
    TZNavegador nav;
};
} // namespace

TEST_F(NavegadorTest, ButtonsFollowTheDatasetState) {
    //                         F P N L I D E P C R
    EXPECT_EQ(Estado(), "0000100001");   // open and empty: only insert and refresh
    Rows(3);
    EXPECT_EQ(Estado(), "0011111001");   // on the first row
    ds.Next();
    EXPECT_EQ(Estado(), "1111111001");
    ds.Last();
    EXPECT_EQ(Estado(), "1100111001");
    ds.Edit();
    EXPECT_EQ(Estado(), "1100110110");   // editing: post and cancel
    ds.Cancel();
    // The cursor is put on the last row again so that the first four digits stay 1100 and a
    // difference can come just from the read-only switch.
    ds.Last();
    ds.SetReadOnly(true);
    // The buttons are refreshed by hand after SetReadOnly, whereas the moves and edits above reach
    // them without a call.
    nav.ActualizarBotones();
    EXPECT_EQ(Estado(), "1100000001");   // nothing that writes
    ds.SetReadOnly(false);
    ds.Close();
    EXPECT_EQ(Estado(), "0000000000");
}

TEST_F(NavegadorTest, ActionsRunOnTheDatasetAndHiddenButtonsStayHidden) {
    Rows(3);
    nav.BtnClick(nbLast);
    EXPECT_EQ(ds.RecNo(), 3);
    nav.BtnClick(nbPrior);
    EXPECT_EQ(ds.RecNo(), 2);
    nav.BtnClick(nbEdit);
    EXPECT_EQ(ds.State(), dsEdit);
    ds.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Cambiado"));
    nav.BtnClick(nbPost);
    EXPECT_EQ(ds.State(), dsBrowse);
    // Rows left an empty change log, so the single posted edit gives exactly 1.
    EXPECT_EQ(ds.ChangeCount(), 1);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(ds.RecordCount(), 2);

    // Qt reports a child widget as not visible until its parent is shown, so without this call the
    // visibility checks for nbEdit and nbInsert would fail.
    nav.show();
    nav.SetVisibleButtons(TZNavegador::TButtonSet(TZNavegador::DefaultButtons) & ~TZNavegador::Flag(nbInsert)
                          & ~TZNavegador::Flag(nbDelete));
    EXPECT_FALSE(nav.Button(nbInsert)->isVisible());
    EXPECT_FALSE(nav.Button(nbDelete)->isVisible());
    EXPECT_TRUE(nav.Button(nbEdit)->isVisible());
    // Nothing hid this button here: it is not part of DefaultButtons.
    EXPECT_FALSE(nav.Button(nbApplyUpdates)->isVisible());
    nav.SetButtonVisible(nbInsert, true);
    EXPECT_TRUE(nav.ButtonVisible(nbInsert));
    EXPECT_TRUE(nav.Button(nbInsert)->isVisible());
    EXPECT_EQ(nav.height(), 28);
}

TEST_F(NavegadorTest, CancelIsSilentAndOtherErrorsGoToTheHandlerOrAreShown) {
    TScopedScriptedDialogs dialogs;
    Rows(2);
    // EAbort is the silent exception: it stops the insert, and the navigator swallows it without a
    // message.
    ds.BeforeInsert = [](TDataSet*) { throw EAbort(); };
    ds.BeforeDelete = [](TDataSet*) { throw EDatabaseError(QStringLiteral("Existen datos en el detalle, no puede eliminar el registro.")); };
    nav.BtnClick(nbInsert);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_TRUE(dialogs.calls.isEmpty());

    nav.BtnClick(nbDelete);
    ASSERT_EQ(dialogs.Count(TDialogKind::Error), 1);
    EXPECT_EQ(dialogs.LastText(), QStringLiteral("Existen datos en el detalle, no puede eliminar el registro."));

    QStringList handled;
    // Once a handler is set, errors go there and no dialog opens, so dialogs.calls stays at 1. Two
    // clicks throw, but handled gets one entry because EAbort is not passed on.
    nav.OnError = [&](const Exception& e) { handled << e.Message(); };
    nav.BtnClick(nbDelete);
    nav.BtnClick(nbInsert);
    EXPECT_EQ(handled, QStringList{QStringLiteral("Existen datos en el detalle, no puede eliminar el registro.")});
    EXPECT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(NavegadorTest, StandardHintsFillTheOnesNotGiven) {
    const QStringList std = TZNavegador::StandardHints();
    ASSERT_EQ(std.size(), 12);
    EXPECT_EQ(nav.Button(nbFirst)->toolTip(), QStringLiteral("Primer registro"));
    EXPECT_EQ(nav.Button(nbLast)->toolTip(), QStringLiteral("Último registro"));
    // An empty entry and the positions past the end of a short list both fall back to the standard
    // hint: nbFirst is given as empty, and nbRefresh is not in the list.
    nav.SetHints({QString(), QStringLiteral("Atrás")});
    EXPECT_EQ(nav.Button(nbFirst)->toolTip(), QStringLiteral("Primer registro"));
    EXPECT_EQ(nav.Button(nbPrior)->toolTip(), QStringLiteral("Atrás"));
    EXPECT_EQ(nav.Button(nbRefresh)->toolTip(), QStringLiteral("Refrescar datos"));
}
