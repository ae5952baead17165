/*
 * Drives the grid and the field controls with keys, clicks and focus events, and checks what
 * reaches the dataset. The fixture chains a dataset, a TDataSource over it and a grid on that
 * source, with an event log attached to the dataset. Edits travel from a widget through the source
 * to the dataset, while cursor moves and new values travel back. Take returns the events logged
 * since the previous Take, so tests call it first to drop what their preparation caused. Where the
 * view queues work, processEvents runs it before the checks.
 */
#include "DBControls.h"
#include "DBGrid.h"
#include "DataTestSupport.h"
#include "ScriptedDialogs.h"
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace {

// Widgets need a QApplication to exist before them. The static locals make one at the first call,
// unless the process already has one. argc and argv are static too, because QApplication keeps
// referring to them for as long as it lives.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "data_widgets_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// Holds three records with COD 1 to 3, the last with a null TIP. The order of the members matters:
// src points at ds and is declared after it, so it is destroyed first.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ds.FieldDefs().Add("COD", ftInteger);
        ds.FieldDefs().Add("NOM", ftString, 20);
        ds.FieldDefs().Add("TIP", ftString, 1);
        ds.CreateDataSet();
        ds.AppendRecord({1, "Uno", "P"});
        ds.AppendRecord({2, "Dos", "T"});
        ds.AppendRecord({3, "Tres", QVariant()});
        // Without this the three appends would count as changes, and the cell edit test expects
        // ChangeCount to be 1 after a single edit.
        ds.MergeChangeLog();
        ds.First();
        ds.FieldByName("COD")->SetDisplayLabel("Código");
        grid = std::make_unique<TDBGrid>();
        grid->SetDataSource(&src);
        grid->resize(500, 300);
        grid->show();
        // Attached last, so the appends and the move to the first record leave nothing in the log.
        ev.Attach(ds);
    }
    // Destroys the grid while its data source and dataset still exist.
    void TearDown() override { grid.reset(); }
    TDBGridModel* Model() { return grid->Model(); }
    // Reads through the model, so it tells what the grid shows, not what the dataset holds.
    QString Cell(int row, int col) { return Model()->data(Model()->index(row, col)).toString(); }

    TClientDataSet ds;
    TDataSource src{&ds};
    std::unique_ptr<TDBGrid> grid;
    TEventLog ev;
};

} // namespace

TEST_F(GridTest, ShowsFieldsAndFollowsTheCursor) {
    // With no columns defined, the grid shows one for each field of the dataset.
    ASSERT_EQ(Model()->columnCount(), 3);
    EXPECT_EQ(Model()->rowCount(), 3);
    EXPECT_EQ(Model()->headerData(0, Qt::Horizontal).toString(), "Código");
    EXPECT_EQ(Cell(1, 1), "Dos");
    EXPECT_EQ(grid->currentIndex().row(), 0);

    ds.Last();
    EXPECT_EQ(grid->currentIndex().row(), 2);
    ev.Take();
    // The other direction: the view moves the dataset. Model rows count from 0 and RecNo from 1,
    // so row 1 is record 2.
    grid->setCurrentIndex(Model()->index(1, 1));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ev.Take(), "BeforeScroll AfterScroll");
    EXPECT_EQ(grid->SelectedField()->FieldName(), "NOM");
    EXPECT_EQ(grid->SelectedIndex(), 1);

    // A refused scroll leaves both where they were.
    ds.BeforeScroll = [](TDataSet*) { Abort(); };
    grid->setCurrentIndex(Model()->index(0, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 1);
}

