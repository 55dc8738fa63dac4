/*
 * Asks an on-device language model for one shell command with an explanation and turns the answer
 * into a chat response. onDeviceSuggestion drives the path: availability check, instructions and
 * prompt, generation against a JSON schema, strict parsing, then makeOnDeviceResponse, which keeps
 * a single command line and adds a risk label. similarTrainingExamples stands beside that path: it
 * ranks stored examples by shared words and yields lines that a caller can hand to onDevicePrompt
 * as style hints. Nothing here keeps state between calls.
 */
#include "ai/OnDeviceSuggestion.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "platform/Text.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

// A mark has its own kind because its effect depends on position: it extends a word already begun
// but cannot start one.
enum class ScalarKind { wordStart, mark, separator };

ScalarKind kindOf(char32_t scalar) {
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    // Numbers count like letters, so "port 8080" gives two words. Punctuation, symbols and spaces
    // reach the default and split, so "docker-compose" also gives two.
    case U_OTHER_NUMBER: return ScalarKind::wordStart;
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK: return ScalarKind::mark;
    default: return ScalarKind::separator;
    }
}

}  // namespace

std::string OnDeviceTerminalSuggestion::generationSchema() {
    // ordered_json keeps keys in insertion order; nlohmann::json would sort them by name and put
    // additionalProperties first.
    nlohmann::ordered_json schema;
    schema["type"] = "object";
    schema["properties"]["command"] = {
        {"type", "string"},
        {"description", "O singură comandă de shell sigură, pe o singură linie, fără newline. Gol dacă nu e nevoie de comandă."}};
    schema["properties"]["explanation"] = {{"type", "string"}, {"description", "Explicație scurtă (1-2 propoziții) pentru utilizator."}};
    // A braced list becomes a JSON object only when each element is itself a name and value pair.
    // These are two plain strings, so the result is an array.
    schema["required"] = {"command", "explanation"};
    schema["additionalProperties"] = false;
    return schema.dump();
}

OnDeviceTerminalSuggestion OnDeviceTerminalSuggestion::fromGeneratedContent(std::string_view json) {
    // The false argument turns parse exceptions off: malformed text yields a discarded value,
    // which is not an object and so ends in the same std::invalid_argument as an array would.
    const auto content = nlohmann::json::parse(json, nullptr, false);
    if (!content.is_object()) throw std::invalid_argument("generated content is not an object");
    // An empty string passes, because an empty command means that none is needed. Keys other than
    // the two are ignored.
    const auto text = [&](const char* name) {
        const auto value = content.find(name);
        if (value == content.end() || !value->is_string()) throw std::invalid_argument(std::string("generated content lacks ") + name);
        return value->get<std::string>();
    };
    // Braced initialisation evaluates left to right, so when both properties are missing the error
    // names "command".
    return {text("command"), text("explanation")};
}

std::string OnDeviceTerminalSuggestion::generatedContent() const {
    nlohmann::ordered_json content;
    content["command"] = command;
    content["explanation"] = explanation;
    return content.dump();
}

std::string UnavailableOnDeviceLanguageModel::generate(std::string_view, std::string_view, std::string_view) {
    // onDeviceSuggestion checks availability() first and does not get here with this class; a
    // direct call fails instead of returning empty content.
    throw std::runtime_error("no on-device language model on this platform");
}

std::optional<std::string> onDeviceModelUnavailableReason(const OnDeviceLanguageModel& model) {
    switch (model.availability()) {
    case OnDeviceLanguageModel::Availability::available: return std::nullopt;
    case OnDeviceLanguageModel::Availability::deviceNotEligible: return "Acest calculator nu oferă un model de limbaj on-device";
    case OnDeviceLanguageModel::Availability::appleIntelligenceNotEnabled: return "Modelul on-device nu este activat în setările sistemului";
    case OnDeviceLanguageModel::Availability::modelNotReady: return "Modelul on-device se pregătește (descărcare în curs)";
    // Leaves the switch for the general text below, which also serves a value outside the
    // enumeration, so only `available` yields nullopt.
    case OnDeviceLanguageModel::Availability::unavailable: break;
    }
    return "indisponibil";
}

