#include "core/BookmarkJson.h"

#include "core/JsonEvents.h"
#include "core/Uuid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

static_assert(4 * maxTreeDepth + 1 <= Json::maxNestingDepth,
              "a reader must take the deepest tree that is kept");

namespace BookmarkJson {

using Json::Value;

Value toJson(const BookmarkItem &item) {
    Value o = Value::object();
    o["id"] = Json::uuid(item.id);
    o["name"] = Json::text(item.name);
    o["icon"] = Json::text(item.icon);
    o["command"] = Json::text(item.command);
    o["actionType"] = Json::text(BookmarkItem::rawValue(item.actionType));
    o["clickCount"] = item.clickCount;
    if (item.lastAccessedAt)
        o["lastAccessedAt"] = Json::time(*item.lastAccessedAt);
    return o;
}

namespace {

// The walk stops at the deepest level kept: folders below are written empty
// (encode(), which writes the files, refuses such a tree instead).
Value folderJson(const BookmarkFolder &folder, int depth);

Value nodeJson(const BookmarkNode &node, int depth) {
    Value wrapper = Value::object();
    if (const auto *f = node.folder())
        wrapper["folder"]["_0"] = folderJson(*f, depth);
    else
        wrapper["item"]["_0"] = toJson(*node.item());
    return wrapper;
}

Value listJson(const BookmarkList &nodes, int depth) {
    Value a = Value::array();
    if (depth <= maxTreeDepth)
        for (const auto &n : nodes)
            a.push_back(nodeJson(n, depth));
    return a;
}

Value folderJson(const BookmarkFolder &folder, int depth) {
    Value o = Value::object();
    o["id"] = Json::uuid(folder.id);
    o["name"] = Json::text(folder.name);
    o["icon"] = Json::text(folder.icon);
    o["children"] = listJson(folder.children, depth + 1);
    return o;
}

} // namespace

Value toJson(const BookmarkFolder &folder) {
    return folderJson(folder, 1);
}

Value toJson(const BookmarkNode &node) {
    return nodeJson(node, 1);
}

Value toJson(const BookmarkList &nodes) {
    return listJson(nodes, 1);
}

BookmarkItem itemFromJson(const Value &o) {
    if (!o.is_object())
        throw Json::DecodeError("item is not an object");
    const QString raw = Json::readText(o, "actionType");
    const auto type = BookmarkItem::actionTypeFromRaw(raw);
    if (!type)
        throw Json::DecodeError("unknown actionType \"" + raw.toStdString() + "\"");
    // Every member named, so no fresh id or clock reading is made only to be replaced.
    return BookmarkItem{.id = Json::readUuid(o, "id"),
                        .name = Json::readText(o, "name"),
                        .icon = Json::readText(o, "icon"),
                        .command = Json::readText(o, "command"),
                        .actionType = *type,
                        .clickCount = Json::readInt64(o, "clickCount"),
                        .lastAccessedAt = Json::readOptionalTime(o, "lastAccessedAt")};
}

namespace {

BookmarkList nodesAt(const Value &array, int depth);

BookmarkFolder folderAt(const Value &o, int depth) {
    if (!o.is_object())
        throw Json::DecodeError("folder is not an object");
    return BookmarkFolder{.id = Json::readUuid(o, "id"),
                          .name = Json::readText(o, "name"),
                          .icon = Json::readText(o, "icon"),
                          .children = nodesAt(Json::member(o, "children"), depth + 1)};
}

BookmarkNode nodeAt(const Value &node, int depth) {
    if (!node.is_object())
        throw Json::DecodeError("node is not an object");
    // Only these two names count; a null value still counts as present.
    const bool hasFolder = node.contains("folder");
    const bool hasItem = node.contains("item");
    if (hasFolder == hasItem)
        throw Json::DecodeError(invalidKeysMessage);
    const Value &payload =
        Json::objectMember(Json::objectMember(node, hasFolder ? "folder" : "item"), "_0");
    if (hasFolder)
        return folderAt(payload, depth);
    return itemFromJson(payload);
}

// `depth` is that of the nodes in `array`.
BookmarkList nodesAt(const Value &array, int depth) {
    if (!array.is_array())
        throw Json::DecodeError("expected an array of nodes");
    if (depth > maxTreeDepth && !array.empty())
        throw Json::DecodeError("folders nest too deep");
    BookmarkList nodes;
    nodes.reserve(array.size());
    for (const auto &n : array)
        nodes.push_back(nodeAt(n, depth));
    return nodes;
}

} // namespace

BookmarkFolder folderFromJson(const Value &o) {
    return folderAt(o, 1);
}

BookmarkNode nodeFromJson(const Value &node) {
    return nodeAt(node, 1);
}

BookmarkList nodesFromJson(const Value &array) {
    return nodesAt(array, 1);
}

Json::DecodeResult<BookmarkList> decode(const Value &array) {
    try {
        return {nodesFromJson(array), {}};
    } catch (const Json::DecodeError &e) {
        return {std::nullopt, QString::fromStdString(e.what())};
    }
}

namespace {

// Texts that repeat from node to node (icon names above all, but also names and
// commands used more than once) share one string within a decode instead of one
// allocation each; implicit sharing keeps a later edit of one node from reaching
// the others. The table is small and fixed: a text takes a free slot near its
// own or is not kept, and a table that finds next to nothing in a long run of
// distinct texts stops being asked. Keys view the decoded bytes, which outlive
// the decode; a text gathered from escapes lies elsewhere and is not kept.
class SharedTexts {
public:
    // At most `largest` slots (a power of two), fewer for a small text.
    SharedTexts(const char *begin, const char *end, std::size_t largest)
        : m_begin(begin), m_end(end),
          m_mask(std::min(largest, std::bit_ceil(std::size_t(end - begin) / 64 + 16)) - 1) {}