TEST_F(GridTest, CellEditGoesThroughEditAndPost) {
    grid->setCurrentIndex(Model()->index(0, 1));
    ev.Take();
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Uno");
    // The limit comes from the size of 20 given to NOM in SetUp.
    EXPECT_EQ(editor->maxLength(), 20);
    editor->selectAll();
    QTest::keyClicks(editor, "Nuevo");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();   // the view commits the editor queued
    // Committing the cell puts the record into editing and stops there: no post event is logged,
    // and the row header shows "I".
    EXPECT_EQ(ev.Take(), "BeforeEdit AfterEdit");
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(Model()->headerData(0, Qt::Vertical).toString(), "I");

    grid->setCurrentIndex(Model()->index(1, 1));   // leaving the row posts it
    // The post comes before the scroll, so the changed record is stored while it is still the
    // current one.
    EXPECT_EQ(ev.Take(), "BeforePost AfterPost BeforeScroll AfterScroll");
    EXPECT_EQ(Cell(0, 1), "Nuevo");
    EXPECT_EQ(ds.ChangeCount(), 1);

    // EAbort from BeforeEdit is swallowed: nothing changes.
    ds.BeforeEdit = [](TDataSet*) { Abort(); };
    EXPECT_FALSE(Model()->setData(Model()->index(1, 1), "Otro"));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(Cell(1, 1), "Dos");

    // An editor left without a change does not put the record into editing.
    ds.BeforeEdit = nullptr;
    ev.Take();
    // An unchanged value counts as accepted: the result is true, though nothing is written.
    EXPECT_TRUE(Model()->setData(Model()->index(1, 1), "Dos"));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ev.Take(), "");
}

