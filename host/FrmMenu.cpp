#include "FrmMenu.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "HostSettings.h"
#include "ModuleHost.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

TFrmMenu::TFrmMenu(TMenuSession& session, QString modulesFolder, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_modulesFolder(std::move(modulesFolder)) {
    setObjectName(QStringLiteral("FrmMenu"));
    setWindowTitle(QStringLiteral("Zuldar - Menú"));
    resize(1100, 700);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstProgramas"));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnlModulo"));
    frame->setFrameShape(QFrame::StyledPanel);
    m_frame = frame;
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_list);
    splitter->addWidget(m_frame);
    // Extra width goes to index 1, the module's frame; the list keeps its size. The starting
    // sizes, 240 + 860, add up to the window's 1100.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 860});
    setCentralWidget(splitter);
    // Created after the frame it fills and before the first UpdateActions, which asks it whether a
    // module is loaded.
    m_host = std::make_unique<TModuleHost>(m_frame);
    // The module showed why it stopped: back to the list, nothing more to say.
    m_host->OnModuleClosed = [this] { ShowProgramList(); };

    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Programa"));
    m_open = menu->addAction(QStringLiteral("&Abrir"), this, [this] { OpenSelected(); });
    m_open->setObjectName(QStringLiteral("MnuAbrir"));
    m_close = menu->addAction(QStringLiteral("&Cerrar programa"), this, [this] { CloseProgram(); });
    m_close->setObjectName(QStringLiteral("MnuCerrar"));
    QAction* refresh = menu->addAction(QStringLiteral("Actualizar &lista"), this, [this] { RefreshPrograms(); });
    refresh->setObjectName(QStringLiteral("MnuActualizar"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Salir"), this, &QWidget::close)->setObjectName(QStringLiteral("MnuSalir"));
    QToolBar* bar = addToolBar(QStringLiteral("Programas"));
    bar->addAction(m_open);
    bar->addAction(m_close);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblEstado"));
    statusBar()->addWidget(m_status, 1);
    // One arg call with three values replaces them in a single pass, so a user name containing
    // "%2" is shown as it is.
    m_status->setText(QStringLiteral("Usuario: %1    Servidor: %2    Protocolo: %3")
                          .arg(m_session.User(), m_session.Server(), m_session.Protocol()));

    connect(m_list, &QListWidget::itemActivated, this, [this] { OpenSelected(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

// Defined here because the header only forward-declares TModuleHost, and unique_ptr needs the full
// type to delete it. The module goes while the frame still exists; the base class destroys the
// child widgets later.
TFrmMenu::~TFrmMenu() { m_host.reset(); }

bool TFrmMenu::RefreshPrograms() {
    QString failure;
    try {
        m_programs = m_session.Programs();
    } catch (const Exception& e) {
        failure = e.Message();
        m_programs.clear();   // a list the server no longer confirms is not offered
    }
    // The list is rebuilt on failure too, and then ends up empty. A program already open is not
    // touched.
    m_list->clear();
    for (const TProgramEntry& p : m_programs) {
        auto* item = new QListWidgetItem(p.nombre, m_list);
        // The row carries the program code, so opening looks the entry up by code and does not
        // depend on row numbers.
        item->setData(Qt::UserRole, p.programa);
        item->setToolTip(p.programa);
    }
    if (m_programs.isEmpty() && failure.isEmpty())
        statusBar()->showMessage(QStringLiteral("El usuario no tiene programas asignados."));
    // Runs before the error dialog so the actions already match the new list while the message is
    // up.
    UpdateActions();
    if (!failure.isEmpty()) {
        Dialogs().Error(this, QStringLiteral("Zuldar"), QStringLiteral("No fue posible leer los programas del usuario: ") + failure);
        return false;
    }
    return true;
}

void TFrmMenu::OpenSelected() {
    if (QListWidgetItem* item = m_list->currentItem()) OpenProgram(item->data(Qt::UserRole).toString());
}

bool TFrmMenu::OpenProgram(const QString& code) {
    const TProgramEntry* entry = nullptr;
    for (const TProgramEntry& p : m_programs)
        if (p.programa.compare(code.trimmed(), Qt::CaseInsensitive) == 0) entry = &p;
    if (!entry) {
        Dialogs().Error(this, QStringLiteral("Zuldar"),
                        QStringLiteral("El programa %1 no está entre los programas del usuario.").arg(code.trimmed()));
        return false;
    }
    TModuleStart start;
    start.programa = entry->programa;
    start.protocolo = m_session.Protocol();
    start.sesion = m_session.Token();
    start.servidor = m_session.Server();
    start.codUsua = m_session.User();
    start.tipoUsua = entry->tipoUsua;
    start.condiciones = m_condition;
    start.acercaDe = AboutTexts();

    // The open program goes first, and only when it agrees.
    if (m_host->Loaded() && !m_host->QueryClose()) return false;
    const TProgramEntry chosen = *entry;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString failure;
    try {
        m_host->Load(m_modulesFolder, chosen.biblioteca, start);
    } catch (const Exception& e) {
        failure = e.Message();
    }
    QApplication::restoreOverrideCursor();
    UpdateActions();
    if (!failure.isEmpty()) {
        Dialogs().Error(this, QStringLiteral("Zuldar"), failure);
        return false;
    }
    setWindowTitle(QStringLiteral("Zuldar - %1").arg(chosen.nombre));
    return true;
}

bool TFrmMenu::CloseProgram() {
    if (!m_host->QueryClose()) return false;
    m_host->Unload();
    ShowProgramList();
    return true;
}

void TFrmMenu::ShowProgramList() {
    setWindowTitle(QStringLiteral("Zuldar - Menú"));
    UpdateActions();
    m_list->setFocus();
}

void TFrmMenu::UpdateActions() {
    m_open->setEnabled(m_list->currentItem() != nullptr);
    m_close->setEnabled(m_host && m_host->Loaded());
}

void TFrmMenu::closeEvent(QCloseEvent* event) {
    if (!CloseProgram()) {
        event->ignore();
        return;
    }
    event->accept();
}
