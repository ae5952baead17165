// The master form over the rate scale table, against the real application
// server: in process on a seeded SQLite file (answers of the log-in may be
// altered per test), and once as a separate process over HTTP.
#include "TestSupport.h"
#include "FormaPrueba.h"

// Pickers of the suite that screens may bring; only their class names matter here.
class TZPField : public TZSpeedButton { Q_OBJECT public: using TZSpeedButton::TZSpeedButton; };
// These classes add no behaviour. Q_OBJECT gives each its own name in the meta-object, without
// which they would all report the name of their base class; it is also why the file includes its
// own moc output at the end.
class TZPQuery : public TZSpeedButton { Q_OBJECT public: using TZSpeedButton::TZSpeedButton; };
class TZrHora : public TZSpeedButton { Q_OBJECT public: using TZSpeedButton::TZSpeedButton; };
class TZNivel : public TZSpeedButton { Q_OBJECT public: using TZSpeedButton::TZSpeedButton; };

namespace {

// The entry argument and the login answer differ on purpose in three of the four rows: the rights
// that count are those of the answer. "1CSNSSNSNSN" reads as modify S, insert N, delete S, browse
// S, print N, then the four log letters S N S N. That leaves the insert button off ("111101111"),
// the preview off and the logs at "1010".
TEST_F(FormaTest, ShowSequenceAppliesEachRightsString) {
    struct Caso {
        const char* argumento;   // entry argument 7
        const char* respuesta;   // login answer element 11
        const char* botones;     // first prior next last insert delete edit post cancel
        bool qbe, preview, autoEdit, soloLectura, auditor, aplicados;
        const char* logs;        // update record, update general, delete record, delete general
        const char* permisos;    // modify insert delete browse print
    };
    // The rows cover a plain C, a D whose data rights ignore the letters, an auditor, and a C
    // without browse. In the last one the N for browse also takes away modify and print, so the
    // buttons read "000011011": no moving between rows and no edit, while insert and delete
    // remain.
    const Caso casos[] = {
        {"1CSSSSSSSSS", "1CSNSSNSNSN", "111101111", true, false, true, false, false, true, "1010", "SNSSN"},
        {"1DSSSSSSSSS", "1DNNNNNSNNS", "111111111", true, true, true, false, false, true, "1001", "SSSSS"},
        {"1ASSSSSSSSS", "1ASSSSSSSSS", "111100000", true, true, false, true, true, true, "0000", "NNNSS"},
        {"1CSSSSSSSSS", "1CSSSNSSSSS", "000011011", false, false, false, false, false, true, "1111", "NSSNN"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.respuesta);
        AlterarLogin([&](QCborArray& a, TRpcResponse&) { a[11] = Q(c.respuesta); });
        TFrmPrueba& f = Abrir(QStringLiteral("admin"), Q(c.argumento));
        EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Botones(), Q(c.botones));
        EXPECT_EQ(Child<TZRDBQbe>(f, "DBQbe1")->isEnabled(), c.qbe);
        EXPECT_EQ(Child<QAction>(f, "QBE1")->isEnabled(), c.qbe);
        EXPECT_EQ(Child<TZSpeedButton>(f, "SpeedButton4")->isEnabled(), c.botones[4] == '1');   // paste needs the insert right
        EXPECT_EQ(Child<TZSpeedButton>(f, "spbPreview")->isEnabled(), c.preview);
        // The exports follow the print right, as the preview does.
        for (QObject* o : {static_cast<QObject*>(Child<TZSpeedButton>(f, "SpExportaExcel")), static_cast<QObject*>(Child<TZSpeedButton>(f, "spAccessExport")),
                           static_cast<QObject*>(Child<QAction>(f, "Texto1")), static_cast<QObject*>(Child<QAction>(f, "MnuIExportXML")),
                           static_cast<QObject*>(f.Accion("MnuIExportExcel"))})
            EXPECT_EQ(o->property("enabled").toBool(), c.preview) << o->objectName().toStdString();
        EXPECT_EQ(datos.Qry.ReadOnly(), c.soloLectura);
        EXPECT_EQ(gBoAuditor, c.auditor);
        EXPECT_EQ(f.DerechosAplicados(), c.aplicados);
        const QString logs = QString(Child<QAction>(f, "LogRegistro2")->isVisible() ? '1' : '0') + (Child<QAction>(f, "LogGeneral2")->isVisible() ? '1' : '0') +
                             (Child<QAction>(f, "LogRegistro1")->isVisible() ? '1' : '0') + (Child<QAction>(f, "LogGeneral1")->isVisible() ? '1' : '0');
        // isVisible() of an action ignores its menu: the item's own flag
        EXPECT_EQ(logs, Q(c.logs));
        // A submenu is shown when at least one of its two items is. The logs string is cut in
        // halves for this: "1001" keeps both submenus, "0000" hides both.
        EXPECT_EQ(Child<QMenu>(f, "ActualizacionenGrupo1")->menuAction()->isVisible(), logs.left(2) != QLatin1String("00"));
        EXPECT_EQ(Child<QMenu>(f, "BorradoenGrupo1")->menuAction()->isVisible(), logs.mid(2) != QLatin1String("00"));
        EXPECT_EQ(gStPermModificar + gStPermInsertar + gStPermBorrar + gStPermConsultar + gStPermImprimir, Q(c.permisos));
        // The list opens empty, ready for a query.
        EXPECT_TRUE(datos.Qry.Active());
        EXPECT_TRUE(datos.Qry.IsEmpty());
        EXPECT_EQ(Child<QAction>(f, "InfoBde")->text().left(17), Q("    Motor :SQLITE"));
        // The list is still empty here, so AutoEdit is off even for users who may modify. It takes
        // the value of the right only after the query below brings rows.
        EXPECT_FALSE(f.dtsFrm.AutoEdit());
        // With rows, editing follows the modify right.
        Consultar(f);
        EXPECT_EQ(datos.Qry.RecordCount(), 3);
        EXPECT_EQ(Child<QLabel>(f, "Panel4")->text(), Q("3"));
        EXPECT_EQ(f.dtsFrm.AutoEdit(), c.autoEdit);
        // The form and the recorded dialogs are dropped before the next row, which must be judged
        // on its own messages.
        forma.reset();
        dialogs->Clear();
    }
}

// The entry string is valid, so the sequence gets as far as the login, and it is the server's
// answer that cannot be read. The position found in the entry string, 1, is applied to the answer:
// "12CSSSSSSSSS" is well formed by itself, but it has a "2" at index 1 and therefore grants
// nothing.
TEST_F(FormaTest, UnreadableRightsStringGrantsNothing) {
    // Too short for type C, or no type letter where the entry string had it.
    for (const char* respuesta : {"1CSSN", "12CSSSSSSSSS", ""}) {
        SCOPED_TRACE(respuesta);
        AlterarLogin([&](QCborArray& a, TRpcResponse&) { a[11] = Q(respuesta); });
        TFrmPrueba& f = Abrir(QStringLiteral("admin"), QStringLiteral("1CSSSSSSSSS"));
        EXPECT_EQ(Errores(), QStringList{Q("Tipo de Usuario Invalido")});
        EXPECT_EQ(Botones(), Q("000000000"));
        EXPECT_FALSE(Child<TZRDBQbe>(f, "DBQbe1")->isEnabled());
        EXPECT_FALSE(Child<TZSpeedButton>(f, "SpeedButton4")->isEnabled());
        EXPECT_FALSE(Child<TZSpeedButton>(f, "spbPreview")->isEnabled());
        EXPECT_TRUE(datos.Qry.ReadOnly());
        EXPECT_EQ(gStPermModificar + gStPermInsertar + gStPermBorrar + gStPermConsultar + gStPermImprimir, Q("NNNNN"));
        // Whatever reaches the dataset is refused too.
        datos.Qry.SetReadOnly(false);
        // The read-only flag has just been lifted by hand, so the refusals below must come from
        // the rights checks on the dataset and not from that flag.
        Consultar(f);
        const int filas = datos.Qry.RecordCount();
        // Without rows, the edit and delete attempts below would prove nothing, hence an ASSERT.
        ASSERT_GT(filas, 0);
        EXPECT_FALSE(f.dtsFrm.AutoEdit());
        // The unary plus turns each lambda into a plain function pointer. The braced list needs
        // one common type, and every lambda has a type of its own.
        for (auto accion : {+[](TDataSet& d) { d.Edit(); }, +[](TDataSet& d) { d.Insert(); }, +[](TDataSet& d) { d.Delete(); }})
            EXPECT_THROW(accion(datos.Qry), EAbort);
        EXPECT_EQ(datos.Qry.RecordCount(), filas);
        // This counts the runs of the data module's own delete rule. Zero shows that the rights
        // check stops the delete before that rule is reached.
        EXPECT_EQ(datos.propiosBorrados, 0);
        forma.reset();
        dialogs->Clear();
    }
}

