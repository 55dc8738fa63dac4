/*
 * Turns JSON text and values into checked C++ values and back. Decoding goes through
 * JSONObjectReader: each typed getter fetches its key with `require`, checks the JSON type, and
 * reports faults through `fail`, so the error text names record and key. Encoding goes through
 * JSONObjectWriter, and both sides share encodeDate and decodeDate, steered by one DateCoding per
 * document. The last part rescues elements from a damaged array text: it tries a full parse first
 * and, when that fails, walks the text element by element.
 */
#include "model/JSONCoding.hpp"

#include <cmath>
#include <limits>

#include "platform/JSONText.hpp"

namespace kestrix {

namespace {

// The library says "number" for integers and floating-point values alike, so `integer` words its
// message for 30.5 separately.
const char* typeName(const nlohmann::json& value) { return value.type_name(); }

}  // namespace

// The reader keeps a reference to `json`, so the document must outlive it, while the record name
// is copied. Since `record_` is initialised before the body runs, the error can already use it: an
// array passed for a LogRow gives "LogRow: expected a JSON object, found array".
JSONObjectReader::JSONObjectReader(const nlohmann::json& json, DateCoding dates, std::string_view record)
    : json_(json), dates_(dates), record_(record) {
    if (!json.is_object()) throw JSONDecodingError(record_ + ": expected a JSON object, found " + typeName(json));
}

// Builds texts such as `LogRow "level": missing`. It does not return, which lets the getters
// dereference their value right after the check.
void JSONObjectReader::fail(std::string_view key, std::string_view problem) const {
    throw JSONDecodingError(record_ + " \"" + std::string(key) + "\": " + std::string(problem));
}

// Null and missing both come back as nullptr, so `has` and `require` treat them alike. The pointer
// aims into the document and is valid as long as that value is.
const nlohmann::json* JSONObjectReader::find(std::string_view key) const {
    auto it = json_.find(key);
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json& JSONObjectReader::require(std::string_view key) const {
    const auto* value = find(key);
    // `find` has merged the two cases, so the key is looked up again just to word the error.
    if (!value) fail(key, json_.contains(key) ? "must not be null" : "missing");
    return *value;
}

std::string JSONObjectReader::string(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_string()) fail(key, std::string("expected a string, found ") + typeName(value));
    return value.get<std::string>();
}

bool JSONObjectReader::boolean(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_boolean()) fail(key, std::string("expected a boolean, found ") + typeName(value));
    return value.get<bool>();
}

std::int64_t JSONObjectReader::integer(std::string_view key, std::int64_t minimum, std::int64_t maximum) const {
    const auto& value = require(key);
    if (!value.is_number()) fail(key, std::string("expected an integer, found ") + typeName(value));
    // Two attempts separate the two faults. With the range 1 to 65535, 70000 fails here but passes
    // the full 64-bit range below, so it is reported as out of range; 30.5 fails both and is
    // reported as not an integer.
    const auto whole = wholeNumber(value, minimum, maximum);
    if (whole) return *whole;
    if (wholeNumber(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())) {
        fail(key, "integer out of range " + std::to_string(minimum) + "…" + std::to_string(maximum));
    }
    fail(key, "expected an integer");
}

double JSONObjectReader::number(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_number()) fail(key, std::string("expected a number, found ") + typeName(value));
    // Integers are accepted too and converted: 3 reads as 3.0.
    return value.get<double>();
}

UUID JSONObjectReader::uuid(std::string_view key) const {
    const auto text = string(key);
    auto value = UUID::parse(text);
    if (!value) fail(key, "malformed UUID \"" + text + "\"");
    return *value;
}

Date JSONObjectReader::date(std::string_view key) const {
    const auto& value = require(key);
    // decodeDate knows neither record nor key, so its error is caught and thrown again with both
    // in front.
    try {
        return decodeDate(value, dates_);
    } catch (const JSONDecodingError& error) {
        fail(key, error.what());
    }
}

