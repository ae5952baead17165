/*
 * These tests pin down the behaviour of the in-memory dataset and of the fields, parameters and
 * data links around it. Most build a small table, carry out an operation and compare state, row
 * position and values with exact expectations. Event order is checked by attaching a log to the
 * dataset and taking its text after each step, which also empties it for the next one. Operations
 * build on each other within a test, so moving a step changes the row or state that later lines
 * rely on.
 */
#include "DataTestSupport.h"
#include "DataSource.h"
#include "DBConsts.h"
#include <functional>

TEST(DataSetEvents, OrderOfEveryOperation) {
    TClientDataSet ds;
    MakeRanges(ds, 3);
    // Closed again before the log is attached, so that opening is the first thing recorded.
    ds.Close();
    TEventLog ev;
    ev.Attach(ds);

    ds.Open();
    EXPECT_EQ(ev.Take(), "BeforeOpen AfterOpen AfterScroll");
    EXPECT_EQ(ds.State(), dsBrowse);

    ds.Insert();
    // An insert leaves the current row, so it raises the scroll events around OnNewRecord as well
    // as its own pair.
    EXPECT_EQ(ev.Take(), "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll");
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("COD")->SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ev.Take(), "BeforePost AfterPost");
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.RecNo(), 1);   // inserted before the current row

    ds.Edit();
    EXPECT_EQ(ev.Take(), "BeforeEdit AfterEdit");
    ds.FieldByName("NOM")->SetAsString("Nueve");
    ds.Cancel();
    EXPECT_EQ(ev.Take(), "BeforeCancel AfterCancel");
    EXPECT_TRUE(ds.FieldByName("NOM")->IsNull());

    // Scrolling away posts a modified record and cancels an untouched one.
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Nueve");
    ds.Next();
    EXPECT_EQ(ev.Take(), "BeforeEdit AfterEdit BeforePost AfterPost BeforeScroll AfterScroll");
    // The appended row is untouched, so Prior cancels it instead of posting it and the count stays
    // at 4.
    ds.Append();
    ds.Prior();
    // Giving up the new row scrolls back (a detail follows), then the move.
    EXPECT_EQ(ev.Take(), "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll "
                         "BeforeCancel BeforeScroll AfterCancel AfterScroll BeforeScroll AfterScroll");
    EXPECT_EQ(ds.RecordCount(), 4);

    ds.Delete();
    EXPECT_EQ(ev.Take(), "BeforeDelete BeforeScroll AfterDelete AfterScroll");
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.Close();
    EXPECT_EQ(ev.Take(), "BeforeClose AfterClose");
    EXPECT_EQ(ds.State(), dsInactive);
}