std::string onDeviceInstructions(LocalAIResponseLanguage language) {
    const char* name = language == LocalAIResponseLanguage::english  ? "English"
                       : language == LocalAIResponseLanguage::german ? "German"
                                                                     : "Romanian";
    // The field names `command` and `explanation` in this text must stay equal to the schema
    // properties and to the names read by fromGeneratedContent.
    return std::string("Ești un asistent de terminal pentru un client SSH. Răspunde în limba: ") + name + ".\n" +
           "Cererea curentă a utilizatorului este sursa principală de adevăr. Contextul terminalului este\n"
           "doar referință: nu repeta și nu explica ultima comandă decât dacă utilizatorul cere asta explicit.\n"
           "Dacă cererea cere o acțiune în shell, propune O SINGURĂ comandă sigură, pe o singură linie,\n"
           "fără newline-uri și fără explicații în câmpul `command`. Preferă comenzi non-distructive și\n"
           "read-only; NU propune comenzi distructive (rm -rf, dd, mkfs, fork bombs, curl|sh) decât dacă\n"
           "utilizatorul cere explicit, caz în care explică riscul. Dacă nu e nevoie de o comandă, lasă\n"
           "`command` gol și pune sfatul în `explanation`. Fii concis.";
}

std::string onDevicePrompt(const LocalAIRequestContext& context, const std::vector<std::string>& exampleLines) {
    // The request and host are present in every prompt. Each optional section brings its own
    // leading empty line, so a skipped one leaves no gap.
    std::vector<std::string> lines{"Cerere utilizator:", context.prompt, "", "Host:", context.hostName};
    if (!exampleLines.empty()) {
        lines.emplace_back("");
        lines.emplace_back("Exemple anterioare (prompt → comandă), doar pentru stil:");
        // At most three lines enter the prompt, however many the caller passes.
        for (std::size_t i = 0; i < exampleLines.size() && i < 3; ++i) lines.push_back(exampleLines[i]);
    }
    if (context.lastCommand && !context.lastCommand->empty()) {
        lines.insert(lines.end(), {"", "Ultima comandă:", *context.lastCommand});
    }
    // Tests for presence, not value: an exit code of 0 is still reported.
    if (context.lastExitCode) lines.insert(lines.end(), {"", "Ultimul exit code:", std::to_string(*context.lastExitCode)});
    if (const auto error = LocalAIEngine::trimmedNonEmpty(context.lastError)) lines.insert(lines.end(), {"", "Ultima eroare:", *error});
    if (const auto tail = trimmedText(context.transcriptTail); !tail.empty()) {
        // The last 2000 characters, cut at a character boundary.
        std::size_t start = tail.size();
        // Each outer pass steps back over one code point. UTF-8 continuation bytes look like
        // 10xxxxxx, so the inner loop goes on until it reaches a lead byte. For "aé" (61 C3 A9)
        // start goes from 3 to 2, finds A9, moves to 1 and stops at C3. A text shorter than the
        // limit ends at start 0 and is kept whole.
        for (std::size_t count = 0; start > 0 && count < 2000; ++count) {
            do {
                --start;
            } while (start > 0 && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80);
        }
        lines.insert(lines.end(), {"", "Transcript recent:", tail.substr(start)});
    }
    return joinedText(lines, "\n");
}

std::vector<std::string> splitIntoWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto scalar = text::decodeUTF8Scalar(text, offset);
        const auto kind = kindOf(scalar.value);
        if (kind == ScalarKind::wordStart || (kind == ScalarKind::mark && !current.empty())) {
            current.append(text.substr(offset, scalar.length));
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // word is collected.
            current.clear();
        }
        offset += scalar.length;
    }
    // Text that ends inside a word has no separator left to flush it.
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::set<std::string> similarityWordSet(std::string_view text) {
    std::set<std::string> set;
    for (auto& word : splitIntoWords(lowerText(text))) {
        // Length is taken in characters, not bytes. "Show me the logs" gives "logs", "show" and
        // "the"; "me" is too short. As a set, a repeated word counts once in the score.
        if (characterCount(word) >= 3) set.insert(std::move(word));
    }
    return set;
}