// The list of calls is compared whole, so an added, dropped or repeated call fails just as a
// swapped one does. Any change to the start sequence that talks to the server has to be reflected
// here.
TEST_F(FormaTest, ShowSequenceCallsTheServerInItsOrder) {
    Abrir();
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    // Log-in; the company change of the first query (company record, the
    // empty list, the company to the server, the program's flags); the
    // notes of the current record for the notes button.
    EXPECT_EQ(Servidor().secuencia, (QStringList{Q("ProgramLogin"), Q("DtsGnEmpre"), Q("DtsPNmRanho"), Q("AsignaEmpresa"),
                                                 Q("DtsPTemporal"), Q("DtsPTemporal")}));
}

// The login's date format is a process-wide setting with several readers. The about date is read
// in its old form and written again in the new one: "22/12/2024 10:30:00" becomes "12-22-2024
// 10:30:00" under "mm-dd-yyyy".
TEST_F(FormaTest, LoginDateFormatReachesTheProcessTheQbeButtonsAndTheAboutDate) {
    struct Caso { const char* formato; const char* acercaDe2; const char* queda; };
    const Caso casos[] = {
        {"yyyy/mm/dd", "22/12/2024 10:30:00", "2024/12/22 10:30:00"},
        {"mm-dd-yyyy", "22/12/2024 10:30:00", "12-22-2024 10:30:00"},
        {"yyyy/mm/dd", "versión 7", "versión 7"},   // not a date: left as it is
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.formato);
        // The settings are global and the previous row changed them, so each row starts from the
        // defaults. The same reset after the loop keeps the last format from leaking into other
        // tests.
        FormatSettings() = TFormatSettings();
        AlterarLogin([&](QCborArray& a, TRpcResponse&) { a[13] = Q(c.formato); });
        Sesion(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
        gStAcercaDe2 = Q(c.acercaDe2);
        datos.Reiniciar();
        forma = std::make_unique<TFrmPrueba>(datos.Qry);
        // This button has no parent and does not belong to the form, so it gets the format only if
        // the sequence looks beyond its own children.
        TZRDBQbe otroQbe;   // a QBE button of another window of the process
        otroQbe.show();
        forma->EjecutarSecuenciaInicio();
        EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(FormatSettings().ShortDateFormat, Q(c.formato));
        EXPECT_EQ(gStDateFormat, Q(c.formato));
        EXPECT_EQ(Child<TZRDBQbe>(*forma, "DBQbe1")->FormatoFecha(), Q(c.formato));
        EXPECT_EQ(otroQbe.FormatoFecha(), Q(c.formato));
        EXPECT_EQ(gStAcercaDe2, Q(c.queda));
        forma.reset();
    }
    FormatSettings() = TFormatSettings();
}

// Here the entry argument itself lacks a type letter, so there is no position at which to read the
// answer. The sequence ends before any ProgramLogin, unlike the case of an unreadable answer,
// where the login has already taken place.
TEST_F(FormaTest, MissingTypeLetterEndsTheSequenceBeforeTheLogin) {
    TFrmPrueba& f = Abrir(QStringLiteral("admin"), QStringLiteral("12XSSSSSSSSS"));
    EXPECT_EQ(Errores(), QStringList{Q("Tipo de Usuario Invalido")});
    EXPECT_FALSE(Servidor().llamadas.contains(QStringLiteral("ProgramLogin")));
    EXPECT_FALSE(f.DerechosAplicados());
    EXPECT_FALSE(datos.Qry.Active());
}

// Each row spoils one part of the login answer and expects exactly one message. A result of 2 and
// the flag in element 4 ask the program to end. A user without companies still has the rights
// applied and the program stays, though the list does not open. A refusal with result 1 reports
// its text and applies nothing, without asking to end.
TEST_F(FormaTest, SequenceStopsOrReportsByTheLoginAnswer) {
    struct Caso {
        const char* nombre;
        std::function<void(QCborArray&, TRpcResponse&)> alterar;
        const char* usuario;
        const char* error;
        bool termina, aplicados;
    };
    // For a blocked user, element 3 is the text to show; when it is empty a fixed sentence takes
    // its place, so the user never gets a bare title.
    const Caso casos[] = {
        {"no confirmada", [](QCborArray&, TRpcResponse& r) { r.result = 2; }, "admin",
         "Zuldar\nEl programa debe iniciarse desde el menú de Zuldar.", true, false},
        {"bloqueado", [](QCborArray& a, TRpcResponse&) { a[3] = Q("Cuenta suspendida."); a[4] = true; }, "admin",
         "Zuldar\nCuenta suspendida.", true, false},
        {"bloqueado sin texto", [](QCborArray& a, TRpcResponse&) { a[3] = QString(); a[4] = true; }, "admin",
         "Zuldar\nVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!", true, false},
        {"sin empresas", [](QCborArray& a, TRpcResponse&) { a[6] = false; }, "admin",
         "El Usuario \"admin\" no tiene permisos para la(s) empresa(s) del sistema.", false, true},
        {"rechazo", [](QCborArray&, TRpcResponse& r) { r.result = 1; r.args[2] = Q("Programa no autorizado"); }, "admin",
         "Error al iniciar sesión: Programa no autorizado", false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        AlterarLogin(c.alterar);
        bool senal = false;
        Sesion(Q(c.usuario), QStringLiteral("1DSSSSSSSSS"));
        forma.reset();
        datos.Reiniciar();
        forma = std::make_unique<TFrmPrueba>(datos.Qry);
        // The form is built by hand here because the signal has to be connected before the
        // sequence runs; connected later, an early termination would be missed.
        QObject::connect(forma.get(), &TfrmFormaMaestro::terminacionSolicitada, [&] { senal = true; });
        forma->EjecutarSecuenciaInicio();
        // An ASSERT, since the next line takes the first element of the list and an empty list has
        // none.
        ASSERT_EQ(Errores().size(), 1) << Errores().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Errores().first(), Q(c.error));
        EXPECT_EQ(forma->TerminacionSolicitada(), c.termina);
        // The signal and the stored flag must agree, so a listener and a caller that asks
        // afterwards reach the same conclusion.
        EXPECT_EQ(senal, c.termina);
        EXPECT_EQ(forma->DerechosAplicados(), c.aplicados);
        EXPECT_FALSE(datos.Qry.Active());
        forma.reset();
        dialogs->Clear();
    }
}

