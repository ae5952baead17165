// The tools' workbook read back by LibreOffice: the cell types of plain
// values through the suite's Excel writer.
#include "LecturaArchivos.h"
#include "TablaDatos.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QTemporaryDir>

TEST(TablaDatos, LibroConLosTiposDeSusValores) {
    QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("nueva/tabla.xlsx"));
    const QStringList titulos{QStringLiteral("Categoría"), QStringLiteral("Cantidad"), QStringLiteral("Valor"),
                              QStringLiteral("Día"), QStringLiteral("Cambio"), QStringLiteral("Activo")};
    const QVector<QVector<QVariant>> filas{
        {QStringLiteral("P"), 3, 100.5, QDateTime(QDate(2024, 3, 10), QTime(0, 0)), QDateTime(QDate(2024, 3, 10), QTime(15, 30)), true},
        // A number among the labels stays a label; empty cells stay empty.
        {12, QVariant(), 20.0, QVariant(), QDateTime(QDate(2024, 3, 11), QTime(8, 0)), false},
        {QStringLiteral("Total"), 3, 120.5},
    };
    EscribirLibroXlsx(archivo, QStringLiteral("Cubo"), titulos, filas);
    const QVector<THojaLeida> hojas = LeerLibro(archivo);
    ASSERT_EQ(hojas.size(), 1);
    EXPECT_EQ(hojas[0].nombre, QStringLiteral("Cubo"));
    ASSERT_EQ(hojas[0].filas.size(), 4);
    QStringList leidos;
    for (const QVector<TCeldaLeida>& fila : hojas[0].filas) {
        QStringList celdas;
        for (const TCeldaLeida& c : fila) celdas << (c.tipo.isEmpty() ? QString() : c.tipo + QLatin1Char(':') + c.valor);
        leidos << celdas.join(QLatin1Char('|'));
    }
    EXPECT_EQ(leidos, (QStringList{
        QStringLiteral("string:Categoría|string:Cantidad|string:Valor|string:Día|string:Cambio|string:Activo"),
        // LibreOffice keeps a boolean as 1 or 0 shown TRUE or FALSE.
        QStringLiteral("string:P|float:3|float:100.5|date:2024-03-10|date:2024-03-10T15:30:00|float:1"),
        QStringLiteral("string:12||float:20||date:2024-03-11T08:00:00|float:0"),
        QStringLiteral("string:Total|float:3|float:120.5"),
    }));
    EXPECT_EQ(hojas[0].filas[1].value(5).texto, QStringLiteral("TRUE"));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("nueva"))).entryList(QDir::Files | QDir::Hidden), QStringList{"tabla.xlsx"});
}
