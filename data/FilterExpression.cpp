/*
 * Compiles the text of a dataset filter into a tree of nodes and tests the active record against
 * it. Tokenize cuts the text into tokens and Parser builds the tree by recursive descent; a syntax
 * error in either throws EDatabaseError, so a finished tree is well formed. Bind then ties the
 * field nodes to the fields of a dataset and has to run before Accept, which evaluates the tree
 * from its root and reads the row through those fields. Nodes pass their results up as Val, a
 * tagged value that can be null. Evaluation changes nothing in the tree except the regular
 * expression cached in LIKE nodes.
 */
#include "FilterExpression_p.h"
#include "DataSet.h"
#include "DBConsts.h"
#include "Format.h"
#include <QDateTime>
#include <QRegularExpression>
#include <vector>

namespace {

enum TTok { tkEnd, tkName, tkNumber, tkString, tkOp, tkLParen, tkRParen, tkComma };

// A default token is tkEnd, the mark that closes the list. For names and texts, text holds the
// content without its brackets or quotes; number counts only for tkNumber.
struct Token {
    TTok kind = tkEnd;
    QString text;
    double number = 0;
};

// Signs are not part of a number here: -5 comes out as the operator - and the number 5, and
// ParseUnary joins them.
std::vector<Token> Tokenize(const QString& s) {
    std::vector<Token> out;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) { ++i; continue; }
        Token t;
        if (c == QLatin1Char('\'')) {
            QString v;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == QLatin1Char('\'')) {
                    // A doubled quote inside a text stands for one quote, so 'a''b' gives a'b.
                    // This test must come before the closing one, which would otherwise end the
                    // text at the first of the two.
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) { v += QLatin1Char('\''); i += 2; continue; }
                    closed = true;
                    ++i;
                    break;
                }
                v += s[i++];
            }
            if (!closed) throw EDatabaseError(DBConsts::FilterError(QStringLiteral("falta cerrar un texto")));
            t.kind = tkString;
            t.text = v;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            // Brackets or double quotes let a field name hold spaces and signs, as in [Fecha
            // alta]. There is no escape for the closing character: the first one found ends the
            // name.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
            const int end = s.indexOf(close, i + 1);
            if (end < 0) throw EDatabaseError(DBConsts::FilterError(QStringLiteral("falta cerrar un nombre de campo")));
            t.kind = tkName;
            t.text = s.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            int j = i;
            while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.'))) ++j;
            // The exponent is taken only when a digit follows the e and its optional sign. In 1e+5
            // the whole text is the number; in 1e the number is 1 and the e starts a name token.
            if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-'))) ++k;
                if (k < n && s[k].isDigit()) { j = k; while (j < n && s[j].isDigit()) ++j; }
            }
            bool ok = false;
            t.kind = tkNumber;
            t.text = s.mid(i, j - i);
            t.number = t.text.toDouble(&ok);
            // The scan above accepts several points, so 1.2.3 arrives here as one piece and is
            // refused instead of being split into two numbers.
            if (!ok) throw EDatabaseError(DBConsts::FilterError(t.text));
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('.'))) ++j;
            t.kind = tkName;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('(')) { t.kind = tkLParen; ++i; }
        else if (c == QLatin1Char(')')) { t.kind = tkRParen; ++i; }
        else if (c == QLatin1Char(',')) { t.kind = tkComma; ++i; }
        else {
            // Two-character operators come first because the first match wins: with < ahead of <=,
            // the text <= would be cut into < and =.
            static const char* ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">", "+", "-", "*", "/"};
            bool found = false;
            for (const char* op : ops) {
                const QString o = QString::fromLatin1(op);
                if (s.mid(i, o.size()) == o) {
                    t.kind = tkOp;
                    // Both spellings of "not equal" become <>, the only one the parser and
                    // EvalCompare test for.
                    t.text = o == QLatin1String("!=") ? QStringLiteral("<>") : o;
                    i += o.size();
                    found = true;
                    break;
                }
            }
            if (!found) throw EDatabaseError(DBConsts::FilterError(QStringLiteral("carácter inesperado '%1'").arg(c)));
        }
        out.push_back(t);
    }
    // The closing tkEnd lets the parser look at the current token without a bounds check, since no
    // parsing step moves past it.
    out.push_back(Token{});
    return out;
}

