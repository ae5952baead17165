#pragma once
// Flat 28 x 28 button of the suite's components: a named glyph (normal and
// disabled image) and status-bar hint hooks the form connects.
#include <QToolButton>
#include <functional>

class TZSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TZSpeedButton(QWidget* parent = nullptr);
    void SetGlyph(const QString& name);
    QString Glyph() const { return m_glyph; }
    int Tag = 0;
    // Called when the pointer enters or leaves the button (status-bar hints).
    std::function<void(QWidget*)> OnMouseEnter;
    std::function<void(QWidget*)> OnMouseLeave;
protected:
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
private:
    QString m_glyph;
};