// The menu hands the start over through ZOpParams; an unconfirmed session
// stops only when there is no hand-off for this program.
TEST_F(FormaTest, UnconfirmedSessionTakesTheOneHandedOverByTheMenu) {
    // The hand-off functions are resolved by name from the shared library. The function types in
    // the casts are not checked by the compiler against the library, so a change of signature
    // there must be made on both sides.
    QLibrary parametros(QStringLiteral(ZOPERROR_DIR "/ZOpParams.so"));
    ASSERT_TRUE(parametros.load()) << parametros.errorString().toStdString();
    auto registrar = reinterpret_cast<TZOpRegistrarInicio>(parametros.resolve("ZOpRegistrarInicio"));
    auto retirar = reinterpret_cast<TZOpRetirarInicio>(parametros.resolve("ZOpRetirarInicio"));
    ASSERT_TRUE(registrar && retirar);
    // The pointer leads into the string's own buffer and is valid only while that string lives.
    // Passing a temporary is fine inside one call, because it lives to the end of the full
    // expression; storing the result would leave it dangling.
    auto u = [](const QString& t) { return reinterpret_cast<const char16_t*>(t.utf16()); };
    const QString valida = Servidor().Sesion(QStringLiteral("admin"));
    const QString ajena = QStringLiteral("sesion-que-el-servidor-no-conoce");
    // entregada is the session registered for the program, and empty means that none is. The form
    // itself starts with a session the server does not know, so it can open only by changing to
    // the one handed over.
    struct Caso { const char* nombre; QString entregada; bool abre; };
    const Caso casos[] = {
        {"sin entrega", QString(), false},
        {"entrega de otra sesión", valida, true},
        {"entrega de la misma sesión", ajena, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Withdraws what an earlier row registered; otherwise the row without a hand-off would
        // find the previous one.
        retirar(u(Q("ZNmRanho")));
        if (!c.entregada.isEmpty()) ASSERT_EQ(registrar(u(Q("ZNmRanho")), u(c.entregada), u(Q("admin"))), 0);
        Sesion(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"), QStringLiteral("LOCAL"), ArchivoBase(), ajena);
        // Calls made while preparing the session are forgotten, so the ProgramLogin counts below
        // belong to this start alone.
        Servidor().llamadas.clear();
        datos.Reiniciar();
        forma = std::make_unique<TFrmPrueba>(datos.Qry);
        forma->EjecutarSecuenciaInicio();
        EXPECT_EQ(forma->TerminacionSolicitada(), !c.abre);
        EXPECT_EQ(forma->DerechosAplicados(), c.abre);
        EXPECT_EQ(datos.Qry.Active(), c.abre);
        if (c.abre) {
            EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(gStSesion, valida);
            // Two logins: the first with the unknown session is not confirmed, the second with the
            // session handed over is. When the hand-off holds the same session that just failed,
            // there is no second attempt and the count stays at 1.
            EXPECT_EQ(Servidor().llamadas.count(Q("ProgramLogin")), 2);
        } else {
            EXPECT_EQ(Errores(), QStringList{Q("Zuldar\nEl programa debe iniciarse desde el menú de Zuldar.")});
            EXPECT_EQ(Servidor().llamadas.count(Q("ProgramLogin")), 1);
        }
        forma.reset();
        dialogs->Clear();
    }
    // The registration is held outside the form, so destroying the form does not undo it. This
    // leaves no hand-off for later tests in the process.
    retirar(u(Q("ZNmRanho")));
}

TEST_F(FormaTest, NoUserCodeStopsTheSequence) {
    Sesion(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
    // Cleared after the session is prepared, so the user code is the one thing missing from an
    // otherwise complete start.
    gStCodUsua.clear();
    forma = std::make_unique<TFrmPrueba>(datos.Qry);
    forma->EjecutarSecuenciaInicio();
    EXPECT_EQ(Errores(), QStringList{Q("Zuldar\nNo Existe Usuario de Conexión a Zuldar!!")});
    EXPECT_TRUE(forma->TerminacionSolicitada());
}

TEST_F(FormaTest, SuiteButtonsOfTheScreenGetTheirGlyphsAndTheSession) {
    Sesion(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
    datos.Reiniciar();
    forma = std::make_unique<TFrmPrueba>(datos.Qry);
    // The extra buttons are placed in the form's scrolling area before the sequence starts,
    // because it is the sequence that gives them their glyph and hover handler. A button added
    // afterwards is not covered by this test.
    QWidget* vista = Child<QScrollArea>(*forma, "ScBFrm")->widget();
    const std::pair<TZSpeedButton*, const char*> botones[] = {
        {new TZPField(vista), "ZPFIELD"}, {new TZPQuery(vista), "ZPQUERY"}, {new TZrHora(vista), "ZrHora"},
        {new TZNivel(vista), "ZNivel"},   {new TZrFecha(vista), "Fecha"},   {new TZNotas(vista), "NOTAS"}};
    auto* adjuntos = new TAdjButton(vista);
    forma->EjecutarSecuenciaInicio();
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    for (const auto& [boton, glyph] : botones) {
        EXPECT_EQ(boton->Glyph(), Q(glyph)) << boton->metaObject()->className();
        EXPECT_TRUE(bool(boton->OnMouseEnter)) << glyph;
    }
    // The form's own notes button gets the same glyph as the one a screen adds.
    EXPECT_EQ(Child<TZNotas>(*forma, "NotasZuldar")->Glyph(), Q("NOTAS"));
    // The attachments button receives the session through its fields: the type letter and company
    // come from "1DSSSSSSSSS", and type D turns on adding, inserting and deleting.
    EXPECT_EQ(adjuntos->TipoUsuario, Q("D"));
    EXPECT_EQ(adjuntos->CodUsuario, Q("admin"));
    EXPECT_TRUE(adjuntos->PuedeAgregar && adjuntos->PuedeInsertar && adjuntos->PuedeBorrar);
    EXPECT_EQ(adjuntos->Empresa, 1);
}

// The first three elements of the login answer replace the real SQLite data, so the caption and
// colour can be checked for another engine while the test server goes on using its own file.
TEST_F(FormaTest, StatusCaptionEngineColourAndDatabaseMark) {
    for (bool marca : {false, true}) {
        AlterarLogin([&](QCborArray& a, TRpcResponse&) {
            a[0] = Q("PG");
            a[1] = Q("zuldar");
            a[2] = Q("db1");
            // Element 15 carries the mark. In the run without it the answer is cut down to
            // elements 0 to 14, which shows that a shorter answer is accepted and means no mark.
            if (marca) {
                a[15] = true;
            } else {
                while (a.size() > 15) a.removeLast();
            }
        });
        TFrmPrueba& f = Abrir();
        EXPECT_EQ(Child<QAction>(f, "InfoBde")->text(), Q("    Motor :PG  Base :zuldar  Servidor : db1     Protocolo: LOCAL"));
        EXPECT_EQ(gStBaseDatos, Q("zuldar"));
        EXPECT_EQ(gStServidorBD, Q("db1"));
        EXPECT_EQ(f.gBoMarcaBaseDatos, marca);
        // The mark's colour takes the place of the engine's: PG would be 0, 128, 0, and with the
        // mark the label turns 255, 255, 6.
        EXPECT_EQ(Child<QLabel>(f, "pnlMotor")->palette().color(QPalette::Window), marca ? QColor(255, 255, 6) : QColor(0, 128, 0));
        EXPECT_EQ(Child<QLabel>(f, "pnlPrograma")->text(), Q("ZNmRanho"));
        EXPECT_TRUE(Child<QLabel>(f, "pnlUsuario")->text().startsWith(Q("admin:")));
        forma.reset();
    }
}

// Follows the company box from the opening through four selections. The statement, the remembered
// statement, the global company code and the insert button have to move together at each step.
TEST_F(FormaTest, CompanyChangesOpenTheListEmptyAndKeepTheInsertButton) {
    TFrmPrueba& f = Abrir();
    EXPECT_EQ(Child<TZrCmbCodigo>(f, "cmbEmpresa")->Codigos(), (QStringList{Q("1"), Q("2"), Q("3")}));
    EXPECT_EQ(gSmCodEmpr, 1);
    // The condition 1=0 can never be met, so the query opens with its columns and no rows until
    // the user asks for some.
    EXPECT_TRUE(datos.Qry.CommandText().endsWith(Q(" AND COD_EMPR = 1 AND 1=0"))) << datos.Qry.CommandText().toStdString();
    EXPECT_EQ(f.gStSqlBase, datos.Qry.CommandText());
    EXPECT_TRUE(f.gLsDigiflags.contains(Q("COPIA_DETALLE")));
    EXPECT_TRUE(Child<QAction>(f, "MnuIGnDigif")->isEnabled());
    EXPECT_TRUE(Servidor().llamadas.contains(Q("AsignaEmpresa")));
    EXPECT_EQ(f.CdsGnEmpre->FieldByName(Q("INI_EMPR"))->AsString(), Q("HANDINOS"));

    // Adds an entry with code 0, which stands for no company. With it the statement carries no
    // COD_EMPR condition.
    Child<TZrCmbCodigo>(f, "cmbEmpresa")->Agregar(Q("Sin empresa"), Q("0"));
    struct Paso { const char* codigo; bool insertar; int tag; const char* fin; QPalette::ColorRole color; };
    // Code 0 hides the insert button and sets Tag to 1 as a reminder to bring it back. Selecting 0
    // again must not record the hidden state as the one to restore, or the button would stay
    // hidden at company 2. There it returns and Tag goes back to 0.
    const Paso pasos[] = {
        {"0", false, 1, "WHERE SEC_RANG = 1\r\n AND 1=0", QPalette::NoRole},
        {"0", false, 1, "WHERE SEC_RANG = 1\r\n AND 1=0", QPalette::NoRole},   // twice keeps the remembered state
        {"2", true, 0, " AND COD_EMPR = 2 AND 1=0", QPalette::ToolTipBase},
        {"1", true, 0, " AND COD_EMPR = 1 AND 1=0", QPalette::Button},
    };
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.codigo);
        ASSERT_TRUE(Child<TZrCmbCodigo>(f, "cmbEmpresa")->SelectCode(Q(p.codigo)));
        // Running the handler through Ejecutar sends an exception to the form's error handler, so
        // it would show up in Errores on the next line instead of ending the test.
        f.Ejecutar([&] { f.cmbEmpresaChange(); });
        EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Child<TZNavegador>(f, "ZNvgdrFrm")->ButtonVisible(nbInsert), p.insertar);
        EXPECT_EQ(Child<TZNavegador>(f, "ZNvgdrFrm")->Tag, p.tag);
        EXPECT_EQ(gSmCodEmpr, QString::fromLatin1(p.codigo).toInt());
        EXPECT_TRUE(datos.Qry.Active());
        EXPECT_TRUE(datos.Qry.IsEmpty());
        EXPECT_TRUE(datos.Qry.CommandText().endsWith(Q(p.fin))) << datos.Qry.CommandText().toStdString();
        EXPECT_EQ(f.gStSqlBase, datos.Qry.CommandText());
        // NoRole marks the rows in which the colour of the counter is not checked.
        if (p.color != QPalette::NoRole) {
            EXPECT_EQ(Child<QLabel>(f, "Panel4")->palette().color(QPalette::Window), QApplication::palette().color(p.color));
        }
    }
    // The user's own company stays as it was at the start, however often the selected one changes.
    EXPECT_EQ(gStCodEmprUsua, Q("1"));
}

// The entry string names company 7, which this user's list does not contain. The first entry is
// taken, so the current company becomes 1, while gStCodEmprUsua keeps the 7 of the entry string.
TEST_F(FormaTest, SessionCompanyMissingFromTheListSelectsTheFirst) {
    TFrmPrueba& f = Abrir(QStringLiteral("analista"), QStringLiteral("7CSSNSSNSNS"));
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Child<TZrCmbCodigo>(f, "cmbEmpresa")->ItemIndex(), 0);
    EXPECT_EQ(gSmCodEmpr, 1);
    EXPECT_EQ(gStCodEmpr, Q("1"));
    EXPECT_EQ(gStCodEmprUsua, Q("7"));
}