    QString operator()(std::string_view utf8) {
        const std::less_equal<const char *> notAfter;
        if (m_off || utf8.size() > kLongest || !notAfter(m_begin, utf8.data()) ||
            !notAfter(utf8.data() + utf8.size(), m_end))
            return Json::textFromUtf8(utf8);
        if (m_last && m_last->utf8 == utf8 && !m_last->text.isNull())
            return m_last->text; // the same as the text before: often so for icons
        if (m_slots.empty())
            m_slots.resize(m_mask + 1);
        const std::size_t hash = std::hash<std::string_view>{}(utf8);
        Slot *free = nullptr;
        for (std::size_t i = 0; i < kProbes; ++i) {
            Slot &slot = m_slots[(hash + i) & m_mask];
            if (!slot.utf8.data()) {
                free = &slot;
                break; // nothing was ever put past a free slot
            }
            if (slot.hash == hash && slot.utf8 == utf8) {
                ++m_found;
                // Made at its second sight: a text seen once costs no string here.
                if (slot.text.isNull())
                    slot.text = Json::textFromUtf8(utf8);
                m_last = &slot;
                return slot.text;
            }
        }
        if (++m_missed >= kTrial && m_found * 16 < m_missed)
            m_off = true;
        if (free) {
            free->hash = hash;
            free->utf8 = utf8;
        }
        return Json::textFromUtf8(utf8);
    }

private:
    // Short texts only: a long one seldom repeats and would only cost a hash.
    static constexpr std::size_t kLongest = 96;
    static constexpr std::size_t kProbes = 4;
    // Texts looked up in vain before the table may give up.
    static constexpr std::size_t kTrial = 512;
    struct Slot {
        std::size_t hash = 0;
        std::string_view utf8; // no data: free
        QString text;          // null until the text is seen again
    };
    const char *m_begin;
    const char *m_end;
    std::size_t m_mask;
    std::vector<Slot> m_slots;
    const Slot *m_last = nullptr; // the last one found
    std::size_t m_found = 0;
    std::size_t m_missed = 0;
    bool m_off = false;
};

// Icon names come from a small set; names and commands repeat less, and a table
// of their own keeps them from pushing the icons out.
struct DecodeTexts {
    DecodeTexts(const char *begin, const char *end)
        : icons(begin, end, 256), texts(begin, end, 1024) {}
    SharedTexts icons;
    SharedTexts texts;
};

// Reads the top-level array straight into the tree, event by event, with no
// document in between. The rules are those of the readers above, to the letter:
// members are found by name in any order, a repeated member counts with its last
// value, and the first failure in reading order is the one reported. So nothing
// fails before its object has ended (a later repeat may still replace it), and a
// failure is carried up to the enclosing object, which weighs it in its turn.
class TreeReader {
public:
    explicit TreeReader(const QByteArray &bytes)
        : m_texts(bytes.constData(), bytes.constData() + bytes.size()) {}

    Json::DecodeResult<BookmarkList> result() {
        if (m_tooDeep)
            return {std::nullopt, QStringLiteral("folders nest too deep")};
        if (!m_done || m_failed)
            return {std::nullopt, QString::fromStdString(m_error)};
        return {std::move(m_list), {}};
    }

    // The event reader's calls (Json::readEvents).
    bool null() { return scalar(Token::null); }
    bool boolean(bool) { return scalar(Token::other); }
    bool number_integer(int64_t v) {
        m_integer = v;
        return scalar(Token::integer);
    }
    bool number_unsigned(uint64_t v) {
        m_double = double(v);
        if (v <= uint64_t(INT64_MAX)) {
            m_integer = int64_t(v);
            return scalar(Token::integer);
        }
        return scalar(Token::bigUnsigned);
    }
    bool number_float(double v, std::string_view text) {
        m_double = v;
        m_numberText = text;
        return scalar(Token::number);
    }
    bool string(std::string_view v) {
        m_text = v;
        return scalar(Token::string);
    }
    bool start_object() { return open(true); }
    bool start_array() { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string_view k);
    bool parse_error() {
        m_done = false;
        m_failed = true;
        m_error = "not valid JSON";
        return false;
    }

private:
    // number: written with a fraction or an exponent (or a whole number past the
    // 64-bit range).
    enum class Token : uint8_t { null, integer, bigUnsigned, number, string, other };
    enum class Kind : uint8_t { nodes, node, wrapper, item, folder };
    // The member whose value comes next.
    enum class Field : uint8_t {
        ignored,
        folder,
        item,
        zero,
        id,
        name,
        icon,
        command,
        actionType,
        clickCount,
        lastAccessedAt,
        children,
    };
    static constexpr int kFields = int(Field::children) + 1;