// A Before handler that throws EAbort stops its operation: the EAbort reaches
// the caller, nothing changes and no After event runs.
TEST(DataSetEvents, AbortFromEachBeforeEvent) {
    using Member = TDataSet::TDataSetNotifyEvent TDataSet::*;
    // One row per Before event: prepare brings the dataset into the state the operation needs, op
    // triggers the event, and state is what must still hold after the abort.
    struct Case {
        const char* event;
        Member member;
        std::function<void(TClientDataSet&)> prepare, op;
        TDataSetState state;
    };
    // Leaves an unposted change behind, because the post and cancel cases need a record in edit.
    auto editName = [](TClientDataSet& ds) { ds.Edit(); ds.FieldByName("NOM")->SetAsString("Cambio"); };
    const Case cases[] = {
        {"BeforeInsert", &TDataSet::BeforeInsert, nullptr, [](TClientDataSet& ds) { ds.Insert(); }, dsBrowse},
        {"BeforeEdit", &TDataSet::BeforeEdit, nullptr, [](TClientDataSet& ds) { ds.Edit(); }, dsBrowse},
        {"BeforePost", &TDataSet::BeforePost, editName, [](TClientDataSet& ds) { ds.Post(); }, dsEdit},
        {"BeforeCancel", &TDataSet::BeforeCancel, editName, [](TClientDataSet& ds) { ds.Cancel(); }, dsEdit},
        {"BeforeDelete", &TDataSet::BeforeDelete, nullptr, [](TClientDataSet& ds) { ds.Delete(); }, dsBrowse},
        {"BeforeScroll", &TDataSet::BeforeScroll, nullptr, [](TClientDataSet& ds) { ds.Next(); }, dsBrowse},
        {"BeforeClose", &TDataSet::BeforeClose, nullptr, [](TClientDataSet& ds) { ds.Close(); }, dsBrowse},
        {"BeforeOpen", &TDataSet::BeforeOpen, [](TClientDataSet& ds) { ds.Close(); },
         [](TClientDataSet& ds) { ds.Open(); }, dsInactive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        TClientDataSet ds;
        MakeRanges(ds, 3);
        if (c.prepare) c.prepare(ds);
        TEventLog ev;
        // Attached after prepare, so the setup leaves nothing in the log. The handler under test
        // is replaced afterwards, which is why even its own name is missing from the expected
        // empty text.
        ev.Attach(ds);
        ds.*(c.member) = [](TDataSet*) { Abort(); };
        const int recNo = ds.RecNo(), count = ds.RecordCount();
        EXPECT_THROW(c.op(ds), EAbort);
        EXPECT_EQ(ds.State(), c.state);
        EXPECT_EQ(ev.Take(), "");
        // A closed dataset has no rows to compare, so the BeforeOpen case checks just its state
        // and log. In the edit cases the change count is 0 too, since an edit enters the change
        // log only when posted.
        if (c.state != dsInactive) {
            EXPECT_EQ(ds.RecordCount(), count);
            EXPECT_EQ(ds.RecNo(), recNo);
            EXPECT_EQ(ds.ChangeCount(), 0);
        }
    }
}

TEST(DataSetEvents, NewRecordFailureUndoesTheInsert) {
    TClientDataSet ds;
    MakeRanges(ds, 2);
    ds.OnNewRecord = [](TDataSet*) { throw EDatabaseError("sin número"); };
    EXPECT_THROW(ds.Insert(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
    // DisplayRowCount would be 3 if the half-made row were left behind.
    EXPECT_EQ(ds.DisplayRowCount(), 2);
}

TEST(DataSetEditing, RefusalsCarrySpanishMessages) {
    TClientDataSet ds;
    MakeRanges(ds, 1);
    // Returns the text of the exception, or an empty string when nothing was thrown, so a missing
    // refusal shows up as a failed comparison.
    auto message = [](const std::function<void()>& f) {
        try { f(); } catch (const Exception& e) { return e.Message(); }
        return QString();
    };
    EXPECT_EQ(message([&] { ds.FieldByName("NOM")->SetAsString("x"); }),
              "El conjunto de datos no está en modo de edición o inserción");
    EXPECT_EQ(message([&] { ds.FieldByName("NADA"); }), "Campo 'NADA' no encontrado");
    EXPECT_EQ(message([&] { ds.Params().ParamByName("P_X"); }), "Parámetro 'P_X' no encontrado");

    ds.FieldByName("COD")->SetDisplayLabel("Código Rango");
    ds.Insert();
    // COD is required and still empty. The message uses the display label set above rather than
    // the field name.
    EXPECT_EQ(message([&] { ds.Post(); }), "El campo 'Código Rango' debe tener un valor");
    EXPECT_EQ(ds.State(), dsInsert);   // nothing lost: the row can still be completed
    EXPECT_THROW(ds.FieldByName("COD")->SetAsString("abc"), EConvertError);
    // The failed conversion must not leave a partial value in the field.
    EXPECT_TRUE(ds.FieldByName("COD")->IsNull());
}

TEST(DataSetEditing, ReadOnlyDataSetAndFields) {
    TClientDataSet ds;
    MakeRanges(ds, 1);
    ds.FieldByName("VAL")->SetReadOnly(true);
    ds.Edit();
    // The dataset is in edit here, so the refusal comes from the field's own flag and not from the
    // dataset's state.
    EXPECT_THROW(ds.FieldByName("VAL")->SetAsFloat(1), EDatabaseError);
    ds.Cancel();
    ds.SetReadOnly(true);
    EXPECT_FALSE(ds.CanModify());
    try {
        ds.Edit();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "No se puede modificar un conjunto de datos de solo lectura");
    }
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetEditing, PostErrorHandlerCanRetry) {
    TClientDataSet ds;
    MakeRanges(ds, 1);
    int calls = 0;
    // The first post fails because COD is empty. The handler fills it in and asks for a retry,
    // which succeeds, so it runs exactly once.
    ds.OnPostError = [&](TDataSet* d, Exception&, TDataAction& action) {
        ++calls;
        d->FieldByName("COD")->SetAsInteger(7);
        action = daRetry;
    };
    ds.Insert();
    ds.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.FieldByName("COD")->AsInteger(), 7);
    // Choosing abort ends the post with EAbort instead of the original error.
    ds.OnPostError = [](TDataSet*, Exception&, TDataAction& action) { action = daAbort; };
    ds.Insert();
    EXPECT_THROW(ds.Post(), EAbort);
}

TEST(DataSetEditing, StringsTruncateToSizeAndValuesConvert) {
    TClientDataSet ds;
    ds.FieldDefs().Add("TIP", ftString, 1);
    ds.FieldDefs().Add("NUM", ftSmallint);
    ds.FieldDefs().Add("FEC", ftDate);
    ds.CreateDataSet();
    ds.Insert();
    // The field has size 1, so only "P" is kept. Assigning an empty string makes the field null.
    ds.FieldByName("TIP")->SetAsString("P - Principal");
    EXPECT_EQ(ds.FieldByName("TIP")->AsString(), "P");
    ds.FieldByName("TIP")->SetAsString("");
    EXPECT_TRUE(ds.FieldByName("TIP")->IsNull());
    // 40000 is above the smallint maximum of 32767 and is refused rather than wrapped. Text must
    // be a whole number, though surrounding spaces are accepted.
    EXPECT_THROW(ds.FieldByName("NUM")->SetAsInteger(40000), EConvertError);
    EXPECT_THROW(ds.FieldByName("NUM")->SetAsString("12x"), EConvertError);
    ds.FieldByName("NUM")->SetAsString(" 12 ");
    EXPECT_EQ(ds.FieldByName("NUM")->AsInteger(), 12);
    ds.FieldByName("FEC")->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(10, 30, 0, 0));
    EXPECT_EQ(ds.FieldByName("FEC")->AsDateTime(), EncodeDate(2024, 2, 29));   // a date keeps no time
    EXPECT_EQ(ds.FieldByName("FEC")->Value().toDateTime().date(), QDate(2024, 2, 29));
}