// A start condition that finds rows shows them; one that finds none opens a new row and fills it
// from the condition.
TEST_F(FormaTest, StartConditionOnAColumnQueriesAndFillsANewRow) {
    // nueva: the new row's COD_RANG (-1: empty); only "=" terms fill it.
    struct Caso { const char* condicion; int nueva; int filas; const char* nombre; };
    // In the row with four terms only "COD_RANG = 51" is an equality, so the new row gets 51 and
    // VAL_INIC stays empty. ">= 50" alone also leads to a new row, but with COD_RANG empty, which
    // the table writes as -1. A nueva of 0 means that rows were found and nothing is inserted.
    const Caso casos[] = {
        {"AND COD_RANG = 5", 5, 0, ""},
        {"and cod_rang = 2", 0, 1, "Tarifa ejecutivos"},
        {"AND UPPER(NOM_ALOJ) = UPPER('Tarifa nacional 2024')", 0, 1, "Tarifa nacional 2024"},
        {"AND COD_RANG >= 50", -1, 0, ""},
        {"AND VAL_INIC > 1 AND COD_RANG = 51 AND COD_RANG <> 9 AND COD_RANG <= 60", 51, 0, ""},
        {"AND NOM_ALOJ LIKE 'Hotel%' AND COD_RANG = 52", 52, 0, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.condicion);
        gStCondicion = Q(c.condicion);
        TFrmPrueba& f = Abrir();
        EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
        // The two spaces are expected: the company condition ends with one and the rebuilt
        // condition begins with its own.
        EXPECT_TRUE(datos.Qry.CommandText().contains(Q(" AND COD_EMPR = 1  AND "))) << datos.Qry.CommandText().toStdString();
        EXPECT_EQ(datos.Qry.RecordCount(), c.filas);
        EXPECT_EQ(datos.Qry.State() == dsInsert, c.nueva != 0);
        if (c.nueva != 0) {
            TField* rango = datos.Qry.FieldByName(Q("COD_RANG"));
            // An empty field is mapped to -1 so that it cannot be confused with a real code or
            // with the 0 that means no new row.
            EXPECT_EQ(rango->IsNull() ? -1 : rango->AsInteger(), c.nueva);
            EXPECT_EQ(datos.Qry.FieldByName(Q("COD_EMPR"))->AsInteger(), 1);
            EXPECT_TRUE(datos.Qry.FieldByName(Q("VAL_INIC"))->IsNull());
            EXPECT_TRUE(datos.Qry.FieldByName(Q("NOM_ALOJ"))->IsNull());
            datos.Qry.Cancel();
        } else {
            EXPECT_EQ(datos.Qry.FieldByName(Q("NOM_ALOJ"))->AsString(), Q(c.nombre));
        }
        // The condition serves for one opening only. If the flag stayed set, later company changes
        // would go on treating it as pending.
        EXPECT_FALSE(f.gBoCondicionCampo);
        // Saved queries and the audit filter splice into the remembered
        // statement: it holds the company condition.
        EXPECT_EQ(f.gStSqlBase, datos.Qry.CommandText());
        QString inicio, resto;
        // The given text loses its WHERE and is joined to the one the base statement already has,
        // so inicio ends in "SEC_RANG = 1 AND" and resto holds the new conditions. The remembered
        // company condition does not appear in inicio.
        EXPECT_NO_THROW(f.EmpalmarSqlBase(Q("WHERE COD_EMPR = 1 AND COD_RANG=3"), f.AliasTablaPrincipal(), inicio, resto));
        // simplified() turns the statement's line breaks and repeated spaces into single spaces,
        // so the check does not depend on the layout.
        EXPECT_TRUE(inicio.simplified().endsWith(Q("FROM NM_RANHO WHERE SEC_RANG = 1 AND"))) << inicio.toStdString();
        EXPECT_EQ(resto.trimmed(), Q("COD_EMPR = 1 AND COD_RANG=3"));
        forma.reset();
    }
}

