// Record and store decoders: the first byte picks the decoder and the date form, the rest is JSON text.
// Whatever decodes must encode and decode back to the same value.
#include "model/DashboardAlertRule.hpp"
#include "model/Host.hpp"
#include "model/JSONCoding.hpp"
#include "model/LogRow.hpp"
#include "model/Macro.hpp"
#include "model/PortForwardRule.hpp"
#include "model/RDPConfiguration.hpp"
#include "model/Recording.hpp"
#include "model/Snippet.hpp"
#include "platform/JSONText.hpp"
#include "ssh/core/NetworkProxyConfiguration.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostKey.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrix;

// A lone value is wrapped in a one-element vector, so a single record and an array go through the
// same array encoder and one comparison covers both. An empty array passes trivially.
template <typename T>
void recordRoundTrip(const nlohmann::json& json, DateCoding dates) {
    std::vector<T> values;
    try {
        values = json.is_array() ? arrayFromJSON<T>(json, dates) : std::vector<T>{fromJSON<T>(json, dates)};
    } catch (const JSONDecodingError&) {
        // Rejecting malformed input is a normal result. Only this exception type is caught, so
        // anything else a decoder throws leaves the fuzz target and ends the run as a crash.
        return;
    }
    const auto text = dumpJSONText(arrayToJSON(values, dates));
    // Decoding again happens outside the try block on purpose of the check: text the encoder
    // itself wrote has to be accepted, and an exception here counts as a failure just like an
    // unequal value.
    if (arrayFromJSON<T>(parseJSONText(text), dates) != values) __builtin_trap();
}

// The stores' own documents: strict nlohmann conversions.
template <typename T>
void storeRoundTrip(const nlohmann::json& json) {
    T value;
    try {
        value = json.get<T>();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    const nlohmann::json written = value;
    // Goes through text rather than comparing the JSON trees, so the dump and the parser are
    // exercised too; an exception here is not caught.
    if (parseWholeJSONText(written.dump()).get<T>() != value) __builtin_trap();
}

void hostKeyDocumentRoundTrip(const nlohmann::json& json) {
    storeRoundTrip<std::map<std::string, SSHHostKeyRecord>>(json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using Decoder = void (*)(const nlohmann::json&, DateCoding);
    // The position in this list is part of the input format: adding, removing or reordering
    // entries makes existing corpus inputs reach different decoders.
    static const std::vector<Decoder> decoders = {
        recordRoundTrip<Host>,
        recordRoundTrip<HostFolder>,
        recordRoundTrip<RDPConfiguration>,
        recordRoundTrip<PortForwardRule>,
        recordRoundTrip<Snippet>,
        recordRoundTrip<Macro>,
        recordRoundTrip<LogRow>,
        recordRoundTrip<Recording>,
        recordRoundTrip<RecordingPayload>,
        recordRoundTrip<DashboardAlertRule>,
        [](const nlohmann::json& json, DateCoding) { storeRoundTrip<SSHHost>(json); },
        [](const nlohmann::json& json, DateCoding) { storeRoundTrip<NetworkProxyConfiguration>(json); },
        [](const nlohmann::json& json, DateCoding) { hostKeyDocumentRoundTrip(json); },
    };
    const auto selector = data[0];
    // The top bit picks the date form, which the last three decoders ignore.
    const auto dates = (selector & 0x80) ? DateCoding::iso8601 : DateCoding::secondsSinceReferenceDate;
    // The low seven bits wrap around the list: with 13 entries, 0x8E gives 14 % 13 = 1,
    // HostFolder, with ISO 8601 dates.
    const auto& decoder = decoders[(selector & 0x7F) % decoders.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    nlohmann::json json;
    try {
        json = parseWholeJSONText(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    decoder(json, dates);
    return 0;
}
