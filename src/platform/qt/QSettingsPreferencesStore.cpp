#include "platform/qt/QSettingsPreferencesStore.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

constexpr char textEscape = '\'';

QString qtText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Only [A-Za-z0-9._-] pass as they are: QSettings would read "/" and "\" as group separators and fold
// repeated or trailing ones, so two different keys could land on one entry.
QString encodedKey(const std::string& key) {
    if (key.empty()) return QStringLiteral("%");
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(key.size());
    for (const unsigned char byte : key) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           byte == '.' || byte == '_' || byte == '-';
        if (plain) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return QString::fromLatin1(encoded.data(), static_cast<qsizetype>(encoded.size()));
}

std::string integerText(std::int64_t number) { return std::to_string(number); }

// Shortest text that reads back as the same double, marked as a double by a point or an exponent.
std::string doubleText(double number) {
    char buffer[48];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::int64_t> canonicalInteger(const std::string& text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (integerText(number) != text) return std::nullopt;
    return number;
}

std::optional<double> canonicalDouble(const std::string& text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (doubleText(number) != text) return std::nullopt;
    return number;
}

// What a text entry of the file stands for.
PreferenceValue decodedText(const std::string& text) {
    if (!text.empty() && text.front() == textEscape) return text.substr(1);
    if (text == "true") return true;
    if (text == "false") return false;
    if (const auto number = canonicalInteger(text)) return *number;
    if (const auto number = canonicalDouble(text)) return *number;
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        return std::vector<std::string>{text.substr(1, text.size() - 2)};
    }
    return text;
}

std::string encodedText(const std::string& text) {
    const PreferenceValue decoded = decodedText(text);
    const auto* plain = std::get_if<std::string>(&decoded);
    if (plain && *plain == text) return text;
    return textEscape + text;
}

QVariant encodedValue(const PreferenceValue& value) {
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* number = std::get_if<std::int64_t>(&value)) return qtText(integerText(*number));
    if (const auto* number = std::get_if<double>(&value)) return qtText(doubleText(*number));
    if (const auto* text = std::get_if<std::string>(&value)) return qtText(encodedText(*text));
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        if (list->size() == 1) return qtText("(" + list->front() + ")");
        QStringList items;
        items.reserve(static_cast<qsizetype>(list->size()));
        for (const auto& item : *list) items.append(qtText(item));
        return items;
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

constexpr QLatin1StringView byteArrayPrefix("@ByteArray(");