// The refused condition must not reach the statement in any form. The message quotes it without
// its leading AND.
TEST_F(FormaTest, StartConditionThatIsNotAComparisonIsRefused) {
    gStCondicion = Q("AND COD_RANG = 5 OR 1=1");
    TFrmPrueba& f = Abrir();
    ASSERT_EQ(Errores().size(), 1);
    EXPECT_EQ(Errores().first(), Q("La condición de inicio no es válida: COD_RANG = 5 OR 1=1"));
    EXPECT_FALSE(datos.Qry.CommandText().contains(Q("OR 1=1")));
    // The next company change opens the list as usual.
    EXPECT_FALSE(f.gBoCondicionCampo);
    // The flag was cleared in spite of the refusal, so choosing company 2 opens the usual empty
    // list and does not repeat the error.
    ASSERT_TRUE(Child<TZrCmbCodigo>(f, "cmbEmpresa")->SelectCode(Q("2")));
    f.Ejecutar([&] { f.cmbEmpresaChange(); });
    EXPECT_TRUE(datos.Qry.Active());
    EXPECT_TRUE(datos.Qry.CommandText().endsWith(Q(" AND COD_EMPR = 2 AND 1=0")));
}

// A missing right ends the action with EAbort and no dialog. Each row has a single N: third letter
// for delete, first for modify, second for insert.
TEST_F(FormaTest, RightsRefusalsAreSilent) {
    struct Caso { const char* derechos; std::function<void(TDataSet&)> accion; TDataSetState estado; };
    const Caso casos[] = {
        {"1CSSNSSSSSS", [](TDataSet& d) { d.Delete(); }, dsBrowse},
        {"1CNSSSSSSSS", [](TDataSet& d) { d.Edit(); }, dsBrowse},
        {"1CSNSSSSSSS", [](TDataSet& d) { d.Insert(); }, dsBrowse},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.derechos);
        AlterarLogin([&](QCborArray& a, TRpcResponse&) { a[11] = Q(c.derechos); });
        TFrmPrueba& f = Abrir();
        Consultar(f);
        ASSERT_EQ(datos.Qry.RecordCount(), 3);
        // Forgets the dialogs of the start, so the empty list below speaks for the refused action
        // alone.
        dialogs->Clear();
        EXPECT_THROW(c.accion(datos.Qry), EAbort);
        EXPECT_TRUE(dialogs->calls.isEmpty());
        EXPECT_EQ(datos.Qry.State(), c.estado);
        EXPECT_EQ(datos.Qry.RecordCount(), 3);
        EXPECT_EQ(datos.propiosBorrados, 0);
        forma.reset();
    }
}

// Two checks stand before a delete: the user's answer and then the data module's own rule. Push
// queues the answer for the next dialog, so it has to come before the call that asks.
TEST_F(FormaTest, DeleteQuestionAnsweredBothWays) {
    TFrmPrueba& f = Abrir();
    Consultar(f);
    ASSERT_EQ(datos.Qry.RecordCount(), 3);
    // Cancel: the row stays and the data module's own rule never runs.
    dialogs->Push(false);
    EXPECT_THROW(datos.Qry.Delete(), EAbort);
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_EQ(dialogs->calls.first().kind, TDialogKind::OkCancel);
    EXPECT_EQ(dialogs->calls.first().text, Q("Eliminar Registro ?"));
    EXPECT_EQ(datos.propiosBorrados, 0);
    EXPECT_EQ(datos.Qry.RecordCount(), 3);
    // OK: the own rule runs after the question, and may still refuse.
    datos.rechazarBorrado = true;
    dialogs->Push(true);
    EXPECT_THROW(datos.Qry.Delete(), EAbort);
    EXPECT_EQ(datos.propiosBorrados, 1);
    EXPECT_EQ(datos.Qry.RecordCount(), 3);
}

TEST_F(FormaTest, PasteTwiceAndByPosition) {
    // A date long past, given as the server's time, so a stamp taken from the local clock cannot
    // pass by chance.
    const QDateTime hora(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    Servidor().alterar = [&](const TRpcRequest& q, TRpcResponse& r) {
        if (q.call == QLatin1String("BuscarFechaServidor")) r.result = QCborValue(hora);
    };
    TFrmPrueba& f = Abrir();
    Consultar(f, Q(" AND COD_RANG = 2"));
    ASSERT_EQ(datos.Qry.RecordCount(), 1);
    f.SpeedButton2Click();
    EXPECT_TRUE(gBoRegistroCopiado);
    // The copy has one element more than the dataset has columns; this size is what a copy of the
    // same structure looks like.
    ASSERT_EQ(gVaPortapapeles.size(), datos.Qry.FieldCount() + 1);

    auto campo = [&](const char* n) { return datos.Qry.FieldByName(Q(n)); };
    // Pasting twice shows that the copy is not used up by the first paste and that a cancelled
    // paste leaves nothing behind.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        datos.Qry.First();
        datos.Qry.Edit();   // a pending edit is cancelled first
        f.SpeedButton4Click();
        EXPECT_EQ(datos.Qry.State(), dsInsert);
        EXPECT_EQ(campo("COD_RANG")->AsInteger(), 2);
        EXPECT_EQ(campo("NOM_ALOJ")->AsString(), Q("Tarifa ejecutivos"));
        EXPECT_EQ(campo("VAL_INIC")->AsFloat(), 220000.0);
        // The audit columns belong to the new row: the present user, state "A" and the server's
        // date, whatever the copied row held.
        EXPECT_EQ(campo("ACT_USUA")->AsString(), Q("admin"));
        EXPECT_EQ(campo("ACT_ESTA")->AsString(), Q("A"));
        EXPECT_EQ(campo("ACT_HORA")->AsDateTime().ToQDateTime().date(), hora.date());
        datos.Qry.Cancel();
    }
    EXPECT_EQ(datos.Qry.RecordCount(), 1);

    // Another structure: values go by position, columns past the copy keep theirs.
    gVaPortapapeles = {Q("x"), QVariant(), Q("M"), 0, Q("g"), 3, 9, 1, Q("Por posición"), QVariant()};
    // The clipboard now has a different length. The values 3, 9 and "Por posición" stand at
    // indexes 5, 6 and 8 and land in COD_EMPR, COD_RANG and NOM_ALOJ. The "x" and "M" near its
    // start do not show up in ACT_USUA and ACT_ESTA, which keep their stamps.
    f.SpbPegarClick();
    EXPECT_EQ(campo("COD_EMPR")->AsInteger(), 3);
    EXPECT_EQ(campo("COD_RANG")->AsInteger(), 9);
    EXPECT_EQ(campo("NOM_ALOJ")->AsString(), Q("Por posición"));
    EXPECT_EQ(campo("ACT_USUA")->AsString(), Q("admin"));
    EXPECT_EQ(campo("ACT_ESTA")->AsString(), Q("A"));
    EXPECT_TRUE(campo("VAL_INIC")->IsNull());
    datos.Qry.Cancel();

    // Nothing copied yet: every column keeps its new-row value.
    gVaPortapapeles = {QVariant(), QVariant()};
    f.SpbPegarClick();
    EXPECT_EQ(campo("COD_EMPR")->AsInteger(), 1);
    EXPECT_EQ(campo("SEC_RANG")->AsInteger(), 1);
    EXPECT_TRUE(campo("COD_RANG")->IsNull());
    datos.Qry.Cancel();
}

