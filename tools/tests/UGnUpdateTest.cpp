// The group update dialog on a client dataset shaped as the rate scale.
#include "UGnUpdate.h"
#include "ClientDataSet.h"
#include "Dialogs.h"
#include "FormatSettings.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Decodes as UTF-8 so the accented labels and messages compare correctly.
QString Q(const char* s) { return QString::fromUtf8(s); }

class GnUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog reads typed dates and numbers with these global settings. They are fixed so
        // that 01/03/2024 means 1 March on any machine.
        FormatSettings().ShortDateFormat = Q("dd/mm/yyyy");
        FormatSettings().DecimalSeparator = QLatin1Char('.');
        // The dataset mixes columns that can be listed with those that must not be: audit data,
        // ADJ_GUID, CAS_CONT, the company (here in lower case), and the calculated and lookup
        // ones. The expected list in the first test shows which remain.
        for (const char* n : {"ACT_USUA", "ACT_ESTA", "ADJ_GUID"}) ds.AddField(Q(n), ftString, 8);
        ds.AddField(Q("ACT_HORA"), ftDateTime);
        ds.AddField(Q("CAS_CONT"), ftInteger);
        ds.AddField(Q("cod_empr"), ftSmallint);
        ds.AddField(Q("COD_RANG"), ftSmallint)->SetDisplayLabel(Q("Código del rango"));
        ds.AddField(Q("NOM_ALOJ"), ftString, 60)->SetDisplayLabel(Q("Nombre del alojamiento"));
        ds.AddField(Q("VAL_INIC"), ftFloat)->SetDisplayLabel(Q("Valor inicial"));
        ds.AddField(Q("FEC_INIC"), ftDateTime)->SetDisplayLabel(Q("Fecha inicial"));
        ds.AddField(Q("FEC_CORT"), ftDate);
        ds.AddField(Q("VAL_MONE"), ftCurrency);
        ds.AddField(Q("OBS_RANG"), ftMemo);
        ds.AddField(Q("IND_ACTI"), ftBoolean);
        ds.AddField(Q("NOM_CALC"), ftString, 20, fkCalculated);
        ds.AddField(Q("NOM_BUSC"), ftString, 20, fkLookup);
        // The update takes its table and its WHERE from this statement. The line breaks are there
        // to show that they come out as plain spaces.
        ds.SetCommandText(Q("SELECT * FROM NM_RANHO\r\n WHERE SEC_RANG = 1 AND COD_EMPR = 5\r\n"));
        TFrmGnUpdate::PLsGn_GenerarEstructura(&ds, lista);
        dlg.OnError = [this](const Exception& e) { errores << e.Message(); };
    }
    // Types the values into the value column (by column name), then presses a button.
    void Guion(QMap<QString, QString> valores, QPushButton* TFrmGnUpdate::*boton = &TFrmGnUpdate::SpeedButton1,
               int intentos = 1) {
        // The callback runs later, inside the dialog call, so the arguments of Guion are copied
        // into it; only the fixture is reached through its pointer.
        dlg.OnEjecutarDialogo = [=, this](QDialog& d) {
            auto& f = static_cast<TFrmGnUpdate&>(d);
            vistos = f.StrngGrdUpdate->rowCount();
            for (int fila = 0; fila < f.StrngGrdUpdate->rowCount(); ++fila) {
                const QString campo = f.StrngGrdUpdate->item(fila, 1)->text();
                // Column 1 of the grid holds the field name and column 3 the value to set. Rows
                // without a given value are left as the dialog filled them.
                if (valores.contains(campo)) f.StrngGrdUpdate->item(fila, 3)->setText(valores.value(campo));
            }
            // A result of 0 means the dialog is still open. The loop presses again only after a
            // refusal, so two attempts on a bad value give two messages, while an accepted value
            // ends it at the first press.
            for (int i = 0; i < intentos && f.result() == 0; ++i) (f.*boton)->click();
            // Still open after a refusal: the user gives up.
            if (f.result() == 0) f.SpeedButton2->click();
            return f.result();
        };
    }
    // Members are built in the order they are declared, and a widget needs the application to
    // exist, so this one must stay above dlg.
    QApplication& app = TestApp();
    SettingsGuard guarda;
    TClientDataSet ds;
    QVector<TCampoUpdate> lista;
    TFrmGnUpdate dlg;
    QStringList errores;
    // Stays at -1 if the dialog was never shown, which an empty grid, giving 0, would not reveal.
    int vistos = -1;
};

