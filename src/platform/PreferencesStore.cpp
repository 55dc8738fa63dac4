/*
 * Converts stored preference values to the type a caller asks for, and implements the store that
 * keeps them in a map. The typed reads all go through the virtual value(), so a store that
 * supplies it gets the same conversions. Scalar reads visit the variant with one lambda for each
 * convertible type and a generic one for the rest, while strings and data accept just their own
 * type. Conversion works on the value returned, so the stored type stays as it was.
 */
#include "platform/PreferencesStore.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/Text.hpp"

namespace kestrix {

namespace {

// Joins several lambdas into one visitor. For equally good matches a plain lambda wins over the
// generic const auto& one, so the generic lambda only receives the types that have no lambda of
// their own.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas given to it.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A whole text that is a decimal number, with surrounding white space allowed.
std::optional<double> parsedNumber(const std::string& text) {
    const std::string trimmed(text::trimmingWhitespaceAndNewlines(text));
    if (trimmed.empty()) return std::nullopt;
    double parsed = 0;
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // from_chars takes a leading minus but no leading plus, so the plus is skipped here to let
    // "+5" read as 5.
    if (*begin == '+') ++begin;
    const auto [position, error] = std::from_chars(begin, end, parsed);
    // Requiring position to reach end turns down "12abc", which from_chars would accept as 12. The
    // finite check is needed because from_chars also accepts "inf" and "nan".
    if (error != std::errc() || position != end || !std::isfinite(parsed)) return std::nullopt;
    return parsed;
}

// Casting a double outside the integer's range is undefined, so such values are clamped first.
// Values in range lose their fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
std::int64_t saturated(double value) {
    if (std::isnan(value)) return 0;
    // The largest int64 rounds up to 2^63 as a double, which no longer fits, so equality must take
    // this branch too.
    if (value >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t PreferencesStore::integer(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return 0;
    return std::visit(Overloaded{
                          [](bool flag) -> std::int64_t { return flag ? 1 : 0; },
                          [](std::int64_t number) { return number; },
                          [](double number) { return saturated(number); },
                          [](const std::string& text) -> std::int64_t {
                              const auto parsed = parsedNumber(text);
                              // Text goes through double, so "2.9" reads as 2 and "1e3" as 1000.
                              return parsed ? saturated(*parsed) : 0;
                          },
                          [](const auto&) -> std::int64_t { return 0; },
                      },
                      *stored);
}

double PreferencesStore::number(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return 0;
    return std::visit(Overloaded{
                          [](bool flag) { return flag ? 1.0 : 0.0; },
                          [](std::int64_t number) { return static_cast<double>(number); },
                          [](double number) { return number; },
                          [](const std::string& text) { return parsedNumber(text).value_or(0.0); },
                          [](const auto&) { return 0.0; },
                      },
                      *stored);
}

// Text is true for "true" or "yes" in any letter case, or for a number other than zero: " YES "
// and "2" are true, "no" and "0" are false.
bool PreferencesStore::boolean(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return false;
    return std::visit(Overloaded{
                          [](bool flag) { return flag; },
                          [](std::int64_t number) { return number != 0; },
                          [](double number) { return number != 0.0; },
                          [](const std::string& text) {
                              const std::string word = text::lowercased(text::trimmingWhitespaceAndNewlines(text));
                              if (word == "true" || word == "yes") return true;
                              const auto parsed = parsedNumber(word);
                              return parsed && *parsed != 0.0;
                          },
                          [](const auto&) { return false; },
                      },
                      *stored);
}

std::optional<std::string> PreferencesStore::string(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return std::nullopt;
    return std::visit(Overloaded{
                          [](bool flag) -> std::optional<std::string> { return flag ? "1" : "0"; },
                          [](std::int64_t number) -> std::optional<std::string> { return std::to_string(number); },
                          [](double number) -> std::optional<std::string> {
                              char buffer[32];
                              const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
                              // to_chars writes the shortest text that reads back as the same
                              // double, so 0.1 gives "0.1" and 2.0 gives "2". It adds no ending
                              // NUL, hence the string is built from the end pointer.
                              return std::string(buffer, result.ptr);
                          },
                          [](const std::string& text) -> std::optional<std::string> { return text; },
                          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
                      },
                      *stored);
}

std::optional<std::vector<std::string>> PreferencesStore::strings(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return std::nullopt;
    // The pointer leads into the local stored value, so the list is returned as a copy.
    if (const auto* list = std::get_if<std::vector<std::string>>(&*stored)) return *list;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PreferencesStore::data(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) return std::nullopt;
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*stored)) return *bytes;
    return std::nullopt;
}

std::optional<PreferenceValue> InMemoryPreferencesStore::value(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void InMemoryPreferencesStore::setValue(const std::string& key, PreferenceValue value) {
    // Replaces an existing value even when the new one has another type.
    values_.insert_or_assign(key, std::move(value));
}

void InMemoryPreferencesStore::remove(const std::string& key) { values_.erase(key); }

}  // namespace kestrix