// Returns a reference into the document, not a copy; the caller must not keep it longer than the
// document.
const nlohmann::json& JSONObjectReader::object(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_object()) fail(key, std::string("expected an object, found ") + typeName(value));
    return value;
}

const nlohmann::json& JSONObjectReader::array(std::string_view key) const {
    const auto& value = require(key);
    if (!value.is_array()) fail(key, std::string("expected an array, found ") + typeName(value));
    return value;
}

std::vector<UUID> JSONObjectReader::uuidArray(std::string_view key) const {
    std::vector<UUID> result;
    // One bad element fails the whole member. Order and duplicates are kept, and an empty array
    // gives an empty vector.
    for (const auto& element : array(key)) {
        if (!element.is_string()) fail(key, "expected an array of UUID strings");
        auto value = UUID::parse(element.get<std::string>());
        if (!value) fail(key, "malformed UUID \"" + element.get<std::string>() + "\"");
        result.push_back(*value);
    }
    return result;
}

void JSONObjectWriter::set(std::string_view key, const Date& value) { json_[std::string(key)] = encodeDate(value, dates_); }

void JSONObjectWriter::set(std::string_view key, const std::vector<UUID>& values) {
    // Starting from an explicit array makes an empty vector come out as [] and not as null.
    auto array = nlohmann::json::array();
    for (const auto& value : values) array.push_back(value.uuidString());
    json_[std::string(key)] = std::move(array);
}

nlohmann::json encodeDate(const Date& date, DateCoding dates) {
    if (dates == DateCoding::iso8601) return date.iso8601String();
    return date.secondsSinceReferenceDate;
}

// Must be given the same DateCoding the document was written with: a number under iso8601, or text
// under the other coding, is an error and is not converted.
Date decodeDate(const nlohmann::json& json, DateCoding dates) {
    if (dates == DateCoding::iso8601) {
        if (!json.is_string()) throw JSONDecodingError(std::string("expected an ISO-8601 date string, found ") + typeName(json));
        auto date = Date::fromISO8601(json.get<std::string>());
        if (!date) throw JSONDecodingError("malformed ISO-8601 date \"" + json.get<std::string>() + "\"");
        return *date;
    }
    if (!json.is_number()) throw JSONDecodingError(std::string("expected a date as a number, found ") + typeName(json));
    const double seconds = json.get<double>();
    // A JSON value built in memory can hold infinity or NaN, which would otherwise become a Date.
    if (!std::isfinite(seconds)) throw JSONDecodingError("date out of range");
    return Date{seconds};
}

// Rethrows the library's exception as JSONDecodingError, so callers handle malformed text and
// badly typed records with one catch.
nlohmann::json parseJSONText(std::string_view text) {
    try {
        return parseWholeJSONText(text);
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(std::string("malformed JSON: ") + error.what());
    }
}

