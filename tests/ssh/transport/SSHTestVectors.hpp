/*
 * Loads named byte strings from a text fixture and checks that a call throws one expected
 * SSHError. The fixture is parsed once, on the first lookup, and later lookups return references
 * into that same map.
 */
#pragma once

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kestrix::test {

inline ByteBuffer fromHex(const std::string& hex) {
    ByteBuffer out;
    // Writing the bound as i + 1 keeps an empty string from wrapping the unsigned size; "0aff"
    // gives the bytes 0x0a and 0xff.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The known-answer vectors kept in fixtures/vectors.txt ("name hex" per line).
inline const std::map<std::string, ByteBuffer>& transportVectors() {
    static const auto vectors = [] {
        std::map<std::string, ByteBuffer> map;
        std::ifstream file(std::string(KESTRIX_TEST_DATA_DIR) + "/fixtures/vectors.txt");
        if (!file) throw std::runtime_error("fixtures/vectors.txt missing");
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string name, hex;
            fields >> name >> hex;
            // A name without hex digits stores an empty buffer, and a repeated name keeps its last
            // value.
            if (!name.empty()) map[name] = fromHex(hex);
        }
        return map;
    }();
    return vectors;
}

// An unknown name throws std::out_of_range.
inline const ByteBuffer& vector(const std::string& name) { return transportVectors().at(name); }

// Runs the call and checks that it throws exactly this SSHError.
template <typename Call>
void expectSSHError(Call&& call, const SSHError& expected) {
    try {
        call();
        // Exceptions of other types pass through to the test.
        ADD_FAILURE() << "no error, expected: " << expected.what();
    } catch (const SSHError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

}  // namespace kestrix::test
