#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"

namespace kestrix::test {

using JSONChange = std::function<void(nlohmann::json&)>;

inline JSONChange removing(std::string key) {
    return [key](nlohmann::json& json) { json.erase(key); };
}

inline JSONChange setting(std::string key, nlohmann::json value) {
    return [key, value](nlohmann::json& json) { json[key] = value; };
}

struct ReadCase {
    std::string name;
    JSONChange change;
    bool readable;
};

// Applies each change to a valid object; an unreadable record must also fail a list that holds it.
template <typename T>
void checkReading(const nlohmann::json& valid, const std::vector<ReadCase>& cases, DateCoding dates) {
    ASSERT_NO_THROW(fromJSON<T>(valid, dates)) << valid.dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = valid;
        c.change(json);
        if (c.readable) {
            EXPECT_NO_THROW(fromJSON<T>(json, dates)) << json.dump();
        } else {
            EXPECT_THROW(fromJSON<T>(json, dates), JSONDecodingError) << json.dump();
            EXPECT_THROW(arrayFromJSON<T>(nlohmann::json::array({valid, json}), dates), JSONDecodingError);
        }
    }
}

// Writes, serialises, parses and reads back; the value must survive unchanged.
template <typename T>
T roundTrip(const T& value, DateCoding dates) {
    const auto text = dumpJSONText(toJSON(value, dates), true);
    return fromJSON<T>(parseJSONText(text), dates);
}

}  // namespace kestrix::test
