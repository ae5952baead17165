#pragma once
// Main window of the menu: the user's programs on the left, the open
// program's window on the right.
#include "MenuSession.h"
#include <QMainWindow>
#include <memory>

class QAction;
class QListWidget;
class QLabel;
class TModuleHost;

class TFrmMenu : public QMainWindow {
public:
    TFrmMenu(TMenuSession& session, QString modulesFolder, QWidget* parent = nullptr);
    ~TFrmMenu() override;

    // Reads the user's programs from the server; false (message shown) on failure.
    bool RefreshPrograms();
    const QVector<TProgramEntry>& Programs() const { return m_programs; }
    // Opens a program of the list by its code, closing the open one first.
    // False (message shown) when it cannot be opened.
    bool OpenProgram(const QString& code);
    // Closes the open program after it agreed (unsaved changes are asked
    // about); false when it refused and stays open.
    bool CloseProgram();
    TModuleHost& Host() { return *m_host; }
    void SetCondition(const QString& condition) { m_condition = condition; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OpenSelected();
    void UpdateActions();
    void ShowProgramList();

    TMenuSession& m_session;
    QString m_modulesFolder;
    QString m_condition;
    QVector<TProgramEntry> m_programs;
    QListWidget* m_list;
    QWidget* m_frame;
    QLabel* m_status;
    QAction* m_open;
    QAction* m_close;
    std::unique_ptr<TModuleHost> m_host;
};