TEST_F(FormaTest, CutAndRegisteredPostHook) {
    const QDateTime hora(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    Servidor().alterar = [&](const TRpcRequest& q, TRpcResponse& r) {
        if (q.call == QLatin1String("BuscarFechaServidor")) r.result = QCborValue(hora);
    };
    TFrmPrueba& f = Abrir();
    Consultar(f, Q(" AND COD_RANG = 1"));
    ASSERT_EQ(datos.Qry.RecordCount(), 1);
    // Cutting copies the row and then empties its fields in edit mode without posting. Until a
    // Post the row can be recovered, as the Cancel below shows.
    f.SpbCortarClick();
    EXPECT_EQ(datos.Qry.State(), dsEdit);
    EXPECT_TRUE(datos.Qry.FieldByName(Q("NOM_ALOJ"))->IsNull());
    EXPECT_EQ(gVaPortapapeles.value(datos.Qry.FieldByName(Q("NOM_ALOJ"))->Index()).toString(), Q("Tarifa nacional 2024"));
    datos.Qry.Cancel();
    EXPECT_EQ(datos.Qry.FieldByName(Q("NOM_ALOJ"))->AsString(), Q("Tarifa nacional 2024"));

    // A registered dataset gets the server's time stamped, then its own rule.
    TClientDataSet local;
    local.FieldDefs().Add(Q("ACT_HORA"), ftDateTime);
    local.FieldDefs().Add(Q("VALOR"), ftInteger);
    local.CreateDataSet();
    int propios = 0;
    // The handler is set before the registration, because registering has to keep the one it finds
    // and call it after stamping the time.
    local.BeforePost = [&](TDataSet*) { ++propios; };
    // The dataset is handed over by address and the form puts its own handler on it, so both
    // objects have to undo the tie when one goes away first.
    f.RegistrarPostHook(&local);
    local.Append();
    local.FieldByName(Q("VALOR"))->SetAsInteger(7);
    local.Post();
    EXPECT_EQ(propios, 1);
    const QDateTime sello = local.FieldByName(Q("ACT_HORA"))->AsDateTime().ToQDateTime();
    EXPECT_EQ(sello.date(), hora.date());
    EXPECT_EQ(sello.time(), hora.time());
    // Destroying the form must take its handler off the dataset; if it stayed, the next Post would
    // call into a form that no longer exists. The count of 2 shows that the original handler is
    // back and runs once.
    forma.reset();   // the dataset keeps its own handler only
    local.Append();
    local.Post();
    EXPECT_EQ(propios, 2);
}

// The sequence is tied to the first show. Hiding and showing the form again must not log in a
// second time or lose what the user has on screen.
TEST_F(FormaTest, ShowingRunsTheSequenceOnceAndModalWindowsDisableTheForm) {
    Sesion(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
    forma = std::make_unique<TFrmPrueba>(datos.Qry);
    forma->show();
    EXPECT_TRUE(forma->SecuenciaEjecutada());
    forma->hide();
    forma->show();
    EXPECT_EQ(Servidor().llamadas.count(Q("ProgramLogin")), 1);

    // Disabled beforehand to prove that the blocking works on the containers. Enabling every child
    // again on unblocking would wrongly enable this button.
    Child<TZSpeedButton>(*forma, "SpFiltroFecha")->setEnabled(false);
    // The events Qt sends when a modal window opens and closes are delivered by hand, so no real
    // modal window is needed.
    QEvent bloqueo(QEvent::WindowBlocked);
    QApplication::sendEvent(forma.get(), &bloqueo);
    EXPECT_FALSE(Child<QFrame>(*forma, "Panel2")->isEnabled());
    EXPECT_FALSE(Child<TZuldarDBgrid>(*forma, "DBGFrm")->isEnabled());
    QEvent desbloqueo(QEvent::WindowUnblocked);
    QApplication::sendEvent(forma.get(), &desbloqueo);
    EXPECT_TRUE(Child<QFrame>(*forma, "Panel2")->isEnabled());
    EXPECT_TRUE(Child<TZuldarDBgrid>(*forma, "DBGFrm")->isEnabled());
    EXPECT_FALSE(Child<TZSpeedButton>(*forma, "SpFiltroFecha")->isEnabled());   // its own state survives

    // A component's error keeps its kind on the way to the error library.
    dialogs->Clear();
    // The error is passed with its real class. Were it copied into a plain Exception on the way,
    // the letter in the detail would be X and not D.
    Child<TZNavegador>(*forma, "ZNvgdrFrm")->OnError(EDatabaseError(Q("Llave duplicada")));
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_TRUE(dialogs->calls.first().detail.startsWith(Q("Tipo de error: Error de base de datos (D)")));
}

// DBGFrmKeyDown returns true when it swallows the key. Without the insert right, it does so for
// the keys that would leave the last row and append a new one.
TEST_F(FormaTest, GridKeysWithoutInsertRight) {
    AlterarLogin([&](QCborArray& a, TRpcResponse&) { a[11] = Q("1CSNSSSSSSS"); });
    TFrmPrueba& f = Abrir();
    Consultar(f);
    ASSERT_EQ(datos.Qry.RecordCount(), 3);
    datos.Qry.First();
    // On the first of three rows there is somewhere to go, so the key is left to the grid. The
    // handler itself does not move the cursor, hence RecNo stays at 1.
    EXPECT_FALSE(f.DBGFrmKeyDown(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(datos.Qry.RecNo(), 1);
    datos.Qry.Last();
    EXPECT_TRUE(f.DBGFrmKeyDown(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(datos.Qry.RecNo(), 3);
    // Tab leaves the row only from the last visible column, so the selection is put there first.
    // With the cursor on the last row, Tab would then append just as Down does.
    Child<TZuldarDBgrid>(f, "DBGFrm")->SetSelectedIndex(Child<TZuldarDBgrid>(f, "DBGFrm")->Model()->VisibleColumnCount() - 1);
    EXPECT_TRUE(f.DBGFrmKeyDown(Qt::Key_Tab, Qt::NoModifier));
    EXPECT_FALSE(f.DBGFrmKeyDown(Qt::Key_Up, Qt::NoModifier));
    // Through the grid itself: no row is appended at the end.
    QKeyEvent abajo(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The same key sent through the event system checks that the grid really uses the handler's
    // answer.
    QApplication::sendEvent(Child<TZuldarDBgrid>(f, "DBGFrm"), &abajo);
    EXPECT_EQ(datos.Qry.RecordCount(), 3);
    EXPECT_EQ(datos.Qry.State(), dsBrowse);

    // A column whose field has tag 1 takes capitals.
    const int nombre = Child<TZuldarDBgrid>(f, "DBGFrm")->Model()->ColumnOfField(Q("NOM_ALOJ"));
    const int codigo = Child<TZuldarDBgrid>(f, "DBGFrm")->Model()->ColumnOfField(Q("COD_RANG"));
    ASSERT_GE(nombre, 0);
    struct Tecla { int columna; char entrada; char salida; };
    for (const Tecla& t : {Tecla{nombre, 'a', 'A'}, Tecla{nombre, 'z', 'Z'}, Tecla{nombre, '7', '7'}, Tecla{nombre, '-', '-'},
                           Tecla{codigo, 'a', 'a'}}) {
        // The handler looks at the field of the selected column, so the column is chosen before
        // the key is pressed. The key is changed in place through the reference: "a" becomes "A"
        // in NOM_ALOJ and stays "a" in COD_RANG, while digits and signs pass unchanged.
        Child<TZuldarDBgrid>(f, "DBGFrm")->SetSelectedIndex(t.columna);
        QChar k = QLatin1Char(t.entrada);
        f.DBGFrmKeyPress(k);
        EXPECT_EQ(k, QLatin1Char(t.salida)) << t.entrada;
    }
}

// Calls the handler directly, without the start sequence. The kind is found from the real class
// behind the std::exception pointer, and a null pointer gets a fixed text and the letter G.
TEST_F(FormaTest, ErrorHandlerKindLetters) {
    Sesion(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
    forma = std::make_unique<TFrmPrueba>(datos.Qry);
    const EOutOfResources r(Q("Sin recursos"));
    const EDatabaseError d(Q("Violación de llave"));
    const EConvertError c(Q("'x' no es un valor entero válido"));
    const Exception x(Q("Falla"));
    const std::runtime_error s("falla estándar");
    struct Caso { const std::exception* error; const char* texto; const char* tipo; };
    const Caso casos[] = {
        {&r, "Sin recursos", "(R)"}, {&d, "Violación de llave", "(D)"}, {&c, "'x' no es un valor entero válido", "(C)"},
        {&x, "Falla", "(X)"},        {&s, "falla estándar", "(X)"},     {nullptr, "Se produjo un error sin descripción.", "(G)"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.texto);
        dialogs->Clear();
        forma->AppException(forma.get(), k.error);
        ASSERT_EQ(dialogs->calls.size(), 1);
        EXPECT_EQ(dialogs->calls.first().kind, TDialogKind::Error);
        EXPECT_EQ(dialogs->calls.first().title, Q("Escala de alojamiento hotel"));
        EXPECT_EQ(dialogs->calls.first().text, Q(k.texto));
        const QString detalle = dialogs->calls.first().detail;
        EXPECT_TRUE(detalle.section(QLatin1Char('\n'), 0, 0).endsWith(Q(k.tipo))) << detalle.toStdString();
        EXPECT_FALSE(detalle.contains(QLatin1Char('\n'))) << "nothing but the kind: " << detalle.toStdString();
    }
    dialogs->Clear();
    // EAbort means that an action was given up on purpose, so the handler shows nothing.
    const EAbort cancelado;
    forma->AppException(forma.get(), &cancelado);
    EXPECT_TRUE(dialogs->calls.isEmpty());
    const std::bad_alloc memoria;
    // Running out of memory is not turned into a dialog: it leaves the handler again as
    // std::bad_alloc for the caller to deal with.
    EXPECT_THROW(forma->AppException(forma.get(), &memoria), std::bad_alloc);
}

TEST_F(FormaTest, ErrorsReachTheHandlerAndAMissingLibraryIsReported) {
    Sesion(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
    forma = std::make_unique<TFrmPrueba>(datos.Qry);
    forma->EjecutarSecuenciaInicio();
    dialogs->Clear();
    // Ejecutar catches what the action throws and hands it to the error handler, so nothing
    // escapes to the test. EAbort takes the same way and ends without a dialog.
    forma->Ejecutar([] { throw EConvertError(Q("Fecha inválida")); });
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_TRUE(dialogs->calls.first().detail.startsWith(Q("Tipo de error: Error de conversión (C)")));
    dialogs->Clear();
    forma->Ejecutar([] { throw EAbort(); });
    EXPECT_TRUE(dialogs->calls.isEmpty());

    TDatosPrueba otros;
    // A second form with its own data module and a library path that does not exist. Called
    // directly, its handler throws the loading failure to the caller.
    TFrmPrueba sinLibreria(otros.Qry, Q("/nonexistent/ZOpError.so"));
    try {
        sinLibreria.AppException(&sinLibreria, nullptr);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("No se ha sido posible cargar la librería de Errores: ZOpError.dll."));
    }
    dialogs->Clear();
    sinLibreria.EjecutarSecuenciaInicio();   // the handler is installed from here on
    dialogs->Clear();
    // Through Ejecutar the loading failure is shown as a dialog. Its text takes the place of
    // "Falla", since the library that would have shown that error is the one that did not load.
    sinLibreria.Ejecutar([] { throw Exception(Q("Falla")); });
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_EQ(dialogs->calls.first().text, Q("No se ha sido posible cargar la librería de Errores: ZOpError.dll."));
}

TEST_F(FormaTest, ClosingAsksToSaveChangedGridColours) {
    TFrmPrueba& f = Abrir();
    EXPECT_FALSE(gBoColoresCambiados);
    // Switching the colours off counts as a change, and that flag is what makes closing ask.
    f.DesactivarColores1Click();
    EXPECT_TRUE(gBoColoresCambiados);
    dialogs->Clear();
    dialogs->Push(true);
    // Cleared just before closing, so the ActualizarSalidas found below was sent by the close
    // itself.
    Servidor().llamadas.clear();
    f.close();
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_EQ(dialogs->calls.first().kind, TDialogKind::YesNo);
    EXPECT_EQ(dialogs->calls.first().text, Q("Desea Guardar La Nueva Configuración de Colores de La Grilla"));
    // The answer was yes, so the colours must be in the ini file; reading it afresh from disk
    // checks the saved result and not the values in memory.
    const TIniFile ini(ClientPath(Q("c:\\Zuldar\\Version\\textos.ini")));
    EXPECT_TRUE(ini.ValueExists(Q("GRILLA"), Q("ColorFoco")));
    EXPECT_TRUE(Servidor().llamadas.contains(Q("ActualizarSalidas")));
}

TEST_F(FormaTest, MenusOfTheFormAndTheirFeatures) {
    TFrmPrueba& f = Abrir();
    const QList<QAction*> barra = Child<QMenuBar>(f, "MMnFrm")->actions();
    QStringList titulos;
    for (QAction* a : barra) titulos << a->text();
    const int parametros = titulos.indexOf(Q("&Parámetros"));
    ASSERT_GE(parametros, 0);
    // The help menu has to come straight after the parameters menu, wherever that one stands in
    // the bar.
    EXPECT_EQ(titulos.value(parametros + 1), Q("?"));
    EXPECT_EQ(Child<QAction>(f, "MnuIGnDigif")->text(), Q("Digi&Flags"));
    EXPECT_EQ(Child<QAction>(f, "MnuParametrosDependInfo")->text(), Q("Librerías Vinculadas"));
    QStringList herramientas;
    for (QAction* a : Child<QMenu>(f, "Correo1")->actions()) herramientas << (a->isSeparator() ? Q("-") : a->text());
    EXPECT_EQ(herramientas, (QStringList{Q("&Correo"), Q("-"), Q("&Reportes"), Q("&Graficas"), Q("Combinacion con &Word"),
                                         Q("-"), Q("&Sumatoria Columna"), Q("Calculadora")}));
    EXPECT_FALSE(Child<QAction>(f, "zzz1")->isVisible());
    EXPECT_TRUE(f.Accion("MnuICalculadora")->isEnabled());
    EXPECT_TRUE(f.Accion("MnuIExportExcel")->isEnabled());
    QStringList exportar;
    for (QAction* a : Child<QMenu>(f, "Exportar1")->actions()) exportar << a->text();
    EXPECT_EQ(exportar, (QStringList{Q("Texto"), Q("XML"), Q("&Exportar a Excel"), Q("Exportar a MS Acces&s")}));
    // The grid pop-up: colours, a separator, then the column titles sorted.
    QStringList columnas;
    // Entries before the separator are colour commands, so collecting starts only once it has been
    // passed.
    bool despues = false;
    for (QAction* a : Child<QMenu>(f, "PpMGrilla")->actions()) {
        if (a->isSeparator()) despues = true;
        else if (despues) columnas << a->text();
    }
    QStringList ordenadas = columnas;
    std::sort(ordenadas.begin(), ordenadas.end(), [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    // An empty list equals its sorted copy, so without this check a pop-up that lost its columns
    // would pass.
    EXPECT_FALSE(columnas.isEmpty());
    EXPECT_EQ(columnas, ordenadas);
    Consultar(f);
    // Menu texts carry "&" for the keyboard shortcut, and the function has to strip it before
    // looking for the column.
    f.SetupColumnaGrilla(Q("&NOM_ALOJ"));
    EXPECT_EQ(Child<TZuldarDBgrid>(f, "DBGFrm")->SelectedField()->FieldName(), Q("NOM_ALOJ"));
    EXPECT_EQ(Child<TZSpeedButton>(f, "SpeedButton2")->toolTip(), Q("Copiar Registro"));
    EXPECT_EQ(Child<TZSpeedButton>(f, "SpFiltroFecha")->toolTip(), Q("Seleccionar X Fecha Auditoria"));
    // The status bar shows a control's hint while the pointer is on it.
    f.ObjectMouseEnter(Child<TZSpeedButton>(f, "SpeedButton4"));
    EXPECT_EQ(Child<QLabel>(f, "PD")->text(), Q("Pegar Registro"));
    f.ObjectMouseLeave(Child<TZSpeedButton>(f, "SpeedButton4"));
    EXPECT_TRUE(Child<QLabel>(f, "PD")->text().isEmpty());
}

TEST_F(FormaTest, AboutBoxShowsTheSixTexts) {
    TFrmPrueba& f = Abrir();
    // The login kept the server's two texts.
    EXPECT_FALSE(gStSvrDate.isEmpty());
    EXPECT_FALSE(gStSvrVersion.isEmpty());
    // Known texts replace the server's own after the login has been checked to fill them, so the
    // box can be compared exactly.
    gStSvrDate = Q("03/01/2027");
    gStSvrVersion = Q("Servidor 2.1");
    QStringList textos;
    // This hook runs in place of the modal loop: it reads the labels and returns a result at once,
    // where a shown dialog would wait for a user.
    f.OnEjecutarDialogo = [&](QDialog& d) {
        for (const char* n : {"lblTitulo", "lblPrograma", "lblAcercaDe2", "lblAcercaDe1", "lblFechaServidor",
                              "lblVersionServidor"}) {
            auto* l = d.findChild<QLabel*>(Q(n));
            // A label that is not found adds "(falta ...)" with its name to the list, so the
            // comparison fails with a clear text instead of using a null pointer.
            textos << (l ? l->text() : Q("(falta ") + Q(n) + Q(")"));
        }
        return int(QDialog::Accepted);
    };
    f.AcercadeZuldar1Click();
    EXPECT_EQ(textos, (QStringList{Q("Escala de alojamiento hotel"), Q("ZNmRanho"), Q("22/12/2024 10:30:00"), Q("Zuldar"),
                                   Q("03/01/2027"), Q("Servidor 2.1")}));
}

// The whole show sequence against a zuldar-server process over HTTP.
TEST(FormaServidorHttp, ShowSequenceOverHttp) {
    // This test has no fixture, so it asks for the application itself and, further down, makes its
    // own dialogs and data module.
    App();
    TTestServer servidor(kClave);
    // A port of 0 or less means the server process did not start. Its output goes into the
    // message, because nothing else here would tell why.
    ASSERT_GT(servidor.Port(), 0) << servidor.Output().toStdString();
    const QString direccion = servidor.Address();

    // Logs in over a transport of its own to get a valid session, which is then handed to the form
    // just as a caller would do it.
    auto transporte = MakeHttpTransport(QStringLiteral("http://") + direccion);
    TRpcRequest login;
    login.call = QStringLiteral("IniciarSesion");
    login.args = {QStringLiteral("analista"), kClave};
    const TRpcResponse r = transporte->Call(login);
    ASSERT_TRUE(r.Ok()) << r.error->message.toStdString();

    // Through the bridge ("HTTP"), and straight to the server ("DCOM") with
    // the application server's own identity.
    for (const QString protocolo : {QStringLiteral("HTTP"), QStringLiteral("DCOM")}) {
        SCOPED_TRACE(protocolo.toStdString());
        const bool dcom = protocolo == QLatin1String("DCOM");
        // Declared before the data module and the form, which are destroyed in reverse order: the
        // form goes first, while the dataset it uses and the dialogs it may ask for still exist.
        TScopedScriptedDialogs dialogs;
        TDatosPrueba datos;
        Sesion(QStringLiteral("analista"), QStringLiteral("1CSSNSSNSNS"), protocolo, direccion, r.result.toString());
        TFrmPrueba f(datos.Qry);
        f.EjecutarSecuenciaInicio();
        EXPECT_EQ(dialogs.Count(TDialogKind::Error), 0) << dialogs.LastText().toStdString();
        const SDCOMConnection& c = *f.DCOMCnction;
        // The two ways fill the connection differently. Over DCOM the address is the computer name
        // and the object fields stay empty; over HTTP the computer name is empty and the object
        // fields name the program's server, which is reached through the bridge. Describe shows
        // the same address in both.
        EXPECT_EQ(c.ComputerName(), dcom ? direccion : QString());
        EXPECT_EQ(c.ServerGUID(), dcom ? Q("{88EA6E08-A172-4F50-ABB3-B6D5CA746226}") : Q("{7B26D18C-7997-4934-8A98-2918F93AFC9F}"));
        EXPECT_EQ(c.ServerName(), dcom ? Q("ZNmRanho.ZNmRanhoDmr") : Q("ZNmRanhoBD.ZNmRanho"));
        EXPECT_EQ(c.ObjectGUID(), dcom ? QString() : Q("{7B26D18C-7997-4934-8A98-2918F93AFC9F}"));
        EXPECT_EQ(c.ObjectProgID(), dcom ? QString() : Q("ZNmRanhoBD.ZNmRanho"));
        EXPECT_EQ(c.Token(), dcom ? QString() : Q("6ddbca73b579b6a5"));
        EXPECT_EQ(c.UsesBridge(), !dcom);
        EXPECT_TRUE(c.Describe().startsWith(Q("http://") + direccion)) << c.Describe().toStdString();
        EXPECT_EQ(Child<TZrCmbCodigo>(f, "cmbEmpresa")->Codigos(), (QStringList{Q("1"), Q("2")}));
        // The third letter after the type in "1CSSNSSNSNS" is N, so deleting is refused and the
        // navigator hides its delete button.
        EXPECT_EQ(gStPermBorrar, Q("N"));
        EXPECT_FALSE(Child<TZNavegador>(f, "ZNvgdrFrm")->ButtonVisible(nbDelete));
        EXPECT_TRUE(datos.Qry.Active());
        EXPECT_TRUE(datos.Qry.IsEmpty());
        EXPECT_TRUE(Child<QAction>(f, "InfoBde")->text().endsWith(Q("Protocolo: ") + protocolo));
        // An empty condition asks for all the rows in reach, which proves that data also travels
        // over this connection and not just the login.
        Child<TZRDBQbe>(f, "DBQbe1")->Kquery(QString());
        EXPECT_EQ(datos.Qry.RecordCount(), 3);
        f.close();
    }
}

} // namespace

#include "UgnnormaTest.moc"
