#pragma once
// Simple progress window for long loops on the user-interface thread: title,
// sub-message, bar with a count/total label and a cancel button. Each step
// processes pending events so the button responds; the loop polls Cancelado().
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

class TFrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TFrmProgress(QWidget* parent = nullptr);

    void Inicializar(qint32 maximum);
    void Inicializar(const QString& title, qint32 maximum);
    void Inicializar(const QString& caption, const QString& title, qint32 maximum);
    void Titulo(const QString& text);
    void Estado(const QString& text);
    void Estado(const QString& text, qint32 position);
    // The bar counts records: maximum = total (when not 0), position = count.
    void Estado(const QString& text, qint32 count, qint32 total);
    void Siguiente(const QString& text);
    void Finalizar();

    bool Cancelado() const { return m_cancelado; }
    qint32 Posicion() const { return m_posicion; }
    qint32 Maximo() const { return m_maximo; }

    QLabel* lblMensaje;
    QLabel* lblSubMensaje;
    QProgressBar* ProgressBar1;
    QLabel* LblRelacion;
    QLabel* ImgLogo;
    QPushButton* BtnCancel;

public slots:
    void BtnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;   // Esc acts as the cancel button

private:
    void SetMaximo(qint32 value);
    void SetPosicion(qint32 value);
    void ActualizarRelacion();
    void SetSubMensaje(const QString& text);

    bool m_cancelado = false;
    qint32 m_posicion = 0;
    qint32 m_maximo = 0;
    QString m_caption = QStringLiteral("Estado de proceso: ");
};
