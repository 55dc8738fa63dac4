#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Date.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// How dates appear in a JSON document; chosen by the writer of the whole document.
enum class DateCoding {
    secondsSinceReferenceDate,  // the preferences store: a number of seconds since 2001-01-01 00:00:00 UTC
    iso8601,                    // files: internet date-time text in UTC with whole seconds
};

// A record (or a list holding it) could not be read. The text names the key at fault.
class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one JSON object strictly: asked-for keys must be present with the right type (`has` tells an
// optional key that is missing or null), keys that are not asked for are ignored.
class JSONObjectReader {
public:
    JSONObjectReader(const nlohmann::json& json, DateCoding dates, std::string_view record);

    std::string string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    // An integral JSON number within [minimum, maximum]; 30.0 reads as 30, 30.5 and 1e30 fail.
    std::int64_t integer(std::string_view key, std::int64_t minimum = std::numeric_limits<std::int64_t>::min(),
                         std::int64_t maximum = std::numeric_limits<std::int64_t>::max()) const;
    // Present and not null.
    bool has(std::string_view key) const { return find(key) != nullptr; }
    double number(std::string_view key) const;
    UUID uuid(std::string_view key) const;
    Date date(std::string_view key) const;
    const nlohmann::json& object(std::string_view key) const;
    const nlohmann::json& array(std::string_view key) const;

    template <RawRepresentable E>
    E enumeration(std::string_view key) const {
        return enumFrom<E>(key, string(key));
    }
    template <RawRepresentable E>
    std::vector<E> enumerationArray(std::string_view key) const {
        return enumsFrom<E>(key, array(key));
    }
    std::vector<UUID> uuidArray(std::string_view key) const;

    DateCoding dates() const { return dates_; }
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    const nlohmann::json* find(std::string_view key) const;
    const nlohmann::json& require(std::string_view key) const;

    template <RawRepresentable E>
    E enumFrom(std::string_view key, const std::string& text) const {
        auto value = fromRawValue<E>(text);
        if (!value) fail(key, "unknown value \"" + text + "\"");
        return *value;
    }
    template <RawRepresentable E>
    std::vector<E> enumsFrom(std::string_view key, const nlohmann::json& values) const {
        std::vector<E> result;
        result.reserve(values.size());
        for (const auto& element : values) {
            if (!element.is_string()) fail(key, "expected an array of strings");
            result.push_back(enumFrom<E>(key, element.get<std::string>()));
        }
        return result;
    }

    const nlohmann::json& json_;
    DateCoding dates_;
    std::string record_;
};

// Writes one JSON object; optional values are left out when absent, never written as null.
class JSONObjectWriter {
public:
    explicit JSONObjectWriter(DateCoding dates) : dates_(dates), json_(nlohmann::json::object()) {}

    void set(std::string_view key, std::string_view value) { json_[std::string(key)] = std::string(value); }
    void set(std::string_view key, const std::string& value) { set(key, std::string_view(value)); }
    void set(std::string_view key, const char* value) { set(key, std::string_view(value)); }
    void set(std::string_view key, bool value) { json_[std::string(key)] = value; }
    void set(std::string_view key, std::int64_t value) { json_[std::string(key)] = value; }
    void set(std::string_view key, int value) { json_[std::string(key)] = static_cast<std::int64_t>(value); }
    void set(std::string_view key, double value) { json_[std::string(key)] = value; }
    void set(std::string_view key, const UUID& value) { json_[std::string(key)] = value.uuidString(); }
    void set(std::string_view key, const Date& value);
    void set(std::string_view key, nlohmann::json value) { json_[std::string(key)] = std::move(value); }
    template <RawRepresentable E>
    void set(std::string_view key, E value) {
        set(key, rawValue(value));
    }
    template <RawRepresentable E>
    void set(std::string_view key, const std::vector<E>& values) {
        auto array = nlohmann::json::array();
        for (auto value : values) array.push_back(std::string(rawValue(value)));
        json_[std::string(key)] = std::move(array);
    }
    void set(std::string_view key, const std::vector<UUID>& values);

    DateCoding dates() const { return dates_; }
    nlohmann::json take() { return std::move(json_); }

private:
    DateCoding dates_;
    nlohmann::json json_;
};

nlohmann::json encodeDate(const Date& date, DateCoding dates);
// Throws JSONDecodingError when the value is not a date in the given representation.
Date decodeDate(const nlohmann::json& json, DateCoding dates);

// Every record of the model reads through one specialisation of this template (declared next to it).
template <typename T>
T fromJSON(const nlohmann::json& json, DateCoding dates);

// A stored list is one array: any unreadable element fails the whole list.
template <typename T>
std::vector<T> arrayFromJSON(const nlohmann::json& json, DateCoding dates) {
    if (!json.is_array()) throw JSONDecodingError("expected a JSON array");
    std::vector<T> result;
    result.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index) {
        try {
            result.push_back(fromJSON<T>(json[index], dates));
        } catch (const JSONDecodingError& error) {
            throw JSONDecodingError("element " + std::to_string(index) + ": " + error.what());
        }
    }
    return result;
}

