// The tests' format (one file, FormatoPrueba.cpp): registering it is all it
// takes for zuldar-exportar's --format list and help and for the export
// components.
#include "ArgumentosExportar.h"
#include "TestSupport.h"
#include "ScriptedDialogs.h"
#include "ZColumnasExportar.h"
#include "ZComponentesExportar.h"
#include "ZFormatoExportacion.h"

#include "ClientDataSet.h"
#include "Exceptions.h"
#include "Field.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A known code at a later position is dropped, though this file's objects
// start before the built-in formats'.
class TOtroTexto : public IFormatoExportacion {
public:
    // Differs from the built-in txt only in case, and RegistroEnSuOrden expects a single lowercase
    // txt, so the clash has to be recognised whatever the case.
    QString Codigo() const override { return QStringLiteral("TXT"); }
    // Tells the two apart: had this class won, looking up txt would give "otro".
    QString Descripcion() const override { return QStringLiteral("otro"); }
    bool Ofrece(const TField&, const TPermisosExportacion&) const override { return true; }
    TResultadoExportacion Escribir(TDataSet&, const QList<TField*>&, const QString&, const TOpcionesExportacion&,
                                   const QString&) const override {
        return {};
    }
};
// Constructing the object is the registration, and it happens during static initialisation, before
// a test runs. C++ leaves the order between source files open, so the outcome must depend on the
// position given here and not on who registers first.
const TRegistroFormato<TOtroTexto> repetido(95);

// The marker text keeps a file that can't be opened apart from an empty one, which reads as an
// empty string.
QString Leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(no existe)");
}

TEST(FormatoPrueba, RegistroEnSuOrden) {
    QStringList codigos;
    for (const IFormatoExportacion* f : FormatosExportacion()) codigos << f->Codigo();
    EXPECT_EQ(codigos, (QStringList{"xlsx", "sqlite", "txt", "xml", "prueba"}));
    // Lookup ignores case and surrounding spaces. ASSERT stops here on null, because the next
    // lines dereference the same lookup.
    ASSERT_TRUE(FormatoExportacion(QStringLiteral(" PRUEBA ")));
    EXPECT_EQ(FormatoExportacion(QStringLiteral("Prueba"))->Descripcion(), QStringLiteral("formato de prueba"));
    EXPECT_EQ(FormatoExportacion(QStringLiteral("txt"))->Descripcion(), QStringLiteral("texto con tabuladores, UTF-8"));
    // The two lookups differ on an unknown code: this one returns null, while FormatoRequerido
    // throws with the code in its message.
    EXPECT_EQ(FormatoExportacion(QStringLiteral("pdf")), nullptr);
    try {
        FormatoRequerido(QStringLiteral("pdf"));
        // Reached only when nothing was thrown; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "pdf";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Formato de exportación desconocido \"pdf\"."));
    }
}

TEST(FormatoPrueba, LineaDeComandos) {
    const QString uso = UsoExportar();
    EXPECT_TRUE(uso.contains(QStringLiteral("--format xlsx|sqlite|txt|xml|prueba --output ARCHIVO"))) << uso.toStdString();
    EXPECT_TRUE(uso.contains(QStringLiteral("  --format FORMATO    xlsx (Excel), sqlite (base de datos), "
                                            "txt (texto con tabuladores, UTF-8), xml o prueba (formato de prueba)\n")))
        << uso.toStdString();
    // Ends in --format, so each call below appends just the value under test.
    const QStringList base{"--server", "equipo", "--user", "analista", "--company", "1", "--program", "ZNmRanho",
                           "--output", "a.prueba", "--format"};
    TArgumentosExportar a;
    QString error;
    ASSERT_TRUE(LeerArgumentosExportar(base + QStringList{"PRUEBA"}, a, error)) << error.toStdString();
    // The argument was PRUEBA: what is kept is the registered spelling, not the typed one.
    EXPECT_EQ(a.formato, QStringLiteral("prueba"));
    EXPECT_FALSE(LeerArgumentosExportar(base + QStringList{"pdf"}, a, error));
    EXPECT_EQ(error, QStringLiteral("Formato desconocido \"pdf\": use xlsx, sqlite, txt, xml o prueba."));
}

