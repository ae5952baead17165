#pragma once
// Linked-libraries dialog: the shared libraries loaded in this process.
#include <QDialog>
#include <QString>
#include <QVector>

struct TLibreriaCargada {
    QString nombre;    // file name as loaded ("libQt5Core.so.5")
    QString ruta;      // real path on disk
    QString version;   // from the real file name ("5.15.8"), empty when it has none
};

// The main program first, then every loaded library in load order.
QVector<TLibreriaCargada> LibreriasCargadas();
// "libfoo.so.1.2.3" gives "1.2.3"; "libfoo.so" gives "".
QString VersionDeArchivo(const QString& fileName);

class TDlgDependInfo : public QDialog {
    Q_OBJECT
public:
    explicit TDlgDependInfo(QWidget* parent = nullptr);
};

// Shows the dialog modally.
void verDlgDependInfo(QWidget* parent);
