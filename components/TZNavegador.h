#pragma once
// Data navigator: moves, inserts, deletes, edits, posts and cancels on the
// dataset of its data source, with buttons enabled by the dataset's state.
#include "ZComun.h"
#include <QFlags>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QToolButton;
class TDataSource;
class TDataSet;

enum TNavigateBtn {
    nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh,
    nbApplyUpdates, nbCancelUpdates
};
constexpr int ZNavButtonCount = 12;

class TZNavegador : public QWidget {
    Q_OBJECT
public:
    enum TButtonFlag {
        First = 1 << nbFirst, Prior = 1 << nbPrior, Next = 1 << nbNext, Last = 1 << nbLast,
        Insert = 1 << nbInsert, Delete = 1 << nbDelete, Edit = 1 << nbEdit, Post = 1 << nbPost,
        Cancel = 1 << nbCancel, Refresh = 1 << nbRefresh, ApplyUpdates = 1 << nbApplyUpdates,
        CancelUpdates = 1 << nbCancelUpdates
    };
    Q_DECLARE_FLAGS(TButtonSet, TButtonFlag)
    static TButtonSet Flag(TNavigateBtn b) { return TButtonSet(TButtonFlag(1 << b)); }
    static constexpr int DefaultButtons = 0x3FF;   // first .. refresh

    explicit TZNavegador(QWidget* parent = nullptr);
    ~TZNavegador() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* ds);

    TButtonSet VisibleButtons() const { return m_visible; }
    void SetVisibleButtons(TButtonSet set);
    void SetButtonVisible(TNavigateBtn b, bool visible);
    bool ButtonVisible(TNavigateBtn b) const { return m_visible.testFlag(TButtonFlag(1 << b)); }

    // Hints per button, in button order; blank entries take the standard ones.
    QStringList Hints() const { return m_hints; }
    void SetHints(const QStringList& hints);
    static QStringList StandardHints();

    // Ask "Eliminar Registro ?" before deleting, as the master form does in
    // its own hook (a detail grid's navigator has no such hook).
    bool ConfirmDelete = false;
    int Tag = 0;

    QToolButton* Button(TNavigateBtn b) const { return m_buttons[b]; }
    // Runs the button's action as a click does (also when it is hidden).
    void BtnClick(TNavigateBtn b);
    // Re-reads the dataset state into the buttons.
    void ActualizarBotones();

    // Raised before the action; throwing EAbort skips it.
    std::function<void(TZNavegador*, TNavigateBtn)> BeforeAction;
    std::function<void(TZNavegador*, TNavigateBtn)> OnClick;
    // Failures of an action other than a cancel; without it they are shown.
    TZErrorHandler OnError;
    // Status-bar hint hooks, raised for every button.
    std::function<void(QWidget*)> OnMouseEnter;
    std::function<void(QWidget*)> OnMouseLeave;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    class TNavLink;
    void Layout();
    void Run(TNavigateBtn b);
    std::unique_ptr<TNavLink> m_link;
    QToolButton* m_buttons[ZNavButtonCount];
    TButtonSet m_visible = TButtonSet(DefaultButtons);
    QStringList m_hints;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TZNavegador::TButtonSet)