TEST_F(GridTest, ReadOnlyColumnsAndPickList) {
    // The first column added by hand takes the place of the automatic ones, so the count below is
    // three and not six.
    grid->Columns().Add("COD").ReadOnly = true;
    grid->Columns().Add("NOM");
    TColumn& tip = grid->Columns().Add("TIP");
    tip.PickList = QStringList{"P - Principal", "T - Turistica", "R - Resto Ciudades y Mpios"};
    tip.Title = "Tipo Ciudad";
    ASSERT_EQ(Model()->columnCount(), 3);
    EXPECT_EQ(Model()->headerData(2, Qt::Horizontal).toString(), "Tipo Ciudad");
    EXPECT_FALSE(Model()->flags(Model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(Model()->setData(Model()->index(0, 0), "9"));
    EXPECT_TRUE(Model()->flags(Model()->index(0, 1)) & Qt::ItemIsEditable);
    // The column itself still allows editing; a read-only field is enough to forbid it.
    ds.FieldByName("NOM")->SetReadOnly(true);
    EXPECT_FALSE(Model()->flags(Model()->index(0, 1)) & Qt::ItemIsEditable);

    const QModelIndex cell = Model()->index(0, 2);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* combo = grid->findChild<QComboBox*>("PickList");
    ASSERT_NE(combo, nullptr);
    // The record holds "P" and the list "P - Principal", so the editor has to find the item from
    // the stored character.
    EXPECT_EQ(combo->currentIndex(), 0);   // "P" shows as its item
    combo->setCurrentIndex(1);
    QTest::keyClick(combo, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(ds.State(), dsEdit);
    ds.Post();
    // The chosen item is "T - Turistica", but TIP has size 1.
    EXPECT_EQ(ds.FieldByName("TIP")->AsString(), "T");   // one character kept
}

TEST_F(GridTest, KeysAppendAndHooksSeeThem) {
    QStringList entered;
    grid->OnColEnter = [&](TDBGrid* g) { entered << QString::number(g->SelectedIndex()); };
    ds.Last();
    grid->SetSelectedIndex(2);
    grid->setFocus();
    // On the last record Down has no next row, so it starts an insert and the rows go from 3 to 4.
    // Escape below cancels it and the row disappears.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(Model()->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    EXPECT_EQ(grid->currentIndex().column(), 2);   // the new row keeps the column
    EXPECT_EQ(entered.join(QLatin1Char(' ')), "2");   // entered once, not again after the reset
    QTest::keyClick(grid.get(), Qt::Key_Escape);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(Model()->rowCount(), 3);

    // A handler may discard the key, as a user without insert right needs.
    grid->OnKeyDown = [](TDBGrid*, int& key, Qt::KeyboardModifiers) { if (key == Qt::Key_Down) key = 0; };
    // The handler gets the key by reference and sets it to 0, so the grid no longer sees a Down
    // and starts no insert.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(ds.State(), dsBrowse);

    // Typed characters can be changed, also inside the cell editor.
    grid->OnKeyPress = [](TDBGrid* g, QChar& c) { if (g->SelectedField()->FieldName() == "NOM") c = c.toUpper(); };
    grid->setCurrentIndex(Model()->index(0, 1));
    QTest::keyClick(grid.get(), 'a');   // opens the editor with the key
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The 'a' went to the grid and these go to the editor it opened. Both ways pass through
    // OnKeyPress, so the letters are raised and the digit stays: "AB1".
    QTest::keyClicks(editor, "b1");
    EXPECT_EQ(editor->text(), "AB1");
}

TEST_F(GridTest, FieldControlsEditThroughTheDataSource) {
    TDBEdit edit;
    edit.SetDataSource(&src);
    edit.SetDataField("NOM");
    TDBText label;
    label.SetDataSource(&src);
    label.SetDataField("COD");
    TDBCheckBox check;
    check.ValueChecked = "P";
    check.ValueUnchecked = "N";
    check.SetDataSource(&src);
    check.SetDataField("TIP");
    EXPECT_EQ(edit.text(), "Uno");
    EXPECT_EQ(label.text(), "1");
    EXPECT_TRUE(check.isChecked());
    EXPECT_FALSE(edit.isReadOnly());

    // Position 3 is the end of "Uno", so the typed character lands after it.
    edit.setCursorPosition(3);
    QTest::keyClicks(&edit, "!");
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(edit.text(), "Uno!");
    // Return hands the text to the field; posting the record remains a separate step.
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(ds.FieldByName("NOM")->AsString(), "Uno!");
    ds.Post();

    ds.Next();
    EXPECT_EQ(edit.text(), "Dos");
    EXPECT_EQ(label.text(), "2");
    // Record 2 holds "T", which is neither ValueChecked nor ValueUnchecked, and shows as
    // unchecked.
    EXPECT_FALSE(check.isChecked());
    check.click();
    // The click writes ValueChecked to the field at once, and the Cancel after it drops the
    // change.
    EXPECT_EQ(ds.FieldByName("TIP")->AsString(), "P");
    ds.Cancel();

    // Read-only when the field or the data source forbids changes.
    ds.FieldByName("NOM")->SetReadOnly(true);
    ds.Next();
    EXPECT_TRUE(edit.isReadOnly());
    ds.FieldByName("NOM")->SetReadOnly(false);
    // The field is writable again here, so it is the source without automatic editing that keeps
    // the box read-only.
    src.SetAutoEdit(false);
    ds.Prior();
    EXPECT_TRUE(edit.isReadOnly());
    src.SetAutoEdit(true);

    TClientDataSet dates;
    dates.FieldDefs().Add("FEC", ftDateTime);
    dates.CreateDataSet();
    dates.AppendRecord({QDateTime(QDate(2024, 3, 5), QTime(8, 30))});
    TDataSource dsrc(&dates);
    TDBDateEdit date;
    date.SetDataSource(&dsrc);
    date.SetDataField("FEC");
    EXPECT_EQ(date.date(), QDate(2024, 3, 5));
    date.setDate(QDate(2024, 4, 1));
    EXPECT_EQ(dates.State(), dsEdit);
    // Emitted by hand because no focus change happens here to finish the edit.
    emit date.editingFinished();
    // The control replaces the day only: the 8:30 stored with the old date must survive.
    EXPECT_EQ(dates.FieldByName("FEC")->Value().toDateTime(), QDateTime(QDate(2024, 4, 1), QTime(8, 30)));
}

TEST_F(GridTest, NumberBoxesRefuseLettersWhileTyping) {
    // The edit box and the grid's cell editor of an integer field.
    TDBEdit edit;
    edit.SetDataSource(&src);
    edit.SetDataField("COD");
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, "e4x5e");
    // The first 'e' has no digit before it and is dropped, as is 'x'; the last one follows 45 and
    // stays.
    EXPECT_EQ(edit.text(), "45e");   // an exponent may follow a digit, no other letter goes in
    // Drops the unfinished "45e" before the same box is bound to another field.
    ds.Cancel();
    edit.SetDataField("NOM");
    edit.selectAll();
    QTest::keyClicks(&edit, "Ab1");
    EXPECT_EQ(edit.text(), "Ab1");   // text fields take anything
    ds.Cancel();

    grid->setCurrentIndex(Model()->index(0, 0));
    QTest::keyClick(grid.get(), Qt::Key_F2);
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "7a8");
    EXPECT_EQ(editor->text(), "78");

    // Letters that reach a number field anyway are named as not a number.
    ds.Edit();
    // Caught by hand, since the message is checked as well as the type. It names the field by its
    // display label, set in SetUp, and not by COD.
    try {
        ds.FieldByName("COD")->SetAsString("doce");
        ADD_FAILURE() << "a word went into a number field";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'doce' no es un número válido para el campo 'Código'"));
    }
    ds.Cancel();
}

TEST_F(GridTest, ColumnsHoldTheirBoldTitleAndTheirValues) {
    TClientDataSet d;
    d.FieldDefs().Add("COD_RANG", ftSmallint);
    d.FieldDefs().Add("ACT_HORA", ftDateTime);
    d.CreateDataSet();
    d.AppendRecord({1, QDateTime(QDate(2024, 12, 28), QTime(23, 58, 59))});
    d.FieldByName("COD_RANG")->SetDisplayLabel("Código Rango");
    d.FieldByName("ACT_HORA")->SetDisplayLabel("Fecha");
    TDataSource s(&d);
    TDBGrid g;
    g.SetDataSource(&s);
    g.show();
    // Bold text is usually wider, so a column measured with the plain header font could cut its
    // title.
    QFont negrita = g.horizontalHeader()->font();
    negrita.setBold(true);
    EXPECT_GT(g.columnWidth(0), QFontMetrics(negrita).horizontalAdvance("Código Rango"));
    // The column must leave more than 8 pixels beyond the displayed date-time.
    EXPECT_GT(g.columnWidth(1), g.fontMetrics().horizontalAdvance(d.FieldByName("ACT_HORA")->DisplayText()) + 8)
        << d.FieldByName("ACT_HORA")->DisplayText().toStdString();
}

// A value its box already refused on leaving stops the post without a
// second box; a value typed again is judged again.
TEST_F(GridTest, ABadValueIsShownOnceByItsBox) {
    // Counts the error boxes of the whole test, so the totals below build on one another.
    TScopedScriptedDialogs dialogs;
    TClientDataSet dates;
    dates.FieldDefs().Add("FEC", ftDate);
    dates.CreateDataSet();
    dates.AppendRecord({QDate(2024, 3, 5)});
    dates.MergeChangeLog();
    TDataSource dsrc(&dates);
    TDBEdit edit;
    edit.SetDataSource(&dsrc);
    edit.SetDataField("FEC");
    // Sends the focus event straight to the box, which is never shown and so cannot lose real
    // focus.
    auto leave = [&] {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(&edit, &out);
    };
    edit.selectAll();
    QTest::keyClicks(&edit, "31/02/2024");
    leave();
    EXPECT_EQ(dialogs.Count(TDialogKind::Error), 1);
    // February has no day 31, and leaving the box already said so. The post therefore stops with
    // EAbort, the record stays in editing and the count stays at 1.
    EXPECT_THROW(dates.Post(), EAbort);
    EXPECT_EQ(dialogs.Count(TDialogKind::Error), 1);
    EXPECT_EQ(dates.State(), dsEdit);

    edit.selectAll();
    QTest::keyClicks(&edit, "32/01/2024");
    // The new text was not judged by leaving the box, so the post takes it from there itself and
    // lets the conversion error out.
    EXPECT_THROW(dates.Post(), EConvertError);   // for the form to show
    edit.selectAll();
    QTest::keyClicks(&edit, "01/02/2024");
    dates.Post();
    // The text is read day first: 01/02/2024 is the first of February.
    EXPECT_EQ(dates.FieldByName("FEC")->AsDateTime().ToQDate(), QDate(2024, 2, 1));
    EXPECT_EQ(dialogs.Count(TDialogKind::Error), 1);
}
