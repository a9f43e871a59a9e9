#pragma once

// Small trees written as text for store tests: "A F{x y} B" is item A, folder F
// holding items x and y, then item B; "G{}" is an empty folder. A node's id is
// derived from its name, so equal names give equal ids.

#include "TestFiles.h"
#include "core/BookmarkJson.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUuid>

#include <vector>

namespace TreeText {

inline QUuid idFor(const QString &name) {
    static const QUuid ns =
        QUuid::fromString(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    return QUuid::createUuidV5(ns, name);
}

inline std::vector<QUuid> idsFor(const QString &names) {
    std::vector<QUuid> ids;
    for (const QString &n : names.split(u' ', Qt::SkipEmptyParts))
        ids.push_back(idFor(n));
    return ids;
}

namespace detail {
inline BookmarkList parseList(const QString &s, qsizetype &i) {
    BookmarkList out;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == u' ') {
            ++i;
            continue;
        }
        if (c == u'}') {
            ++i;
            return out;
        }
        QString name;
        while (i < s.size() && s.at(i) != u' ' && s.at(i) != u'{' && s.at(i) != u'}')
            name += s.at(i++);
        if (i < s.size() && s.at(i) == u'{') {
            ++i;
            out.emplace_back(
                BookmarkFolder{.id = idFor(name), .name = name, .children = parseList(s, i)});
        } else {
            out.emplace_back(BookmarkItem{.id = idFor(name),
                                          .name = name,
                                          .command = QStringLiteral("echo ") + name,
                                          .lastAccessedAt = Timestamp{1000}});
        }
    }
    return out;
}
} // namespace detail

inline BookmarkList parse(const QString &text) {
    qsizetype i = 0;
    return detail::parseList(text, i);
}

inline QString shape(const BookmarkList &nodes) {
    QStringList parts;
    for (const auto &n : nodes) {
        if (const auto *f = n.folder())
            parts << f->name + u'{' + shape(f->children) + u'}';
        else
            parts << n.name();
    }
    return parts.join(u' ');
}

using TestFiles::readFile;
using TestFiles::writeFile;

inline bool writeTree(const QString &path, const QString &text) {
    const auto bytes = BookmarkJson::encode(parse(text));
    return bytes && writeFile(path, *bytes);
}

} // namespace TreeText
