/*
 * Helpers for driving coroutines from a plain test body and for making, storing, reading and
 * hashing test data. The file helpers work on whole files held in memory, so a transfer can be
 * checked by comparing byte vectors or SHA-256 texts.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <openssl/evp.h>

namespace kestrix::test {

// Drives the context until the operation finishes; its result or exception comes back.
template <typename T>
T runAwaitable(boost::asio::io_context& io, boost::asio::awaitable<T> operation) {
    auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
    io.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // run_one() returns 0 once the context has stopped for lack of work; without the restart
        // the loop would spin without running anything.
        if (io.run_one() == 0) io.restart();
    }
    return future.get();
}

inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(count);
    std::mt19937_64 engine(seed);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const auto value = engine();
        // Shifting takes the low byte first, so a seed gives the same bytes whatever the machine's
        // byte order.
        for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    for (; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(engine());
    return bytes;
}

inline void writeLocalFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Read in blocks: a byte-at-a-time stream iterator, unoptimised and sanitized, costs seconds a file of
// a few megabytes.
inline std::vector<std::uint8_t> readLocalFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    std::vector<char> block(1 << 16);
    // A last short block fails read() but still leaves gcount() above 0: 100000 bytes come as
    // 65536 and then 34464. A file that cannot be opened gives an empty result.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        bytes.insert(bytes.end(), block.begin(), block.begin() + in.gcount());
    }
    return bytes;
}

inline std::string sha256Hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // The high nibble goes first, so 0xA7 becomes "a7"; 32 digest bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

inline std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to make them comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kestrix::test