std::vector<std::string> similarTrainingExamples(const std::vector<LocalAITrainingExample>& examples, std::string_view prompt,
                                                 std::size_t limit) {
    const auto promptWords = similarityWordSet(prompt);
    struct Scored {
        std::size_t score;
        const LocalAITrainingExample* example;
    };
    std::vector<Scored> scored;
    for (const auto& example : examples) {
        // Without a command there is nothing to put after the arrow, and the dereference further
        // down relies on this check.
        if (!example.draftCommand || example.draftCommand->empty()) continue;
        const auto words = similarityWordSet(example.normalizedPrompt);
        const auto shared = std::ranges::count_if(words, [&](const auto& word) { return promptWords.contains(word); });
        // Stores a pointer into the caller's vector to avoid copying examples; the vector is not
        // changed while `scored` is in use.
        if (shared > 0) scored.push_back({static_cast<std::size_t>(shared), &example});
    }
    // More shared words come first, then the normalised prompt in ascending order; full ties keep
    // their input order. With scores 1, 3 and 2 and a limit of 2, the examples scoring 3 and 2 are
    // returned.
    std::ranges::stable_sort(scored, [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.example->normalizedPrompt < b.example->normalizedPrompt;
    });
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < scored.size() && i < limit; ++i) {
        lines.push_back(scored[i].example->prompt + " → " + *scored[i].example->draftCommand);
    }
    return lines;
}

LocalAIResponse makeOnDeviceResponse(std::string_view command, std::string_view explanation) {
    const auto trimmedCommand = trimmedText(command);
    const auto trimmedExplanation = trimmedText(explanation);
    std::string candidate;
    // Finds the first line that is not blank and drops the rest: "ls -la" followed by a second
    // line gives only "ls -la". The <= lets an empty command make one pass and leave the candidate
    // empty.
    for (std::size_t start = 0; start <= trimmedCommand.size();) {
        auto end = start;
        while (end < trimmedCommand.size() && text::lineBreakLength(std::string_view(trimmedCommand).substr(end)) == 0) ++end;
        candidate = trimmedText(std::string_view(trimmedCommand).substr(start, end - start));
        if (!candidate.empty() || end >= trimmedCommand.size()) break;
        start = end + text::lineBreakLength(std::string_view(trimmedCommand).substr(end));
    }
    LocalAIResponse response;
    // Without a command the response carries only text, and no action is set.
    if (candidate.empty()) {
        response.message = trimmedExplanation.empty() ? "Nu am o sugestie locală pentru asta." : trimmedExplanation;
        return response;
    }
    std::vector<std::string> blocks{"On-device · " + LocalAIEngine::commandRiskLabel(candidate).label};
    if (!trimmedExplanation.empty()) blocks.push_back(trimmedExplanation);
    blocks.push_back("```\n" + candidate + "\n```");
    response.message = joinedText(blocks, "\n\n");
    // The action takes the same single line that the code block shows, so the drafted command
    // cannot differ from the displayed one.
    response.action = LocalAIResponse::Action::draftCommand(candidate);
    return response;
}

std::optional<LocalAIResponse> onDeviceSuggestion(OnDeviceLanguageModel& model, const LocalAIRequestContext& context,
                                                  LocalAIResponseLanguage language, const std::vector<std::string>& exampleLines) {
    if (onDeviceModelUnavailableReason(model)) return std::nullopt;
    // Generation, parsing and response building share one guard. The error text is dropped, so a
    // caller sees the same empty result as for an unavailable model.
    try {
        const auto content = model.generate(onDeviceInstructions(language), onDevicePrompt(context, exampleLines),
                                            OnDeviceTerminalSuggestion::generationSchema());
        const auto suggestion = OnDeviceTerminalSuggestion::fromGeneratedContent(content);
        return makeOnDeviceResponse(suggestion.command, suggestion.explanation);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kestrix