TEST_F(GnUpdate, StructureListAndDialogLayout) {
    QStringList campos, tipos;
    for (const TCampoUpdate& c : lista) {
        campos << c.Campo;
        tipos << c.Tipo;
        EXPECT_TRUE(c.Valor.isEmpty());
    }
    EXPECT_EQ(campos, (QStringList{Q("COD_RANG"), Q("NOM_ALOJ"), Q("VAL_INIC"), Q("FEC_INIC"), Q("FEC_CORT"),
                                   Q("VAL_MONE"), Q("OBS_RANG"), Q("IND_ACTI")}));
    // Small integers and floats are N, text is S and date-times are D. The plain date, currency,
    // memo and boolean columns are listed with a blank type; a value typed for FEC_CORT is later
    // refused.
    EXPECT_EQ(tipos, (QStringList{Q("N"), Q("S"), Q("N"), Q("D"), Q(""), Q(""), Q(""), Q("")}));
    EXPECT_EQ(lista.at(1).Descripcion, Q("Nombre del alojamiento"));

    Guion({}, &TFrmGnUpdate::SpeedButton2);
    QString sql;
    EXPECT_FALSE(dlg.FboGn_EstructurarUpdate(lista, &ds, sql));
    EXPECT_EQ(vistos, lista.size());
    EXPECT_EQ(dlg.size(), QSize(602, 220));
    EXPECT_EQ(dlg.windowTitle(), Q("Zuldar %1 - Actualización en Grupo.").arg(QDate::currentDate().year()));
    EXPECT_EQ(dlg.Label1->text(), Q("Desea Continuar con La Actualización en  Grupo"));
    EXPECT_TRUE(dlg.Label1->font().bold());
    const QTableWidget* g = dlg.StrngGrdUpdate;
    EXPECT_EQ(g->horizontalHeaderItem(0)->text() + g->horizontalHeaderItem(1)->text() + g->horizontalHeaderItem(2)->text() +
                  g->horizontalHeaderItem(3)->text(),
              Q("DESCRIPCIONCAMPOTIPOVALOR"));
    // Folds four widths into one number, weighting each column by a further power of ten: 226,
    // 127, 42 and 178 give 226 + 1270 + 4200 + 178000.
    EXPECT_EQ(g->columnWidth(0) + g->columnWidth(1) * 10 + g->columnWidth(2) * 100 + g->columnWidth(3) * 1000,
              226 + 1270 + 4200 + 178000);
    EXPECT_EQ(g->item(2, 0)->text(), Q("Valor inicial"));
    // Only the value cells are edited or chosen.
    for (int col = 0; col < 4; ++col) {
        EXPECT_EQ(bool(g->item(0, col)->flags() & Qt::ItemIsEditable), col == 3) << col;
        bool puede = true;
        // The flag goes in as true, so the handler has to clear it for the first three columns;
        // leaving it alone would allow them all.
        dlg.StrngGrdUpdateSelectCell(col, 1, puede);
        EXPECT_EQ(puede, col == 3) << col;
    }
    // A dataset with only audit and company columns lists nothing.
    TClientDataSet auditoria;
    for (const char* n : {"COD_EMPR", "ACT_USUA", "ACT_ESTA"}) auditoria.AddField(Q(n), ftString, 8);
    QVector<TCampoUpdate> vacia;
    TFrmGnUpdate::PLsGn_GenerarEstructura(&auditoria, vacia);
    EXPECT_TRUE(vacia.isEmpty());
}

