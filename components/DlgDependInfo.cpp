/*
 * Lists the main program and the shared libraries loaded in the process, and shows them in a
 * dialog whose rows can be copied as tab-separated text. The list comes from the dynamic linker,
 * and versions are taken from file names rather than from the libraries themselves. It is read
 * once, when the dialog is built.
 */
#include "DlgDependInfo.h"
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <link.h>

namespace {
// Called by dl_iterate_phdr for each loaded object. The main program comes with an empty name and
// is skipped here; LibreriasCargadas adds it itself. Returning 0 keeps the iteration going.
int Collect(struct dl_phdr_info* info, size_t, void* data) {
    auto* out = static_cast<QStringList*>(data);
    if (info->dlpi_name && *info->dlpi_name) *out << QString::fromLocal8Bit(info->dlpi_name);
    return 0;
}
} // namespace

QString VersionDeArchivo(const QString& fileName) {
    static const QRegularExpression re(QStringLiteral("\\.so\\.([0-9][0-9A-Za-z.]*)$"));
    const QRegularExpressionMatch m = re.match(fileName);
    return m.hasMatch() ? m.captured(1) : QString();
}

QVector<TLibreriaCargada> LibreriasCargadas() {
    QVector<TLibreriaCargada> r;
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty()) r.push_back({QFileInfo(exe).fileName(), exe, QCoreApplication::applicationVersion()});
    QStringList names;
    dl_iterate_phdr(Collect, &names);
    for (const QString& n : names) {
        const QFileInfo fi(n);
        // An entry with no file on disk, such as the kernel's vDSO, has no canonical path and
        // keeps its name as the path.
        const QString real = fi.canonicalFilePath().isEmpty() ? n : fi.canonicalFilePath();
        // The version comes from the link's target: libfoo.so.1 pointing to libfoo.so.1.2.3 gives
        // 1.2.3, not 1.
        r.push_back({fi.fileName(), real, VersionDeArchivo(QFileInfo(real).fileName())});
    }
    return r;
}

TDlgDependInfo::TDlgDependInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgDependInfo"));
    setWindowTitle(QStringLiteral("Librerías Vinculadas"));
    resize(760, 420);
    auto* box = new QVBoxLayout(this);
    auto* tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("lstLibrerias"));
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels({QStringLiteral("Librería"), QStringLiteral("Versión"), QStringLiteral("Ruta")});
    QStringList lines;
    for (const TLibreriaCargada& l : LibreriasCargadas()) {
        new QTreeWidgetItem(tree, {l.nombre, l.version, l.ruta});
        lines << l.nombre + QLatin1Char('\t') + l.version + QLatin1Char('\t') + l.ruta;
    }
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    box->addWidget(tree);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copiar"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("C&errar"), QDialogButtonBox::RejectRole);
    copy->setObjectName(QStringLiteral("btnCopiar"));
    close->setObjectName(QStringLiteral("btnCerrar"));
    const QString text = lines.join(QLatin1Char('\n'));
    // The text is captured by value because the constructor's local is gone by the time the button
    // is clicked.
    connect(copy, &QPushButton::clicked, this, [text] { QApplication::clipboard()->setText(text); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

void verDlgDependInfo(QWidget* parent) {
    TDlgDependInfo dlg(parent);
    dlg.exec();
}