    // One member slot: unseen, read, or read and failed with a message.
    struct Slot {
        enum : uint8_t { absent, ok, failed } state = absent;
        std::string error;
        void set() {
            state = ok;
            error.clear();
        }
        void fail(std::string message) {
            state = failed;
            error = std::move(message);
        }
    };

    struct Frame {
        Kind kind;
        Field pending = Field::ignored;
        bool wrapsFolder = false; // wrapper: which payload "_0" holds
        std::array<Slot, kFields> members{};
        // nodes: the list so far and the first failure; folder: its children.
        BookmarkList list;
        bool listFailed = false;
        std::string listError;
        // node: the payloads of "folder" and "item"; wrapper: that of "_0" (in itemNode).
        std::optional<BookmarkNode> folderNode, itemNode;
        // item and folder members
        QUuid id;
        QString name, icon, command;
        BookmarkItem::ActionType actionType = BookmarkItem::ActionType::terminal;
        int64_t clickCount = 0;
        std::optional<Timestamp> lastAccessedAt;

        // As new; what a closed frame handed on was moved out already.
        void reset() {
            pending = Field::ignored;
            wrapsFolder = false;
            for (Slot &slot : members) {
                slot.state = Slot::absent;
                slot.error.clear();
            }
            list.clear();
            listFailed = false;
            listError.clear();
            folderNode.reset();
            itemNode.reset();
            name = QString();
            icon = QString();
            command = QString();
            lastAccessedAt.reset();
        }
    };

    // A list gathered in a frame's reused buffer, moved into one of its own size;
    // the buffer keeps its room for the next list read at that level.
    static BookmarkList takeList(BookmarkList &gathered) {
        BookmarkList list(std::make_move_iterator(gathered.begin()),
                          std::make_move_iterator(gathered.end()));
        gathered.clear();
        return list;
    }

    static std::string named(const char *what, const char *name) {
        return std::string(what) + " \"" + name + "\"";
    }
    static const char *fieldName(Field f);

    bool scalar(Token token);
    bool open(bool object);
    bool close();
    void push(Kind kind, bool wrapsFolder = false);
    // A value that is not a node where a node must be.
    void failElement(std::string message);
    // Whether the nodes of the innermost open list lie deeper than a tree is kept:
    // one below each folder open around them.
    bool listTooDeep() const { return m_folderDepth + 1 > maxTreeDepth; }
    // Hands a finished frame's outcome to its parent.
    static void deliverNode(Frame &parent, std::optional<BookmarkNode> node, std::string error);
    static void finishItem(Frame &f, Frame &parent);
    static void finishFolder(Frame &f, Frame &parent);

    // The open containers, innermost last. Frames are kept for reuse once
    // closed: a large tree opens three per item.
    class Stack {
    public:
        bool empty() const { return m_size == 0; }
        std::size_t size() const { return m_size; }
        Frame &back() { return m_frames[m_size - 1]; }
        Frame &operator[](std::size_t i) { return m_frames[i]; }
        Frame &push() {
            if (m_size == m_frames.size())
                m_frames.emplace_back();
            else
                m_frames[m_size].reset();
            return m_frames[m_size++];
        }
        void pop_back() { --m_size; }