TEST_F(GnUpdate, UpdateOfTheSelection) {
    Guion({{Q("VAL_INIC"), Q("1200")}});
    QString sql;
    ASSERT_TRUE(dlg.FboGn_EstructurarUpdate(lista, &ds, sql));
    // The number goes in unquoted, the three audit columns are added as parameters for the caller
    // to fill, and the WHERE of the dataset follows, so the update reaches the same selection the
    // dataset shows.
    EXPECT_EQ(sql, Q("Update NM_RANHO set  VAL_INIC = 1200, ACT_USUA = :PST_COD_USUA, ACT_HORA = :PDT_ACT_HORA, "
                     "ACT_ESTA = :PST_ACT_ESTA WHERE SEC_RANG = 1 AND COD_EMPR = 5"));
    EXPECT_EQ(dlg.FCAmposBloqueo, Q("VAL_INIC=1200"));
    // Each use starts empty; values in grid order, quotes doubled, commas kept.
    Guion({{Q("FEC_INIC"), Q("01/03/2024")}, {Q("NOM_ALOJ"), Q("O'HARA, SOL")}});
    // The amount from the first use must not reappear. NOM_ALOJ comes before FEC_INIC because the
    // grid's order counts, not the order in which the values were typed. The typed day is turned
    // into an ISO literal.
    ASSERT_TRUE(dlg.FboGn_EstructurarUpdate(lista, &ds, sql));
    EXPECT_TRUE(sql.startsWith(Q("Update NM_RANHO set  NOM_ALOJ = 'O''HARA, SOL',  FEC_INIC = '2024-03-01 00:00:00.000', "
                                 "ACT_USUA")))
        << sql.toStdString();
    EXPECT_TRUE(errores.isEmpty());
}

TEST_F(GnUpdate, RefusalsKeepTheDialogOpen) {
    struct Caso { const char* campo; const char* valor; const char* error; };
    const Caso casos[] = {
        {"VAL_INIC", "", "No Existen Modificaciones Para Actualizar!!!"},
        {"VAL_INIC", "mil", "El valor 'mil' del campo Valor inicial no es un número válido."},
        {"FEC_CORT", "01/03/2024", "no se puede actualizar en grupo"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        errores.clear();
        Guion({{Q(c.campo), Q(c.valor)}}, &TFrmGnUpdate::SpeedButton1, 2);
        // A marker value: a refusal must leave the caller's string as it was, not empty or half
        // built.
        QString sql = Q("sin cambio");
        EXPECT_FALSE(dlg.FboGn_EstructurarUpdate(lista, &ds, sql));
        EXPECT_EQ(sql, Q("sin cambio"));
        ASSERT_EQ(errores.size(), 2);   // two presses, two messages: the dialog stayed open
        EXPECT_TRUE(errores.first().contains(Q(c.error))) << errores.first().toStdString();
    }
}

TEST_F(GnUpdate, PairsOfTheRecordUpdate) {
    Guion({{Q("COD_RANG"), Q(" 3 ")}, {Q("NOM_ALOJ"), Q("HOTEL SOL")}});
    QString pares;
    // This form gives plain field=value pairs instead of SQL. Text gets no quotes and the blanks
    // around 3 are trimmed.
    ASSERT_TRUE(dlg.FboGn_EstructurarCambios(lista, pares));
    EXPECT_EQ(pares, Q("COD_RANG=3,NOM_ALOJ=HOTEL SOL"));
    errores.clear();
    // The comma separates the pairs, so a value containing one could not be told from the next
    // pair and is refused. The SQL form accepts it because there the value is a quoted literal.
    Guion({{Q("NOM_ALOJ"), Q("HOTEL, SOL")}});
    EXPECT_FALSE(dlg.FboGn_EstructurarCambios(lista, pares));
    ASSERT_EQ(errores.size(), 1);
    EXPECT_TRUE(errores.first().contains(Q("comas"))) << errores.first().toStdString();
}

TEST_F(GnUpdate, SearchBoxFindsADescription) {
    dlg.OnEjecutarDialogo = [&](QDialog& d) {
        auto& f = static_cast<TFrmGnUpdate&>(d);
        // Setting the text searches at once and ignores case: VALOR finds "Valor inicial" in row 2
        // and puts the cursor on its value cell, ready for typing.
        f.EdtCampos->setText(Q("VALOR"));
        EXPECT_EQ(f.StrngGrdUpdate->currentRow(), 2);
        EXPECT_EQ(f.StrngGrdUpdate->currentColumn(), 3);
        // Text that matches nothing, like an empty box below, leaves the cursor where it was
        // instead of jumping to the first row.
        f.EdtCampos->setText(Q("nada parecido"));
        EXPECT_EQ(f.StrngGrdUpdate->currentRow(), 2);
        f.EdtCampos->setText(QString());
        EXPECT_EQ(f.StrngGrdUpdate->currentRow(), 2);
        f.EdtCampos->setText(Q("fecha"));
        EXPECT_EQ(f.StrngGrdUpdate->currentRow(), 3);
        return int(QDialog::Rejected);
    };
    QString pares;
    EXPECT_FALSE(dlg.FboGn_EstructurarCambios(lista, pares));
}

} // namespace
