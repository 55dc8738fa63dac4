#include "model/JSONCoding.hpp"

#include <cmath>
#include <limits>

#include "platform/JSONText.hpp"

namespace kestrix {

namespace {

const char* typeName(const nlohmann::json& value) { return value.type_name(); }

}  // namespace

JSONObjectReader::JSONObjectReader(const nlohmann::json& json, DateCoding dates, std::string_view record)
    : json_(json), dates_(dates), record_(record) {
    if (!json.is_object()) throw JSONDecodingError(record_ + ": expected a JSON object, found " + typeName(json));
}

void JSONObjectReader::fail(std::string_view key, std::string_view problem) const {
    throw JSONDecodingError(record_ + " \"" + std::string(key) + "\": " + std::string(problem));
}

const nlohmann::json* JSONObjectReader::find(std::string_view key) const {
    auto it = json_.find(key);
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json& JSONObjectReader::require(std::string_view key) const {
    const auto* value = find(key);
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
    try {
        return decodeDate(value, dates_);
    } catch (const JSONDecodingError& error) {
        fail(key, error.what());
    }
}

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
    auto array = nlohmann::json::array();
    for (const auto& value : values) array.push_back(value.uuidString());
    json_[std::string(key)] = std::move(array);
}

nlohmann::json encodeDate(const Date& date, DateCoding dates) {
    if (dates == DateCoding::iso8601) return date.iso8601String();
    return date.secondsSinceReferenceDate;
}

Date decodeDate(const nlohmann::json& json, DateCoding dates) {
    if (dates == DateCoding::iso8601) {
        if (!json.is_string()) throw JSONDecodingError(std::string("expected an ISO-8601 date string, found ") + typeName(json));
        auto date = Date::fromISO8601(json.get<std::string>());
        if (!date) throw JSONDecodingError("malformed ISO-8601 date \"" + json.get<std::string>() + "\"");
        return *date;
    }
    if (!json.is_number()) throw JSONDecodingError(std::string("expected a date as a number, found ") + typeName(json));
    const double seconds = json.get<double>();
    if (!std::isfinite(seconds)) throw JSONDecodingError("date out of range");
    return Date{seconds};
}

nlohmann::json parseJSONText(std::string_view text) {
    try {
        return parseWholeJSONText(text);
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(std::string("malformed JSON: ") + error.what());
    }
}

std::string dumpJSONText(const nlohmann::json& json, bool pretty) {
    return json.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

constexpr std::string_view jsonSpace = " \t\r\n";

// Where the JSON value starting at `from` ends (one past it), found by brackets and strings alone;
// npos when the text ends first.
std::size_t valueEnd(std::string_view text, std::size_t from) {
    int depth = 0;
    bool inString = false;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\') {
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
    if (at == std::string_view::npos || text[at] != '[') return result;
    result.array = true;
    ++at;
    const auto stop = [&](const std::string& why) {
        result.problem = why + " after " + std::to_string(result.elements.size()) + " whole elements (" + *result.problem + ")";
        return std::move(result);
    };
    while (true) {
        at = text.find_first_not_of(jsonSpace, at);
        if (at == std::string_view::npos) return stop("the list is cut short");
        if (text[at] == ']' && result.elements.empty()) return result;
        const auto end = valueEnd(text, at);
        if (end == std::string_view::npos) return stop("the list is cut short");
        try {
            result.elements.push_back(parseWholeJSONText(text.substr(at, end - at)));
        } catch (const nlohmann::json::exception&) {
            return stop("an element is damaged");
        }
        at = text.find_first_not_of(jsonSpace, end);
        if (at == std::string_view::npos) return stop("the list is cut short");
        if (text[at] == ']') return stop("the list is damaged after it ends");
        if (text[at] != ',') return stop("an element is damaged");
        ++at;
    }
}

}  // namespace kestrix