// QSettings reads a byte array whose closing parenthesis was cut off as text; what is left of it are the
// bytes, one character each.
std::optional<std::vector<std::uint8_t>> cutByteArray(const QString& text) {
    if (!text.startsWith(byteArrayPrefix) || text.endsWith(QLatin1Char(')'))) return std::nullopt;
    const QByteArray bytes = text.mid(byteArrayPrefix.size()).toLatin1();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::string> fileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// What of the file as read stands in the way of reading it whole. A file this store wrote is UTF-8 text
// of sections and key=value lines ending in a line break.
std::optional<PreferencesFileDamage::Kind> damageIn(const std::string& bytes, const QSettings& settings) {
    if (bytes.empty()) return PreferencesFileDamage::Kind::empty;
    bool anyEntry = false;
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = text::trimmingWhitespaceAndNewlines(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if ((line.starts_with('[') && line.ends_with(']')) || line.find('=') != std::string_view::npos) anyEntry = true;
    }
    if (!anyEntry || bytes.find('\0') != std::string::npos || !text::isValidUTF8(bytes)) {
        return PreferencesFileDamage::Kind::notText;
    }
    if (settings.status() == QSettings::FormatError || bytes.back() != '\n') return PreferencesFileDamage::Kind::partlyRead;
    for (const auto& key : settings.allKeys()) {
        const QVariant stored = settings.value(key);
        if (stored.typeId() == QMetaType::QString && cutByteArray(stored.toString())) {
            return PreferencesFileDamage::Kind::partlyRead;
        }
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path QSettingsPreferencesStore::defaultFile() {
    const auto config = paths::configHome().value_or(paths::temporaryDirectory());
    return config / "Kestrix" / "Kestrix.conf";
}

QSettingsPreferencesStore::QSettingsPreferencesStore() : QSettingsPreferencesStore(defaultFile()) {}

QSettingsPreferencesStore::QSettingsPreferencesStore(const std::filesystem::path& file)
    : file_(file), asOpened_(fileBytes(file)),
      settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat)) {
    if (!asOpened_) return;
    const auto kind = damageIn(*asOpened_, *settings_);
    if (!kind) return;
    // QSettings rewrites the whole file at the first write with what it understood of it.
    damage_ = PreferencesFileDamage{*kind, keepCopyAsOpened()};
    // What it made of bytes that are no settings file would be written back as settings.
    if (*kind == PreferencesFileDamage::Kind::notText) settings_->clear();
    // A cut byte array goes back as the bytes left of it, not as text that would read as cut again.
    for (const auto& key : settings_->allKeys()) {
        const QVariant stored = settings_->value(key);
        if (stored.typeId() != QMetaType::QString) continue;
        if (const auto bytes = cutByteArray(stored.toString())) {
            settings_->setValue(key, QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
        }
    }
}

std::optional<std::filesystem::path> QSettingsPreferencesStore::keepCopyAsOpened() {
    if (copy_ || !asOpened_) return copy_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto copy = file_;
        copy += ".unreadable-" + std::to_string(seconds) + (attempt ? "-" + std::to_string(attempt) : "");
        const int fd = createExclusiveFile(copy, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        std::string_view rest(*asOpened_);
        while (!rest.empty()) {
            const auto written = ::write(fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        const bool whole = rest.empty() && ::fsync(fd) == 0;
        ::close(fd);
        if (!whole) {
            std::error_code ignored;
            std::filesystem::remove(copy, ignored);
            return std::nullopt;
        }
        copy_ = copy;
        return copy_;
    }
    return std::nullopt;
}

QSettingsPreferencesStore::~QSettingsPreferencesStore() = default;

std::optional<PreferenceValue> QSettingsPreferencesStore::value(const std::string& key) const {
    const QString name = encodedKey(key);
    if (!settings_->contains(name)) return std::nullopt;
    const QVariant stored = settings_->value(name);
    switch (stored.typeId()) {
    case QMetaType::UnknownType:
        // QSettings writes an empty list as an invalid value.
        return std::vector<std::string>{};
    case QMetaType::QString:
        if (auto bytes = cutByteArray(stored.toString())) return *bytes;
        return decodedText(utf8(stored.toString()));
    case QMetaType::QStringList: {
        std::vector<std::string> items;
        for (const auto& item : stored.toStringList()) items.push_back(utf8(item));
        return items;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = stored.toByteArray();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    default:
        // Other QSettings forms (@Variant, @Rect, …) were not written by us and stand for nothing here.
        return std::nullopt;
    }
}

void QSettingsPreferencesStore::setValue(const std::string& key, PreferenceValue value) {
    settings_->setValue(encodedKey(key), encodedValue(value));
    unsaved_ = true;
    syncUnlessBatching();
}

void QSettingsPreferencesStore::remove(const std::string& key) {
    // Removing what the file does not hold writes nothing, so no write waits and none can be judged failed.
    if (!settings_->contains(encodedKey(key))) return;
    settings_->remove(encodedKey(key));
    unsaved_ = true;
    syncUnlessBatching();
}

void QSettingsPreferencesStore::retrySave() {
    if (batchDepth_ == 0 && unsaved_) sync();
}

void QSettingsPreferencesStore::batch(const std::function<void()>& writes) {
    // Each sync rewrites the whole file, saved hosts and all.
    struct Depth {
        QSettingsPreferencesStore& store;
        explicit Depth(QSettingsPreferencesStore& owner) : store(owner) { ++store.batchDepth_; }
        ~Depth() {
            if (--store.batchDepth_ == 0) store.sync();
        }
    } depth(*this);
    writes();
}

void QSettingsPreferencesStore::syncUnlessBatching() {
    if (batchDepth_ == 0) sync();
}

namespace {

std::optional<struct stat> fileStatus(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
    return info;
}

bool sameFile(const std::optional<struct stat>& before, const std::optional<struct stat>& after) {
    return before && after && before->st_dev == after->st_dev && before->st_ino == after->st_ino &&
           before->st_mtim.tv_sec == after->st_mtim.tv_sec && before->st_mtim.tv_nsec == after->st_mtim.tv_nsec;
}

}  // namespace

void QSettingsPreferencesStore::sync() {
    if (!unsaved_) {
        settings_->sync();
        return;
    }
    // QSettings replaces the file by a new one with the old one's mode: a first file is made 0600 here.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    if (const int fd = createExclusiveFile(file_, 0600); fd >= 0) ::close(fd);
    const auto before = fileStatus(file_);
    settings_->sync();
    const auto after = fileStatus(file_);
    // A sync that wrote replaced the file; its status stays at the first error of the object's life, so
    // it cannot tell a later success.
    if (after && !sameFile(before, after)) {
        unsaved_ = false;
        saveFailure_.reset();
        if ((after->st_mode & 077) != 0) ::chmod(file_.c_str(), 0600);
        return;
    }
    auto reason = probeFileWrite(file_, after ? static_cast<std::size_t>(after->st_size) + 4096 : 4096);
    if (!reason) reason = std::make_error_code(std::errc::io_error);
    saveFailure_ = StoreWriteFailure{file_, reason};
}

}  // namespace kestrix
