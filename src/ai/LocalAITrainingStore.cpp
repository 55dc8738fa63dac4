/*
 * Keeps training examples in a JSON Lines file, one object per line, oldest first, below the given
 * base directory or the user's data folder. append reads the whole file, replaces an example with
 * the same normalized prompt, trims the oldest and writes everything back. Readers and writers
 * treat trouble differently: loadExamples returns an empty list when the store cannot be read,
 * while append and clear throw. Statistics and the adapter export both go through loadExamples and
 * share one test for what is exported. The encoder and decoder of a line must be changed together.
 */
#include "ai/LocalAITrainingStore.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/JSONText.hpp"
#include "platform/Paths.hpp"

namespace kestrix {

namespace {

constexpr std::string_view kFileName = "local-ai-examples.jsonl";
// 10000 examples of a few kilobytes each stay well below this.
constexpr std::size_t kFileSizeLimit = 64 * 1024 * 1024;

// An indent of -1 writes everything on one line, and line feeds inside strings are escaped.
// parseLines depends on this, since it splits the file at line feeds before it parses.
std::string compact(const nlohmann::json& json) {
    // Invalid UTF-8 from a terminal becomes U+FFFD rather than failing the whole record.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A key holding null counts as absent, unlike in the intent decoders. The pointer refers into
// object and is valid only as long as that object is unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> integerMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return wholeNumber(*value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

// The flag lets append keep a copy of a file with undecodable lines, while loadExamples simply
// uses the examples that did decode.
struct ParsedFile {
    std::vector<LocalAITrainingExample> examples;
    bool hasDamagedLines = false;
};

ParsedFile parseLines(std::string_view text) {
    ParsedFile parsed;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        // Without a final line feed, find gives npos, substr takes the rest and the whole text is
        // removed, so the last line is still parsed and the loop ends. Blank lines are skipped and
        // do not count as damage.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        if (auto example = decodeTrainingExampleLine(line)) {
            parsed.examples.push_back(std::move(*example));
        } else {
            parsed.hasDamagedLines = true;
        }
    }
    return parsed;
}

// Makes the private store folder or says why it cannot be used.
void ensureFolder(const std::filesystem::path& folder) {
    // Cleared first so that an error left by an earlier call is not reported as the reason here.
    errno = 0;
    if (paths::ensurePrivateDirectory(folder)) return;
    // Saved at once, because the status query below may change errno.
    int reason = errno;
    std::error_code error;
    // symlink_status does not follow links and the error_code form does not throw. A plain file or
    // a symbolic link at this path is therefore reported as ENOTDIR, whatever errno said.
    const auto status = std::filesystem::symlink_status(folder, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        reason = ENOTDIR;
    } else if (reason == 0) {
        // An error code of 0 would read as success in the exception, so a failure that left no
        // errno is reported as EACCES.
        reason = EACCES;
    }
    throw std::system_error(reason, std::generic_category(), "cannot use folder " + folder.string());
}

template <typename T>
std::vector<T> newest(std::vector<T> values, std::size_t limit) {
    // The values run from oldest to newest, so the surplus goes from the front: five values with
    // limit 3 lose the first two. The size test also keeps the iterator arithmetic inside the
    // vector.
    if (values.size() > limit) values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(limit));
    return values;
}

}  // namespace

// Used for both the statistics and the export, so the number shown matches the records written
// from the same file. Plain advice without a draft is left out.
bool isAdapterCandidate(const LocalAITrainingExample& example) {
    return example.draftCommand.has_value() || example.normalizedPrompt.starts_with('/');
}

LocalAIAdapterTrainingRecord LocalAIAdapterTrainingRecord::fromExample(const LocalAITrainingExample& example) {
    LocalAIAdapterTrainingRecord record;
    // The draft decides which instruction and output are used: a slash request that produced a
    // command trains on the command, one without trains on the text shown.
    if (example.draftCommand) {
        record.instruction = "Mapează cererea Kestrix la o comandă Linux read-only sau cu risc explicit.";
        record.output = *example.draftCommand;
    } else {
        record.instruction = "Răspunde contextual pentru asistentul local Kestrix.";
        record.output = example.responseSummary;
    }
    const auto& context = example.context;
    // Unknown values are written as words, so every record has the same five labels. A request
    // "/disk" on a prod host with nothing known about the last command gives host_category=prod,
    // last_command_family=none, exit_code=unknown and has_error=false.
    record.input = "prompt=" + example.prompt + "\nhost_category=" + context.hostCategory +
                   "\nlast_command_family=" + context.lastCommandFamily.value_or("none") + "\nexit_code=" +
                   (context.lastExitCode ? std::to_string(*context.lastExitCode) : std::string("unknown")) +
                   "\nhas_error=" + (context.hasErrorSignal ? "true" : "false");
    record.tags = example.adapterTags;
    return record;
}

