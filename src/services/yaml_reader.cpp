/*
 * Checks that the input is well-formed UTF-8, then feeds libyaml's event stream to Builder.
 * Builder keeps a stack of open collections, adds each finished value to the collection below it,
 * and records anchored values so later aliases can copy them. The core-schema helpers give plain
 * scalars their types, tags are checked against the value they label, and alias expansion and
 * nesting depth are limited as values arrive. A Problem thrown while handling an event becomes a
 * FormatError through fail, carrying the event's line and column and a caret excerpt; libyaml's
 * own errors reach fail through parserFailed.
 */
#include "services/yaml_reader.h"

#include "errors.h"

#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using nlohmann::ordered_json;

namespace {

// Nested aliases can describe billions of values in a few lines; stop long
// before memory runs out.
constexpr std::size_t kMaxAliasValues = 1'000'000;
// No configuration nests this deep, and the JSON writer recurses.
constexpr std::size_t kMaxDepth = 64;

// Prefix of the core schema's full tag names. shortTag turns it back into "!!" for messages, and
// isCoreTag matches it followed by exactly one name.
constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

// A scalar or alias the reader cannot accept; turned into a positioned error.
struct Problem
{
    std::string reason;
};

// 0-based, the column in code points, as libyaml counts them.
struct Position
{
    std::size_t line = 0;
    std::size_t column = 0;
};

// UTF-8 continuation bytes have the form 10xxxxxx, so counting only the other bytes counts code
// points. Columns and excerpt windows are measured this way.
bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes taken by a line break at i, or 0. These are the breaks libyaml counts.
std::size_t breakLength(std::string_view s, std::size_t i)
{
    // Reading past the end yields 0. A lone \r at the very end therefore still counts as one
    // break, and a cut-off NEL, LS or PS sequence is not a break.
    const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    switch (at(i)) {
    case '\n':
        return 1;
    case '\r':
        // \r\n is one break of two bytes, so a CRLF file does not count each line twice.
        return at(i + 1) == '\n' ? 2 : 1;
    case 0xC2: // NEL
        return at(i + 1) == 0x85 ? 2 : 0;
    case 0xE2: // LS, PS
        return at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9) ? 3 : 0;
    default:
        return 0;
    }
}

Position positionOf(std::string_view text, std::size_t offset)
{
    Position p;
    for (std::size_t i = 0; i < offset && i < text.size();) {
        if (const std::size_t n = breakLength(text, i)) {
            ++p.line;
            p.column = 0;
            i += n;
            continue;
        }
        // Only lead bytes move the column, so a two-byte é advances it once.
        if (!isContinuation(text[i]))
            ++p.column;
        ++i;
    }
    return p;
}

// Returns the wanted 0-based line without its break. The last line needs no trailing break, and a
// line number past the end gives an empty view.
std::string_view lineAt(std::string_view text, std::size_t wanted)
{
    std::size_t line = 0, start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = breakLength(text, i)) {
            if (line == wanted)
                return text.substr(start, i - start);
            ++line;
            i += n;
            start = i;
            continue;
        }
        ++i;
    }
    return line == wanted ? text.substr(start) : std::string_view();
}

// Byte offset of the code point with the given index, or the end.
std::size_t byteOfCodePoint(std::string_view s, std::size_t index)
{
    // seen counts the lead bytes passed so far. When the index goes past the line's last code
    // point, the line's byte length comes back, which excerpt uses as a safe end.
    std::size_t i = 0;
    for (std::size_t seen = 0; i < s.size(); ++i) {
        if (!isContinuation(s[i]) && seen++ == index)
            return i;
    }
    return s.size();
}

