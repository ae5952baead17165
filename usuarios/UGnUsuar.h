#pragma once
// The users screen of the administrators: the standard master form over the
// users, a form view of the user with the password and block actions and,
// below it, the user's rights by company and program. Every rule and the
// password's hash stay on the server (providers DtsPGnUsuar and
// DtsPGnDerus, call AsignarClave); the screen only shows and sends.
#include "SClientDataSet.h"
#include "Ugnnorma.h"
#include <memory>

class QLabel;
class QPushButton;
class TDBCheckBox;
class TDBEdit;
class TZNavegador;
class TZuldarDBgrid;

class TFrmGnUsuar : public TfrmFormaMaestro {
    Q_OBJECT
public:
    explicit TFrmGnUsuar(QWidget* parent = nullptr);
    ~TFrmGnUsuar() override;

    SClientDataSet QryGnUsuar;   // the users
    SClientDataSet QryGnDerus;   // the rights of the current user
    TDataSource DtsGnDerus;

    void FormCreate() override;
    // Asks the new password twice and sends it; nothing is sent on cancel.
    void btnClaveClick();
    // Blocks or unblocks the current user (with the message of the form).
    void btnBloquearClick();
    void QryGnUsuarAfterScroll(TDataSet* ds);
    void QryGnDerusNewRecord(TDataSet* ds);

    // The password dialog's fields, for the dialog runner of the tests.
    static const char* ClaveNueva() { return "edtClave"; }
    static const char* ClaveRepetida() { return "edtClaveRepetida"; }

private:
    void CrearVista();
    void ActualizarBotones();
    // Reads the rows again and comes back to the same key.
    void Releer(SClientDataSet& ds, std::initializer_list<const char*> llave);
    bool m_releyendo = false;

    QPushButton* m_btnClave = nullptr;
    QPushButton* m_btnBloquear = nullptr;
};
