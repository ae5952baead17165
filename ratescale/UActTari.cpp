/*
 * Asks for a kind of change and an amount, and accepts only once both pass. The key filter and
 * validator limit the characters, then btn1Click checks the selection and the whole text. Ejecutar
 * keeps whatever the controls last held, so a fresh start needs Reiniciar first. After acceptance
 * TipoCambio and Valor still read directly from the controls.
 */
#include "UActTari.h"
#include "Exceptions.h"
#include "Format.h"
#include "FormatSettings.h"
#include "ZRadioGroup.h"
#include "ui_UActTari.h"
#include <QKeyEvent>
#include <QRegularExpressionValidator>

TFrmActTari* FrmActTari = nullptr;

TFrmActTari::TFrmActTari(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFrmActTari>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Digits and the point only; the filter below drops other typed keys and
    // the validator refuses other pasted text.
    ui->edtValor->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), ui->edtValor));
    ui->edtValor->installEventFilter(this);

    connect(ui->btn1, &QPushButton::clicked, this, [this] { ZEjecutar(this, OnError, [this] { btn1Click(); }); });
    connect(ui->btn2, &QPushButton::clicked, this, &QDialog::reject);
    Reiniciar();
    // Only the first living dialog registers here; a later one leaves the pointer alone, and the
    // destructor clears it only for the registered one.
    if (!FrmActTari) FrmActTari = this;
}

TFrmActTari::~TFrmActTari() {
    if (FrmActTari == this) FrmActTari = nullptr;
}

void TFrmActTari::Reiniciar() {
    ui->rgTipCamb->SetItemIndex(0);
    ui->edtValor->clear();
    setResult(0);
}

int TFrmActTari::Ejecutar(QWidget* owner) {
    // The size must be settled before centring: a 300 by 200 dialog over centre (800, 500) moves
    // to (650, 400).
    adjustSize();
    if (QWidget* base = owner ? owner->window() : nullptr) {
        const QPoint centro = base->mapToGlobal(base->rect().center());
        move(centro - QPoint(width() / 2, height() / 2));
    }
    ui->edtValor->setFocus();
    if (OnEjecutarDialogo) return OnEjecutarDialogo(*this);
    return exec();
}

int TFrmActTari::TipoCambio() const { return ui->rgTipCamb->ItemIndex(); }

long double TFrmActTari::Valor() const {
    // Works on a local copy, so the application's own separators stay unchanged.
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(',');
    long double v = 0;
    const QString texto = ui->edtValor->text().trimmed();
    // The validator admits any run of digits and points, so text like "1.2.3" is stopped only
    // here.
    if (!TryStrToFloat(texto, v, fs))
        throw EConvertError(QStringLiteral("'%1' no es un valor numérico válido").arg(texto));
    return v;
}

void TFrmActTari::btn1Click() {
    if (TipoCambio() < 0) throw Exception(QStringLiteral("Debe seleccionar un Tipo de Cambio!!"));
    if (ui->edtValor->text().trimmed().isEmpty()) throw Exception(QStringLiteral("Debe ingresar un valor!!"));
    try {
        // Called just for its exception; the number is discarded and read again later.
        Valor();
    } catch (const EConvertError&) {
        ui->edtValor->setFocus();
        ui->edtValor->selectAll();
        // Leaves before accept, so the dialog stays open with the text selected for retyping.
        throw Exception(QStringLiteral("El valor ingresado no es un número válido."));
    }
    accept();
}

bool TFrmActTari::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->edtValor && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString t = k->text();
        // Keys that type nothing (arrows, delete, tab, enter) pass.
        if (t.isEmpty() || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
            k->key() == Qt::Key_Escape || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            return false;
        const QChar c = t.at(0);
        // Lets shortcuts such as Ctrl+V through; the validator then judges the pasted text.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) return false;
        // Returning true consumes the key before the edit sees it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