// The offending line, cut to a window around the column (a minified JSON file
// is one long line), and a caret under the column.
std::string excerpt(std::string_view text, Position at)
{
    constexpr std::size_t kContext = 40;
    const std::string_view line = lineAt(text, at.line);
    // Example: at column 100 the window covers code points 60 to 139. It is shown after "...", so
    // the caret padding starts with three spaces and then adds one space per code point from 60 to
    // 99.
    const std::size_t from = at.column > kContext ? at.column - kContext : 0;
    const std::size_t begin = byteOfCodePoint(line, from);
    const std::size_t caret = byteOfCodePoint(line, at.column);
    const std::size_t end = byteOfCodePoint(line, at.column + kContext);

    std::string shown = from > 0 ? "..." : "";
    std::string pad = from > 0 ? "   " : "";
    for (std::size_t i = begin; i < end; ++i) {
        const char c = line[i];
        // Control characters other than tab print as '?' so the excerpt stays on one line. Tabs
        // are kept and copied into the padding so the caret still lines up under tab-indented
        // text.
        const bool control = (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
        shown += control ? '?' : c;
        // Padding grows once per code point, not per byte, matching how the column was counted.
        if (i < caret && !isContinuation(c))
            pad += c == '\t' ? '\t' : ' ';
    }
    if (end < line.size())
        shown += "...";

    // The second row repeats the width of the 1-based line number in spaces, so "12 | text" sits
    // above "   | ^" with the bars aligned.
    const std::string number = std::to_string(at.line + 1);
    return number + " | " + shown + "\n" + std::string(number.size(), ' ') + " | " + pad + "^";
}

// Every positioned error passes through here. Lines and columns are kept 0-based and printed
// 1-based.
[[noreturn]] void fail(std::string_view text, Position at, std::string_view reason)
{
    const std::string message = "Error on line " + std::to_string(at.line + 1) + ", column "
        + std::to_string(at.column + 1) + ": " + std::string(reason) + "\n" + excerpt(text, at);
    throw FormatError(QString::fromStdString(message));
}

// libyaml's phrases ("did not find expected key", "while parsing a block
// mapping") as one sentence.
std::string sentence(const char *problem, const char *context)
{
    // libyaml may leave the problem text null, so a generic phrase stands in for it.
    std::string s = problem ? problem : "unknown problem";
    if (context)
        s += std::string(" ") + context;
    // Only an ASCII lowercase first letter is capitalised; anything else is left as it is.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

// Offset of the first byte that does not begin a well-formed UTF-8 sequence
// (overlong forms, surrogates and values past U+10FFFF included), or npos.
std::size_t firstInvalidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp, least;
        // The lead byte sets the sequence length and the smallest value that length may encode. A
        // decoded value below that minimum is an overlong form, for example C0 80 decodes to 0,
        // below 0x80.
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            // Stray continuation bytes and leads of F8 and above fall here.
            return i;
        }
        // A sequence cut off by the end of the text is invalid at its lead byte.
        if (i + length > s.size())
            return i;
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(s[i + k]))
                return i;
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += length;
    }
    return std::string_view::npos;
}

// --- YAML 1.2 core schema -------------------------------------------------

bool allDigits(std::string_view s, int base)
{
    // Empty text is never all digits, so "0x" or a bare sign is not a number. Base 8 accepts '0'
    // to '7' and base 10 accepts '0' to '9'.
    return !s.empty() && std::all_of(s.begin(), s.end(), [base](char c) {
        if (base == 16)
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        return c >= '0' && c < static_cast<char>('0' + base);
    });
}

ordered_json integer(std::string_view digits, int base, bool negative)
{
    // from_chars reads the unsigned magnitude. Up to INT64_MAX the result is signed. Larger
    // positive values stay unsigned up to UINT64_MAX. A negative magnitude may reach INT64_MAX +
    // 1, so -9223372036854775808 fits. Anything else, overflow included, is a Problem.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (ec == std::errc() && end == digits.data() + digits.size()) {
        if (!negative && magnitude <= kMax)
            return static_cast<std::int64_t>(magnitude);
        if (!negative)
            return magnitude;
        if (magnitude <= kMax + 1)
            return static_cast<std::int64_t>(0 - magnitude);
    }
    throw Problem{"Integer out of range."};
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isCoreReal(std::string_view s)
{
    // Accepts "1.", ".5", "1e3" and "-2.5E-1". Rejects "." because it has no digits on either
    // side, "1e" because the exponent has no digits, and "1.2.3" because text is left over.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == s.size();
}