// Empty optionals are left out, which the decoder accepts. Keys come out in alphabetical order
// because nlohmann::json sorts its objects, whatever the order of assignment. If the decoder is
// made to require a new field, lines already stored without it will count as damaged.
std::string encodeTrainingExampleLine(const LocalAITrainingExample& example) {
    nlohmann::json context = nlohmann::json::object();
    context["hasErrorSignal"] = example.context.hasErrorSignal;
    context["hostCategory"] = example.context.hostCategory;
    if (example.context.lastCommandFamily) context["lastCommandFamily"] = *example.context.lastCommandFamily;
    if (example.context.lastExitCode) context["lastExitCode"] = *example.context.lastExitCode;
    context["lastOutputLineCount"] = example.context.lastOutputLineCount;

    nlohmann::json json = nlohmann::json::object();
    json["adapterTags"] = example.adapterTags;
    json["context"] = std::move(context);
    json["createdAt"] = example.createdAt.iso8601String();
    if (example.draftCommand) json["draftCommand"] = *example.draftCommand;
    json["id"] = example.id.uuidString();
    json["normalizedPrompt"] = example.normalizedPrompt;
    json["prompt"] = example.prompt;
    json["responseKind"] = example.responseKind;
    json["responseSummary"] = example.responseSummary;
    if (example.riskLabel) json["riskLabel"] = *example.riskLabel;
    json["schemaVersion"] = example.schemaVersion;
    return compact(json);
}

std::optional<LocalAITrainingExample> decodeTrainingExampleLine(std::string_view line) {
    nlohmann::json json;
    try {
        json = parseWholeJSONText(line);
    } catch (const nlohmann::json::exception&) {
        // Text that is not valid JSON is an expected case: the caller gets nothing and marks the
        // line as damaged instead of losing the whole file.
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;

    LocalAITrainingExample example;
    const auto id = stringMember(json, "id");
    const auto parsedID = id ? UUID::parse(*id) : std::nullopt;
    const auto schemaVersion = integerMember(json, "schemaVersion");
    const auto createdAt = stringMember(json, "createdAt");
    const auto parsedDate = createdAt ? Date::fromISO8601(*createdAt) : std::nullopt;
    auto prompt = stringMember(json, "prompt");
    auto normalizedPrompt = stringMember(json, "normalizedPrompt");
    auto responseKind = stringMember(json, "responseKind");
    auto responseSummary = stringMember(json, "responseSummary");
    // This tests presence and type only. An empty string passes, and that matters because capture
    // can store an empty prompt or summary. The schema version is kept as read and not compared
    // with a known one.
    if (!parsedID || !schemaVersion || !parsedDate || !prompt || !normalizedPrompt || !responseKind || !responseSummary) {
        return std::nullopt;
    }
    example.id = *parsedID;
    example.schemaVersion = *schemaVersion;
    example.createdAt = *parsedDate;
    example.prompt = std::move(*prompt);
    example.normalizedPrompt = std::move(*normalizedPrompt);
    example.responseKind = std::move(*responseKind);
    example.responseSummary = std::move(*responseSummary);

    for (auto [key, field] : {std::pair{"draftCommand", &example.draftCommand}, std::pair{"riskLabel", &example.riskLabel}}) {
        // Absent and null both leave the field empty. A present value of another type, such as a
        // number, makes the whole line undecodable.
        if (member(json, key) == nullptr) continue;
        *field = stringMember(json, key);
        if (!*field) return std::nullopt;
    }

    const auto* tags = member(json, "adapterTags");
    // The array itself is required, though it may be empty.
    if (tags == nullptr || !tags->is_array()) return std::nullopt;
    for (const auto& tag : *tags) {
        if (!tag.is_string()) return std::nullopt;
        example.adapterTags.push_back(tag.get<std::string>());
    }

    const auto* context = member(json, "context");
    if (context == nullptr || !context->is_object()) return std::nullopt;
    const auto* hasErrorSignal = member(*context, "hasErrorSignal");
    auto hostCategory = stringMember(*context, "hostCategory");
    const auto lineCount = integerMember(*context, "lastOutputLineCount");
    if (hasErrorSignal == nullptr || !hasErrorSignal->is_boolean() || !hostCategory || !lineCount) return std::nullopt;
    example.context.hasErrorSignal = hasErrorSignal->get<bool>();
    example.context.hostCategory = std::move(*hostCategory);
    example.context.lastOutputLineCount = *lineCount;
    // Checked for presence first, because stringMember returns the same empty result for a missing
    // key and for a wrong type, and only the latter may refuse the line.
    if (member(*context, "lastCommandFamily") != nullptr) {
        example.context.lastCommandFamily = stringMember(*context, "lastCommandFamily");
        if (!example.context.lastCommandFamily) return std::nullopt;
    }
    if (member(*context, "lastExitCode") != nullptr) {
        example.context.lastExitCode = integerMember(*context, "lastExitCode");
        if (!example.context.lastExitCode) return std::nullopt;
    }
    return example;
}

std::string encodeAdapterTrainingRecordLine(const LocalAIAdapterTrainingRecord& record) {
    nlohmann::json json = nlohmann::json::object();
    json["input"] = record.input;
    json["instruction"] = record.instruction;
    json["output"] = record.output;
    json["tags"] = record.tags;
    return compact(json);
}

LocalAITrainingStore::LocalAITrainingStore(std::optional<std::filesystem::path> baseDirectory)
    : baseDirectory_(std::move(baseDirectory)) {}

std::optional<std::filesystem::path> LocalAITrainingStore::directoryURL() const {
    // A given base directory replaces the data home completely, so the path is empty only when
    // neither is available.
    auto root = baseDirectory_ ? baseDirectory_ : paths::dataHome();
    if (!root) return std::nullopt;
    return *root / "Kestrix" / "AITraining";
}

std::optional<std::filesystem::path> LocalAITrainingStore::fileURL() const {
    auto folder = directoryURL();
    if (!folder) return std::nullopt;
    return *folder / kFileName;
}

// For the operations that change the store and cannot quietly do nothing; loadExamples uses
// fileURL and returns an empty list instead.
std::filesystem::path LocalAITrainingStore::requireFileURL() const {
    auto file = fileURL();
    if (!file) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "no data folder for the training examples");
    }
    return *file;
}

