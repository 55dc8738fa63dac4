#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/UUID.hpp"
#include "sftp/SFTPDirectoryEntry.hpp"

namespace kestrix {

// The text encoding a previewed file was read in and is written back in.
struct SFTPPreviewTextEncoding {
    enum class Kind { utf8, utf16LittleEndian, utf16BigEndian, isoLatin1 };

    Kind kind = Kind::utf8;
    bool hasByteOrderMark = false;  // always false for isoLatin1

    static SFTPPreviewTextEncoding utf8(bool bom) { return {Kind::utf8, bom}; }
    static SFTPPreviewTextEncoding utf16LittleEndian(bool bom) { return {Kind::utf16LittleEndian, bom}; }
    static SFTPPreviewTextEncoding utf16BigEndian(bool bom) { return {Kind::utf16BigEndian, bom}; }
    static SFTPPreviewTextEncoding isoLatin1() { return {Kind::isoLatin1, false}; }

    // "UTF-8", "UTF-16 LE", "UTF-16 BE" (each + " BOM" with a mark) or "ISO-8859-1".
    std::string title() const;
    // The UTF-8 text in this encoding with its mark; none when a character cannot be held.
    std::optional<std::string> encode(std::string_view text) const;

    friend bool operator==(const SFTPPreviewTextEncoding&, const SFTPPreviewTextEncoding&) = default;
};

// Text (UTF-8) and encoding of previewed bytes; none when they are not taken for text.
std::optional<std::pair<std::string, SFTPPreviewTextEncoding>> decodePreviewText(std::span<const std::uint8_t> bytes);
// The byte order of BOM-less UTF-16 told by where its zero bytes sit; none when neither fits.
std::optional<SFTPPreviewTextEncoding> guessUTF16ByteOrder(std::span<const std::uint8_t> bytes);

class SFTPPreviewSaveError : public std::exception {
public:
    enum class Case { truncated, unrepresentableText };

    static SFTPPreviewSaveError truncated(std::optional<std::uint64_t> totalBytes);
    static SFTPPreviewSaveError unrepresentableText(std::string encodingTitle);

    Case errorCase() const { return case_; }
    std::optional<std::uint64_t> totalBytes() const { return totalBytes_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    SFTPPreviewSaveError(Case errorCase, std::optional<std::uint64_t> totalBytes, std::string description)
        : case_(errorCase), totalBytes_(totalBytes), description_(std::move(description)) {}

    Case case_;
    std::optional<std::uint64_t> totalBytes_;
    std::string description_;
};

// Content refused by the preview as not text (domain "SFTPPreview", code 1).
class SFTPPreviewReadError : public std::exception {
public:
    std::string_view domain() const { return "SFTPPreview"; }
    int code() const { return 1; }
    const char* what() const noexcept override { return "Fișierul nu pare a fi text sau conține binare."; }
};

// One remote file open in the preview.
struct SFTPPreviewDocument {
    UUID id;
    SFTPDirectoryEntry entry;
    std::string remotePath;
    std::string text;
    std::string originalText;
    SFTPPreviewTextEncoding encoding;
    std::optional<std::uint64_t> totalBytes;
    bool isTruncated = false;

    bool isModified() const { return text != originalText; }
    // The bytes to write; throws SFTPPreviewSaveError.
    std::string encodedData() const;

    friend bool operator==(const SFTPPreviewDocument&, const SFTPPreviewDocument&) = default;
};

// Bytes read and decoded per preview at most.
inline constexpr std::uint64_t kSFTPPreviewByteLimit = 256 * 1024;

}  // namespace kestrix
