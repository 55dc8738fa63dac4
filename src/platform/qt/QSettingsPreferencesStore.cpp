#include "platform/qt/QSettingsPreferencesStore.hpp"

#include <algorithm>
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

// The length of the UTF-8 sequence at `at`; 0 for a NUL or a byte that starts no valid sequence.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    if (first == 0) return 0;
    if (first < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0Fu;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07u;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(bytes[at + index]);
        if ((next & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
    return length;
}

// The bytes with every one that is no part of UTF-8 text made a NUL; nothing when there is none.
std::optional<std::string> damagedBytesAsNUL(std::string_view bytes) {
    std::optional<std::string> marked;
    for (std::size_t at = 0; at < bytes.size();) {
        if (const auto length = utf8SequenceLength(bytes, at)) {
            at += length;
            continue;
        }
        if (!marked) marked.emplace(bytes);
        (*marked)[at++] = '\0';
    }
    return marked;
}

int hexDigit(QChar character) {
    const auto c = character.unicode();
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences back to their bytes: what QSettings makes of a key's text in the file, and what
// encodedKey made of one of ours.
QString percentDecoded(const QString& text) {
    QByteArray bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == QLatin1Char('%') && at + 2 < text.size() && hexDigit(text[at + 1]) >= 0 && hexDigit(text[at + 2]) >= 0) {
            bytes.append(static_cast<char>(hexDigit(text[at + 1]) * 16 + hexDigit(text[at + 2])));
            at += 2;
        } else {
            bytes.append(QString(text[at]).toUtf8());
        }
    }
    return QString::fromUtf8(bytes);
}

// What the lines of a file say of it, read with every damaged byte a NUL.
struct FileLines {
    // Section and key=value lines without a damaged byte, and lines with one.
    std::size_t entries = 0;
    std::size_t damaged = 0;
    // The QSettings keys of damaged lines whose key itself is whole.
    std::vector<QString> damagedValueKeys;
    // Of the [General] entries whose key is whole, in the file's order.
    std::vector<QString> keys;
    // The file ends inside its last line; the key of that line when it reads.
    bool endsInsideALine = false;
    std::optional<QString> lastLineKey;
};

FileLines fileLines(std::string_view bytes) {
    FileLines lines;
    lines.endsInsideALine = !bytes.empty() && bytes.back() != '\n';
    QString section = QStringLiteral("General");
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const bool last = end == std::string_view::npos || end + 1 == rest.size();
        const auto line = text::trimmingWhitespaceAndNewlines(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        const bool damaged = line.find('\0') != std::string_view::npos;
        if (line.front() == '[' && line.back() == ']') {
            ++(damaged ? lines.damaged : lines.entries);
            section = QString::fromUtf8(line.substr(1, line.size() - 2)).trimmed();
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            if (damaged) ++lines.damaged;
            continue;
        }
        ++(damaged ? lines.damaged : lines.entries);
        const auto keyText = text::trimmingWhitespaceAndNewlines(line.substr(0, equals));
        if (keyText.empty() || keyText.find('\0') != std::string_view::npos) continue;
        QString key = percentDecoded(QString::fromUtf8(keyText.data(), static_cast<qsizetype>(keyText.size())));
        if (section.compare(QLatin1StringView("General"), Qt::CaseInsensitive) != 0) key = section + QLatin1Char('/') + key;
        else lines.keys.push_back(key);
        if (damaged) lines.damagedValueKeys.push_back(key);
        if (last) lines.lastLineKey = key;
    }
    return lines;
}

bool damagedKey(const QString& key) { return key.contains(QChar(0)) || key.contains(QChar(QChar::ReplacementCharacter)); }

// The file's values read by QSettings from `text`, through a file of their own beside `file`.
std::optional<std::unique_ptr<QSettings>> settingsReadFrom(const std::filesystem::path& file, std::string_view text) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto reading = file;
        reading += ".reading-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int fd = createExclusiveFile(reading, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        bool whole = true;
        for (std::string_view rest = text; !rest.empty() && whole;) {
            const auto written = ::write(fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            whole = written > 0;
            if (whole) rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(fd);
        std::optional<std::unique_ptr<QSettings>> settings;
        if (whole) {
            settings = std::make_unique<QSettings>(QString::fromStdString(reading.string()), QSettings::IniFormat);
            (*settings)->allKeys();
        }
        std::error_code ignored;
        std::filesystem::remove(reading, ignored);
        return settings;
    }
    return std::nullopt;
}

// The file a write of `file` replaces: the target of a symbolic link, else the file itself.
std::filesystem::path writtenFile(const std::filesystem::path& file) {
    std::error_code error;
    auto path = file;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, error); ++hops) {
        auto target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace

std::filesystem::path QSettingsPreferencesStore::defaultFile() {
    const auto config = paths::configHome().value_or(paths::temporaryDirectory());
    return config / "Kestrix" / "Kestrix.conf";
}

QSettingsPreferencesStore::QSettingsPreferencesStore() : QSettingsPreferencesStore(defaultFile()) {}

QSettingsPreferencesStore::QSettingsPreferencesStore(const std::filesystem::path& file)
    : file_(file), asOpened_(fileBytes(file)),
      settings_(std::make_unique<QSettings>(QString::fromStdString(writtenFile(file).string()), QSettings::IniFormat)) {
    if (!asOpened_) return;
    using Kind = PreferencesFileDamage::Kind;
    PreferencesFileDamage damage;
    if (asOpened_->empty()) {
        damage.kind = Kind::empty;
        damage.copy = keepCopyAsOpened();
        damage_ = std::move(damage);
        return;
    }
    const auto marked = damagedBytesAsNUL(*asOpened_);
    const auto lines = fileLines(marked ? *marked : *asOpened_);
    // A file this store wrote is UTF-8 text of sections and key=value lines ending in a line break; of
    // bytes mostly not that, nothing is read: what QSettings made of them would be written back as settings.
    if (lines.entries == 0 || lines.damaged > lines.entries) {
        damage.kind = Kind::notText;
        damage.copy = keepCopyAsOpened();
        damage_ = std::move(damage);
        settings_->clear();
        return;
    }
    const auto unreadable = [&](const QString& key) {
        auto name = utf8(percentDecoded(key));
        if (std::find(damage.unreadableValues.begin(), damage.unreadableValues.end(), name) == damage.unreadableValues.end()) {
            damage.unreadableValues.push_back(std::move(name));
        }
    };
    bool damaged = settings_->status() == QSettings::FormatError || lines.endsInsideALine;
    if (marked) {
        damaged = true;
        // QSettings reads a damaged byte as U+FFFD, which a byte array keeps as "?": read from the text with
        // it a NUL, so a list loses only the record that holds it.
        const auto marking = keepCopyAsOpened() ? settingsReadFrom(file_, *marked) : std::nullopt;
        if (marking) {
            settings_->clear();
            for (const auto& key : (*marking)->allKeys()) settings_->setValue(key, (*marking)->value(key));
        }
        for (const auto& key : lines.damagedValueKeys) {
            unreadable(key);
            if (!marking || settings_->value(key).typeId() != QMetaType::QByteArray) settings_->remove(key);
        }
        for (const auto& key : settings_->allKeys()) {
            if (!damagedKey(key)) continue;
            settings_->remove(key);
            ++damage.unreadableLines;
        }
    }
    // A cut byte array goes back as the bytes left of it, not as text that would read as cut again.
    for (const auto& key : settings_->allKeys()) {
        const QVariant stored = settings_->value(key);
        if (stored.typeId() != QMetaType::QString) continue;
        if (const auto bytes = cutByteArray(stored.toString())) {
            damaged = true;
            unreadable(key);
            settings_->setValue(key, QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
        }
    }
    if (lines.endsInsideALine && lines.lastLineKey) {
        // The text of a value the cut ended may read as another value; the bytes of a data value are taken
        // by the reader of the data.
        unreadable(*lines.lastLineKey);
        if (settings_->value(*lines.lastLineKey).typeId() != QMetaType::QByteArray) settings_->remove(*lines.lastLineKey);
        if (std::is_sorted(lines.keys.begin(), lines.keys.end()) && !lines.keys.empty()) {
            damage.cutAfter = utf8(percentDecoded(lines.keys.back()));
        }
    }
    if (!damaged) return;
    damage.copy = keepCopyAsOpened();
    damage_ = std::move(damage);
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
    // QSettings replaces the file by a new one with the old one's mode: a first file is made 0600 here. Of a
    // symbolic link it replaces the target and keeps the link.
    const auto target = writtenFile(file_);
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);
    if (const int fd = createExclusiveFile(target, 0600); fd >= 0) ::close(fd);
    const auto before = fileStatus(target);
    settings_->sync();
    const auto after = fileStatus(target);
    // A sync that wrote replaced the file; its status stays at the first error of the object's life, so
    // it cannot tell a later success.
    if (after && !sameFile(before, after)) {
        unsaved_ = false;
        saveFailure_.reset();
        if ((after->st_mode & 077) != 0) ::chmod(target.c_str(), 0600);
        return;
    }
    auto reason = probeFileWrite(target, after ? static_cast<std::size_t>(after->st_size) + 4096 : 4096);
    if (!reason) reason = std::make_error_code(std::errc::io_error);
    saveFailure_ = StoreWriteFailure{file_, reason};
}

}  // namespace kestrix
