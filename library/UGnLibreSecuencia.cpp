// Running numbers of GN_CORMT and the numbered and random output file names.
#include "GnLibreSentencias_p.h"
#include "UGnLibre.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <numeric>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace S = GnLibreSentencias;

// ---------------------------------------------------------------- GenerarRMT

qint32 TDtmGnLibre::GenerarRMT(const QVariantList& pDataIn) {
    if (pDataIn.size() < 3)
        throw Exception(QStringLiteral("GenerarRMT: la solicitud debe traer la empresa, la tabla y la columna del consecutivo."));
    bool ok = false;
    const int empresa = pDataIn.at(0).toInt(&ok);
    if (!ok) throw Exception(QStringLiteral("GenerarRMT: el código de empresa «%1» no es un número.").arg(pDataIn.at(0).toString().left(20)));
    const QString tabla = pDataIn.at(1).toString().trimmed();
    const QString columna = pDataIn.at(2).toString().trimmed();
    // Both names go into the statement text: nothing but an identifier passes.
    for (const QString& n : {tabla, columna})
        if (!S::NombreSqlValido(n))
            throw Exception(QStringLiteral("GenerarRMT: «%1» no es un nombre válido de tabla o columna "
                                           "(solo letras, dígitos y guion bajo).")
                                .arg(n.left(40)));
    // Both names passed the check above and the company is a number: the
    // values go into the text and the statement is one round trip.
    TZDatabase& db = DBGnLibre.WriteConnection();
    const QString driver = db.DriverName();
    auto numero = [&](const QString& sql, bool& dado) -> qint32 {
        QSqlQuery q = db.Exec(sql);
        dado = q.next();
        const qint64 n = dado ? q.value(0).toLongLong() : 0;
        q.finish();   // SQLite ends the statement's own transaction here
        if (n > std::numeric_limits<qint32>::max())
            throw Exception(QStringLiteral("GenerarRMT: el consecutivo de %1 superó el máximo de un entero.").arg(tabla));
        return qint32(n);
    };
    auto generar = [&]() -> qint32 {
        bool dado = false;
        const qint32 n = numero(S::ActualizarRmt(driver, tabla, columna, empresa), dado);
        if (dado) return n;
        const qint32 primero = numero(S::InsertarRmt(driver, tabla, columna, empresa), dado);
        if (!dado) throw EDatabaseError(QStringLiteral("GenerarRMT: no fue posible guardar el consecutivo de %1.").arg(tabla));
        return primero;
    };
    // Outside a transaction each statement commits by itself and the row is
    // locked only while it runs. Inside one, a savepoint keeps a failure from
    // spoiling the caller's transaction.
    if (!db.InTransaction()) return generar();
    TZTransaction sp(db);
    const qint32 n = generar();
    sp.Commit();
    return n;
}

// ---------------------------------------------------------------- file names

QString TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist) {
    // Puts a number before the ending: "out/report.txt" gives "out/report_001.txt". The returned
    // name is not created or reserved.
    const QString name = QFileInfo(pStFileName).fileName();
    const QString folder = pStFileName.left(pStFileName.size() - name.size());
    // Only the last dot counts, so "a.tar.gz" becomes "a.tar_001.gz"; a name without a dot gets
    // just the number at its end.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    // Three digits are the minimum width, so 999 is followed by 1000 and the name grows by a
    // character.
    for (int n = 1; n < 1000000; ++n) {
        const QString candidate = QString::asprintf("%s%s_%s%s", folder.toUtf8().constData(), base.toUtf8().constData(),
                                                    QString::asprintf("%.3d", n).toUtf8().constData(),
                                                    ext.toUtf8().constData());
        if (!QFileInfo::exists(candidate)) return candidate;
        // With pBoUseExist an existing file is accepted too, provided no one is using it.
        if (pBoUseExist && !ArchivoenUso(candidate)) return candidate;
    }
    throw Exception(QStringLiteral("No hay un nombre numerado libre para el archivo %1.").arg(pStFileName));
}

void TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt, QString& pStArchivoError) {
    // Each of the 100 names is tried once, in random order.
    std::vector<int> order(100);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(static_cast<std::mt19937::result_type>(QDateTime::currentMSecsSinceEpoch()));
    std::shuffle(order.begin(), order.end(), random);
    for (int r : order) {
        // The extension is given without its dot: "err" and "txt" with 7 give "err007.txt".
        const QString candidate = pStFileName + QString::asprintf("%03d", r) + QLatin1Char('.') + pStFileExt;
        if (!QFileInfo::exists(candidate)) {
            pStArchivoError = candidate;
            return;
        }
        QFile f(candidate);
        // Opening to append shows whether the file can be written without emptying it.
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            // Must be closed first: ArchivoenUso also looks at this process and would take our own
            // open file as a use.
            f.close();
            if (!ArchivoenUso(candidate)) {
                pStArchivoError = candidate;
                return;
            }
        }
    }
    throw Exception(QStringLiteral("No hay un nombre libre para el archivo %1: los 100 nombres %1000.%2 a %1099.%2 "
                                   "existen y están en uso.")
                        .arg(pStFileName, pStFileExt));
}

namespace {

// "MAJ:MIN:INODE" of a line of /proc/locks (major and minor in hex).
bool LockedInode(const QByteArray& line, unsigned maj, unsigned min, quint64 ino) {
    for (const QByteArray& word : line.simplified().split(' ')) {
        const QList<QByteArray> parts = word.split(':');
        // Skips the other words of the line, such as the leading "1:", which splits into two
        // parts. The first word with three valid numbers decides the answer.
        if (parts.size() != 3) continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const unsigned a = parts[0].toUInt(&ok1, 16), b = parts[1].toUInt(&ok2, 16);
        const quint64 c = parts[2].toULongLong(&ok3, 10);
        if (ok1 && ok2 && ok3) return a == maj && b == min && c == ino;
    }
    return false;
}

// Names in a folder, without "." and "..": empty when it cannot be read.
QList<QByteArray> Entradas(const QByteArray& folder) {
    QList<QByteArray> out;
    DIR* d = ::opendir(folder.constData());
    // An empty list lets the caller pass over a process that has ended or that it may not read.
    if (!d) return out;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out << QByteArray(e->d_name);
    ::closedir(d);
    return out;
}

}  // namespace

// Tells whether a file is locked or open for writing, by comparing device and inode, so other
// names and links of the same file are recognised. A file that cannot be examined counts as not in
// use.
bool TDtmGnLibre::ArchivoenUso(const QString& pStFileName) {
    struct stat target;
    const QByteArray path = QFile::encodeName(pStFileName);
    if (::stat(path.constData(), &target) != 0) return false;
    // A lock of any kind on the file.
    QFile locks(QStringLiteral("/proc/locks"));
    // If the list of locks cannot be read, the search goes on with the open files.
    if (locks.open(QIODevice::ReadOnly)) {
        const unsigned maj = major(target.st_dev), min = minor(target.st_dev);
        for (const QByteArray& line : locks.readAll().split('\n'))
            if (LockedInode(line, maj, min, quint64(target.st_ino))) return true;
    }
    // An open file description for writing in a process we may look at.
    for (const QByteArray& pid : Entradas("/proc")) {
        // Process folders have numeric names; the rest of the entries are skipped.
        if (pid.isEmpty() || pid.at(0) < '0' || pid.at(0) > '9') continue;
        const QByteArray fdDir = "/proc/" + pid + "/fd/";
        for (const QByteArray& fd : Entradas(fdDir)) {
            struct stat st;
            // stat follows the link to the open file itself. A descriptor closed since the listing
            // fails here and is skipped.
            if (::stat((fdDir + fd).constData(), &st) != 0) continue;
            if (st.st_dev != target.st_dev || st.st_ino != target.st_ino) continue;
            QFile info(QString::fromLatin1("/proc/" + pid + "/fdinfo/" + fd));
            if (!info.open(QIODevice::ReadOnly)) return true;   // cannot tell: assume the worst
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (!line.startsWith("flags:")) continue;
                bool ok = false;
                // The kernel writes the flags in octal. 0100001 leaves 1 under the access mask,
                // which is write only, and 0100000 leaves 0, read only, so mere readers do not
                // count.
                const int flags = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok && (flags & O_ACCMODE) != O_RDONLY) return true;
            }
        }
    }
    return false;
}
