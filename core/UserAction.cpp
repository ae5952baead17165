/*
 * Runs one callable and sorts what it throws, with EAbort's handler tried first.
 */
#include "UserAction.h"
#include "Exceptions.h"

void RunUserAction(const std::function<void()>& action, const std::function<void(const std::exception* error)>& report) {
    try {
        action();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        report(&e);
    } catch (...) {
        report(nullptr);
    }
}