enum TValKind { vkNull, vkNum, vkStr, vkBool, vkDate, vkBytes };

// kind tells which member counts: num serves both vkNum and vkDate (days, as stored), so dates and
// numbers can be compared and added directly. literal marks a constant written in the filter;
// EvalCompare needs it to tell a prefix pattern such as 'abc*' from a field value that happens to
// end in an asterisk.
struct Val {
    TValKind kind = vkNull;
    double num = 0;
    QString str;
    bool b = false;
    QByteArray bytes;
    bool literal = false;
};

// Gives the verdict for AND, OR, NOT and the whole filter. Null, text, dates and bytes count as
// false, so a filter made of a text field alone accepts no row.
bool Truthy(const Val& v) {
    if (v.kind == vkBool) return v.b;
    if (v.kind == vkNum) return v.num != 0;
    return false;
}

// Tries the date format of TryStrToDateTime first and ISO afterwards, with a date alone read as
// midnight. The result is in TDateTime days, the unit of a vkDate value.
bool TextToDate(const QString& s, double& out) {
    TDateTime t;
    if (TryStrToDateTime(s, t)) { out = t; return true; }
    QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!iso.isValid()) iso = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
    if (!iso.isValid()) return false;
    out = TDateTime::FromQDateTime(iso);
    return true;
}

// The point-decimal form goes first, so '1.5' is one and a half whatever the regional settings;
// only a text that fails there reaches TryStrToFloat. After a false return, out must not be used.
bool TextToNumber(const QString& s, double& out) {
    bool ok = false;
    out = s.trimmed().toDouble(&ok);
    if (ok) return true;
    long double d;
    if (TryStrToFloat(s.trimmed(), d)) { out = double(d); return true; }
    return false;
}

QString ValText(const Val& v) {
    switch (v.kind) {
    case vkStr: return v.str;
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3, which
    // matters when a number is compared as text or matched with LIKE.
    case vkNum: return QString::number(v.num, 'g', 15);
    case vkBool: return v.b ? QStringLiteral("True") : QStringLiteral("False");
    case vkDate: return DateTimeToStr(TDateTime(v.num));
    case vkBytes: return QString::fromUtf8(v.bytes);
    case vkNull: break;
    }
    return QString();
}