std::vector<LocalAITrainingExample> LocalAITrainingStore::loadExamples(std::size_t limit) const {
    const auto file = fileURL();
    if (!file || limit == 0) return {};
    try {
        const auto text = readStoreFile(*file, kFileSizeLimit);
        if (!text) return {};
        // The limit applies to decoded examples, not lines, and the result stays in file order,
        // oldest first.
        return newest(parseLines(*text).examples, limit);
    } catch (const UnreadableFileError&) {
        return {};
    }
}

void LocalAITrainingStore::append(const LocalAITrainingExample& example, std::size_t maxExamples) {
    const auto file = requireFileURL();
    // Throws for a file that exists but cannot be read, so it is never replaced by a shorter one.
    const auto text = readStoreFile(file, kFileSizeLimit);
    ParsedFile parsed = text ? parseLines(*text) : ParsedFile{};

    // Done after the read, so a store file that cannot be read stops the append before a folder is
    // created.
    ensureFolder(file.parent_path());

    auto& examples = parsed.examples;
    // The repeated request moves to the end and counts as the newest. With A, B, C stored and a
    // limit of 3, adding a new A leaves B, C, A; with a limit of 2 it leaves C, A.
    std::erase_if(examples, [&](const auto& stored) { return stored.normalizedPrompt == example.normalizedPrompt; });
    examples.push_back(example);
    // A limit of 0 is raised to 1, so the example just added is always kept.
    examples = newest(std::move(examples), std::max<std::size_t>(maxExamples, 1));

    std::string contents;
    for (const auto& stored : examples) {
        contents += encodeTrainingExampleLine(stored);
        contents += '\n';
    }
    // Lines this version cannot read are kept in a copy of their own rather than dropped.
    if (parsed.hasDamagedLines) moveFileAside(file, "damaged");
    // Mode 0600 lets only the owner read and write the examples.
    writeFileAtomically(file, contents, 0600);
}

LocalAITrainingDatasetStats LocalAITrainingStore::datasetStats() const {
    LocalAITrainingDatasetStats stats;
    std::set<std::string> families;
    // The counters overlap and do not add up to the total: a "/disk" request answered with a draft
    // raises all four, but is one adapter candidate.
    for (const auto& example : loadExamples(statisticsLimit)) {
        ++stats.totalExamples;
        if (example.responseKind == "draft_command") ++stats.draftCommandExamples;
        if (example.normalizedPrompt.starts_with('/')) ++stats.slashCommandExamples;
        if (isAdapterCandidate(example)) ++stats.adapterCandidateExamples;
        if (example.context.lastCommandFamily) families.insert(*example.context.lastCommandFamily);
    }
    // The set has already removed repeats, and its order makes the list alphabetical.
    stats.commandFamilies.assign(families.begin(), families.end());
    return stats;
}

void LocalAITrainingStore::clear() {
    const auto file = requireFileURL();
    // ENOENT and ENOTDIR both mean that there is no file at this path, so clearing an empty store
    // succeeds.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        throw std::system_error(errno, std::generic_category(), "cannot delete " + file.string());
    }
}

void LocalAITrainingStore::exportAdapterDataset(const std::filesystem::path& destination) const {
    std::string contents;
    for (const auto& example : loadExamples(statisticsLimit)) {
        if (!isAdapterCandidate(example)) continue;
        // The line feed goes between records, so the export has none at its end, unlike the store
        // file, where each line is terminated. Without candidates an empty file is still written.
        if (!contents.empty()) contents += '\n';
        contents += encodeAdapterTrainingRecordLine(LocalAIAdapterTrainingRecord::fromExample(example));
    }
    writeFileAtomically(destination, contents, 0600);
}

}  // namespace kestrix
