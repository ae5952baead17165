// Argument arrays built by named position, as the clients send them.
#include "ServerCalls.h"
#include <QCborArray>
#include <QVariantList>
#include <gtest/gtest.h>

// The pairs come in descending position, so the expected arrays prove that the position decides
// the place, not the order in the list. The QCborArray gap is a default QCborValue, which is
// undefined rather than null.
TEST(ServerCalls, ArgsAtPutsEachValueAtItsPositionAndNullElsewhere) {
    const QVariantList v = ArgsAt<QVariantList>(call_args::SizeWithLog, {{call_args::LogRow, 7}, {call_args::Request, QStringLiteral("r")}});
    EXPECT_EQ(v, (QVariantList{QStringLiteral("r"), QVariant(), QVariant(), 7}));
    const QCborArray c = ArgsAt<QCborArray>(provider_args::GetRecordsSize, {{provider_args::Params, 3}, {provider_args::Provider, QStringLiteral("p")}});
    EXPECT_EQ(c, (QCborArray{QStringLiteral("p"), QCborValue(), 3}));
}

TEST(ServerCalls, CompanyGoesFirstInTheRequestAndLoginIsUserThenPassword) {
    EXPECT_EQ(AssignCompanyArgs<QCborArray>(4), (QCborArray{QCborArray{4}}));
    // The explicit QVariant makes the inner list a single element; bare nested braces could be
    // taken as a copy of that list.
    EXPECT_EQ(AssignCompanyArgs<QVariantList>(4), (QVariantList{QVariant(QVariantList{4})}));
    EXPECT_EQ(LoginArgs<QCborArray>(QStringLiteral("u"), QStringLiteral("c")), (QCborArray{QStringLiteral("u"), QStringLiteral("c")}));
}
