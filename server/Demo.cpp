#include "Demo_p.h"
#include "Exceptions.h"
#include "Security_p.h"
#include "ServerModule.h"
#include <QFile>
#include <QVector>
#include <QSqlError>
#include <QTextStream>
#include <cmath>

// Q_INIT_RESOURCE has to be used outside any namespace, so this small function stands above the
// anonymous one and ReadPlaces calls it. Without the call, a resource linked in from a static
// library may not be registered and the CSV would not be found.
static void InitDemoResources() { Q_INIT_RESOURCE(demo); }

namespace {

struct TRgb {
    unsigned char r, g, b;
};

// PNG chunk: length, type, data, CRC-32 of type and data.
void PngChunk(QByteArray& out, const char* type, const QByteArray& data) {
    static const QVector<quint32> table = [] {
        QVector<quint32> t(256);
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[int(n)] = c;
        }
        return t;
    }();
    auto be32 = [&out](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
    };
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : body) crc = table[int((crc ^ quint8(ch)) & 0xFF)] ^ (crc >> 8);
    be32(quint32(data.size()));
    out.append(body);
    be32(crc ^ 0xFFFFFFFFu);
}

// A small logo drawn with plain shapes: a band, a disc and three bars. The
// server has no image library, so the PNG (8-bit RGB) is written here.
QByteArray Logo(TRgb main, TRgb accent, int variant) {
    const int width = 151, height = 94;
    QByteArray raw;
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.append('\0'); // no filter
        for (int x = 0; x < width; ++x) {
            const double dx = x - 42.0, dy = y - 47.0;
            TRgb px{250, 250, 247};
            if (y > 80) px = main;
            else if (dx * dx + dy * dy < 30.0 * 30.0) px = variant == 1 ? accent : main;
            else if (x > 82 && x < 142 && ((y > 20 && y < 30) || (y > 40 && y < 50 && variant != 2) || (y > 60 && y < 70)))
                px = accent;
            raw.append(char(px.r)).append(char(px.g)).append(char(px.b));
        }
    }
    QByteArray header;
    for (int v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.append(char((v >> shift) & 0xFF));
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", qCompress(raw, 9).mid(4)); // qCompress puts the length before the zlib stream
    PngChunk(png, "IEND", QByteArray());
    return png;
}

// One line of the CSV. The department's number and name come with each municipality, which lets
// LoadDemoData make the department row from the first of its municipalities.
struct TPlace {
    int dpto;
    QString dptoName;
    int mpio;
    QString name;
};

QVector<TPlace> ReadPlaces() {
    InitDemoResources();
    QFile f(QStringLiteral(":/zuldar/demo/divipola-co.csv"));
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("No se encontró la lista de lugares de demostración."));
    QTextStream in(&f);
    // Qt 5 text streams decode with the system's locale unless told otherwise, which would spoil
    // the accented names on some machines.
    in.setCodec("UTF-8");
    QVector<TPlace> out;
    bool header = true;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (header) { header = false; continue; }
        if (line.trimmed().isEmpty()) continue;
        QStringList cells;
        QString cell;
        bool quoted = false;
        // Splits one line into cells. A comma between quotes stays in the cell and a doubled quote
        // there gives one quote: 5,"A, ""B""",1,C yields the four cells 5 / A, "B" / 1 / C. The
        // quote state starts afresh on each line, so a quoted cell cannot run on to the next one.
        for (int i = 0; i < line.size(); ++i) {
            const QChar ch = line[i];
            if (ch == QLatin1Char('"')) {
                if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) { cell += ch; ++i; }
                else quoted = !quoted;
            } else if (ch == QLatin1Char(',') && !quoted) {
                cells << cell;
                cell.clear();
            } else {
                cell += ch;
            }
        }
        cells << cell;
        // A line with fewer than four cells is passed over without an error and cells after the
        // fourth are ignored. A number that does not parse becomes 0.
        if (cells.size() < 4) continue;
        out << TPlace{cells[0].toInt(), cells[1].trimmed(), cells[2].toInt(), cells[3].trimmed()};
    }
    return out;
}