    private:
        std::vector<Frame> m_frames;
        std::size_t m_size = 0;
    };
    Stack m_stack;
    int m_skip = 0;        // levels of an ignored value still open
    int m_jsonDepth = 0;   // arrays and objects open
    int m_folderDepth = 0; // folders open
    bool m_done = false;   // the top-level value has ended
    bool m_failed = false; // ... and it failed
    bool m_tooDeep = false; // arrays and objects nest deeper than any text is read
    std::string m_error;
    BookmarkList m_list;
    // The value of the scalar event at hand.
    int64_t m_integer = 0;
    double m_double = 0;
    std::string_view m_text;
    // The text of a number written with a fraction or an exponent (Token::number);
    // as a time it is the double it reads as (-0.0 keeps its sign).
    std::string_view m_numberText;
    DecodeTexts m_texts;
};

const char *TreeReader::fieldName(Field f) {
    switch (f) {
    case Field::folder:
        return "folder";
    case Field::item:
        return "item";
    case Field::zero:
        return "_0";
    case Field::id:
        return "id";
    case Field::name:
        return "name";
    case Field::icon:
        return "icon";
    case Field::command:
        return "command";
    case Field::actionType:
        return "actionType";
    case Field::clickCount:
        return "clickCount";
    case Field::lastAccessedAt:
        return "lastAccessedAt";
    case Field::children:
        return "children";
    case Field::ignored:
        break;
    }
    return "";
}

bool TreeReader::key(std::string_view k) {
    if (m_skip > 0)
        return true;
    Frame &f = m_stack.back();
    Field field = Field::ignored;
    auto is = [&](std::string_view name) { return k == name; };
    switch (f.kind) {
    case Kind::node:
        if (is("folder"))
            field = Field::folder;
        else if (is("item"))
            field = Field::item;
        break;
    case Kind::wrapper:
        if (is("_0"))
            field = Field::zero;
        break;
    case Kind::item:
        switch (k.size()) {
        case 2:
            field = is("id") ? Field::id : field;
            break;
        case 4:
            field = is("name") ? Field::name : is("icon") ? Field::icon : field;
            break;
        case 7:
            field = is("command") ? Field::command : field;
            break;
        case 10:
            field = is("actionType")   ? Field::actionType
                    : is("clickCount") ? Field::clickCount
                                       : field;
            break;
        case 14:
            field = is("lastAccessedAt") ? Field::lastAccessedAt : field;
            break;
        }
        break;
    case Kind::folder:
        if (is("id"))
            field = Field::id;
        else if (is("name"))
            field = Field::name;
        else if (is("icon"))
            field = Field::icon;
        else if (is("children"))
            field = Field::children;
        break;
    case Kind::nodes:
        break;
    }
    f.pending = field;
    return true;
}

void TreeReader::failElement(std::string message) {
    Frame &f = m_stack.back();
    if (!f.listFailed) {
        f.listFailed = true;
        f.listError = std::move(message);
        f.list.clear();
    }
}

bool TreeReader::scalar(Token token) {
    if (m_skip > 0)
        return true;
    if (m_stack.empty()) {
        // The whole file is one scalar: not the array of nodes.
        m_done = m_failed = true;
        m_error = "expected an array of nodes";
        return true;
    }
    Frame &f = m_stack.back();
    if (f.kind == Kind::nodes) {
        failElement(listTooDeep() ? "folders nest too deep" : "node is not an object");
        return true;
    }
    const Field field = f.pending;
    f.pending = Field::ignored;
    if (field == Field::ignored)
        return true;
    Slot &slot = f.members[int(field)];
    // Named only on failure: the success path runs once per member.
    const auto name = [field] { return fieldName(field); };
    if (token == Token::null && field != Field::lastAccessedAt) {
        slot.fail(named("missing member", name()));
        return true;
    }
    switch (field) {
    case Field::folder:
    case Field::item:
    case Field::zero:
        slot.fail(named("expected an object in", name()));
        break;
    case Field::children:
        slot.fail("expected an array of nodes");
        break;
    case Field::id:
        if (token != Token::string) {
            slot.fail(named("expected a string in", name()));
        } else if (auto id = UuidText::parse(m_text)) {
            f.id = *id;
            slot.set();
        } else {
            slot.fail(named("invalid UUID in", name()));
        }
        break;
    case Field::name:
    case Field::icon:
    case Field::command:
        if (token != Token::string) {
            slot.fail(named("expected a string in", name()));
            break;
        }
        if (field == Field::name)
            f.name = m_texts.texts(m_text);
        else if (field == Field::icon)
            f.icon = m_texts.icons(m_text);
        else
            f.command = m_texts.texts(m_text);
        slot.set();
        break;
    case Field::actionType:
        if (token != Token::string) {
            slot.fail(named("expected a string in", name()));
        } else if (m_text == "terminal" || m_text == "shell") {
            f.actionType = m_text == "shell" ? BookmarkItem::ActionType::shell
                                             : BookmarkItem::ActionType::terminal;
            slot.set();
        } else {
            slot.fail("unknown actionType \"" + Json::textFromUtf8(m_text).toStdString() + "\"");
        }
        break;
    case Field::clickCount:
        // A count written as a fraction or with an exponent counts when it is
        // exactly a whole number in range ("5.0", "1e3"); only counts are asked.
        if (token == Token::number) {
            if (const auto whole = Json::exactInteger(m_numberText)) {
                m_integer = *whole;
                token = Token::integer;
            }
        }
        if (token == Token::integer) {
            f.clickCount = m_integer;
            slot.set();
        } else if (token == Token::bigUnsigned) {
            slot.fail(named("number out of range in", name()));
        } else if (token == Token::number) {
            slot.fail(named("not a whole number in range in", name()));
        } else {
            slot.fail(named("expected a number in", name()));
        }
        break;
    case Field::lastAccessedAt:
        if (token == Token::null) {
            f.lastAccessedAt.reset();
            slot.set();
        } else if (token == Token::integer || token == Token::bigUnsigned ||
                   token == Token::number) {
            f.lastAccessedAt = Timestamp{token == Token::integer ? double(m_integer) : m_double};
            slot.set();
        } else {
            slot.fail(named("expected a number in", name()));
        }
        break;
    case Field::ignored:
        break;
    }
    return true;
}

void TreeReader::push(Kind kind, bool wrapsFolder) {
    Frame &f = m_stack.push();
    f.kind = kind;
    f.wrapsFolder = wrapsFolder;
}

bool TreeReader::open(bool object) {
    if (++m_jsonDepth > Json::maxNestingDepth) {
        m_tooDeep = true;
        return false;
    }
    if (m_skip > 0) {
        ++m_skip;
        return true;
    }
    if (m_stack.empty()) {
        if (object) {
            m_done = m_failed = true;
            m_error = "expected an array of nodes";
            m_skip = 1;
        } else {
            push(Kind::nodes);
        }
        return true;
    }
    Frame &f = m_stack.back();
    if (f.kind == Kind::nodes) {
        // A list too deep fails as a whole, whatever it holds; what is inside is
        // only skipped, so a failure earlier in reading order is still the one told.
        if (listTooDeep() || !object) {
            failElement(listTooDeep() ? "folders nest too deep" : "node is not an object");
            m_skip = 1;
            return true;
        }
        push(Kind::node);
        return true;
    }
    const Field field = f.pending;
    f.pending = Field::ignored;
    Slot &slot = f.members[int(field)];
    switch (field) {
    case Field::folder:
    case Field::item:
        if (!object)
            break;
        push(Kind::wrapper, field == Field::folder);
        return true;
    case Field::zero:
        if (!object)
            break;
        if (f.wrapsFolder) {
            ++m_folderDepth;
            push(Kind::folder);
        } else {
            push(Kind::item);
        }
        return true;
    case Field::children:
        if (object)
            break;
        push(Kind::nodes);
        return true;
    case Field::ignored:
        m_skip = 1;
        return true;
    default:
        break;
    }
    // A container where a plain value belongs (or the other way round).
    const char *name = fieldName(field);
    switch (field) {
    case Field::folder:
    case Field::item:
    case Field::zero:
        slot.fail(named("expected an object in", name));
        break;
    case Field::children:
        slot.fail("expected an array of nodes");
        break;
    case Field::id:
    case Field::name:
    case Field::icon:
    case Field::command:
    case Field::actionType:
        slot.fail(named("expected a string in", name));
        break;
    default:
        slot.fail(named("expected a number in", name));
        break;
    }
    m_skip = 1;
    return true;
}

void TreeReader::deliverNode(Frame &parent, std::optional<BookmarkNode> node, std::string error) {
    const Field field = parent.pending;
    parent.pending = Field::ignored;
    Slot &slot = parent.members[int(field)];
    if (node)
        slot.set();
    else
        slot.fail(std::move(error));
    if (field == Field::folder)
        parent.folderNode = std::move(node);
    else
        parent.itemNode = std::move(node);
}

void TreeReader::finishItem(Frame &f, Frame &parent) {
    // In the order the document reader checks them.
    for (Field field : {Field::actionType, Field::id, Field::name, Field::icon, Field::command,
                        Field::clickCount, Field::lastAccessedAt}) {
        const Slot &slot = f.members[int(field)];
        if (slot.state == Slot::failed)
            return deliverNode(parent, std::nullopt, slot.error);
        if (slot.state == Slot::absent && field != Field::lastAccessedAt)
            return deliverNode(parent, std::nullopt, named("missing member", fieldName(field)));
    }
    if (f.members[int(Field::lastAccessedAt)].state == Slot::absent)
        f.lastAccessedAt.reset();
    deliverNode(parent,
                BookmarkItem{.id = f.id,
                             .name = std::move(f.name),
                             .icon = std::move(f.icon),
                             .command = std::move(f.command),
                             .actionType = f.actionType,
                             .clickCount = f.clickCount,
                             .lastAccessedAt = f.lastAccessedAt},
                {});
}

void TreeReader::finishFolder(Frame &f, Frame &parent) {
    for (Field field : {Field::id, Field::name, Field::icon, Field::children}) {
        const Slot &slot = f.members[int(field)];
        if (slot.state == Slot::failed)
            return deliverNode(parent, std::nullopt, slot.error);
        if (slot.state == Slot::absent)
            return deliverNode(parent, std::nullopt, named("missing member", fieldName(field)));
    }
    deliverNode(parent,
                BookmarkFolder{.id = f.id,
                               .name = std::move(f.name),
                               .icon = std::move(f.icon),
                               .children = std::move(f.list)},
                {});
}

bool TreeReader::close() {
    --m_jsonDepth;
    if (m_skip > 0) {
        --m_skip;
        return true;
    }
    // Worked on in place and dropped at the end, so no frame is ever copied.
    Frame &f = m_stack.back();
    if (m_stack.size() == 1) {
        // The top-level array.
        m_done = true;
        m_failed = f.listFailed;
        m_error = std::move(f.listError);
        m_list = takeList(f.list);
        m_stack.pop_back();
        return true;
    }
    Frame &parent = m_stack[m_stack.size() - 2];
    switch (f.kind) {
    case Kind::nodes: {
        // A folder's children.
        Slot &slot = parent.members[int(Field::children)];
        parent.pending = Field::ignored;
        if (f.listFailed) {
            slot.fail(std::move(f.listError));
        } else {
            slot.set();
            parent.list = takeList(f.list);
        }
        break;
    }
    case Kind::node: {
        const Slot &folderSlot = f.members[int(Field::folder)];
        const Slot &itemSlot = f.members[int(Field::item)];
        const bool hasFolder = folderSlot.state != Slot::absent;
        const Slot &slot = hasFolder ? folderSlot : itemSlot;
        std::string error;
        if (hasFolder == (itemSlot.state != Slot::absent))
            error = BookmarkJson::invalidKeysMessage;
        else if (slot.state == Slot::failed)
            error = slot.error;
        if (!error.empty()) {
            if (!parent.listFailed) {
                parent.listFailed = true;
                parent.listError = std::move(error);
                parent.list.clear();
            }
        } else if (!parent.listFailed) {
            parent.list.push_back(std::move(hasFolder ? *f.folderNode : *f.itemNode));
        }
        break;
    }
    case Kind::wrapper: {
        const Slot &slot = f.members[int(Field::zero)];
        parent.pending = f.wrapsFolder ? Field::folder : Field::item;
        if (slot.state == Slot::failed)
            deliverNode(parent, std::nullopt, slot.error);
        else if (slot.state == Slot::absent)
            deliverNode(parent, std::nullopt, named("missing member", "_0"));
        else
            deliverNode(parent, std::move(f.itemNode), {});
        break;
    }
    case Kind::item:
        parent.pending = Field::zero;
        finishItem(f, parent);
        break;
    case Kind::folder:
        --m_folderDepth;
        parent.pending = Field::zero;
        finishFolder(f, parent);
        break;
    }
    m_stack.pop_back();
    return true;
}

// Reads a tree written as encode() writes it (compact, every member once and in
// its written order, plain whole counts) straight from the bytes, with no event in
// between. It only reads what it is sure of: at anything else it gives up, and the
// general reader above reads the text from the start and has the last word, so
// both give the same tree for every text.
class WrittenTreeReader {
public:
    // Reads the text in [begin, end).
    WrittenTreeReader(const char *begin, const char *end)
        : m_p(reinterpret_cast<const unsigned char *>(begin)),
          m_end(reinterpret_cast<const unsigned char *>(end)), m_texts(begin, end) {}

