/*
 * Ties Qt input widgets to a field of the dataset's current row. Link notifications run a
 * control's Show, which fills the widget and decides whether the user may change it. In the
 * editable controls a user change goes through BeginChange, which puts the dataset into edit and
 * marks the link modified; Commit later asks the link to run the write function given to OnUpdate.
 * m_showing marks changes made by the code itself, so that filling a widget is not taken for
 * typing. m_told remembers that a value's fault was already shown.
 */
#include "DBControls.h"
#include "Dialogs.h"
#include <QKeyEvent>
#include <QTextCursor>

namespace {
// "S;1" gives "S"; a text without a semicolon comes back whole.
QString FirstValue(const QString& values) { return values.section(QLatin1Char(';'), 0, 0); }
}

// --- shared binding

bool TDBControlLink::Changeable() const {
    // The control's own flag and the link's refusal win over AutoEdit, which matters only while
    // the dataset is not yet being edited.
    if (m_readOnly || !m_link.CanModify()) return false;
    return m_link.Editing() || (DataSource() && DataSource()->AutoEdit());
}

void TDBControlLink::Report(QWidget* self, const Exception& e) {
    if (dynamic_cast<const EAbort*>(&e)) return;
    QWidget* w = self->window();
    Dialogs().Error(w, w->windowTitle(), e.Message());
}

void TDBControlLink::OnUpdate(std::function<void()> write) {
    // Wraps the control's write so that a successful one clears m_told; after a failure the flag
    // stays as it was, for the next attempt to see.
    m_link.OnUpdateData = [this, write = std::move(write)] {
        try {
            write();
            m_told = false;
        } catch (const EAbort&) {
            throw;
        } catch (const Exception&) {
            // The control showed this value's fault when it lost the focus:
            // the post stops without a second box for the same value.
            if (m_told) throw EAbort();
            throw;
        }
    };
}

bool TDBControlLink::BeginChange(QWidget* self, const std::function<void()>& keepPending) {
    // A new change makes a new value, so an earlier message must not silence its fault.
    m_told = false;
    // Already editing: nothing will refill the control, so the typed value stays in place.
    if (m_link.Editing()) {
        m_link.Modify();
        return true;
    }
    try {
        // Edit shows the field again; the control's value comes back after.
        if (!m_link.Edit()) {
            m_link.Reset();
            return false;
        }
    } catch (const Exception& e) {
        // The control goes back to the field's value before the error box opens.
        m_link.Reset();
        Report(self, e);
        return false;
    }
    // Must follow Edit, whose notifications run Show and overwrite what the user typed.
    keepPending();
    m_link.Modify();
    return true;
}

void TDBControlLink::Commit(QWidget* self) {
    // Enter followed by loss of focus calls this twice; with nothing pending the second call does
    // nothing.
    if (!m_link.Modified()) return;
    try {
        m_link.UpdateRecord();
    } catch (const Exception& e) {
        Report(self, e);
        // An EAbort showed no box, so it must not count as told.
        if (!dynamic_cast<const EAbort*>(&e)) m_told = true;
    }
}

// --- edit

QValidator::State TNumberKeysValidator::validate(QString& input, int& pos) const {
    Q_UNUSED(pos);
    // Answers Acceptable or Invalid, never Intermediate, so Enter still emits returnPressed on a
    // half-typed number. "1E" passes; "E1" and "1EE" are refused, because their last or first E
    // has no digit before it.
    TField* f = m_field ? m_field() : nullptr;
    if (!f || !IsNumericType(f->DataType())) return Acceptable;
    // A letter only as the exponent of a number already there ("1E+20").
    for (int i = 0; i < input.size(); ++i)
        if (input[i].isLetter() && !(input[i].toLower() == QLatin1Char('e') && i > 0 && input[i - 1].isDigit()))
            return Invalid;
    return Acceptable;
}

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new TNumberKeysValidator(this, [this] { return Field(); }));
    m_link.OnDataChange = [this] { Show(); };
    m_link.OnEditingChange = [this] { Show(); };
    OnUpdate([this] { Field()->SetText(text()); });
    // Text and cursor are taken before BeginChange, because entering edit runs Show and replaces
    // both.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (m_showing) return;
        const int cursor = cursorPosition();
        BeginChange(this, [this, typed, cursor] {
            m_showing = true;
            setText(typed);
            setCursorPosition(cursor);
            m_showing = false;
        });
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { Commit(this); });
    Show();
}

void TDBEdit::SetReadOnly(bool on) {
    m_readOnly = on;
    Show();
}

void TDBEdit::Show() {
    m_showing = true;
    TField* f = Field();
    QString t;
    if (f) {
        try {
            // The plain text is for typing; without focus, or when locked, the formatted one is
            // shown. A value that cannot be read shows as empty.
            t = hasFocus() && Changeable() ? f->Text() : f->DisplayText();
        } catch (const Exception&) {
            t.clear();
        }
    }
    setText(t);
    // 32767 is QLineEdit's own default, restored for fields without a text size.
    setMaxLength(f && (f->DataType() == ftString || f->DataType() == ftFixedChar) && f->Size() > 0 ? f->Size() : 32767);
    setReadOnly(!Changeable());
    m_showing = false;
}

void TDBEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (!m_link.Modified()) Show();
}

void TDBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    Commit(this);
    // Goes back to the formatted text, unless a value is still pending; then the typed text stays
    // to be corrected.
    if (!m_link.Modified()) Show();
}

