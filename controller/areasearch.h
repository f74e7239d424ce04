#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Matching and ordering of area names as the user types them: case and diacritics do not count ("tokyo" finds
// "Tōkyō"), and lists follow the collation of the interface language. The search and the check on submit share
// these rules, so that what one offers the other accepts.
namespace AreaSearch
{

// The text as it is compared: decomposed, without combining marks, case-folded, inner spaces collapsed.
QString fold(const QString &text);

// How well a name answers a folded query; lower is better, -1 when it does not match at all.
enum Match { Exact = 0, Prefix = 1, Inside = 2, None = -1 };
int match(const QString &name, const QString &foldedQuery);

// The names that match the query (all for an empty one), best matches first, each group in the language's
// collation. "Random" (any area) stays in front when it is among them.
QStringList filter(const QStringList &names, const QString &query, const QLocale &locale);

// The one name that a typed text stands for: a name equal to it (as folded), else the only name that matches it.
// Empty when none does; ambiguous is set when several match and none is equal.
QString resolve(const QStringList &names, const QString &typed, bool *ambiguous = nullptr);

// Sorts in the language's collation, "Random" first.
void collate(QStringList &names, const QLocale &locale);

// The Chinese Traditional name of a country by its two-letter code (iso-codes' translation), or "".
QString chineseCountryName(const QString &code);

} // namespace AreaSearch
