/*
 * Checks the parsers of the entry texts with tables of inputs and exact results. The odd rows fix
 * the present behaviour for malformed text, so a change in the scanning shows up as a failing row.
 */
#include "SessionParams.h"
#include <gtest/gtest.h>

TEST(ConditionText, SplitsItemsAndTakesTheFirstAndItem) {
    struct Case { QString text; QStringList list; QString condition; };
    // In the row with a quote inside a word, the first quote drops "a" and ends the item "b". The
    // rest, cd" ef, drops "c" and gives "d" in the same way, and "ef" is left.
    const Case cases[] = {
        {"X1 X2", {"X1", "X2"}, ""},
        {"\"AND COD_EMPR IN (1,2)\" X1 X2", {"X1", "X2"}, "AND COD_EMPR IN (1,2)"},
        {"X1 \"and COD_RANG = 5\" \"AND COD_RANG = 6\" X2", {"X1", "X2"}, "and COD_RANG = 5"},
        {"ANDES", {}, "ANDES"},                       // a word beginning with AND counts too
        {"X1", {"X1"}, ""},
        {" X1", {"", "X1"}, ""},                      // a leading blank gives an empty item first
        {"X1   X2  ", {"X1", "X2"}, ""},
        {"\"AND A = 1", {"", "A", "=", "1"}, "AND"},   // unclosed quote: empty item, rest rescanned
        {"\"\" X1", {"", "X1"}, ""},
        {"ab\"cd\" ef", {"b", "d", "ef"}, ""},        // a quote inside a word drops the first character
        {"X1 X1X", {"X1", "X1X"}, ""},
    };
    // EXPECT lets the remaining rows run after a failure, and the printed input tells which row it
    // was.
    for (const Case& c : cases) {
        const TConditionParse r = ParseConditionText(c.text);
        EXPECT_EQ(r.list, c.list) << c.text.toStdString() << " -> " << r.list.join('|').toStdString();
        EXPECT_EQ(r.condition, c.condition) << c.text.toStdString();
    }
}

TEST(AboutText, SplitsAtTheFirstTwoSemicolons) {
    struct Case { QString text, first, second; };
    // A missing semicolon and a trailing one both give an empty second text.
    const Case cases[] = {
        {"Zuldar;22/12/2024 14:30:00", "Zuldar", "22/12/2024 14:30:00"},
        {"Zuldar", "Zuldar", ""},
        {"Zuldar;", "Zuldar", ""},
        {"a;b;c", "a", "b"},
        {";b", "", "b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const TAboutTexts r = SplitAboutText(c.text);
        EXPECT_EQ(r.first, c.first) << c.text.toStdString();
        EXPECT_EQ(r.second, c.second) << c.text.toStdString();
    }
}

TEST(TrimBlanks, DropsControlCharactersAtBothEnds) {
    // Tab, carriage return and line feed have codes below 32 and go like blanks.
    EXPECT_EQ(TrimBlanks(" \t X \r\n"), "X");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks("a b"), "a b");
}