// The elements of a JSON array text that parse: all of a whole array; of a damaged one, every element
// that is whole, an element that is not being skipped and the next one read; of one cut short, each
// element whole before the cut. `problem` says what could not be read; `array` is false when the text
// does not start as an array at all.
struct ReadableJSONArray {
    std::vector<nlohmann::json> elements;
    // Elements skipped as no JSON value, and the names ("name", else "title") that could be read of them.
    std::size_t damaged = 0;
    std::vector<std::string> damagedNames;
    // The text ends inside the list: what followed the cut is lost, how much is not known.
    bool cutShort = false;
    std::optional<std::string> problem;
    bool array = false;
};
ReadableJSONArray readableArrayElements(std::string_view text);

// The "name" (else "title") text of a record that could not be read, when it has one.
std::optional<std::string> recordName(const nlohmann::json& json);

// The records of a stored JSON array that can still be read: every element that decodes, of every
// element `readableArrayElements` finds; the others are counted in `lost`, named in `lostNames` where
// their name could be read, and described in `problem`.
template <typename T>
struct ReadableRecords {
    std::vector<T> records;
    std::size_t lost = 0;
    std::vector<std::string> lostNames;
    bool cutShort = false;
    std::optional<std::string> problem;
    bool array = false;
};

template <typename T>
ReadableRecords<T> readableRecords(std::string_view text, DateCoding dates) {
    auto found = readableArrayElements(text);
    ReadableRecords<T> result;
    result.array = found.array;
    result.problem = std::move(found.problem);
    result.lost = found.damaged;
    result.lostNames = std::move(found.damagedNames);
    result.cutShort = found.cutShort;
    std::vector<std::string> skipped;
    for (std::size_t index = 0; index < found.elements.size(); ++index) {
        const auto skip = [&](const char* what) {
            skipped.push_back("element " + std::to_string(index) + ": " + what);
            ++result.lost;
            if (auto name = recordName(found.elements[index])) result.lostNames.push_back(std::move(*name));
        };
        try {
            result.records.push_back(fromJSON<T>(found.elements[index], dates));
        } catch (const JSONDecodingError& error) {
            skip(error.what());
        } catch (const nlohmann::json::exception& error) {
            skip(error.what());
        }
    }
    for (const auto& each : skipped) result.problem = result.problem ? *result.problem + "; " + each : each;
    return result;
}

template <typename T>
nlohmann::json arrayToJSON(const std::vector<T>& values, DateCoding dates) {
    auto array = nlohmann::json::array();
    for (const auto& value : values) array.push_back(toJSON(value, dates));
    return array;
}

// The whole numbers an integer member accepts.
struct JSONIntegerRange {
    std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
};
inline constexpr JSONIntegerRange networkPortRange{1, 65535};

// One member of a record and its JSON key; a record's list of these drives both reading and writing.
// `fallback` is read when the key is missing or null (the member is still always written).
template <typename Record, typename Member>
struct JSONField {
    std::string_view key;
    Member Record::*member;
    JSONIntegerRange range{};
    std::optional<Member> fallback{};
};

template <typename Record, typename Member>
JSONField<Record, Member> jsonField(std::string_view key, Member Record::*member, JSONIntegerRange range = {}) {
    return {key, member, range, std::nullopt};
}

template <typename Record, typename Member>
JSONField<Record, Member> jsonField(std::string_view key, Member Record::*member, Member fallback) {
    return {key, member, {}, std::move(fallback)};
}