std::optional<ordered_json> coreNumber(std::string_view s)
{
    // Only the 0x and 0o prefixes select hexadecimal or octal, and neither takes a sign. "0x"
    // alone has size 2 and falls to the decimal path, where it reads as nothing and stays text.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
        const int base = s[1] == 'x' ? 16 : 8;
        if (allDigits(s.substr(2), base))
            return integer(s.substr(2), base, false);
        return std::nullopt;
    }
    // s is non-empty, because resolvePlain handles empty text before calling. A leading sign is
    // allowed for decimal integers and infinity, so "+12" is 12 and "-.inf" is negative infinity.
    // NaN takes no sign.
    const bool signed_ = s[0] == '+' || s[0] == '-';
    const std::string_view magnitude = signed_ ? s.substr(1) : s;
    if (allDigits(magnitude, 10))
        return integer(magnitude, 10, s[0] == '-');
    if (magnitude == ".inf" || magnitude == ".Inf" || magnitude == ".INF")
        return s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (s == ".nan" || s == ".NaN" || s == ".NAN")
        return std::numeric_limits<double>::quiet_NaN();
    if (!isCoreReal(s))
        return std::nullopt;
    // from_chars reads the C locale's form whatever the process locale is.
    const std::string_view unsigned_ = s[0] == '+' ? s.substr(1) : s;
    double value = 0;
    // from_chars rejects a leading '+', which is why it was stripped. An exponent too large for a
    // double, such as 1e999, reports an error and becomes a Problem instead of infinity.
    const auto [end, ec] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
    if (ec != std::errc() || end != unsigned_.data() + unsigned_.size())
        throw Problem{"Number out of range."};
    return value;
}

// Tries null, then boolean, then number, and otherwise keeps the text. Only the spellings listed
// are special, so "yes" and "on" stay text, and so does "1.2.3", which only begins like a number.
ordered_json resolvePlain(std::string_view s)
{
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL")
        return nullptr;
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    const char c = s[0];
    // A number can only begin with one of these characters, so ordinary words skip the number
    // parsing.
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        if (auto number = coreNumber(s))
            return std::move(*number);
    }
    return std::string(s);
}

std::string shortTag(std::string_view tag)
{
    if (tag.starts_with(kCoreTag))
        return "!!" + std::string(tag.substr(kCoreTag.size()));
    return std::string(tag);
}

bool isCoreTag(std::string_view tag, std::string_view name)
{
    return tag.size() == kCoreTag.size() + name.size() && tag.starts_with(kCoreTag) && tag.ends_with(name);
}

ordered_json scalarValue(const yaml_event_t &event)
{
    const auto &scalar = event.data.scalar;
    const std::string_view text(reinterpret_cast<const char *>(scalar.value), scalar.length);
    // An untagged plain scalar is typed. An untagged quoted, literal or folded scalar is kept as
    // text.
    if (!scalar.tag)
        return scalar.style == YAML_PLAIN_SCALAR_STYLE ? resolvePlain(text) : ordered_json(std::string(text));

    const std::string_view tag(reinterpret_cast<const char *>(scalar.tag));
    if (tag == "!" || isCoreTag(tag, "str"))
        return std::string(text);
    // Any other tag must be a core type the text already reads as.
    ordered_json value = resolvePlain(text);
    if ((isCoreTag(tag, "null") && value.is_null()) || (isCoreTag(tag, "bool") && value.is_boolean())
        || (isCoreTag(tag, "int") && value.is_number_integer()))
        return value;
    // !!float also accepts integers and converts them, so !!float 3 becomes 3.0.
    if (isCoreTag(tag, "float") && value.is_number())
        return value.get<double>();
    throw Problem{"The tag " + shortTag(tag) + " is not supported for this value."};
}

void checkCollectionTag(const yaml_char_t *rawTag, std::string_view kind)
{
    if (!rawTag)
        return;
    const std::string_view tag(reinterpret_cast<const char *>(rawTag));
    // A collection may carry no tag, "!" or the matching !!seq or !!map. Anything else, such as
    // !!set, is rejected.
    if (tag != "!" && !isCoreTag(tag, kind))
        throw Problem{"The tag " + shortTag(tag) + " is not supported for this value."};
}

// Turns libyaml's events into one JSON value.
class Builder
{
public:
    explicit Builder(std::string_view text) : _text(text) {}

