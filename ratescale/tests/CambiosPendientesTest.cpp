// A save that does not reach the database, on the rate scale screen and on
// both engines: the row stays visibly pending, and closing asks before
// anything is lost. PostgreSQL through the server program on a fresh
// database of the test cluster; SQLite through the in-process server.
#include "TestSupport.h"
#include "DNmRanho.h"
#include "ServidorEscalaPrueba.h"
#include "DBControls.h"
#include "TZNavegador.h"
#include "TZRDBQbe.h"
#include "UNmRanho.h"
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

const QString kPregunta = Q("Existen cambios sin guardar. ¿Desea descartarlos?");

class CambiosPendientesTest : public TMotoresFixture {
protected:
    void SetUp() override {
        Iniciar(Q("zuldar_guardar"), Q("guardar-pg"));
        if (IsSkipped() || HasFatalFailure()) return;
        Sql(Q("DELETE FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG >= 90"));
        Sql(Q("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ) "
              "VALUES ('otro', '2024-01-01 00:00:00', 'A', 1, 90, 1, 'Noventa')"));
        Sql(Q("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, VAL_ALOJ) "
              "VALUES ('otro', '2024-01-01 00:00:00', 'A', 1, 90, 2, 'P', 100)"));
        dm = std::make_unique<TDtmNmRanho>();
        form = std::make_unique<TFrmNmRanho>(dm.get());
        form->show();
        ASSERT_TRUE(form->SecuenciaEjecutada());
        Child<TZRDBQbe>(*form, "DBQbe1")->Kquery(Q(" AND COD_RANG >= 90"));
        ASSERT_EQ(M().RecordCount(), 1);
        ASSERT_EQ(D().RecordCount(), 1);
        dialogs->Clear();
    }
    void TearDown() override {
        dialogs->fallbackAnswer = true;   // whatever is left pending goes
        if (form) form->close();
        form.reset();
        dm.reset();
        Terminar();
    }
    QVariant Sql(const QString& sql) {
        QSqlQuery q = Pg() ? QSqlQuery(pg) : QSqlQuery(Base());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " | " << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    QStringList Lista(const QString& sql) {
        QSqlQuery q = Pg() ? QSqlQuery(pg) : QSqlQuery(Base());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " | " << sql.toStdString();
        QStringList out;
        while (q.next()) out << q.value(0).toString();
        return out;
    }
    // The server stops answering: the process ends, or the in-process one
    // fails every apply.
    void CaerServidor() {
        if (Pg()) {
            proceso.reset();
            return;
        }
        Contador().responder = [](const TRpcRequest& r, TRpcResponse& a) {
            if (r.call != Q("AS_ApplyUpdates")) return false;
            a = TRpcResponse::Fail(Q("transport"), Q("no se recibió respuesta"));
            return true;
        };
    }
    TDataSet& M() { return dm->QryNmRanho; }
    TDataSet& D() { return dm->QryNmRanhoDet; }
    TZNavegador& Nav(const char* nombre) { return *Child<TZNavegador>(*form, nombre); }
    // Post and cancel usable, insert and refresh not: the row waits.
    void EsperaGuardarOCancelar(TZNavegador& nav) {
        EXPECT_TRUE(nav.Button(nbPost)->isEnabled());
        EXPECT_TRUE(nav.Button(nbCancel)->isEnabled());
        EXPECT_FALSE(nav.Button(nbRefresh)->isEnabled());
    }
    // The single message of a failed save names why.
    void NoSeGuardo(const QString& motivo) {
        ASSERT_EQ(dialogs->calls.size(), 1) << dialogs->Texts().join(Q("|")).toStdString();
        EXPECT_EQ(dialogs->calls[0].kind, TDialogKind::Error);
        EXPECT_TRUE(dialogs->calls[0].text.contains(Q("El cambio no se guardó"))) << dialogs->calls[0].text.toStdString();
        EXPECT_TRUE(dialogs->calls[0].text.contains(motivo, Qt::CaseInsensitive)) << dialogs->calls[0].text.toStdString();
        dialogs->Clear();
    }
    QStringList Auditoria() {
        QStringList marcadas;
        for (QRadioButton* r : Child<QWidget>(*form, "dbrgAuditor")->findChildren<QRadioButton*>())
            if (r->isChecked()) marcadas << r->text();
        return QStringList{Child<TDBEdit>(*form, "DBEUsuario")->text(), Child<TDBEdit>(*form, "DBEUsuario")->placeholderText()} +
               marcadas;
    }

    std::unique_ptr<TDtmNmRanho> dm;
    std::unique_ptr<TFrmNmRanho> form;
};

TEST_P(CambiosPendientesTest, AMasterSaveThatFailsStaysPendingUntilStoredOrDiscarded) {
    TZNavegador& nav = Nav("ZNvgdrFrm");
    EXPECT_EQ(Auditoria(), (QStringList{Q("otro"), QString(), Q("Adicionó")}));

    // A range whose code is taken: the key refuses it, the row stays in
    // insert with what was typed.
    nav.BtnClick(nbInsert);
    M().FieldByName(Q("COD_RANG"))->SetAsInteger(90);
    M().FieldByName(Q("NOM_ALOJ"))->SetAsString(Q("Repetido"));
    nav.BtnClick(nbPost);
    NoSeGuardo(Q("Ya existe un registro"));
    EXPECT_EQ(M().State(), dsInsert);
    EXPECT_EQ(M().FieldByName(Q("NOM_ALOJ"))->AsString(), Q("Repetido"));
    EsperaGuardarOCancelar(nav);
    EXPECT_EQ(Auditoria(), (QStringList{QString(), Q("Sin guardar")}));
    EXPECT_EQ(Child<QLabel>(*form, "Panel4")->text(), Q("1"));
    // Corrected and posted again: stored, and shown as stored.
    M().FieldByName(Q("COD_RANG"))->SetAsInteger(91);
    nav.BtnClick(nbPost);
    EXPECT_TRUE(dialogs->calls.isEmpty()) << dialogs->Texts().join(Q("|")).toStdString();
    EXPECT_EQ(M().State(), dsBrowse);
    EXPECT_EQ(Sql(Q("SELECT NOM_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 91")).toString(), Q("Repetido"));
    EXPECT_EQ(Auditoria(), (QStringList{Q("admin"), QString(), Q("Adicionó")}));
    EXPECT_EQ(Child<QLabel>(*form, "Panel4")->text(), Q("2"));

    // The server goes away during an edit: still in edit, nothing in the
    // change log, the old value on the server.
    CaerServidor();
    nav.BtnClick(nbEdit);
    M().FieldByName(Q("NOM_ALOJ"))->SetAsString(Q("Cambiado"));
    nav.BtnClick(nbPost);
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_TRUE(dialogs->calls[0].text.contains(Q("El cambio no se guardó"))) << dialogs->calls[0].text.toStdString();
    dialogs->Clear();
    EXPECT_EQ(M().State(), dsEdit);
    EXPECT_EQ(dm->QryNmRanho.ChangeCount(), 0);
    EsperaGuardarOCancelar(nav);
    EXPECT_EQ(Auditoria(), (QStringList{QString(), Q("Sin guardar")}));

    // Closing asks; No keeps the form and the pending edit.
    dialogs->Push(false);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(dialogs->Texts(), QStringList{kPregunta});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(M().State(), dsEdit);
    EXPECT_EQ(M().FieldByName(Q("NOM_ALOJ"))->AsString(), Q("Cambiado"));
    // Yes discards it and closes.
    dialogs->Clear();
    dialogs->Push(true);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(dialogs->Texts(), QStringList{kPregunta});
    EXPECT_EQ(M().State(), dsBrowse);
    EXPECT_EQ(Sql(Q("SELECT NOM_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 91")).toString(), Q("Repetido"));
    // The user's log holds what was stored, once: the range added after its
    // correction, not the refused code nor the edit given up.
    EXPECT_EQ(Lista(Q("SELECT TIP_OPER || ' ' || CLA_REGI FROM GN_LOGDS WHERE NOM_TABL = 'NM_RANHO' ORDER BY 1")),
              QStringList{Q("A COD_EMPR=1;COD_RANG=91;SEC_RANG=1")});
    EXPECT_TRUE(Sql(Q("SELECT TXT_CAMB FROM GN_LOGDS WHERE NOM_TABL = 'NM_RANHO'")).toString().contains(Q("COD_RANG: (nulo) -> '91'")));
}

// A bad date is told once: by its box when the post takes the focus from
// it, not again by the post it stops; the row stays in edit with it.
TEST_P(CambiosPendientesTest, ABadDateIsToldOnce) {
    TZNavegador& nav = Nav("ZNvgdrFrm");
    nav.BtnClick(nbEdit);
    TDBEdit* fecha = Child<TDBEdit>(*form, "DBEdtFecInic");
    fecha->selectAll();
    fecha->insert(Q("31/02/2024"));
    emit fecha->textEdited(fecha->text());
    QFocusEvent leaves(QEvent::FocusOut);
    QApplication::sendEvent(fecha, &leaves);
    nav.BtnClick(nbPost);
    EXPECT_EQ(dialogs->Count(TDialogKind::Error), 1) << dialogs->Texts().join(Q("|")).toStdString();
    EXPECT_EQ(M().State(), dsEdit);
    EXPECT_EQ(fecha->text(), Q("31/02/2024"));
}

TEST_P(CambiosPendientesTest, ALineSaveThatFailsStaysPendingAndTheLineGridAsksBeforeDeleting) {
    TZNavegador& nav = Nav("ZNavegador1");
    QLabel& contador = *Child<QLabel>(*form, "lblNumReg");
    EXPECT_EQ(contador.text(), Q("Registros Detalle: 1"));

    // Another user takes the line number the new line was given.
    nav.BtnClick(nbInsert);
    ASSERT_EQ(D().FieldByName(Q("SEC_RANG"))->AsInteger(), 3);
    Sql(Q("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, VAL_ALOJ) "
          "VALUES ('otro', '2024-01-01 00:00:00', 'A', 1, 90, 3, 'T', 300)"));
    D().FieldByName(Q("TIP_CIUD"))->SetAsString(Q("R"));
    D().FieldByName(Q("VAL_ALOJ"))->SetAsFloat(250);
    nav.BtnClick(nbPost);
    NoSeGuardo(Q("Ya existe un registro"));
    EXPECT_EQ(D().State(), dsInsert);
    EXPECT_DOUBLE_EQ(D().FieldByName(Q("VAL_ALOJ"))->AsFloat(), 250);
    EsperaGuardarOCancelar(nav);
    EXPECT_EQ(contador.text(), Q("Registros Detalle: 1"));
    EXPECT_EQ(dm->QryNmRanhoDet.ChangeCount(), 0);

    // Closing with the line pending asks, and No keeps it.
    dialogs->Push(false);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(dialogs->Texts(), QStringList{kPregunta});
    EXPECT_EQ(D().State(), dsInsert);
    dialogs->Clear();

    // Leaving the range, or querying the lines again, saves the line first:
    // refused again, the range and the line stay as they are.
    Nav("ZNvgdrFrm").BtnClick(nbInsert);
    EXPECT_EQ(M().State(), dsBrowse);
    EXPECT_EQ(D().State(), dsInsert);
    ASSERT_EQ(dialogs->calls.size(), 1) << dialogs->Texts().join(Q("|")).toStdString();
    EXPECT_TRUE(dialogs->calls[0].text.contains(Q("El cambio no se guardó"))) << dialogs->calls[0].text.toStdString();
    dialogs->Clear();
    EXPECT_ANY_THROW(Child<TZRDBQbe>(*form, "ZRDBQeRanhoDet")->Kquery(Q(" ")));
    EXPECT_EQ(D().State(), dsInsert);
    EXPECT_DOUBLE_EQ(D().FieldByName(Q("VAL_ALOJ"))->AsFloat(), 250);

    // A free number and the line is stored; the counter follows.
    D().FieldByName(Q("SEC_RANG"))->SetAsInteger(4);
    nav.BtnClick(nbPost);
    EXPECT_TRUE(dialogs->calls.isEmpty()) << dialogs->Texts().join(Q("|")).toStdString();
    EXPECT_EQ(D().State(), dsBrowse);
    EXPECT_EQ(Sql(Q("SELECT VAL_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 90 AND SEC_RANG = 4")).toDouble(), 250);
    EXPECT_EQ(contador.text(), Q("Registros Detalle: 2"));

    // "−" asks as the master's does; Cancel keeps the line.
    dialogs->Push(false);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(dialogs->Texts(), QStringList{Q("Eliminar Registro ?")});
    EXPECT_EQ(D().RecordCount(), 2);
    dialogs->Clear();
    dialogs->Push(true);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(D().RecordCount(), 1);
    EXPECT_EQ(contador.text(), Q("Registros Detalle: 1"));

    // A delete the server never hears of brings the line back.
    CaerServidor();
    dialogs->Clear();
    dialogs->Push(true);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(D().RecordCount(), 1);
    ASSERT_EQ(dialogs->calls.size(), 2);
    EXPECT_TRUE(dialogs->calls[1].text.contains(Q("El registro no se eliminó"))) << dialogs->calls[1].text.toStdString();
    EXPECT_EQ(contador.text(), Q("Registros Detalle: 1"));

    // Nothing pending: closing asks nothing.
    dialogs->Clear();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(dialogs->Texts().contains(kPregunta));
}

INSTANTIATE_TEST_SUITE_P(Motores, CambiosPendientesTest, ::testing::Values("sqlite", "pg"),
                         [](const auto& info) { return info.param; });

}  // namespace
