#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The fixed choice of symbol names offered for bookmark and folder icons, in titled
// groups. Only a choice: stored icons may name any symbol, in the catalog or not.
namespace IconCatalog {

struct Category {
    QString key;  // the title's text key
    QString name; // the title in the language current when it was built
    QStringList icons;
};

// The eight categories in display order, titles looked up anew at each call.
std::vector<Category> all();
// Every name of all(), in category order.
QStringList allIcons();
// The names containing `query`, case-insensitively, in catalog order; every name for an
// empty query. The query is used as given (never trimmed) and titles are not searched.
QStringList search(const QString &query);

} // namespace IconCatalog
