#pragma once

#include "core/BookmarkModel.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

class QMimeData;

// What a drag of outline rows carries and where a drop of it lands. No widgets:
// the outline asks these while a drag moves over it and again when it is dropped.
namespace OutlineDrop {

// Our own type, beside the plain text that other programs read.
inline constexpr char mimeType[] = "application/x-bookmark-node-ids";

// The ids as upper-case UUID text, one per line, in both formats.
QMimeData *makeMimeData(const std::vector<QUuid> &ids);
// The ids a drag carries, in its order: from our type when present, otherwise from
// the plain text. Lines that are not exactly a 36-character UUID are skipped.
std::vector<QUuid> readIds(const QMimeData *data);

// A place the view proposes: onto the row of `target` (childIndex -1), or into
// `target`'s children before position childIndex as shown; no target is the top
// level (childIndex -1: onto the outline as a whole).
struct Proposal {
    std::optional<QUuid> target;
    int childIndex = -1;
};

// A drop to perform: the ids to move, in order, and the place in the stored tree,
// a position in the parent's stored list before the move.
struct Plan {
    std::vector<QUuid> ids;
    std::optional<QUuid> parentId;
    int64_t index = 0;

    bool operator==(const Plan &) const = default;
};

// Whether a node with that id is anywhere in `tree`.
bool treeHolds(const BookmarkList &tree, const QUuid &id);

// Whether the dragged `ids` (in row order) may be dropped at `proposal` and where
// they land. `shown` is what the outline shows (maybe cut down by a search),
// `stored` the whole tree. Refused: no ids; a target that is one of the nodes or
// inside a dragged folder; no dragged id left in the stored tree. A drop onto a
// bookmark lands right after it. Positions among shown siblings are mapped to
// the stored list, so a drop lands where the user sees it while hidden siblings
// keep their places; with the whole tree shown they are taken as they are.
std::optional<Plan> planDrop(const std::vector<QUuid> &ids, const Proposal &proposal,
                             const BookmarkList &shown, const BookmarkList &stored);

} // namespace OutlineDrop