std::string dumpJSONText(const nlohmann::json& json, bool pretty) {
    // An indent of -1 means one compact line, and `false` leaves non-ASCII characters unescaped.
    // The library's default handler would throw on invalid UTF-8; `replace` lets the dump finish.
    return json.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

constexpr std::string_view jsonSpace = " \t\r\n";

// Where the JSON value starting at `from` ends (one past it), found by brackets and strings alone;
// npos when the text ends first.
std::size_t valueEnd(std::string_view text, std::size_t from) {
    // Depth counts both bracket kinds together, so `[}` looks balanced here; the real parse of the
    // slice rejects it later. For `{"a":[1,2]},5` the inner comma is at depth 2 and passed over,
    // and the closing brace at index 10 brings depth to 0, giving 11.
    int depth = 0;
    bool inString = false;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so `\"` does not end the string.
                ++at;
            } else if (c == '"') {
                inString = false;
                if (depth == 0) return at + 1;
            }
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '{':
        case '[': ++depth; break;
        case '}':
        case ']':
            // At depth 0 a closing bracket or comma belongs to the surrounding list. It ends a
            // bare value such as 12 and is not counted as part of it.
            if (depth == 0) return at;
            if (--depth == 0) return at + 1;
            break;
        case ',':
            if (depth == 0) return at;
            break;
        default: break;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> recordName(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    for (const char* key : {"name", "title"}) {
        const auto found = json.find(key);
        // An empty or non-string "name" falls through to "title". `get_ref` tests for emptiness
        // without copying the string.
        if (found != json.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
            return found->get<std::string>();
        }
    }
    return std::nullopt;
}

namespace {

// The name of a record whose text does not parse, read from its own "name" (else "title") string.
std::optional<std::string> nameInText(std::string_view text) {
    for (const std::string_view key : {"\"name\"", "\"title\""}) {
        const auto at = text.find(key);
        // Just the first occurrence of each key is tried; if it is not followed by a colon and a
        // complete string, the search moves on to the next key.
        if (at == std::string_view::npos) continue;
        auto from = text.find_first_not_of(jsonSpace, at + key.size());
        if (from == std::string_view::npos || text[from] != ':') continue;
        from = text.find_first_not_of(jsonSpace, from + 1);
        if (from == std::string_view::npos || text[from] != '"') continue;
        const auto end = valueEnd(text, from);
        if (end == std::string_view::npos) continue;
        try {
            // Parsing the quoted slice decodes its escapes. A string that does not parse is
            // ignored, since a name is merely extra information about the lost element.
            auto name = parseWholeJSONText(text.substr(from, end - from)).get<std::string>();
            if (!name.empty()) return name;
        } catch (const nlohmann::json::exception&) {
        }
    }
    return std::nullopt;
}

// The element that starts at `at` when it is a whole JSON value followed by "," or "]": the value and where
// that follower is.
std::optional<std::pair<nlohmann::json, std::size_t>> wholeElementAt(std::string_view text, std::size_t at) {
    const auto end = valueEnd(text, at);
    if (end == std::string_view::npos) return std::nullopt;
    const auto next = text.find_first_not_of(jsonSpace, end);
    // Demanding a follower catches elements run together: in `{"a":1} {"a":2}` the first is
    // followed by a brace and is refused, although it would parse alone.
    if (next == std::string_view::npos || (text[next] != ',' && text[next] != ']')) return std::nullopt;
    try {
        return std::pair{parseWholeJSONText(text.substr(at, end - at)), next};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The text of the first key of the object that opens at `at`, quotes included, when it reads.
std::optional<std::string_view> firstKeyAt(std::string_view text, std::size_t at) {
    if (text[at] != '{') return std::nullopt;
    const auto from = text.find_first_not_of(jsonSpace, at + 1);
    if (from == std::string_view::npos || text[from] != '"') return std::nullopt;
    const auto end = valueEnd(text, from);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(from, end - from);
}

// Where the first element after a damaged one at `at` begins: an element opening as the damaged one did
// (an object with the same first key, as records written with sorted keys have, so no object nested in
// the damaged one is taken), after a comma, that is whole. npos when none is.
std::size_t nextWholeElement(std::string_view text, std::size_t at) {
    const char opening = text[at];
    // Numbers, strings and literals have no opening bracket to search for, so there is no resuming
    // after them this way.
    if (opening != '{' && opening != '[') return std::string_view::npos;
    const auto key = firstKeyAt(text, at);
    for (auto candidate = text.find(opening, at + 1); candidate != std::string_view::npos; candidate = text.find(opening, candidate + 1)) {
        const auto before = text.find_last_not_of(jsonSpace, candidate - 1);
        // The comma must lie after the damaged element's opening character, otherwise the
        // candidate cannot be a later element of the list.
        if (before == std::string_view::npos || before <= at || text[before] != ',') continue;
        // Without a readable first key this test is skipped, and any whole candidate after a comma
        // is taken.
        if (key && firstKeyAt(text, candidate) != key) continue;
        if (wholeElementAt(text, candidate)) return candidate;
    }
    return std::string_view::npos;
}

}  // namespace

// Faults are reported in the result, not thrown. In `[{"a":1},{"a":2,{"a":3}]` the second object
// never closes properly, so the walk resumes at the third: two elements are kept, `damaged` is 1,
// and `problem` holds the counts, the faults and the parser's message.
ReadableJSONArray readableArrayElements(std::string_view text) {
    ReadableJSONArray result;
    try {
        auto whole = parseWholeJSONText(text);
        if (!whole.is_array()) {
            result.problem = std::string("expected a JSON array, found ") + whole.type_name();
            return result;
        }
        result.array = true;
        for (auto& element : whole) result.elements.push_back(std::move(element));
        return result;
    } catch (const nlohmann::json::exception& error) {
        result.problem = error.what();
    }
    auto at = text.find_first_not_of(jsonSpace);
    // Text that does not open a list leaves with `array` false and the parser's message in
    // `problem`.
    if (at == std::string_view::npos || text[at] != '[') return result;
    result.array = true;
    ++at;
    std::vector<std::string> faults;
    // Every exit from the loop goes through here. It reads `problem`, which the catch above has
    // filled, and moves `result` out, so it must be the last use of it.
    const auto finish = [&] {
        std::string said = std::to_string(result.elements.size()) + " whole elements";
        if (result.damaged > 0) said += ", " + std::to_string(result.damaged) + " damaged skipped";
        for (const auto& fault : faults) said += "; " + fault;
        result.problem = said + " (" + *result.problem + ")";
        return std::move(result);
    };
    const auto skipDamaged = [&](std::string_view damagedText) {
        ++result.damaged;
        if (auto name = nameInText(damagedText)) result.damagedNames.push_back(std::move(*name));
    };
    while (true) {
        at = text.find_first_not_of(jsonSpace, at);
        if (at == std::string_view::npos) {
            result.cutShort = true;
            faults.emplace_back("the list is cut short");
            return finish();
        }
        if (text[at] == ']') {
            // Reached for `[1,]`: after a comma the loop expects an element. An empty list also
            // arrives here, and has no comma to report.
            if (!result.elements.empty() || result.damaged > 0) faults.emplace_back("a comma before the end");
            if (text.find_first_not_of(jsonSpace, at + 1) != std::string_view::npos) faults.emplace_back("the list is damaged after it ends");
            return finish();
        }
        if (auto element = wholeElementAt(text, at)) {
            result.elements.push_back(std::move(element->first));
            at = element->second;
        } else {
            // A damaged element ends where the next whole one begins; its own brackets end it when they
            // close before a comma or the list's end; without either the list is cut inside it.
            const auto end = valueEnd(text, at);
            const auto follower = end == std::string_view::npos ? end : text.find_first_not_of(jsonSpace, end);
            const bool closes = follower != std::string_view::npos && (text[follower] == ',' || text[follower] == ']');
            const auto resumed = closes ? std::string_view::npos : nextWholeElement(text, at);
            if (closes) {
                skipDamaged(text.substr(at, end - at));
                faults.emplace_back("an element is damaged");
                // Stops on the follower, so the shared code below handles the comma or the end.
                // This also covers `[1,,2]`: the empty slice counts as one damaged element, and 1
                // and 2 are kept.
                at = follower;
            } else if (resumed != std::string_view::npos) {
                skipDamaged(text.substr(at, resumed - at));
                faults.emplace_back("an element is damaged");
                at = resumed;
                // `at` is already on the first character of an element; falling through would step
                // over its opening bracket.
                continue;
            } else {
                // For `[1,2` the final 2 is counted as damaged and not kept, since the text may
                // have stopped in the middle of a longer number.
                skipDamaged(text.substr(at));
                result.cutShort = true;
                faults.emplace_back("the list is cut short inside an element");
                return finish();
            }
        }
        if (text[at] == ']') {
            if (text.find_first_not_of(jsonSpace, at + 1) != std::string_view::npos) faults.emplace_back("the list is damaged after it ends");
            return finish();
        }
        ++at;  // the comma
    }
}

}  // namespace kestrix