void TDBEdit::keyPressEvent(QKeyEvent* e) {
    // Without a pending change Escape goes on to the base class, so a surrounding dialog can still
    // use it.
    if (e->key() == Qt::Key_Escape && m_link.Modified()) {
        m_link.Reset();
        selectAll();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// --- date edit

TDBDateEdit::TDBDateEdit(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setMinimumDate(QDate(100, 1, 1));
    // Shown at the minimum date. It must be a space, since an empty special text turns the feature
    // off.
    setSpecialValueText(QStringLiteral(" "));
    m_link.OnDataChange = [this] { Show(); };
    m_link.OnEditingChange = [this] { Show(); };
    OnUpdate([this] {
        TField* f = Field();
        if (IsNull()) { f->Clear(); return; }
        // A date-time keeps its time of day.
        const TDateTime time = f->DataType() == ftDateTime && !f->IsNull() ? TimeOf(f->AsDateTime()) : TDateTime(0);
        // Picking 6 March over a stored 5 March 14:30 writes 6 March 14:30; a plain date or a null
        // field gets time zero.
        f->SetAsDateTime(TDateTime(TDateTime::FromQDate(date()).Value() + time.Value()));
    });
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        // Unlike textEdited, dateChanged also fires for setDate calls made by code, so without
        // this test Show would start an edit.
        if (m_showing) return;
        BeginChange(this, [this, d] {
            m_showing = true;
            setDate(d);
            m_showing = false;
        });
    });
    connect(this, &QDateEdit::editingFinished, this, [this] { Commit(this); });
    Show();
}

void TDBDateEdit::SetReadOnly(bool on) {
    m_readOnly = on;
    Show();
}

// Runs outside m_showing, so it counts as a user change and waits for Commit; on an already blank
// date no signal fires.
void TDBDateEdit::Clear() { setDate(minimumDate()); }

void TDBDateEdit::Show() {
    m_showing = true;
    TField* f = Field();
    QDate d = minimumDate();
    if (f && !f->IsNull()) {
        try {
            d = f->AsDateTime().ToQDate();
        } catch (const Exception&) {
        }
    }
    setDate(d);
    setReadOnly(!Changeable());
    m_showing = false;
}

void TDBDateEdit::focusOutEvent(QFocusEvent* e) {
    QDateEdit::focusOutEvent(e);
    Commit(this);
}

// --- memo

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    m_link.OnDataChange = [this] { Show(); };
    m_link.OnEditingChange = [this] { Show(); };
    OnUpdate([this] { Field()->SetAsString(toPlainText()); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged fires for setPlainText too, so filling the memo must be told apart from
        // typing.
        if (m_showing) return;
        const QString typed = toPlainText();
        const int cursor = textCursor().position();
        BeginChange(this, [this, typed, cursor] {
            m_showing = true;
            setPlainText(typed);
            QTextCursor c = textCursor();
            c.setPosition(std::min(cursor, int(typed.size())));
            setTextCursor(c);
            m_showing = false;
        });
    });
    Show();
}

void TDBMemo::SetReadOnly(bool on) {
    m_readOnly = on;
    Show();
}

void TDBMemo::Show() {
    m_showing = true;
    TField* f = Field();
    const QString t = f ? f->AsString() : QString();
    // Setting the same text again would move the cursor to the start and drop the undo history.
    if (t != toPlainText()) setPlainText(t);
    setReadOnly(!Changeable());
    m_showing = false;
}

void TDBMemo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    Commit(this);
}

// --- check box

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
    m_link.OnDataChange = [this] { Show(); };
    m_link.OnEditingChange = [this] { Show(); };
    OnUpdate([this] {
        TField* f = Field();
        // Text fields get the first alternative: with ValueChecked "S;1" a tick writes "S".
        if (f->DataType() == ftBoolean) f->SetAsBoolean(isChecked());
        else f->SetAsString(FirstValue(isChecked() ? ValueChecked : ValueUnchecked));
    });
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_showing) return;
        // Qt has already toggled the box when clicked arrives, so the new state is put back after
        // Edit refills it.
        if (!BeginChange(this, [this, checked] {
                m_showing = true;
                setChecked(checked);
                m_showing = false;
            }))
            return;
        Commit(this);
    });
    Show();
}

void TDBCheckBox::SetReadOnly(bool on) {
    m_readOnly = on;
    Show();
}

void TDBCheckBox::Show() {
    m_showing = true;
    TField* f = Field();
    bool on = false;
    if (f && !f->IsNull()) {
        try {
            if (f->DataType() == ftBoolean) {
                on = f->AsBoolean();
            } else {
                const QString v = f->AsString();
                // One matching alternative is enough: "S;1" ticks the box for "s" as well as "1".
                // Null leaves it unticked.
                for (const QString& c : ValueChecked.split(QLatin1Char(';')))
                    if (c.compare(v, Qt::CaseInsensitive) == 0) on = true;
            }
        } catch (const Exception&) {
        }
    }
    setChecked(on);
    const bool locked = !Changeable();
    // QCheckBox has no read-only mode. Shutting out mouse and keyboard focus locks it without
    // greying it.
    setAttribute(Qt::WA_TransparentForMouseEvents, locked);
    setFocusPolicy(locked ? Qt::NoFocus : Qt::StrongFocus);
    m_showing = false;
}

// --- label

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
    m_link.OnDataChange = [this] { Show(); };
    Show();
}

// Display only, so it needs neither an editing notification nor the m_showing guard.
void TDBText::Show() {
    TField* f = Field();
    QString t;
    if (f) {
        try {
            t = f->DisplayText();
        } catch (const Exception&) {
        }
    }
    setText(t);
}