namespace json_fields {

template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;
template <typename T>
inline constexpr bool isVector = false;
template <typename T>
inline constexpr bool isVector<std::vector<T>> = true;

// A record with its own JSON form (toJSON and a fromJSON specialisation).
template <typename T>
concept HasJSONForm = requires(const T& value, DateCoding dates) {
    { toJSON(value, dates) } -> std::same_as<nlohmann::json>;
};

template <typename T>
inline constexpr bool isEnumerationVector = false;
template <typename T>
inline constexpr bool isEnumerationVector<std::vector<T>> = RawRepresentable<T>;
template <typename T>
inline constexpr bool isRecordVector = false;
template <typename T>
inline constexpr bool isRecordVector<std::vector<T>> = HasJSONForm<T>;

template <typename T>
T nested(const JSONObjectReader& reader, std::string_view key, const nlohmann::json& json) {
    try {
        if constexpr (isVector<T>) {
            return arrayFromJSON<typename T::value_type>(json, reader.dates());
        } else {
            return fromJSON<T>(json, reader.dates());
        }
    } catch (const JSONDecodingError& error) {
        reader.fail(key, error.what());
    }
}

template <typename T>
void read(const JSONObjectReader& reader, std::string_view key, const JSONIntegerRange& range, T& out) {
    if constexpr (isOptional<T>) {
        if (!reader.has(key)) {
            out.reset();
            return;
        }
        typename T::value_type value{};
        read(reader, key, range, value);
        out = std::move(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = reader.string(key);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = reader.boolean(key);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        out = reader.integer(key, range.minimum, range.maximum);
    } else if constexpr (std::is_same_v<T, double>) {
        out = reader.number(key);
    } else if constexpr (std::is_same_v<T, UUID>) {
        out = reader.uuid(key);
    } else if constexpr (std::is_same_v<T, Date>) {
        out = reader.date(key);
    } else if constexpr (RawRepresentable<T>) {
        out = reader.enumeration<T>(key);
    } else if constexpr (std::is_same_v<T, std::vector<UUID>>) {
        out = reader.uuidArray(key);
    } else if constexpr (isEnumerationVector<T>) {
        out = reader.enumerationArray<typename T::value_type>(key);
    } else if constexpr (isRecordVector<T>) {
        out = nested<T>(reader, key, reader.array(key));
    } else {
        static_assert(HasJSONForm<T>, "no JSON form for this member");
        out = nested<T>(reader, key, reader.object(key));
    }
}

template <typename T>
void write(JSONObjectWriter& writer, std::string_view key, const T& value) {
    if constexpr (isOptional<T>) {
        if (value) write(writer, key, *value);
    } else if constexpr (HasJSONForm<T>) {
        writer.set(key, toJSON(value, writer.dates()));
    } else if constexpr (isRecordVector<T>) {
        writer.set(key, arrayToJSON(value, writer.dates()));
    } else {
        writer.set(key, value);
    }
}

}  // namespace json_fields

// Reads a record from its field list, strictly and in list order (the first fault is the one reported).
template <typename Record, typename... Members>
Record readJSONFields(const nlohmann::json& json, DateCoding dates, std::string_view name,
                      const std::tuple<JSONField<Record, Members>...>& fields) {
    const JSONObjectReader reader(json, dates, name);
    Record record;
    std::apply(
        [&](const auto&... field) {
            ((field.fallback && !reader.has(field.key)
                  ? void(record.*field.member = *field.fallback)
                  : json_fields::read(reader, field.key, field.range, record.*field.member)),
             ...);
        },
        fields);
    return record;
}

// Writes a record from its field list; absent optional members are left out.
template <typename Record, typename... Members>
nlohmann::json writeJSONFields(const Record& record, DateCoding dates, const std::tuple<JSONField<Record, Members>...>& fields) {
    JSONObjectWriter writer(dates);
    std::apply([&](const auto&... field) { (json_fields::write(writer, field.key, record.*field.member), ...); }, fields);
    return writer.take();
}

// Parses JSON text; throws JSONDecodingError on malformed text (a NUL byte anywhere included).
nlohmann::json parseJSONText(std::string_view text);
// Serialises with sorted keys (optionally pretty-printed with two spaces); invalid UTF-8 is replaced.
std::string dumpJSONText(const nlohmann::json& json, bool pretty = false);

}  // namespace kestrix