// Three companies, each with its own logo.
void InsertDemoCompanies(QSqlDatabase db, const QString& audit, const QVariant& now) {
    struct Company { int code; const char* ini; const char* name; double nit; TRgb main, accent; const char* cents; const char* closing; };
    const Company companies[] = {
        {1, "HANDINOS", "Hoteles Andinos S.A.S.", 900123456, TRgb{0, 84, 147}, TRgb{255, 176, 0}, "CENTAVOS", "MCTE"},
        {2, "TCARIBE", "Turismo del Caribe Ltda.", 800654321, TRgb{0, 140, 120}, TRgb{240, 90, 40}, "CENTAVOS", "M/CTE"},
        {3, "SLLANOS", "Servicios Llaneros S.A.", 901000111, TRgb{120, 60, 20}, TRgb{90, 170, 60}, "CTVOS", "MCTE"},
    };
    int variant = 0;
    for (const Company& c : companies) {
        Exec(db, QStringLiteral("INSERT INTO GN_EMPRE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, "
                                "NIT_EMPR, PAI_EMPR, EMP_DEFA, UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO) "
                                "VALUES (?, ?, 'A', ?, ?, ?, ?, ?, 170, ?, 'PESO', 'PESOS', ?, ?, '$U')"),
             {audit, now, c.code, QString::fromUtf8(c.ini), QString::fromUtf8(c.name), Logo(c.main, c.accent, variant++), c.nit,
              c.code == 1 ? QStringLiteral("S") : QStringLiteral("N"), QString::fromUtf8(c.cents), QString::fromUtf8(c.closing)});
    }
}

// Places: Colombia, its departments and municipalities, a few localities.
void InsertDemoPlaces(QSqlDatabase db, const QString& audit, const QVariant& now) {
    Exec(db, QStringLiteral("INSERT INTO GN_PAISE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PAIS, NOM_PAIS, ABR_PAIS, IND_PAIS, COD_MONE) "
                            "VALUES (?, ?, 'A', 170, 'COLOMBIA', 'CO', 57, 1)"),
         {audit, now});
    QSqlQuery place(db);
    place.prepare(QStringLiteral("INSERT INTO GN_DIVIP (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) "
                                 "VALUES (?, ?, 'A', 170, ?, ?, ?, ?)"));
    auto addPlace = [&](int dpto, int mpio, int loca, const QString& name) {
        place.addBindValue(audit);
        place.addBindValue(now);
        place.addBindValue(dpto);
        place.addBindValue(mpio);
        place.addBindValue(loca);
        place.addBindValue(name.left(30));
        if (!place.exec()) ThrowDb(place.lastError(), QStringLiteral("Lugares de demostración"));
    };
    int lastDpto = -1;
    for (const TPlace& p : ReadPlaces()) {
        if (p.dpto != lastDpto) {
            addPlace(p.dpto, 0, 0, p.dptoName);
            lastDpto = p.dpto;
        }
        addPlace(p.dpto, p.mpio, 0, p.name);
    }
    addPlace(11, 1, 1, QStringLiteral("USAQUÉN"));
    addPlace(11, 1, 2, QStringLiteral("CHAPINERO"));
    addPlace(11, 1, 3, QStringLiteral("SANTA FE"));
}

// The modules' programs, in the demonstration's name.
void InsertDemoPrograms(QSqlDatabase db, const QString& audit, const QVariant& now) {
    for (const TServerModule& m : ServerModules())
        for (const TModuleProgram& p : m.programs)
            Exec(db, QStringLiteral("INSERT INTO GN_PROGR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, NOM_PROG, LIB_PROG, TAB_PRIN) "
                                    "VALUES (?, ?, 'A', ?, ?, ?, ?)"),
                 {audit, now, p.code, p.name, p.library, p.mainTable});
}

// Three users of one password, with rights in the modules' programs.
void InsertDemoUsers(QSqlDatabase db, const QString& audit, const QVariant& now, const QString& password, bool cheapHash) {
    struct User { const char* code; const char* name; const char* type; const char* letters; QList<int> companies; };
    const User users[] = {
        {"admin", "Administrador del sistema", "D", "SSSSSSSSS", {1, 2, 3}},
        {"analista", "Analista de nómina", "C", "SSNSSNSNS", {1, 2}},
        {"auditor", "Auditor interno", "A", "NNNSSNNNN", {1, 2, 3}},
    };
    const QString hash = HashPassword(password, cheapHash);   // one cost for the three users of the same password
    for (const User& u : users) {
        Exec(db, QStringLiteral("INSERT INTO GN_USUAR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, NOM_USUA, CLA_USUA, BLO_USUA, COD_EMPR) "
                                "VALUES (?, ?, 'A', ?, ?, ?, 'N', 1)"),
             {audit, now, QString::fromLatin1(u.code), QString::fromUtf8(u.name), hash});
        for (const TServerModule& m : ServerModules())
            for (const TModuleProgram& p : m.programs) {
                if (!p.demoRights) continue;
                for (int co : u.companies)
                    Exec(db, QStringLiteral("INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) "
                                            "VALUES (?, ?, 'A', ?, ?, ?, ?, ?)"),
                         {audit, now, QString::fromLatin1(u.code), co, p.code, QString::fromLatin1(u.type), QString::fromLatin1(u.letters)});
            }
    }
    // The administrator also manages the users (that program registers itself at start).
    for (int co : {1, 2, 3})
        Exec(db, QStringLiteral("INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) "
                                "VALUES (?, ?, 'A', 'admin', ?, 'ZGnUsuar', 'D', 'SSSSSSSSS')"),
             {audit, now, co});
}

