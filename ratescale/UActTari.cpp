#include "UActTari.h"
#include "Exceptions.h"
#include "Format.h"
#include "FormatSettings.h"
#include "ZRadioGroup.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

TFrmActTari* FrmActTari = nullptr;

TFrmActTari::TFrmActTari(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmActTari"));
    setWindowTitle(QStringLiteral("Actualización de Tarifas"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    rgTipCamb = new TRadioGroup(this);
    rgTipCamb->setObjectName(QStringLiteral("rgTipCamb"));
    rgTipCamb->setTitle(QStringLiteral("Tipo de cambio"));
    rgTipCamb->SetColumns(2);
    rgTipCamb->SetItems({QStringLiteral("Valor"), QStringLiteral("Porcentaje")});

    lblValor = new QLabel(QStringLiteral("Valor"), this);
    lblValor->setObjectName(QStringLiteral("lblValor"));
    edtValor = new QLineEdit(this);
    edtValor->setObjectName(QStringLiteral("edtValor"));
    lblValor->setBuddy(edtValor);
    // Digits and the point only; the filter below drops other typed keys and
    // the validator refuses other pasted text.
    edtValor->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edtValor));
    edtValor->installEventFilter(this);

    btn1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setDefault(true);
    btn2 = new QPushButton(QStringLiteral("&Cancelar"), this);
    btn2->setObjectName(QStringLiteral("btn2"));

    auto* valor = new QHBoxLayout;
    valor->addWidget(lblValor);
    valor->addWidget(edtValor, 1);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(btn1);
    botones->addWidget(btn2);
    auto* todo = new QVBoxLayout(this);
    todo->setContentsMargins(12, 12, 12, 12);
    todo->setSpacing(10);
    todo->addWidget(rgTipCamb);
    todo->addLayout(valor);
    todo->addLayout(botones);
    setMinimumWidth(300);

    connect(btn1, &QPushButton::clicked, this, [this] { ZEjecutar(this, OnError, [this] { btn1Click(); }); });
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
    Reiniciar();
    if (!FrmActTari) FrmActTari = this;
}

TFrmActTari::~TFrmActTari() {
    if (FrmActTari == this) FrmActTari = nullptr;
}

void TFrmActTari::Reiniciar() {
    rgTipCamb->SetItemIndex(0);
    edtValor->clear();
    setResult(0);
}

int TFrmActTari::Ejecutar(QWidget* owner) {
    adjustSize();
    if (QWidget* base = owner ? owner->window() : nullptr) {
        const QPoint centro = base->mapToGlobal(base->rect().center());
        move(centro - QPoint(width() / 2, height() / 2));
    }
    edtValor->setFocus();
    if (OnEjecutarDialogo) return OnEjecutarDialogo(*this);
    return exec();
}

int TFrmActTari::TipoCambio() const { return rgTipCamb->ItemIndex(); }

long double TFrmActTari::Valor() const {
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(',');
    long double v = 0;
    const QString texto = edtValor->text().trimmed();
    if (!TryStrToFloat(texto, v, fs))
        throw EConvertError(QStringLiteral("'%1' no es un valor numérico válido").arg(texto));
    return v;
}

void TFrmActTari::btn1Click() {
    if (TipoCambio() < 0) throw Exception(QStringLiteral("Debe seleccionar un Tipo de Cambio!!"));
    if (edtValor->text().trimmed().isEmpty()) throw Exception(QStringLiteral("Debe ingresar un valor!!"));
    try {
        Valor();
    } catch (const EConvertError&) {
        edtValor->setFocus();
        edtValor->selectAll();
        throw Exception(QStringLiteral("El valor ingresado no es un número válido."));
    }
    accept();
}

bool TFrmActTari::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtValor && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString t = k->text();
        // Keys that type nothing (arrows, delete, tab, enter) pass.
        if (t.isEmpty() || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
            k->key() == Qt::Key_Escape || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            return false;
        const QChar c = t.at(0);
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) return false;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