    // Pulls events one at a time. Scalars and aliases go into the innermost open collection; start
    // events push a Frame, and end events pop it and add the finished collection below. Problems
    // are caught for each event so the error points at that event's start.
    ordered_json build()
    {
        yaml_parser_t parser;
        if (!yaml_parser_initialize(&parser))
            throw std::bad_alloc();
        const std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t *)> parserGuard(&parser, yaml_parser_delete);
        static const unsigned char kNothing = 0;
        // libyaml always gets a non-null pointer. Empty text reads as a stream with no document
        // and so yields null.
        const auto *input = _text.empty() ? &kNothing : reinterpret_cast<const unsigned char *>(_text.data());
        yaml_parser_set_input_string(&parser, input, _text.size());
        yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);

        int documents = 0;
        for (;;) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event))
                parserFailed(parser);
            // The event is freed at the end of each pass, including when an exception leaves the
            // loop.
            const std::unique_ptr<yaml_event_t, void (*)(yaml_event_t *)> eventGuard(&event, yaml_event_delete);
            try {
                switch (event.type) {
                case YAML_STREAM_END_EVENT:
                    return _root ? std::move(*_root) : ordered_json(nullptr);
                case YAML_DOCUMENT_START_EVENT:
                    // Counting document starts rejects a second document anywhere in the stream,
                    // even an empty one.
                    if (++documents > 1)
                        throw Problem{"Only expected one document."};
                    break;
                case YAML_SCALAR_EVENT: {
                    ordered_json value = scalarValue(event);
                    if (event.data.scalar.anchor)
                        _anchors[anchorName(event.data.scalar.anchor)] = {value, 1, 0};
                    add(std::move(value), event.start_mark, 1, 0);
                    break;
                }
                case YAML_ALIAS_EVENT:
                    alias(event);
                    break;
                case YAML_SEQUENCE_START_EVENT:
                    checkCollectionTag(event.data.sequence_start.tag, "seq");
                    open(ordered_json::array(), event.data.sequence_start.anchor, event.start_mark);
                    break;
                case YAML_MAPPING_START_EVENT:
                    checkCollectionTag(event.data.mapping_start.tag, "map");
                    open(ordered_json::object(), event.data.mapping_start.anchor, event.start_mark);
                    break;
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT:
                    close();
                    break;
                default:
                    break;
                }
            } catch (const Problem &problem) {
                fail(_text, {event.start_mark.line, event.start_mark.column}, problem.reason);
            }
        }
    }