TEST(DataSetCursor, EofBofAndLoops) {
    TClientDataSet ds;
    MakeRanges(ds, 3);
    EXPECT_TRUE(ds.Bof());
    QStringList seen;
    // Eof becomes true only when Next fails to move past the last row, so the cursor is still on
    // row 3 after the loop.
    while (!ds.Eof()) { seen << ds.FieldByName("NOM")->AsString(); ds.Next(); }
    EXPECT_EQ(seen, QStringList({"Uno", "Dos", "Tres"}));
    EXPECT_EQ(ds.RecNo(), 3);
    // The result is the distance really moved: from row 3 only two steps back are possible, so
    // asking for -5 gives -2 and sets Bof.
    EXPECT_EQ(ds.MoveBy(-5), -2);
    EXPECT_TRUE(ds.Bof());
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("NOM")->AsString(), "Dos");

    // Deleting every row from the middle on still empties the dataset.
    ds.SetRecNo(2);
    while (!ds.Eof()) ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
}

TEST(DataSetCursor, LocateOnSeveralKeysAndLookup) {
    TClientDataSet ds;
    ds.FieldDefs().Add("EMP", ftSmallint);
    ds.FieldDefs().Add("RAN", ftSmallint);
    ds.FieldDefs().Add("NOM", ftString, 30);
    ds.CreateDataSet();
    ds.AppendRecord({1, 1, "Bogotá"});
    ds.AppendRecord({1, 2, "Medellín"});
    ds.AppendRecord({2, 1, "Cali"});
    ds.AppendRecord({2, 2, QVariant()});
    // An expected recNo of 0 means no match.
    struct Case { const char* keys; QVariant values; TLocateOptions opts; int recNo; };
    const Case cases[] = {
        {"EMP;RAN", QVariantList{2, 1}, 0, 3},
        {"EMP;RAN", QVariantList{1, 2}, 0, 2},
        {"emp;ran", QVariantList{"2", "2"}, 0, 4},         // names and values are converted
        {"EMP;NOM", QVariantList{2, QVariant()}, 0, 4},    // null matches null
        {"NOM", "bogotá", loCaseInsensitive, 1},
        {"NOM", "Med", loPartialKey, 2},
        {"NOM", "med", 0, 0},
        {"EMP;RAN", QVariantList{3, 1}, 0, 0},
        {"RAN", "x", 0, 0},                                 // a value of another kind matches nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Every case starts on row 1, so a failed search can be checked by the cursor still being
        // there.
        ds.First();
        const bool found = ds.Locate(c.keys, c.values, c.opts);
        EXPECT_EQ(found, c.recNo > 0);
        EXPECT_EQ(ds.RecNo(), c.recNo > 0 ? c.recNo : 1);
    }
    ds.First();
    EXPECT_EQ(ds.Lookup("EMP;RAN", QVariantList{2, 1}, "NOM").toString(), "Cali");
    // Several result fields come back as a list in the order named, a single one as a plain value.
    // Neither moves the cursor.
    EXPECT_EQ(ds.Lookup("EMP;RAN", QVariantList{1, 2}, "NOM;RAN").toList(), QVariantList({"Medellín", 2}));
    EXPECT_TRUE(ds.Lookup("EMP", 9, "NOM").isNull());
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(DataSetCursor, FilterExpressions) {
    TClientDataSet ds;
    ds.FieldDefs().Add("cod_pais", ftSmallint);
    ds.FieldDefs().Add("nom", ftString, 30);
    ds.FieldDefs().Add("fec", ftDate);
    ds.CreateDataSet();
    ds.AppendRecord({0, "Ninguno", QDate(2020, 1, 1)});
    ds.AppendRecord({57, "Colombia", QDate(2021, 6, 15)});
    ds.AppendRecord({58, "Venezuela", QVariant()});
    ds.AppendRecord({593, "Ecuador", QDate(2023, 3, 1)});
    // Names lists the rows that pass, in order. A trailing star in a compared text matches any
    // ending, unless foNoPartialCompare makes it an ordinary character. A null date passes no
    // comparison, so "Venezuela" appears only under IS NULL.
    struct Case { const char* filter; TFilterOptions options; const char* names; };
    const Case cases[] = {
        {"cod_pais > 0", 0, "Colombia Venezuela Ecuador"},
        {"COD_PAIS >= 57 AND cod_pais < 100", 0, "Colombia Venezuela"},
        {"cod_pais = 0 OR nom = 'Ecuador'", 0, "Ninguno Ecuador"},
        {"NOT (cod_pais > 0)", 0, "Ninguno"},
        {"nom LIKE '%o%'", 0, "Ninguno Colombia Ecuador"},
        {"nom = 'c*'", foCaseInsensitive, "Colombia"},
        {"nom = 'C*'", foNoPartialCompare, ""},
        {"fec IS NULL", 0, "Venezuela"},
        {"fec > '2021-01-01'", 0, "Colombia Ecuador"},
        {"cod_pais IN (57, 593)", 0, "Colombia Ecuador"},
        {"cod_pais * 2 = 116", 0, "Venezuela"},
        {"UPPER(nom) = 'ECUADOR'", 0, "Ecuador"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ds.SetFilterOptions(c.options);
        ds.SetFilter(c.filter);
        ds.SetFiltered(true);
        EXPECT_EQ(Column(ds, "nom").join(' '), c.names);
        ds.SetFiltered(false);
    }
    // The expression is checked when it is set, even with filtering off, so a syntax error or an
    // unknown field is reported here.
    EXPECT_THROW(ds.SetFilter("cod_pais >"), EDatabaseError);
    EXPECT_EQ(ds.Filter(), "UPPER(nom) = 'ECUADOR'");   // a bad filter leaves the old one
    EXPECT_THROW(ds.SetFilter("nada = 1"), EDatabaseError);

    // The text is cleared so that the handler alone decides. "Ninguno" and "Ecuador" have 7
    // letters and drop out; "Colombia" has 8 and "Venezuela" 9.
    ds.SetFilter(QString());
    ds.OnFilterRecord = [](TDataSet* d, bool& accept) { accept = d->FieldByName("nom")->AsString().size() > 7; };
    ds.SetFiltered(true);
    EXPECT_EQ(Column(ds, "nom").join(' '), "Colombia Venezuela");
}

TEST(DataSetCursor, BookmarksAndOrder) {
    TClientDataSet ds;
    MakeRanges(ds, 4);
    ds.SetRecNo(3);
    // The bookmark belongs to the row and not to position 3, so it still finds "Tres" after
    // sorting and becomes invalid once that row is deleted.
    TBookmark bm = ds.GetBookmark();
    ds.SetIndexFieldNames("NOM");
    EXPECT_EQ(Column(ds, "NOM").join(' '), "Cuatro Dos Tres Uno");
    EXPECT_EQ(ds.FieldByName("NOM")->AsString(), "Tres");   // the cursor stays on its row
    ds.First();
    ds.GotoBookmark(bm);
    EXPECT_EQ(ds.FieldByName("NOM")->AsString(), "Tres");
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(bm));
    EXPECT_THROW(ds.GotoBookmark(bm), EDatabaseError);
    ds.Insert();
    ds.FieldByName("COD")->SetAsInteger(8);
    ds.FieldByName("NOM")->SetAsString("Diez");
    ds.Post();   // posted rows take their place in the order
    EXPECT_EQ(Column(ds, "NOM").join(' '), "Cuatro Diez Dos Uno");
    // "Diez" sorts between "Cuatro" and "Dos", and the cursor follows it to position 2.
    EXPECT_EQ(ds.RecNo(), 2);
    ds.FreeBookmark(bm);
    EXPECT_TRUE(bm.IsNull());
}

TEST(DataSetFields, CalculatedFieldsFollowTheRow) {
    TClientDataSet ds;
    ds.FieldDefs().Add("COD", ftInteger);
    ds.FieldDefs().Add("VAL", ftFloat);
    // Fields are created before the dataset opens, since adding one to an open dataset throws. The
    // calculated field has no entry in the field definitions.
    TField* cod = ds.AddField("COD", ftInteger);
    ds.AddField("VAL", ftFloat)->SetDisplayFormat("$ #,##0.00");
    TField* name = ds.AddField("DtfNombre", ftString, 30, fkCalculated);
    name->SetReadOnly(true);
    int calls = 0;
    // The state is dsCalcFields while this runs, which lets it write the calculated field although
    // that field is read-only and the dataset may be browsing.
    ds.OnCalcFields = [&](TDataSet* d) {
        ++calls;
        EXPECT_EQ(d->State(), dsCalcFields);
        d->FieldByName("DtfNombre")->SetAsString("Rango " + d->FieldByName("COD")->AsString());
    };
    ds.CreateDataSet();
    ds.AppendRecord({1, 1234.5});
    ds.AppendRecord({2, 10});
    EXPECT_EQ(ds.FieldByName("VAL")->DisplayText(), "$ 10.00");
    EXPECT_EQ(name->AsString(), "Rango 2");
    ds.First();
    EXPECT_EQ(name->AsString(), "Rango 1");
    ds.Edit();
    cod->SetAsInteger(5);
    EXPECT_EQ(name->AsString(), "Rango 5");   // recalculated while editing
    ds.Post();
    EXPECT_EQ(name->AsString(), "Rango 5");
    {
        // The scope takes a zero-based index: 1 is the second row, "Rango 2". When it ends, reads
        // refer to the cursor's row again.
        TActiveRecordScope other(ds, 1);
        EXPECT_EQ(name->AsString(), "Rango 2");   // another row, cursor untouched
    }
    EXPECT_EQ(ds.RecNo(), 1);
    // Calculated values are left out of the delta, so they never travel as changes.
    EXPECT_FALSE(ds.Delta().at(0).toMap().value("new").toMap().contains(QStringLiteral("DtfNombre")));
    // Moving away and back computes nothing by itself; the single read causes the single call.
    calls = 0;
    ds.Next();
    ds.Prior();
    (void)name->AsString();
    EXPECT_EQ(calls, 1);   // computed when read after the row became current
    EXPECT_THROW(ds.AddField("X", ftString), EDatabaseError);   // fields change only while closed
}

TEST(DataSetLinks, DataSourceNotifiesAndControlsCanBeDisabled) {
    TClientDataSet ds;
    MakeRanges(ds, 3);
    TDataSource src(&ds);
    QStringList seen;
    // A notification without a field means the whole record may have changed and is logged as a
    // star; otherwise the field name is logged.
    src.OnDataChange = [&](TDataSource*, TField* f) { seen << (f ? f->FieldName() : QStringLiteral("*")); };
    src.OnStateChange = [&](TDataSource* s) { seen << QStringLiteral("state%1").arg(int(s->State())); };
    TFieldDataLink link;
    QString shown;
    // The link has no field once the dataset is closed, so the null check is needed.
    link.OnDataChange = [&] { shown = link.Field() ? link.Field()->AsString() : QString(); };
    link.SetFieldName("NOM");
    link.SetDataSource(&src);
    EXPECT_EQ(shown, "Uno");
    ds.Next();
    EXPECT_EQ(shown, "Dos");
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString("Otro");
    EXPECT_EQ(shown, "Otro");
    ds.Post();
    // Next gives the first star, Edit gives "state2 *", setting the name gives "NOM" and Post
    // gives "state1 *". The numbers are the values of dsEdit and dsBrowse.
    EXPECT_EQ(seen.join(' '), "* state2 * NOM state1 *");

    // Pending text of a control goes into the field before the post.
    link.OnUpdateData = [&] { link.Field()->SetAsString("Desde control"); };
    ASSERT_TRUE(link.Edit());
    // Modify marks the link as holding unsaved text; that mark is what makes Post ask for it
    // through OnUpdateData.
    link.Modify();
    ds.Post();
    EXPECT_EQ(ds.FieldByName("NOM")->AsString(), "Desde control");

    seen.clear();
    ds.DisableControls();
    ds.First();
    ds.Last();
    EXPECT_TRUE(seen.isEmpty());
    // The moves made while disabled are reported as one notification, and the link reads the row
    // where the cursor ended up.
    ds.EnableControls();
    EXPECT_EQ(seen.join(' '), "*");
    EXPECT_EQ(shown, "Tres");
    src.SetAutoEdit(false);
    // The dataset is browsing, so with automatic editing off the link may not start an edit and
    // returns false.
    EXPECT_FALSE(link.Edit());
    ds.Close();
    EXPECT_EQ(link.Field(), nullptr);
}

TEST(Params, ByNameByPositionAndParsing) {
    TParams p;
    // Colons inside quotes, in the "::" cast and in a comment don't start a parameter. The comment
    // ends at the line break, so the last name is read again, but it differs from the first only
    // in case and adds no second entry.
    EXPECT_EQ(p.ParseSQL(" WHERE COD_EMPR = :P_COD_EMPR AND X = ':no' AND a::int = 1\n"
                         " AND SEC > :P_SEC -- :comentario\n AND COD = :p_cod_empr", true),
              QStringList({"P_COD_EMPR", "P_SEC"}));
    ASSERT_EQ(p.Count(), 2);
    p.ParamByName("p_cod_empr").SetAsSmallInt(3);
    // Index 1 is P_SEC, as parameters keep the order of first appearance. Its text "5" is
    // converted when read as an integer.
    p[1].SetAsString("5");
    EXPECT_EQ(p.ParamByName("P_COD_EMPR").DataType(), ftSmallint);
    EXPECT_EQ(p.ParamByName("P_COD_EMPR").AsInteger(), 3);
    EXPECT_EQ(p[1].AsInteger(), 5);
    p.CreateParam(ftDateTime, "P_FEC").SetAsDateTime(EncodeDate(2024, 1, 2));
    EXPECT_EQ(p.ParamByName("P_FEC").AsDateTime(), EncodeDate(2024, 1, 2));
    EXPECT_EQ(p.ParamByName("P_FEC").Value().toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
    TParams copy(p);
    EXPECT_EQ(copy.ParamByName("P_COD_EMPR").AsInteger(), 3);
    // FindParam returns null for an unknown name, where ParamByName throws.
    EXPECT_EQ(copy.FindParam("NADA"), nullptr);
}