// Payroll structure trees: seven levels for company 1, two for company 2
// (node numbers repeat across companies).
void InsertDemoTrees(QSqlDatabase db, const QString& audit, const QVariant& now) {
    struct Level { int company, level, code; const char* name; };
    const Level levels[] = {
        {1, 1, 1, "Hoteles Andinos"}, {1, 2, 1, "Región Andina"}, {1, 2, 2, "Región Caribe"},
        {1, 3, 4, "Bogotá"}, {1, 3, 12, "Medellín"}, {1, 4, 1, "Administrativa"}, {1, 4, 2, "Operativa"},
        {1, 5, 1, "Nómina"}, {1, 5, 3, "Recepción"}, {1, 6, 10, "Liquidación"}, {1, 6, 20, "Turnos"},
        {1, 7, 100, "Grupo A"}, {1, 7, 200, "Grupo B"}, {2, 1, 1, "Turismo del Caribe"}, {2, 2, 7, "Cartagena"},
    };
    struct Node { int company, node, parent, level, code; };
    const Node nodes[] = {
        {1, 1, 0, 1, 1}, {1, 2, 1, 2, 1}, {1, 3, 1, 2, 2}, {1, 4, 2, 3, 4}, {1, 5, 2, 3, 12}, {1, 6, 4, 4, 1},
        {1, 7, 5, 4, 2}, {1, 8, 6, 5, 1}, {1, 9, 7, 5, 3}, {1, 10, 8, 6, 10}, {1, 11, 9, 6, 20}, {1, 12, 10, 7, 100},
        {1, 13, 11, 7, 200}, {2, 1, 0, 1, 1}, {2, 4, 1, 2, 7},
    };
    for (int company : {1, 2})
        Exec(db, QStringLiteral("INSERT INTO GN_ARBOL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, "
                                "CAN_NIVE, CAP_FIJA) VALUES (?, ?, 'A', ?, 1, 'NO', 'Estructura de nómina', ?, 'N')"),
             {audit, now, company, company == 1 ? 7 : 2});
    for (const Level& l : levels)
        Exec(db, QStringLiteral("INSERT INTO GN_NIVEL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ARBO, IDE_ARBO, NUM_NIVE, "
                                "COD_NIVE, IDE_NIVE, NOM_NIVE) VALUES (?, ?, 'A', ?, 1, 'NO', ?, ?, 1, ?)"),
             {audit, now, l.company, l.level, l.code, QString::fromUtf8(l.name)});
    for (const Node& n : nodes)
        Exec(db, QStringLiteral("INSERT INTO GN_ANIVE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, "
                                "RMT_ANTE, NUM_NIVE, COD_NIVE, IDE_NIVE) VALUES (?, ?, 'A', ?, 1, 'NO', ?, ?, ?, ?, 1)"),
             {audit, now, n.company, n.node, n.parent, n.level, n.code});
}

}  // namespace

void LoadDemoData(TDatabase& database, const QString& password, bool cheapHash) {
    QSqlDatabase db = database.Trusted();
    const TSqlDialect d = database.Dialect();
    const QVariant now = DateTimeBind(ServerNow(), d);
    const QString audit = QStringLiteral("admin");
    TTransaction tx(db);

    InsertDemoCompanies(db, audit, now);
    InsertDemoPlaces(db, audit, now);
    InsertDemoPrograms(db, audit, now);
    InsertDemoUsers(db, audit, now, password, cheapHash);
    const TDemoContext context{db, d, audit, now};
    for (const TServerModule& m : ServerModules())
        if (m.demoData) m.demoData(context);
    InsertDemoTrees(db, audit, now);
    Exec(db, QStringLiteral("INSERT INTO GN_PARSV (NOM_PARA, VAL_PARA) VALUES ('DEMO', 'S')"));
    tx.Commit();
}
