#pragma once
// Parsing of the entry function's texts.
#include <QString>
#include <QStringList>

// Trim of the platform: drops every character up to the blank (codes 0-32)
// at both ends.
QString TrimBlanks(const QString& text);

struct TConditionParse {
    QStringList list;     // items not beginning with "AND", in their order
    QString condition;    // the first item beginning with "AND" (any case), or empty
};

// Splits the condition argument into items: words separated by blanks, or
// texts between double quotes; then takes the items beginning with "AND" out
// of the list, keeping the first of them as the condition.
TConditionParse ParseConditionText(const QString& text);

struct TAboutTexts {
    QString first;        // before the first ";"
    QString second;       // after it, up to a second ";"; empty when missing
};
TAboutTexts SplitAboutText(const QString& text);
