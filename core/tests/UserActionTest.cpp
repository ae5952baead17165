/*
 * Checks how failures travel through RunUserAction and through the guard made by OnFailure. The
 * first is run over a table of endings, counting reports and recording the text seen; the second
 * is left both normally and by an exception.
 */
#include "Exceptions.h"
#include "ScopeGuard.h"
#include "UserAction.h"
#include <gtest/gtest.h>
#include <stdexcept>

TEST(UserAction, CancelIsSilentAndEveryOtherFailureIsReported) {
    // Here reports is the number of calls expected, and text is what the report should see, left
    // empty when there is no call.
    struct Case { const char* name; std::function<void()> action; int reports; QString text; };
    const Case cases[] = {
        {"ends well", [] {}, 0, {}},
        {"silent cancel", [] { Abort(); }, 0, {}},
        {"suite error", [] { throw EDatabaseError(QStringLiteral("Violación de llave")); }, 1, "Violación de llave"},
        {"library error", [] { throw std::runtime_error("falla"); }, 1, "falla"},
        {"not an exception object", [] { throw 42; }, 1, "(ninguno)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reports = 0;
        QString text;
        // The pointer is null for the thrown 42, hence the placeholder text.
        RunUserAction(c.action, [&](const std::exception* e) {
            ++reports;
            text = e ? QString::fromUtf8(e->what()) : QStringLiteral("(ninguno)");
        });
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(text, c.text);
    }
    // The report may pass the failure on as it is.
    EXPECT_THROW(RunUserAction([] { throw std::bad_alloc(); }, [](const std::exception*) { throw; }), std::bad_alloc);
}

TEST(ScopeGuard, UndoesOnlyWhenLeftByAFailureWhichGoesOn) {
    int undone = 0;
    {
        // This block ends normally, so the undo must not run.
        auto undo = OnFailure([&] { ++undone; });
    }
    EXPECT_EQ(undone, 0);
    try {
        auto undo = OnFailure([&] { ++undone; });
        throw Exception(QStringLiteral("primera"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "primera");
    }
    // The undo ran while the stack unwound, before the handler was entered.
    EXPECT_EQ(undone, 1);
    // An undo that fails too: the first failure is the one that goes on.
    try {
        // An exception that escaped a destructor during unwinding would end the program through
        // std::terminate, so the guard has to hold the second one back.
        auto undo = OnFailure([] { throw Exception(QStringLiteral("segunda")); });
        throw Exception(QStringLiteral("primera"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "primera");
    }
}
