/*
 * Cuts the entry texts into items by hand-written scanning. The condition parser takes one item
 * after another off the front of a working copy, then pulls the AND items out in a second pass.
 * Malformed text gives empty or odd items, not an error.
 */
#include "SessionParams.h"

// Differs from QString::trimmed, which keeps control codes such as 1 and drops the no-break space.
QString TrimBlanks(const QString& text) {
    int b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32) ++b;
    while (e > b && text.at(e - 1).unicode() <= 32) --e;
    return text.mid(b, e - b);
}

TConditionParse ParseConditionText(const QString& text) {
    const QChar blank = QLatin1Char(' ');
    const QChar quote = QLatin1Char('"');
    TConditionParse result;
    QString s = text;
    while (!TrimBlanks(s).isEmpty()) {
        const QString trimmed = TrimBlanks(s);
        QString token, item;
        bool quoted = false;
        for (int i = 0; i < s.size(); ++i) {
            const QChar c = s.at(i);
            if (c != blank && c != quote) token += c;
            if (c == blank) {
                item = TrimBlanks(token);
                break;
            }
            // The last item has no blank behind it, so it ends when the token equals all that is
            // left: with "X2" left, at its second character.
            if (TrimBlanks(token) == trimmed) {
                item = trimmed;
                break;
            }
            if (c == quote) {
                // A quoted item runs from after the first character of s to
                // the next quote; without one it is empty and s is rescanned.
                s.remove(0, 1);
                const int close = s.indexOf(quote);
                item = close < 0 ? QString() : TrimBlanks(s.left(close));
                s = TrimBlanks(close < 0 ? s : s.mid(close + 1));
                quoted = true;
                break;
            }
        }
        result.list << item;
        if (!quoted) {
            // An empty item comes from leading blanks; the trim below then shortens s, so the loop
            // still moves on.
            const int at = item.isEmpty() ? -1 : s.indexOf(item);
            if (at >= 0) s.remove(at, item.size());
            s = TrimBlanks(s);
        }
    }
    // Going backwards keeps the remaining indexes valid after takeAt, and the last write wins, so
    // the earliest AND item stays as the condition.
    for (int i = result.list.size() - 1; i >= 0; --i) {
        if (result.list.at(i).toUpper().startsWith(QLatin1String("AND"))) {
            result.condition = result.list.takeAt(i);
        }
    }
    return result;
}

TAboutTexts SplitAboutText(const QString& text) {
    TAboutTexts r;
    const int first = text.indexOf(QLatin1Char(';'));
    if (first < 0) {
        r.first = text;
        return r;
    }
    r.first = text.left(first);
    // "a;b;c" gives "a" and the rest "b;c", of which "b" is kept and "c" dropped.
    const QString rest = text.mid(first + 1);
    const int second = rest.indexOf(QLatin1Char(';'));
    r.second = second < 0 ? rest : rest.left(second);
    return r;
}