// Needs only the < operator of the type and gives -1, 0 or 1.
template <typename T> int Cmp3(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Three-way comparison; false in ok when the values do not compare.
int CompareVals(const Val& a, const Val& b, bool ci, bool& ok) {
    ok = true;
    // Dates and numbers share the day scale, so a date compares directly with a number of days.
    // Callers deal with nulls beforehand; here a null would only count as an empty text.
    auto numLike = [](TValKind k) { return k == vkNum || k == vkDate; };
    if (numLike(a.kind) && numLike(b.kind)) return Cmp3(a.num, b.num);
    // One boolean makes the comparison boolean: the other side may be a number (nonzero is true)
    // or one of the texts true, false, 1 and 0. Anything else sets ok to false and returns 0, so a
    // caller has to look at ok before trusting a 0.
    if (a.kind == vkBool || b.kind == vkBool) {
        auto asBool = [&](const Val& v, bool& r) {
            if (v.kind == vkBool) { r = v.b; return true; }
            if (v.kind == vkNum) { r = v.num != 0; return true; }
            if (v.kind == vkStr) {
                const QString t = v.str.trimmed().toLower();
                if (t == QLatin1String("true") || t == QLatin1String("1")) { r = true; return true; }
                if (t == QLatin1String("false") || t == QLatin1String("0")) { r = false; return true; }
            }
            return false;
        };
        bool x, y;
        if (asBool(a, x) && asBool(b, y)) return Cmp3(int(x), int(y));
        ok = false;
        return 0;
    }
    // The text is converted to the type of the other side, so 10 against '9' gives 10 > 9, while
    // as texts "10" would sort before "9". A text that does not convert falls through to the text
    // comparison below.
    if (numLike(a.kind) && b.kind == vkStr) {
        double d;
        if (a.kind == vkDate ? TextToDate(b.str, d) : TextToNumber(b.str, d)) return Cmp3(a.num, d);
    } else if (a.kind == vkStr && numLike(b.kind)) {
        double d;
        if (b.kind == vkDate ? TextToDate(a.str, d) : TextToNumber(a.str, d)) return Cmp3(d, b.num);
    }
    return QString::compare(ValText(a), ValText(b), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

} // namespace

// One node type serves the whole tree, and kind decides which members are used. kids holds the
// operands in source order; for In, the first is the tested value and the rest are the list. The
// mutable members are the LIKE cache, written during a const Eval, so one tree must not be
// evaluated from two threads at once.
struct TFilterExpression::Node {
    enum Kind { Const, Field, Not, Neg, And, Or, Compare, Like, IsNull, In, Arith, Func } kind;
    QString op;            // Compare and Arith operators, Func name
    bool negated = false;  // NOT LIKE, IS NOT NULL, NOT IN
    Val constant;
    QString fieldName;
    TField* field = nullptr;
    std::vector<std::unique_ptr<Node>> kids;
    mutable QRegularExpression likeCache;
    mutable QString likePattern;
    mutable bool likeCi = false;

    explicit Node(Kind k) : kind(k) {}

    // The node keeps a plain pointer to the field and does not own it. Fields that Open creates
    // are freed by Close, so the tree has to be bound again after the dataset is reopened.
    void Bind(TDataSet& ds) {
        if (kind == Field) field = ds.FieldByName(fieldName);
        for (auto& k : kids) k->Bind(ds);
    }

    // Works from the stored form, where dates are already days in a double, and so avoids a trip
    // through QDateTime. A null field yields a default Val, which is vkNull.
    Val EvalField() const {
        Val v;
        const QVariant& raw = field->RawValue();
        if (!raw.isValid() || raw.isNull()) return v;
        const TFieldType t = field->DataType();
        if (IsNumericType(t)) { v.kind = vkNum; v.num = raw.toDouble(); }
        else if (IsDateTimeType(t)) { v.kind = vkDate; v.num = raw.toDouble(); }
        else if (t == ftBoolean) { v.kind = vkBool; v.b = raw.toBool(); }
        else if (t == ftBlob || t == ftGraphic) { v.kind = vkBytes; v.bytes = raw.toByteArray(); }
        else { v.kind = vkStr; v.str = raw.toString(); }
        return v;
    }

    Val EvalCompare(TDataSet& ds, int options, bool ci) const {
        const Val a = kids[0]->Eval(ds, options), b = kids[1]->Eval(ds, options);
        Val r; r.kind = vkBool;
        // Nulls compare with a plain yes or no: = holds when both sides are null, <> when exactly
        // one is, and the ordering operators never do. So Campo = NULL selects the same rows as
        // Campo IS NULL.
        if (a.kind == vkNull || b.kind == vkNull) {
            const bool both = a.kind == vkNull && b.kind == vkNull;
            r.b = op == QLatin1String("=") ? both : (op == QLatin1String("<>") ? !both : false);
            return r;
        }
        // 'abc*' matches as a prefix.
        if ((op == QLatin1String("=") || op == QLatin1String("<>")) && b.literal && b.kind == vkStr
            && b.str.endsWith(QLatin1Char('*')) && !(options & foNoPartialCompare)) {
            // The left side is taken as text, so a numeric field holding 1234 satisfies = '12*'.
            // Only a constant on the right counts as a pattern; the result of 'ab' + 'c*' is
            // compared whole, asterisk included.
            const bool m = ValText(a).startsWith(b.str.left(b.str.size() - 1), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            r.b = op == QLatin1String("=") ? m : !m;
            return r;
        }
        bool ok;
        const int c = CompareVals(a, b, ci, ok);
        // Values that cannot be compared are simply different: <> is true and every other operator
        // false.
        if (!ok) { r.b = op == QLatin1String("<>"); return r; }
        if (op == QLatin1String("=")) r.b = c == 0;
        else if (op == QLatin1String("<>")) r.b = c != 0;
        else if (op == QLatin1String("<")) r.b = c < 0;
        else if (op == QLatin1String(">")) r.b = c > 0;
        else if (op == QLatin1String("<=")) r.b = c <= 0;
        else r.b = c >= 0;
        return r;
    }

    Val EvalLike(TDataSet& ds, int options, bool ci) const {
        const Val a = kids[0]->Eval(ds, options), p = kids[1]->Eval(ds, options);
        Val r; r.kind = vkBool;
        // A null on either side gives false for LIKE and NOT LIKE alike, because this return comes
        // before negated is applied.
        if (a.kind == vkNull || p.kind == vkNull) return r;
        const QString pattern = ValText(p);
        // The regular expression is rebuilt only when the pattern or the case option changes, so a
        // constant pattern is compiled once for all rows. A cache not yet built has an empty
        // pattern, and the last test forces that first build.
        if (pattern != likePattern || ci != likeCi || !likeCache.isValid() || likeCache.pattern().isEmpty()) {
            // The pattern must cover the whole text: 'a.c%' becomes \Aa\.c.*\z. Other characters
            // are escaped so that a point or a parenthesis matches only itself, and the dot option
            // lets % run across the line breaks of a memo.
            QString rx = QStringLiteral("\\A");
            for (QChar ch : pattern) {
                if (ch == QLatin1Char('%')) rx += QStringLiteral(".*");
                else if (ch == QLatin1Char('_')) rx += QLatin1Char('.');
                else rx += QRegularExpression::escape(QString(ch));
            }
            rx += QStringLiteral("\\z");
            likeCache = QRegularExpression(rx, (ci ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption)
                                                  | QRegularExpression::DotMatchesEverythingOption);
            likePattern = pattern;
            likeCi = ci;
        }
        r.b = likeCache.match(ValText(a)).hasMatch() != negated;
        return r;
    }

    // Null spreads: a null operand, a text that is no number or a division by zero makes the
    // result null.
    Val EvalArith(TDataSet& ds, int options) const {
        const Val a = kids[0]->Eval(ds, options), b = kids[1]->Eval(ds, options);
        Val r;
        if (a.kind == vkNull || b.kind == vkNull) return r;
        // With + a text on either side means joining, so 5 + '3' gives '53'; the other operators
        // convert the text, so 5 * '3' gives 15.
        if (op == QLatin1String("+") && (a.kind == vkStr || b.kind == vkStr)) {
            r.kind = vkStr;
            r.str = ValText(a) + ValText(b);
            return r;
        }
        double x = a.num, y = b.num;
        if (a.kind == vkStr && !TextToNumber(a.str, x)) return r;
        if (b.kind == vkStr && !TextToNumber(b.str, y)) return r;
        // A date plus or minus a number stays a date, while the difference of two dates is a plain
        // number of days. The kind matters later, when the result is compared with a text or
        // turned into one.
        r.kind = (a.kind == vkDate || b.kind == vkDate) && (op == QLatin1String("+") || op == QLatin1String("-"))
                     && !(a.kind == vkDate && b.kind == vkDate) ? vkDate : vkNum;
        if (op == QLatin1String("+")) r.num = x + y;
        else if (op == QLatin1String("-")) r.num = x - y;
        else if (op == QLatin1String("*")) r.num = x * y;
        else { if (y == 0) return Val(); r.num = x / y; }
        return r;
    }

    Val Eval(TDataSet& ds, int options) const {
        const bool ci = options & foCaseInsensitive;
        switch (kind) {
        case Const: return constant;
        case Field: return EvalField();
        case Not: {
            Val a = kids[0]->Eval(ds, options);
            Val r; r.kind = vkBool;
            // NOT of a null is false, but a comparison with a null has already become a plain
            // false by the time it gets here. So NOT (A > 1) accepts the rows where A is null.
            r.b = a.kind == vkNull ? false : !Truthy(a);
            return r;
        }
        case Neg: {
            Val a = kids[0]->Eval(ds, options);
            if (a.kind == vkNum) a.num = -a.num;
            else if (a.kind == vkStr) { double d; if (TextToNumber(a.str, d)) { a.kind = vkNum; a.num = -d; } }
            // A text that is no number passes through unchanged; without its literal mark it can
            // no longer act as a prefix pattern in EvalCompare.
            a.literal = false;
            return a;
        }
        case And: {
            Val r; r.kind = vkBool;
            // The right side is not evaluated once the left one is false; Or likewise stops at a
            // true left side.
            r.b = Truthy(kids[0]->Eval(ds, options)) && Truthy(kids[1]->Eval(ds, options));
            return r;
        }
        case Or: {
            Val r; r.kind = vkBool;
            r.b = Truthy(kids[0]->Eval(ds, options)) || Truthy(kids[1]->Eval(ds, options));
            return r;
        }
        case IsNull: {
            Val r; r.kind = vkBool;
            r.b = (kids[0]->Eval(ds, options).kind == vkNull) != negated;
            return r;
        }
        case Compare: return EvalCompare(ds, options, ci);
        case Like: return EvalLike(ds, options, ci);
        case In: {
            const Val a = kids[0]->Eval(ds, options);
            Val r; r.kind = vkBool;
            // A null value is neither in the list nor outside it: IN and NOT IN both give false.
            if (a.kind == vkNull) return r;
            bool found = false;
            for (size_t i = 1; i < kids.size() && !found; ++i) {
                const Val b = kids[i]->Eval(ds, options);
                bool ok;
                // Nulls in the list are skipped, and ok is read after the call that sets it,
                // because values that do not compare also return 0. An asterisk has no special
                // meaning here, unlike in EvalCompare.
                if (b.kind != vkNull && CompareVals(a, b, ci, ok) == 0 && ok) found = true;
            }
            r.b = found != negated;
            return r;
        }
        case Arith: return EvalArith(ds, options);
        case Func: {
            Val a = kids[0]->Eval(ds, options);
            if (a.kind == vkNull) return a;
            Val r; r.kind = vkStr;
            const QString t = ValText(a);
            // The parser creates Func nodes only for UPPER, LOWER and TRIM, so the last branch is
            // TRIM. A new function needs its name in ParsePrimary and its own case here.
            r.str = op == QLatin1String("UPPER") ? t.toUpper() : (op == QLatin1String("LOWER") ? t.toLower() : t.trimmed());
            return r;
        }
        }
        return Val();
    }
};

namespace {

// Each precedence level has its method, which calls the next tighter one: OR, AND, NOT,
// comparison, + and -, * and /, sign, and finally constants, fields and parentheses. Each method
// leaves m_i on the first token it did not use.
class Parser {
public:
    using Node = TFilterExpression::Node;
    explicit Parser(std::vector<Token> toks) : m_t(std::move(toks)) {}

    std::unique_ptr<Node> ParseAll() {
        auto n = ParseOr();
        // Tokens left over mean an error. Comparisons do not chain, for example: A = B = C stops
        // at the second = and is refused here.
        if (Cur().kind != tkEnd) Fail(QStringLiteral("texto inesperado '%1'").arg(Cur().text));
        return n;
    }

private:
    const Token& Cur() const { return m_t[m_i]; }
    bool IsWord(const char* w) const { return Cur().kind == tkName && Cur().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }
    // Looks ahead without moving; k may lie beyond the end of the list, hence the bounds check
    // that Cur does not need.
    bool IsWordAt(size_t k, const char* w) const {
        return k < m_t.size() && m_t[k].kind == tkName && m_t[k].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    [[noreturn]] void Fail(const QString& what) const { throw EDatabaseError(DBConsts::FilterError(what)); }
    void Expect(TTok k, const QString& what) {
        if (Cur().kind != k) Fail(QStringLiteral("se esperaba %1").arg(what));
        ++m_i;
    }
    // Takes ownership of the operands; b is left out for nodes with one operand, and In adds its
    // list afterwards.
    static std::unique_ptr<Node> Make(Node::Kind k, std::unique_ptr<Node> a, std::unique_ptr<Node> b = nullptr) {
        auto n = std::make_unique<Node>(k);
        n->kids.push_back(std::move(a));
        if (b) n->kids.push_back(std::move(b));
        return n;
    }

    std::unique_ptr<Node> ParseOr() {
        auto l = ParseAnd();
        while (IsWord("OR")) { ++m_i; l = Make(Node::Or, std::move(l), ParseAnd()); }
        return l;
    }
    std::unique_ptr<Node> ParseAnd() {
        auto l = ParseNot();
        while (IsWord("AND")) { ++m_i; l = Make(Node::And, std::move(l), ParseNot()); }
        return l;
    }
    std::unique_ptr<Node> ParseNot() {
        // NOT takes in a whole comparison, so NOT A = 1 means NOT (A = 1). The recursion allows
        // NOT NOT.
        if (IsWord("NOT")) { ++m_i; return Make(Node::Not, ParseNot()); }
        return ParseComparison();
    }
    std::unique_ptr<Node> ParseComparison() {
        auto l = ParseAdditive();
        if (Cur().kind == tkOp && (Cur().text == QLatin1String("=") || Cur().text == QLatin1String("<>")
                                   || Cur().text == QLatin1String("<") || Cur().text == QLatin1String(">")
                                   || Cur().text == QLatin1String("<=") || Cur().text == QLatin1String(">="))) {
            auto n = std::make_unique<Node>(Node::Compare);
            n->op = Cur().text;
            ++m_i;
            n->kids.push_back(std::move(l));
            n->kids.push_back(ParseAdditive());
            return n;
        }
        if (IsWord("IS")) {
            ++m_i;
            bool neg = false;
            if (IsWord("NOT")) { neg = true; ++m_i; }
            if (!IsWord("NULL")) Fail(QStringLiteral("se esperaba NULL"));
            ++m_i;
            auto n = Make(Node::IsNull, std::move(l));
            n->negated = neg;
            return n;
        }
        bool neg = false;
        // NOT is consumed here only when LIKE or IN follows. Otherwise it stays as the current
        // token and ends up as unexpected text in the caller.
        if (IsWord("NOT") && (IsWordAt(m_i + 1, "LIKE") || IsWordAt(m_i + 1, "IN"))) { neg = true; ++m_i; }
        if (IsWord("LIKE")) {
            ++m_i;
            auto n = Make(Node::Like, std::move(l), ParseAdditive());
            n->negated = neg;
            return n;
        }
        if (IsWord("IN")) {
            ++m_i;
            Expect(tkLParen, QStringLiteral("'('"));
            auto n = Make(Node::In, std::move(l));
            n->negated = neg;
            // The first element is read outside the loop, so an empty list, IN (), is a syntax
            // error.
            n->kids.push_back(ParseAdditive());
            while (Cur().kind == tkComma) { ++m_i; n->kids.push_back(ParseAdditive()); }
            Expect(tkRParen, QStringLiteral("')'"));
            return n;
        }
        return l;
    }
    std::unique_ptr<Node> ParseAdditive() {
        auto l = ParseTerm();
        // The loop makes each result the left operand of the next operator: 10 - 4 - 3 is (10 - 4)
        // - 3 = 3, where recursion on the right would give 9.
        while (Cur().kind == tkOp && (Cur().text == QLatin1String("+") || Cur().text == QLatin1String("-"))) {
            auto n = std::make_unique<Node>(Node::Arith);
            n->op = Cur().text;
            ++m_i;
            n->kids.push_back(std::move(l));
            n->kids.push_back(ParseTerm());
            l = std::move(n);
        }
        return l;
    }
    std::unique_ptr<Node> ParseTerm() {
        auto l = ParseUnary();
        while (Cur().kind == tkOp && (Cur().text == QLatin1String("*") || Cur().text == QLatin1String("/"))) {
            auto n = std::make_unique<Node>(Node::Arith);
            n->op = Cur().text;
            ++m_i;
            n->kids.push_back(std::move(l));
            n->kids.push_back(ParseUnary());
            l = std::move(n);
        }
        return l;
    }
    std::unique_ptr<Node> ParseUnary() {
        // The sign binds tighter than * and /, and it may repeat, so A - -1 is valid. A leading +
        // adds no node.
        if (Cur().kind == tkOp && Cur().text == QLatin1String("-")) { ++m_i; return Make(Node::Neg, ParseUnary()); }
        if (Cur().kind == tkOp && Cur().text == QLatin1String("+")) { ++m_i; return ParseUnary(); }
        return ParsePrimary();
    }
    std::unique_ptr<Node> ParsePrimary() {
        const Token t = Cur();
        switch (t.kind) {
        case tkLParen: {
            ++m_i;
            // Parentheses go back to the loosest level and leave no node of their own; the shape
            // of the tree keeps the grouping.
            auto n = ParseOr();
            Expect(tkRParen, QStringLiteral("')'"));
            return n;
        }
        case tkNumber: {
            ++m_i;
            auto n = std::make_unique<Node>(Node::Const);
            n->constant.kind = vkNum;
            n->constant.num = t.number;
            n->constant.literal = true;
            return n;
        }
        case tkString: {
            ++m_i;
            auto n = std::make_unique<Node>(Node::Const);
            n->constant.kind = vkStr;
            n->constant.str = t.text;
            n->constant.literal = true;
            return n;
        }
        case tkName: {
            ++m_i;
            const QString up = t.text.toUpper();
            auto n = std::make_unique<Node>(Node::Const);
            n->constant.literal = true;
            // A new constant is vkNull already, so NULL needs nothing more.
            if (up == QLatin1String("NULL")) return n;
            if (up == QLatin1String("TRUE") || up == QLatin1String("FALSE")) {
                n->constant.kind = vkBool;
                n->constant.b = up == QLatin1String("TRUE");
                return n;
            }
            // These words are functions only when a parenthesis follows; otherwise they name a
            // field.
            if ((up == QLatin1String("UPPER") || up == QLatin1String("LOWER") || up == QLatin1String("TRIM"))
                && Cur().kind == tkLParen) {
                ++m_i;
                auto f = Make(Node::Func, ParseOr());
                f->op = up;
                Expect(tkRParen, QStringLiteral("')'"));
                return f;
            }
            // Any other word is a field. The name is only stored here and looked up in Bind, so a
            // filter can be parsed without a dataset.
            n->kind = Node::Field;
            n->fieldName = t.text;
            return n;
        }
        // Fail throws and never returns, so this case does not run into the next one.
        case tkEnd: Fail(QStringLiteral("expresión incompleta"));
        default: Fail(QStringLiteral("texto inesperado '%1'").arg(t.text.isEmpty() ? QStringLiteral(")") : t.text));
        }
    }

    std::vector<Token> m_t;
    size_t m_i = 0;
};

} // namespace

// A text with a syntax error makes the constructor throw, so no object exists without a complete
// tree.
TFilterExpression::TFilterExpression(const QString& text) {
    Parser p(Tokenize(text));
    m_root = p.ParseAll();
}

// Defined here because destroying the tree needs the full definition of Node, which this source
// holds.
TFilterExpression::~TFilterExpression() = default;

void TFilterExpression::Bind(TDataSet& ds) { m_root->Bind(ds); }

// Bind must have run, and the row to test must be the active record, since the field nodes read
// from there. A null result rejects the row.
bool TFilterExpression::Accept(TDataSet& ds, int options) const { return Truthy(m_root->Eval(ds, options)); }