private:
    struct Frame
    {
        ordered_json value; // the array or object being filled
        // Empty when the collection has no anchor. close records the finished value under this
        // name.
        std::string anchor;
        yaml_mark_t start;
        // Keys so far: ordered_json finds keys by a linear search, too slow
        // for a duplicate check on large mappings.
        std::unordered_set<std::string> keys;
        // Set between a mapping's key and its value. While it is empty, the mapping expects a key
        // next.
        std::optional<std::string> pendingKey;
        std::size_t count = 1; // values in this subtree, itself included
        std::size_t height = 1; // nested collections below, itself included
    };

    // A copy of an anchored value, with the size and depth that alias charges for each use.
    struct Anchored
    {
        ordered_json value;
        std::size_t count;
        std::size_t height;
    };

    static std::string anchorName(const yaml_char_t *anchor)
    {
        return reinterpret_cast<const char *>(anchor);
    }

    [[noreturn]] void parserFailed(const yaml_parser_t &parser) const
    {
        if (parser.error == YAML_MEMORY_ERROR)
            throw std::bad_alloc();
        // Reader errors, such as bad bytes, come with only a byte offset, which positionOf
        // converts. Other errors carry a mark and a context phrase.
        if (parser.error == YAML_READER_ERROR)
            fail(_text, positionOf(_text, parser.problem_offset), sentence(parser.problem, nullptr));
        fail(_text, {parser.problem_mark.line, parser.problem_mark.column}, sentence(parser.problem, parser.context));
    }

    void checkKeyPosition(const yaml_mark_t &mark, const char *kind) const
    {
        // A collection opened where a mapping expects a key could never become a JSON key. It is
        // caught here, at its opening, before its contents are built.
        if (!_stack.empty() && _stack.back().value.is_object() && !_stack.back().pendingKey)
            throw TypeError(keyError(mark, kind));
    }

    static QString keyError(const yaml_mark_t &mark, const std::string &kind)
    {
        return QStringLiteral("Mapping keys must be text, but the key on line %1, column %2 is %3.")
            .arg(mark.line + 1)
            .arg(mark.column + 1)
            .arg(QString::fromStdString(kind));
    }

    void open(ordered_json empty, const yaml_char_t *anchor, const yaml_mark_t &mark)
    {
        checkKeyPosition(mark, empty.is_object() ? "a mapping" : "a list");
        // With 64 frames already open, a 65th collection is a Problem.
        if (_stack.size() >= kMaxDepth)
            throw Problem{"Nesting deeper than " + std::to_string(kMaxDepth) + " levels."};
        Frame frame;
        frame.value = std::move(empty);
        frame.anchor = anchor ? anchorName(anchor) : std::string();
        frame.start = mark;
        _stack.push_back(std::move(frame));
    }

    void close()
    {
        // The frame is moved out before the pop, so it stays valid while add changes the new top
        // of the stack.
        Frame frame = std::move(_stack.back());
        _stack.pop_back();
        if (!frame.anchor.empty())
            _anchors[frame.anchor] = {frame.value, frame.count, frame.height};
        add(std::move(frame.value), frame.start, frame.count, frame.height);
    }

    void alias(const yaml_event_t &event)
    {
        const std::string name = anchorName(event.data.alias.anchor);
        const auto found = _anchors.find(name);
        // Anchors are recorded only when their collection closes. An alias inside its own anchored
        // collection therefore finds nothing and is reported as undefined.
        if (found == _anchors.end())
            throw Problem{"Undefined alias *" + name + "."};
        const Anchored &anchored = found->second;
        // Each alias inserts a full copy and charges the copy's count to a total for the whole
        // document. Example: ten aliases of a 200,000-value list reach 2,000,000 and fail.
        _aliasValues += anchored.count;
        if (_aliasValues > kMaxAliasValues)
            throw Problem{"Aliases expand to more than " + std::to_string(kMaxAliasValues) + " values."};
        // Adds the copy's height to the frames already open, the same depth limit that open
        // applies.
        if (_stack.size() + anchored.height > kMaxDepth)
            throw Problem{"Nesting deeper than " + std::to_string(kMaxDepth) + " levels."};
        add(anchored.value, event.start_mark, anchored.count, anchored.height);
    }

    void add(ordered_json value, const yaml_mark_t &mark, std::size_t count, std::size_t height)
    {
        // With no collection open, the value becomes the document's root.
        if (_stack.empty()) {
            _root = std::move(value);
            return;
        }
        Frame &top = _stack.back();
        top.count += count;
        // Example: a list holding a scalar and a one-scalar list ends with count 1 + 1 + 2 = 4 and
        // height max(1, 0 + 1, 1 + 1) = 2.
        top.height = std::max(top.height, height + 1);
        if (top.value.is_array()) {
            top.value.push_back(std::move(value));
        } else if (!top.pendingKey) {
            if (!value.is_string())
                throw TypeError(keyError(mark, yamlKindPhrase(value).toStdString()));
            std::string &key = value.get_ref<std::string &>();
            // The key is copied into keys and then moved into pendingKey, where it waits for its
            // value.
            if (!top.keys.insert(key).second)
                throw Problem{"Duplicate mapping key."};
            top.pendingKey = std::move(key);
        } else {
            // Appending directly: the key is known to be new.
            top.value.get_ref<ordered_json::object_t &>().emplace_back(std::move(*top.pendingKey), std::move(value));
            top.pendingKey.reset();
        }
    }

    // A view of the caller's text, which must stay alive until build returns.
    std::string_view _text;
    std::vector<Frame> _stack;
    std::unordered_map<std::string, Anchored> _anchors;
    std::size_t _aliasValues = 0;
    // Stays empty for a stream without a document, and build then returns null.
    std::optional<ordered_json> _root;
};

} // namespace

ordered_json readYaml(std::string_view utf8)
{
    // Invalid UTF-8 is reported at its first bad byte before libyaml sees the text.
    if (const std::size_t bad = firstInvalidUtf8(utf8); bad != std::string_view::npos)
        fail(utf8, positionOf(utf8, bad), "Invalid UTF-8.");
    return Builder(utf8).build();
}

QString yamlKindName(const ordered_json &value)
{
    switch (value.type()) {
    case ordered_json::value_t::object:
        return QStringLiteral("mapping");
    case ordered_json::value_t::array:
        return QStringLiteral("list");
    case ordered_json::value_t::string:
        return QStringLiteral("text");
    case ordered_json::value_t::number_integer:
    // Unsigned covers integers above INT64_MAX; both read as "integer".
    case ordered_json::value_t::number_unsigned:
        return QStringLiteral("integer");
    case ordered_json::value_t::number_float:
        return QStringLiteral("real");
    case ordered_json::value_t::boolean:
        return QStringLiteral("boolean");
    case ordered_json::value_t::null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("other");
    }
}

QString yamlKindPhrase(const ordered_json &value)
{
    const QString kind = yamlKindName(value);
    // Null and text take no article, as in "the key is text".
    if (value.is_null() || value.is_string())
        return kind;
    // A name starting with 'i', such as "integer", takes "an".
    return (kind.startsWith(u'i') ? QStringLiteral("an ") : QStringLiteral("a ")) + kind;
}
