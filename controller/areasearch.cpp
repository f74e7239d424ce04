/*
 * Turns area names and typed text into one comparable form, then ranks, orders and resolves names
 * with it. match grades a name against a query that fold has already turned into its search form.
 * filter and resolve both go through match, so the list a search offers and the name a check
 * accepts follow the same rules.
 */
#include "areasearch.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must run at global namespace.
static void initCountryNamesResource()
{
    // Must expand at global scope; called by the table loader in chineseCountryName before the
    // resource is first read.
    Q_INIT_RESOURCE(countrynames);
}

namespace
{

const QString randomName = QStringLiteral("Random");

// Letters that carry their mark inside (no decomposition) still read as their base letter when typed plainly.
QString baseOf(QChar c)
{
    // These letters come straight out as lower-case plain letters, without case folding. "Łódź"
    // decomposes to Ł, o and z with separate accents; the marks drop and Ł gives "l", so the text
    // folds to "lodz".
    switch (c.unicode()) {
    case 0x00DF: // ß
        return QStringLiteral("ss");
    case 0x00E6: // æ
    case 0x00C6:
        return QStringLiteral("ae");
    case 0x0153: // œ
    case 0x0152:
        return QStringLiteral("oe");
    case 0x00F8: // ø
    case 0x00D8:
        return QStringLiteral("o");
    case 0x0142: // ł
    case 0x0141:
        return QStringLiteral("l");
    case 0x0111: // đ
    case 0x0110:
        return QStringLiteral("d");
    case 0x0131: // dotless i
        return QStringLiteral("i");
    case 0x00FE: // þ
    case 0x00DE:
        return QStringLiteral("th");
    default:
        return QString();
    }
}

} // namespace

namespace AreaSearch
{

QString fold(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    // Collapses spaces. A run of spaces becomes one space, and only once something has been
    // written and a letter follows, so "  New   York " folds to "new york".
    bool pendingSpace = false;
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        if (c.isSpace()) {
            pendingSpace = !folded.isEmpty();
            continue;
        }
        if (pendingSpace) {
            folded += QLatin1Char(' ');
            pendingSpace = false;
        }
        const QString base = baseOf(c);
        if (!base.isEmpty())
            folded += base;
        else
            folded += c.toCaseFolded();
    }
    return folded;
}

int match(const QString &name, const QString &foldedQuery)
{
    // The name is folded on every call; the caller must fold the query first. Against "tok",
    // "Tōkyō" folds to "tokyo" and grades Prefix.
    const QString folded = fold(name);
    if (folded == foldedQuery)
        return Exact;
    if (folded.startsWith(foldedQuery))
        return Prefix;
    if (folded.contains(foldedQuery))
        return Inside;
    return None;
}

void collate(QStringList &names, const QLocale &locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // Stable sort with a strict order: names the collator finds equal fall back to code-unit
    // order, so they always come out the same way. Numeric mode puts "Zone 2" before "Zone 10".
    std::stable_sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        const bool aRandom = a == randomName;
        const bool bRandom = b == randomName;
        if (aRandom != bRandom)
            return aRandom;
        const int order = collator.compare(a, b);
        // Names that collate alike keep a fixed order.
        return order != 0 ? order < 0 : a < b;
    });
}

QStringList filter(const QStringList &names, const QString &query, const QLocale &locale)
{
    const QString foldedQuery = fold(query);
    QStringList groups[3];
    for (const QString &name : names) {
        // An empty query puts every name in the Exact group, so the whole list is collated once.
        // None (-1) never reaches the group index.
        const int quality = foldedQuery.isEmpty() ? int(Exact) : match(name, foldedQuery);
        if (quality != None)
            groups[quality].append(name);
    }
    QStringList result;
    for (QStringList &group : groups) {
        collate(group, locale);
        result += group;
    }
    // Any area is the first choice wherever it matched.
    if (result.removeOne(randomName))
        result.prepend(randomName);
    return result;
}

QString resolve(const QStringList &names, const QString &typed, bool *ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    const QString foldedQuery = fold(typed);
    if (foldedQuery.isEmpty())
        return QString();
    // A name equal to the text returns at once, even when others also match; otherwise only a
    // single partial match resolves. With "Georgia" and "Georgetown", "geor" matches both and sets
    // ambiguous, while "georgia" returns Georgia.
    QString only;
    int matching = 0;
    for (const QString &name : names) {
        const int quality = match(name, foldedQuery);
        if (quality == Exact)
            return name;
        if (quality != None) {
            ++matching;
            only = name;
        }
    }
    if (matching == 1)
        return only;
    if (matching > 1 && ambiguous)
        *ambiguous = true;
    return QString();
}

QString chineseCountryName(const QString &code)
{
    // Built once, on the first call. A resource that fails to open leaves the table empty for the
    // rest of the process.
    static const QHash<QString, QString> names = [] {
        initCountryNamesResource();
        QHash<QString, QString> byCode;
        QFile file(QStringLiteral(":/areas/countrynames.json"));
        if (!file.open(QIODevice::ReadOnly))
            return byCode;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            byCode.insert(it.key(), it.value().toString());
        return byCode;
    }();
    // The code is upper-cased for the lookup, so "de" and "DE" give the same name; an unknown code
    // gives "".
    return names.value(code.toUpper());
}

} // namespace AreaSearch
