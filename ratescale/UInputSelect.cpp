/*
 * Builds a small dialog in code, shows a list of texts as radio buttons and gives back the index
 * picked. One function does the work in a single pass: it fills the group, measures the texts,
 * places the controls at fixed coordinates and runs the dialog. A replaceable function kept in a
 * static slot can stand in for the modal run.
 */
#include "UInputSelect.h"
#include "ZRadioGroup.h"
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

namespace {

// The local static is built on the first call, so a setter that runs during another file's static
// initialisation still finds it ready.
std::function<int(QDialog&)>& Ejecutor() {
    static std::function<int(QDialog&)> e;
    return e;
}

int AnchoTexto(const QWidget& w, const QString& text) { return QFontMetrics(w.font()).horizontalAdvance(text); }

} // namespace

void SetInputOptionSelectEjecutor(std::function<int(QDialog&)> ejecutor) { Ejecutor() = std::move(ejecutor); }

int InputOptionSelect(QWidget* owner, const QString& caption, const QStringList& options, int defaultIndex,
                      const QString& subtitle) {
    auto dlg = std::make_unique<QDialog>(owner ? owner->window() : nullptr);
    dlg->setObjectName(QStringLiteral("dlgInputSelect"));
    dlg->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dlg->setWindowTitle(caption.trimmed());

    auto* grupo = new TRadioGroup(dlg.get());
    // Named before SetItems(), because the group builds its buttons' names from its own.
    grupo->setObjectName(QStringLiteral("rdgTipSele"));
    const QString titulo = subtitle.trimmed().isEmpty() ? QStringLiteral("Seleccione una opción") : subtitle.trimmed();
    grupo->setTitle(titulo);
    QStringList items;
    for (const QString& o : options) items << o.trimmed();
    grupo->SetItems(items);
    // An index outside the list leaves all buttons unchecked, and accepting without a pick then
    // gives -1.
    if (defaultIndex >= 0 && defaultIndex < items.size()) grupo->SetItemIndex(defaultIndex);

    // 28 pixels per item below the group's caption; as wide as its widest
    // text plus room for the radio marks.
    int ancho = 185;
    QFont negrita = grupo->font();
    negrita.setBold(true);   // some styles draw the group's caption in bold
    int texto = qMax(AnchoTexto(*grupo, titulo), QFontMetrics(negrita).horizontalAdvance(titulo));
    for (const QString& i : items) texto = qMax(texto, AnchoTexto(*grupo, i));
    // A widest text of 200 pixels gives 232, which beats the floor of 185.
    ancho = qMax(ancho, qMax(texto + 32, grupo->minimumSizeHint().width()));
    const int cabecera = QFontMetrics(grupo->font()).height() + 4;
    // Three options take 84 pixels plus the caption; an empty list still gets the height of one.
    const int alto = qMax(28, 28 * int(items.size())) + cabecera;
    grupo->setGeometry(8, 8, ancho, alto);

    const int xBotones = 8 + ancho + 8;
    auto* ok = new QPushButton(QStringLiteral("Aceptar"), dlg.get());
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    ok->setGeometry(xBotones, 8, 75, 25);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dlg.get());
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(xBotones, 8 + 25 + 8, 75, 25);
    QObject::connect(ok, &QPushButton::clicked, dlg.get(), &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg.get(), &QDialog::reject);

    const int anchoCaption = AnchoTexto(*dlg, dlg->windowTitle()) + 64;
    // The 24 is three gaps of 8. At the narrowest group, 185 + 75 + 24 = 284, so the floor of 287
    // decides.
    const int w = qMax(287, qMax(anchoCaption, ancho + 75 + 24));
    const int h = qMax(102, 8 + alto + 8);
    dlg->setFixedSize(w, h);
    if (QWidget* base = dlg->parentWidget()) {
        const QPoint centro = base->mapToGlobal(base->rect().center());
        dlg->move(centro - QPoint(w / 2, h / 2));
    }

    const int resultado = Ejecutor() ? Ejecutor()(*dlg) : dlg->exec();
    // The group is a child of the dialog, so its index has to be read before the unique_ptr
    // destroys both.
    return resultado == QDialog::Accepted ? grupo->ItemIndex() : -1;
}