    std::optional<BookmarkList> read() {
        BookmarkList nodes;
        if (!list(nodes, 1) || m_p != m_end)
            return std::nullopt;
        return nodes;
    }

    // Reads a run of top-level nodes and the commas between them: all of the
    // text, which opens the array when `first` and closes it when `last`.
    std::optional<BookmarkList> readPart(bool first, bool last) {
        BookmarkList out;
        if ((first && !expect("[")) || !nodes(out, 1) || (last && !expect("]")) || m_p != m_end)
            return std::nullopt;
        return out;
    }

private:
    template <std::size_t N> bool expect(const char (&text)[N]) {
        constexpr std::size_t n = N - 1;
        if (std::size_t(m_end - m_p) < n || std::memcmp(m_p, text, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool string(std::string_view &out) {
        return m_p != m_end && *m_p == '"' && m_strings.read(m_p, m_end, out);
    }

    bool text(QString &out) {
        std::string_view utf8;
        if (!string(utf8))
            return false;
        out = m_texts.texts(utf8);
        return true;
    }

    bool icon(QString &out) {
        std::string_view utf8;
        if (!string(utf8))
            return false;
        out = m_texts.icons(utf8);
        return true;
    }

    bool uuid(QUuid &out) {
        std::string_view text;
        if (!string(text))
            return false;
        const auto id = UuidText::parse(text);
        if (!id)
            return false;
        out = *id;
        return true;
    }

    // A whole number as the writer writes one: no fraction, no exponent, in range.
    // (A leading zero like "05" reads as 0 here, and what follows fails the text.)
    bool whole(int64_t &out) {
        Json::detail::Number n;
        return Json::detail::scanNumber(m_p, m_end, n) && n.whole && wholeValue(n, out);
    }

    static bool wholeValue(const Json::detail::Number &n, int64_t &out) {
        if (n.overflow || n.magnitude > uint64_t(INT64_MAX) + (n.negative ? 1 : 0))
            return false; // out of range: the general reader says so
        out = n.negative ? int64_t(0 - n.magnitude) : int64_t(n.magnitude);
        return true;
    }

    // A time: a whole number read as above, or the double a number written with a
    // fraction or an exponent reads as.
    bool time(Timestamp &out) {
        Json::detail::Number n;
        if (!Json::detail::scanNumber(m_p, m_end, n))
            return false;
        int64_t w = 0;
        if (n.whole) {
            if (!wholeValue(n, w))
                return false;
            out = Timestamp{double(w)};
            return true;
        }
        bool finite = true;
        const double v = Json::detail::readDouble(n.text, finite);
        if (!finite)
            return false;
        out = Timestamp{v};
        return true;
    }

    bool item(BookmarkList &into) {
        QUuid id;
        QString name, iconName, command;
        int64_t clicks = 0;
        BookmarkItem::ActionType type = BookmarkItem::ActionType::terminal;
        if (!expect("{\"id\":") || !uuid(id) || !expect(",\"name\":") || !text(name) ||
            !expect(",\"icon\":") || !icon(iconName) || !expect(",\"command\":") ||
            !text(command) || !expect(",\"actionType\":"))
            return false;
        if (expect("\"shell\""))
            type = BookmarkItem::ActionType::shell;
        else if (!expect("\"terminal\""))
            return false;
        if (!expect(",\"clickCount\":") || !whole(clicks))
            return false;
        std::optional<Timestamp> lastAccessedAt;
        if (expect(",\"lastAccessedAt\":")) {
            Timestamp t;
            if (!time(t))
                return false;
            lastAccessedAt = t;
        }
        if (!expect("}"))
            return false;
        into.emplace_back(BookmarkItem{.id = id,
                                       .name = std::move(name),
                                       .icon = std::move(iconName),
                                       .command = std::move(command),
                                       .actionType = type,
                                       .clickCount = clicks,
                                       .lastAccessedAt = lastAccessedAt});
        return true;
    }

    bool folder(BookmarkList &into, int depth) {
        QUuid id;
        QString name, iconName;
        BookmarkList children;
        if (!expect("{\"id\":") || !uuid(id) || !expect(",\"name\":") || !text(name) ||
            !expect(",\"icon\":") || !icon(iconName) || !expect(",\"children\":") ||
            !list(children, depth + 1) || !expect("}"))
            return false;
        into.emplace_back(BookmarkFolder{.id = id,
                                         .name = std::move(name),
                                         .icon = std::move(iconName),
                                         .children = std::move(children)});
        return true;
    }

    // `depth` is that of the nodes in the list. They are gathered in a buffer of
    // that depth's, kept from list to list, and moved into a list of their own
    // size: a large tree keeps its lists for good, and one grown by doubling would
    // hold up to twice the room or be copied once more to give it back.
    bool list(BookmarkList &nodes, int depth) {
        if (!expect("["))
            return false;
        if (expect("]"))
            return true;
        if (depth > maxTreeDepth)
            return false;
        BookmarkList &gathered = m_gathered[std::size_t(depth - 1)];
        gathered.clear();
        if (!this->nodes(gathered, depth))
            return false;
        if (!expect("]"))
            return false;
        nodes.reserve(gathered.size());
        std::move(gathered.begin(), gathered.end(), std::back_inserter(nodes));
        gathered.clear();
        return true;
    }

    // One node or more, with commas between, appended to `into`.
    bool nodes(BookmarkList &into, int depth) {
        do {
            if (expect("{\"item\":{\"_0\":")) {
                if (!item(into))
                    return false;
            } else if (expect("{\"folder\":{\"_0\":")) {
                if (!folder(into, depth))
                    return false;
            } else {
                return false;
            }
            if (!expect("}}"))
                return false;
        } while (expect(","));
        return true;
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    Json::detail::StringReader m_strings;
    DecodeTexts m_texts;
    // Sized once: a list read inside a folder never moves the buffer of the list
    // around it.
    std::vector<BookmarkList> m_gathered = std::vector<BookmarkList>(maxTreeDepth);
};

// The eight bytes at `p` with the high bit of each quote or backslash set; only
// the lowest set bit is sure to mark one (a borrow may mark bytes above it).
uint64_t quotesOrEscapes8(const unsigned char *p) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t v;
    std::memcpy(&v, p, 8);
    const auto zeroIn = [](uint64_t x) { return (x - ones) & ~x & highs; };
    return zeroIn(v ^ ('"' * ones)) | zeroIn(v ^ ('\\' * ones));
}

// Where to cut a top-level array into `parts` runs of whole nodes of about the
// same length: the first byte of a node after a top-level comma, in order. Only
// strings and nesting are followed, nothing is checked; the readers of the runs
// check everything, and a cut in a wrong place fails them.
std::vector<const char *> topLevelCuts(const char *begin, const char *end, int parts) {
    std::vector<const char *> cuts;
    const auto *p = reinterpret_cast<const unsigned char *>(begin);
    const auto *stop = reinterpret_cast<const unsigned char *>(end);
    const std::size_t step = std::size_t(end - begin) / std::size_t(parts);
    std::size_t next = step;
    int depth = 0;
    while (p != stop) {
        const unsigned char c = *p++;
        if (c == '"') {
            for (;;) {
                if (std::endian::native == std::endian::little && stop - p >= 8) {
                    const uint64_t marks = quotesOrEscapes8(p);
                    if (!marks) {
                        p += 8;
                        continue;
                    }
                    p += std::countr_zero(marks) / 8; // the first byte is the lowest
                } else if (p == stop) {
                    return {};
                }
                const unsigned char d = *p++;
                if (d == '"')
                    break;
                if (d == '\\') {
                    if (p == stop)
                        return {};
                    ++p;
                }
            }
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 1 &&
                   std::size_t(reinterpret_cast<const char *>(p) - begin) >= next) {
            cuts.push_back(reinterpret_cast<const char *>(p));
            if (int(cuts.size()) == parts - 1)
                break;
            next += step;
        }
    }
    return cuts;
}

// A large written tree is read in runs of top-level nodes side by side, a thread
// each, as the start waits for the tree. When any run does not read, the whole
// text is left to the reader of any text, as the written one would leave it.
std::optional<BookmarkList> readWrittenInParts(const QByteArray &bytes) {
    // Below some MiB a thread's start and the scan for the cuts cost what they save.
    constexpr qsizetype kLeastBytes = qsizetype(4) << 20, kPartBytes = qsizetype(1) << 20;
    const int parts = bytes.size() < kLeastBytes
                          ? 1
                          : int(std::min<qsizetype>({4, std::thread::hardware_concurrency(),
                                                     bytes.size() / kPartBytes}));
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    std::vector<const char *> cuts;
    if (parts > 1)
        cuts = topLevelCuts(begin, end, parts);
    if (cuts.empty())
        return WrittenTreeReader(begin, end).read();
    // Run k lies in [from[k], to[k]); the comma before each cut lies between.
    std::vector<const char *> from{begin}, to;
    for (const char *cut : cuts) {
        to.push_back(cut - 1);
        from.push_back(cut);
    }
    to.push_back(end);
    const std::size_t n = from.size();
    const auto readPart = [&](std::size_t k) {
        return WrittenTreeReader(from[k], to[k]).readPart(k == 0, k == n - 1);
    };
    std::vector<std::future<std::optional<BookmarkList>>> others;
    for (std::size_t k = 1; k < n; ++k)
        others.push_back(std::async(std::launch::async, readPart, k));
    std::vector<std::optional<BookmarkList>> read;
    read.push_back(readPart(0));
    for (auto &other : others)
        read.push_back(other.get());
    std::size_t total = 0;
    for (const auto &part : read) {
        if (!part)
            return std::nullopt;
        total += part->size();
    }
    BookmarkList nodes;
    nodes.reserve(total);
    for (auto &part : read)
        std::move(part->begin(), part->end(), std::back_inserter(nodes));
    return nodes;
}

} // namespace

Json::DecodeResult<BookmarkList> decode(const QByteArray &bytes) {
    if (auto written = readWrittenInParts(bytes))
        return {std::move(written), {}};
    return decodeAnyText(bytes);
}

Json::DecodeResult<BookmarkList> decodeAnyText(const QByteArray &bytes) {
    TreeReader reader(bytes);
    Json::readEvents(bytes.constData(), bytes.constData() + bytes.size(), reader);
    return reader.result();
}

namespace {

// The same text as dumping toJson(), written straight from the tree: a large
// tree is saved after every edit, and a Value in between would cost more than
// the writing itself.
bool writeNodes(Json::Writer &w, const BookmarkList &nodes, int depth);

void writeItem(Json::Writer &w, const BookmarkItem &item) {
    w.beginObject();
    w.key("id");
    w.writeUuid(item.id);
    w.key("name");
    w.writeText(item.name);
    w.key("icon");
    w.writeText(item.icon);
    w.key("command");
    w.writeText(item.command);
    w.key("actionType");
    w.writeUtf8(item.actionType == BookmarkItem::ActionType::shell ? "shell" : "terminal");
    w.key("clickCount");
    w.writeInteger(item.clickCount);
    if (item.lastAccessedAt) {
        w.key("lastAccessedAt");
        w.writeTime(*item.lastAccessedAt);
    }
    w.endObject();
}

bool writeFolder(Json::Writer &w, const BookmarkFolder &folder, int depth) {
    w.beginObject();
    w.key("id");
    w.writeUuid(folder.id);
    w.key("name");
    w.writeText(folder.name);
    w.key("icon");
    w.writeText(folder.icon);
    w.key("children");
    if (!writeNodes(w, folder.children, depth + 1))
        return false;
    w.endObject();
    return true;
}

// A tree deeper than any reader takes is not written: it could not be read back.
bool writeNodes(Json::Writer &w, const BookmarkList &nodes, int depth) {
    if (depth > maxTreeDepth && !nodes.empty())
        return false;
    w.beginArray();
    for (const auto &node : nodes) {
        w.beginObject();
        w.key(node.isFolder() ? "folder" : "item");
        w.beginObject();
        w.key("_0");
        if (const auto *f = node.folder()) {
            if (!writeFolder(w, *f, depth))
                return false;
        } else {
            writeItem(w, *node.item());
        }
        w.endObject();
        w.endObject();
    }
    w.endArray();
    return true;
}

} // namespace

std::optional<QByteArray> encode(const BookmarkList &nodes, qsizetype sizeHint) {
    Json::Writer writer(sizeHint);
    if (!writeNodes(writer, nodes, 1))
        return std::nullopt;
    return writer.finish();
}

} // namespace BookmarkJson
