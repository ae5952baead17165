#pragma once
// About box of the suite's screens.
#include <QDialog>

class QLabel;

class TFrmGnAcerc : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGnAcerc(QWidget* owner = nullptr);
    // Fills the box: form title, program code, module date, module about
    // text, server date and server version. The caller shows it (exec()).
    void PGn_Acercade(const QString& titulo, const QString& programa, const QString& acercaDe2,
                      const QString& acercaDe1, const QString& fechaServidor, const QString& versionServidor);
    QLabel* lblTitulo;
    QLabel* lblPrograma;
    QLabel* lblAcercaDe2;
    QLabel* lblAcercaDe1;
    QLabel* lblFechaServidor;
    QLabel* lblVersionServidor;
};