// The components write any registered format: the file asked through the
// dialog gets the format's extension and filter, the table name reaches the
// writer; without a filter a new file is named with the extension and opened.
TEST(FormatoPrueba, Componentes) {
    QTemporaryDir dir;
    // The export without a dialog writes below the home folder, so the home must be temporary
    // before any component runs.
    TTempHome casa;
    TClientDataSet ds;
    ds.SetName(QStringLiteral("NM_RANHO"));
    ds.AddField(QStringLiteral("COD_RANG"), ftSmallint);
    ds.AddField(QStringLiteral("NOM_ALOJ"), ftString, 20);
    ds.AddField(QStringLiteral("ACT_USUA"), ftString, 20);
    ds.CreateDataSet();
    ds.AppendRecord({1, QString::fromUtf8("Ñandú"), QStringLiteral("ana")});
    ds.AppendRecord({2, QStringLiteral("Sol"), QStringLiteral("luis")});

    // Of the three columns two pass for user type C; the audit column ACT_USUA is the one to be
    // held back.
    QList<TField*> ofrecidos;
    for (TField* f : ds.Fields())
        if (FormatoRequerido(QStringLiteral("prueba")).Ofrece(*f, {QStringLiteral("C"), false})) ofrecidos << f;
    EXPECT_EQ(ofrecidos.size(), 2);

    TScopedScriptedDialogs dialogos;
    TZAccessExport archivo;
    archivo.Formato = QStringLiteral("prueba");
    // Deliberately the reverse of the dataset's order: the file must follow Campos, hence
    // "Ñandú;1" and not "1;Ñandú".
    archivo.Campos = QStringList{QStringLiteral("NOM_ALOJ"), QStringLiteral("COD_RANG")};
    archivo.DataSet = &ds;
    archivo.NombreTabla = QStringLiteral("NM_RANHO");
    // The answer must be queued before the export asks for it. It has no extension, so escala has
    // to come back as escala.prueba.
    dialogos.Push(dir.filePath(QStringLiteral("escala")));
    EXPECT_EQ(archivo.ExportarDataSet().filas, 2);
    EXPECT_EQ(archivo.ArchivoEscrito(), dir.filePath(QStringLiteral("escala.prueba")));
    EXPECT_EQ(Leer(archivo.ArchivoEscrito()), QString::fromUtf8("NM_RANHO\nÑandú;1\nSol;2\n"));

    QStringList abiertos;
    // The hook holds a reference to the local list, so it is removed below before the list goes
    // out of scope.
    SetAbrirDocumento([&](const QString& a) { abiertos << a; return true; });
    TscExcelExport nuevo;
    nuevo.Formato = QStringLiteral("prueba");
    nuevo.Campos = QStringList{QStringLiteral("COD_RANG")};
    nuevo.DataSet = &ds;
    EXPECT_EQ(nuevo.ExportDataSet().filas, 2);
    SetAbrirDocumento(nullptr);
    EXPECT_EQ(abiertos, QStringList{nuevo.ArchivoEscrito()});
    EXPECT_TRUE(nuevo.ArchivoEscrito().startsWith(casa.Path() + QStringLiteral("/Exportaciones/NM_RANHO_")));
    EXPECT_TRUE(nuevo.ArchivoEscrito().endsWith(QStringLiteral(".prueba"))) << nuevo.ArchivoEscrito().toStdString();
    // The first line is the table name, left unset on this component, so it is empty. The
    // dataset's name NM_RANHO goes only into the file name.
    EXPECT_EQ(Leer(nuevo.ArchivoEscrito()), QStringLiteral("\n1\n2\n"));
}

} // namespace
