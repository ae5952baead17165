#pragma once
// Scope guards for undoing work when a step fails. For work undone on every
// exit use qScopeGuard (QScopeGuard) or QScopedValueRollback; TOnFailure
// undoes only when the scope is left by an exception, which then goes on: a
// failure of the undo itself is dropped, the first failure is the one told.
#include <exception>
#include <utility>

template <typename F>
class TOnFailure {
public:
    explicit TOnFailure(F undo) : m_undo(std::move(undo)), m_pending(std::uncaught_exceptions()) {}
    ~TOnFailure() {
        if (std::uncaught_exceptions() > m_pending) {
            try {
                m_undo();
            } catch (...) {
            }
        }
    }
    TOnFailure(const TOnFailure&) = delete;
    TOnFailure& operator=(const TOnFailure&) = delete;
private:
    F m_undo;
    int m_pending;
};

template <typename F>
TOnFailure<F> OnFailure(F undo) { return TOnFailure<F>(std::move(undo)); }
