/*
 * Drives the file-backed preferences store against real files and checks both what the store
 * answers and the bytes it leaves on disk. Cases that test persistence write through one store,
 * let it go out of scope and open another on the same path, so the second answer has to come from
 * what was saved. The damage cases put a broken file in place first, then look at the damage
 * record, the copy kept beside the file and the values that still read, and finally write once and
 * reopen. The in-memory store supplies the expected answers where conversions or many values are
 * compared.
 */
#include "platform/qt/QSettingsPreferencesStore.hpp"

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

class QSettingsPreferencesStoreTest : public testing::Test {
protected:
    // Must stay declared before file_, which is built from its path; members are initialised in
    // the order of declaration.
    test::TemporaryDirectory folder_{"prefs"};
    // Only the path is formed here. Tests that write the file by hand create its parent folder
    // first, and the others leave that to the store.
    std::filesystem::path file_ = folder_.path() / "Kestrix" / "Kestrix.conf";
};

TEST_F(QSettingsPreferencesStoreTest, EveryValueReadsBackAsWrittenFromANewInstance) {
    // Holds a backslash followed by the letter n, a real newline, a zero byte and 0xFF, so the
    // value survives only if it is escaped exactly and never treated as UTF-8 text or as a
    // zero-terminated string.
    const std::vector<std::uint8_t> json = {'{', '"', 'a', '"', ':', '[', '1', ',', ' ', '"', '\\', 'n', '"', ']', '}', '\n', 0, 0xFF};
    // Texts that look like a boolean, a number or one of QSettings' @ forms sit beside real
    // booleans and numbers, and lists with no entry, one empty entry and two empty entries are
    // separate cases. An ini file is plain text, so these are the values that could come back as
    // one another.
    const std::vector<std::pair<std::string, PreferenceValue>> cases = {
        {"app.preferences.ssh.agentEnabled", true},
        {"app.preferences.ssh.autoReconnectEnabled", false},
        {"app.preferences.ssh.operationTimeoutSeconds", std::int64_t{15}},
        {"app.preferences.negative", std::int64_t{-42}},
        {"app.preferences.largest", std::numeric_limits<std::int64_t>::max()},
        {"app.preferences.smallest", std::numeric_limits<std::int64_t>::min()},
        {"app.preferences.scale", 1.25},
        {"app.preferences.whole", 42.0},
        {"app.preferences.tiny", 5e-324},
        {"app.preferences.lastUpdateCheckAt", 1765700000.123456},
        {"app.preferences.network.proxy.kind", std::string("socks5")},
        {"app.preferences.empty", std::string()},
        {"app.preferences.wordTrue", std::string("true")},
        {"app.preferences.numericText", std::string("42")},
        {"app.preferences.doubleText", std::string("2.5")},
        {"app.preferences.parenthesised", std::string("(x)")},
        {"app.preferences.apostrophe", std::string("'quoted")},
        {"app.preferences.at", std::string("@Variant(x)")},
        {"app.preferences.spaces", std::string("  padded, with comma ")},
        {"app.preferences.unicode", std::string("Română — ăîșț 🚀\nsecond line\t\"q\"")},
        {"app.preferences.paths", std::vector<std::string>{"/a b/id_ed25519", "~/.ssh/id_rsa", "c,d", "@x", "'y"}},
        {"app.preferences.single", std::vector<std::string>{"/only"}},
        {"app.preferences.singleEmpty", std::vector<std::string>{""}},
        {"app.preferences.singleTrue", std::vector<std::string>{"true"}},
        {"app.preferences.noPaths", std::vector<std::string>{}},
        {"app.preferences.twoEmpty", std::vector<std::string>{"", ""}},
        {"app.preferences.shortcuts.definitions", json},
        {"app.preferences.noData", std::vector<std::uint8_t>{}},
    };
    {
        // The inner scope ends this store before the file is opened again, so the first round of
        // reads tests the live store and the second tests the file.
        QSettingsPreferencesStore store(file_);
        for (const auto& [key, value] : cases) store.setValue(key, value);
        for (const auto& [key, value] : cases) {
            SCOPED_TRACE(key);
            EXPECT_EQ(store.value(key), value);
        }
    }
    QSettingsPreferencesStore reopened(file_);
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(reopened.value(key), value);
    }
}

// Asks for each of the nine keys through all six typed reads, 54 comparisons, so most of them ask
// for a type other than the stored one. No expected result is spelled out: the rule is that both
// stores agree, and a conversion changed in one has to be changed in the other.
TEST_F(QSettingsPreferencesStoreTest, TypedReadsConvertAsTheInMemoryStoreDoes) {
    // The value 1e300 is far beyond the range of a 64-bit integer, so integer() has to deal with a
    // number it cannot represent, and " 17 " has blanks on both sides of its digits.
    const std::vector<std::pair<std::string, PreferenceValue>> cases = {
        {"int", std::int64_t{7}},       {"bool", true},
        {"double", 2.75},               {"text under an int key", std::string("large")},
        {"word", std::string("yes")},   {"padded number", std::string(" 17 ")},
        {"list", std::vector<std::string>{"1"}}, {"data", std::vector<std::uint8_t>{'7'}},
        {"huge", 1e300},
    };
    InMemoryPreferencesStore memory;
    {
        QSettingsPreferencesStore store(file_);
        for (const auto& [key, value] : cases) {
            store.setValue(key, value);
            memory.setValue(key, value);
        }
    }
    QSettingsPreferencesStore store(file_);
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(store.integer(key), memory.integer(key));
        EXPECT_DOUBLE_EQ(store.number(key), memory.number(key));
        EXPECT_EQ(store.boolean(key), memory.boolean(key));
        EXPECT_EQ(store.string(key), memory.string(key));
        EXPECT_EQ(store.strings(key), memory.strings(key));
        EXPECT_EQ(store.data(key), memory.data(key));
    }
}

TEST_F(QSettingsPreferencesStoreTest, KeysWithSeparatorsOrOddCharactersStayApart) {
    // The position of a key in this list is also its stored value, and the checks further down
    // name some positions as numbers. Add new keys at the end, or 5, 21 and 1 below stop matching
    // "a", "a/c" and "a//b".
    const std::vector<std::string> keys = {
        "a/b",    "a//b",   "a\\b",      "/a/b",   "a/b/",   "a",      "a%2Fb", "%",        "",
        "a b",    "a=b",    "[General]", "a;b",    "ä",      "A",      "a.b",   "General", "#x",
        "a\nb=1", "a\"b",   "a,b",       "a/c",    "b",
    };
    {
        QSettingsPreferencesStore store(file_);
        for (std::size_t index = 0; index < keys.size(); ++index) {
            // If two keys shared one entry, the later write would win and the earlier key would
            // read a wrong number: with "a" and "A" folded together, "a" would give 14 instead of
            // 5.
            store.setValue(keys[index], std::int64_t(index));
        }
    }
    QSettingsPreferencesStore store(file_);
    for (std::size_t index = 0; index < keys.size(); ++index) {
        SCOPED_TRACE(keys[index]);
        EXPECT_EQ(store.value(keys[index]), PreferenceValue(std::int64_t(index)));
    }
    // QSettings itself treats a slash as a group separator, so the neighbours "a", "a/c" and
    // "a//b" are read afterwards to show that removing one key takes nothing else with it.
    store.remove("a/b");
    EXPECT_FALSE(store.contains("a/b"));
    EXPECT_EQ(store.integer("a"), 5);
    EXPECT_EQ(store.integer("a/c"), 21);
    EXPECT_EQ(store.integer("a//b"), 1);
    // Everything sits in one section: no key became a group.
    const std::string text = test::readFileText(file_);
    // The first section header opens the file and has no newline before it. A match would
    // therefore mean a second section, or the key "[General]" written unescaped at the start of a
    // line.
    EXPECT_EQ(text.find("\n["), std::string::npos) << text;
}

TEST_F(QSettingsPreferencesStoreTest, RemovalAndOverwritesPersist) {
    {
        QSettingsPreferencesStore store(file_);
        store.setValue("app.preferences.ssh.agentEnabled", true);
        store.setValue("app.preferences.ssh.operationTimeoutSeconds", std::int64_t{15});
        // Opened after the first two writes and kept open through the later ones. Being declared
        // last it is destroyed first, and its end must not put the older values back into the
        // file.
        QSettingsPreferencesStore other(file_);
        // Changes the type along with the value, from the integer 15 to the text "20". The
        // reopened store must return the text from value(), while integer() converts it to 20.
        store.setValue("app.preferences.ssh.operationTimeoutSeconds", std::string("20"));
        store.remove("app.preferences.ssh.agentEnabled");
        store.remove("app.preferences.absent");
        // Nothing to write is no failed write.
        EXPECT_FALSE(store.saveFailure().has_value());
    }
    QSettingsPreferencesStore store(file_);
    EXPECT_FALSE(store.contains("app.preferences.ssh.agentEnabled"));
    EXPECT_EQ(store.value("app.preferences.ssh.operationTimeoutSeconds"), PreferenceValue(std::string("20")));
    EXPECT_EQ(store.integer("app.preferences.ssh.operationTimeoutSeconds"), 20);
}

// Follows one key through the file's text: "true" before the batch, still "true" inside it
// although the store already holds false, and "false" once the outer batch has returned.
TEST_F(QSettingsPreferencesStoreTest, ABatchReachesTheFileOnceWhenTheOutermostBatchEnds) {
    QSettingsPreferencesStore store(file_);
    store.setValue("app.preferences.ssh.agentEnabled", true);
    // The file's own text: stores of one process share what is not yet written.
    const auto onDisk = [this](const std::string& key) -> std::optional<std::string> {
        // Opened afresh on each call, so the answer is what the file holds at that moment.
        std::ifstream stream(file_);
        std::string line;
        const std::string prefix = key + "=";
        while (std::getline(stream, line)) {
            if (line.starts_with(prefix)) return line.substr(prefix.size());
        }
        // Tells a key that has no line in the file from one whose line has nothing after the
        // equals sign, which gives an empty string.
        return std::nullopt;
    };
    store.batch([&] {
        store.setValue("app.preferences.ssh.agentEnabled", false);
        // This batch ends while the outer one is still open, so its end must not save; the check
        // below finds no fontSize line in the file yet.
        store.batch([&] { store.setValue("app.preferences.terminal.fontSize", std::int64_t{17}); });
        // Removing a key that is not there must not cause an early save either.
        store.remove("app.preferences.absent");
        // Read back at once by the store itself, not yet by the next start.
        EXPECT_EQ(store.value("app.preferences.terminal.fontSize"), PreferenceValue(std::int64_t{17}));
        EXPECT_EQ(onDisk("app.preferences.ssh.agentEnabled"), "true");
        EXPECT_FALSE(onDisk("app.preferences.terminal.fontSize").has_value());
    });
    EXPECT_EQ(onDisk("app.preferences.ssh.agentEnabled"), "false");
    EXPECT_EQ(onDisk("app.preferences.terminal.fontSize"), "17");

    // A batch that throws still saves what it wrote.
    EXPECT_THROW(store.batch([&] {
        // The exception has to do two things on its way out: leave 18 in the file and still reach
        // the caller, which EXPECT_THROW checks.
        store.setValue("app.preferences.terminal.fontSize", std::int64_t{18});
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(onDisk("app.preferences.terminal.fontSize"), "18");
    // Single writes go out at once again.
    store.setValue("app.preferences.terminal.fontSize", std::int64_t{19});
    // Also shows that the batch that threw was closed properly. If it still counted as open, this
    // write would be held back and the file would still say 18.
    EXPECT_EQ(onDisk("app.preferences.terminal.fontSize"), "19");
}

TEST_F(QSettingsPreferencesStoreTest, HandEditedValuesReadAsTheirTextOrTheirType) {
    std::filesystem::create_directories(file_.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the store opens the file.
    std::ofstream(file_) << "[General]\n"
                            "app.preferences.ssh.agentEnabled=false\n"
                            "app.preferences.ssh.operationTimeoutSeconds=30\n"
                            "app.preferences.ssh.keepaliveIntervalSeconds=007\n"
                            "app.preferences.ui.scale=1.50\n"
                            "app.preferences.network.proxy.kind=httpConnect\n"
                            "app.preferences.ssh.importedPrivateKeyPaths=/a, /b\n"
                            "app.preferences.other=@Rect(1 2 3 4)\n";
    QSettingsPreferencesStore store(file_);
    EXPECT_EQ(store.value("app.preferences.ssh.agentEnabled"), PreferenceValue(false));
    EXPECT_EQ(store.value("app.preferences.ssh.operationTimeoutSeconds"), PreferenceValue(std::int64_t{30}));
    // The text 007 is read through integer() and 1.50 through number(): leading and trailing zeros
    // must not get in the way of the conversion, giving 7 and 1.5.
    EXPECT_EQ(store.integer("app.preferences.ssh.keepaliveIntervalSeconds"), 7);
    EXPECT_DOUBLE_EQ(store.number("app.preferences.ui.scale"), 1.5);
    EXPECT_EQ(store.string("app.preferences.network.proxy.kind"), "httpConnect");
    // The blank after the comma in "/a, /b" separates the entries and is not part of the second
    // path.
    EXPECT_EQ(store.strings("app.preferences.ssh.importedPrivateKeyPaths"), (std::vector<std::string>{"/a", "/b"}));
    // The @Rect form is QSettings' own notation for a rectangle, which is not among the types the
    // store hands out, so the key counts as absent instead of giving its raw text.
    EXPECT_FALSE(store.contains("app.preferences.other"));
}

TEST_F(QSettingsPreferencesStoreTest, AFileItCannotReadWholeIsCopiedBeforeItIsRewrittenAndWhatReadsIsRead) {
    const std::string hostsKey = "app.preferences.hosts.saved";
    std::string hosts = "[";
    for (int index = 1; index <= 5; ++index) {
        // Each name has a letter outside ASCII, so the saved bytes include a multi-byte UTF-8
        // sequence in every host.
        hosts += std::string(index > 1 ? "," : "") + R"({"name":"Hôst )" + std::to_string(index) + R"(","port":22})";
    }
    hosts += "]";
    {
        QSettingsPreferencesStore store(file_);
        store.setValue("app.preferences.dashboard.pollingIntervalSeconds", std::int64_t{30});
        store.setValue(hostsKey, std::vector<std::uint8_t>(hosts.begin(), hosts.end()));
        store.setValue("app.preferences.terminal.fontSize", 14.0);
    }
    const std::string written = test::readFileText(file_);
    // Inside the fourth host: three are whole before the cut.
    const auto cut = written.find("st 4");
    // The marker "st 4" is the plain ASCII end of the fourth name, so finding it does not depend
    // on how the file writes the ô before it. Without this check a missing marker would make
    // substr(0, cut) return the whole file, and the case would no longer be cut.
    ASSERT_NE(cut, std::string::npos) << written;
    std::string randomBytes;
    // Computed instead of drawn at random, so every run sees the same 4096 bytes. They begin 0,
    // 239, 222, which is no valid UTF-8.
    for (int index = 0; index < 4096; ++index) randomBytes += static_cast<char>((index * 7919 + index / 13) % 256);

    using Kind = PreferencesFileDamage::Kind;
    struct Case {
        std::string name;
        std::string contents;
        std::optional<Kind> damage;
        std::int64_t pollingInterval;  // 0: not read
    };
    // The polling interval still reads as 30 in the cut file because its line stands before the
    // hosts. In the unterminated case the broken header comes after the interval, so that value is
    // kept too.
    const std::vector<Case> cases = {
        {"whole", written, std::nullopt, 30},
        {"cut inside the saved hosts", written.substr(0, cut), Kind::partlyRead, 30},
        {"an unterminated section", "[General]\napp.preferences.dashboard.pollingIntervalSeconds=30\n[unterminated\nlost=2\n",
         Kind::partlyRead, 30},
        {"zero bytes", "", Kind::empty, 0},
        {"random bytes", randomBytes, Kind::notText, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears away the file and any copy left by the case before. This deletes the temporary
        // folder itself, and the next line brings it back because the settings folder lies inside
        // it.
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << testCase.contents;
        std::optional<std::filesystem::path> copy;
        {
            QSettingsPreferencesStore store(file_);
            const auto damage = store.damageFoundAtOpen();
            // Has to be an ASSERT: once both sides agree on whether there is damage, the expected
            // kind can be dereferenced below.
            ASSERT_EQ(damage.has_value(), testCase.damage.has_value());
            EXPECT_EQ(store.integer("app.preferences.dashboard.pollingIntervalSeconds"), testCase.pollingInterval);
            if (damage) {
                EXPECT_EQ(damage->kind, *testCase.damage);
                ASSERT_TRUE(damage->copy.has_value());
                copy = damage->copy;
                EXPECT_EQ(copy->parent_path(), file_.parent_path());
                // The copy already exists at this point, before anything has been written through
                // the store, and matches the damaged file byte for byte.
                EXPECT_EQ(test::readFileText(*copy), testCase.contents);
                // Asked again, the same copy.
                EXPECT_EQ(store.keepCopyAsOpened(), copy);
            }
            if (testCase.name == "cut inside the saved hosts") {
                // The bytes left of the cut byte array, for the reader to take what is whole of them.
                const auto data = store.data(hostsKey);
                ASSERT_TRUE(data.has_value());
                const std::string left(data->begin(), data->end());
                // What is left must be a true beginning of the saved bytes, with nothing made up
                // or skipped.
                EXPECT_TRUE(hosts.starts_with(left)) << left;
                // Demands the third host whole and the opening of the fourth, but not how much of
                // the fourth name survives the cut.
                EXPECT_NE(left.find(R"({"name":"Hôst 3","port":22},{"name":")"), std::string::npos) << left;
            }
            // The first write of this store, and so the one that replaces the damaged file. The
            // checks after the scope compare the copy again and reopen the result.
            store.setValue("app.preferences.added", true);
        }
        // The first write changed the file, not the copy.
        if (copy) EXPECT_EQ(test::readFileText(*copy), testCase.contents);
        QSettingsPreferencesStore reopened(file_);
        EXPECT_FALSE(reopened.damageFoundAtOpen().has_value());
        EXPECT_EQ(reopened.value("app.preferences.added"), PreferenceValue(true));
        // Of bytes that are no settings file nothing came back as a setting.
        if (testCase.damage == Kind::notText) {
            // Comparing the whole text, not single keys, shows that no stray entry was made out of
            // the random bytes.
            EXPECT_EQ(test::readFileText(file_), "[General]\napp.preferences.added=true\n");
        }
    }
}

// Gives the permission bits together with set-user-ID, set-group-ID and sticky, without the file
// type. A failed stat gives 0, which no caller expects, so a missing file fails the comparison.
// For a link, stat reports on the target.
mode_t fileMode(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The values of a run that saved six hosts and a few settings on both sides of them.
struct SavedFile {
    // The hosts and snippets are the raw bytes handed to the store, not the form they take in the
    // file.
    std::string hosts;
    std::string snippets = R"([{"title":"uptime"}])";
    // The complete file as the store wrote it; the damage cases are made by patching or cutting
    // this text.
    std::string text;
};

SavedFile writeSavedFile(const std::filesystem::path& file) {
    SavedFile saved;
    saved.hosts = "[";
    for (int index = 1; index <= 6; ++index) {
        saved.hosts += std::string(index > 1 ? "," : "") + R"({"name":"web-)" + std::to_string(index) + R"(","user":"deploy"})";
    }
    saved.hosts += "]";
    QSettingsPreferencesStore store(file);
    // One save writes all seven values. The hosts end up with three settings before them and three
    // after, which is what lets a cut inside them keep exactly the first three.
    store.batch([&] {
        store.setValue("app.preferences.ai.anthropic.model", std::string("claude"));
        store.setValue("app.preferences.ai.openai.model", std::string("gpt-5.2"));
        store.setValue("app.preferences.backup.retentionDays", std::int64_t{12});
        store.setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(saved.hosts.begin(), saved.hosts.end()));
        store.setValue("app.preferences.localization.language", std::string("en"));
        store.setValue("app.preferences.snippets.saved", std::vector<std::uint8_t>(saved.snippets.begin(), saved.snippets.end()));
        store.setValue("app.preferences.terminal.fontSize", 12.5);
    });
    saved.text = test::readFileText(file);
    return saved;
}

// Overwrites bytes in place, starting offset bytes from the beginning of the marker, and keeps the
// length, so every other line stays intact. For "web-3" with offset 2 the letter b is replaced.
std::string replacedAt(std::string text, const std::string& marker, std::size_t offset, std::string_view bytes) {
    const auto at = text.find(marker);
    // Without this throw, npos plus an offset would wrap round to a small index (npos + 2 is 1)
    // and the wrong byte would be patched unnoticed.
    if (at == std::string::npos) throw std::runtime_error("marker missing: " + marker);
    return text.replace(at + offset, bytes.size(), bytes);
}

// Every value that reads is read: a damaged byte costs the text value that holds it or, in a data value,
// that byte alone; a cut costs what follows it, and the store says which values it could not read.
TEST_F(QSettingsPreferencesStoreTest, ADamagedFileKeepsEveryValueThatReadsAndNamesTheOnesThatDoNot) {
    std::filesystem::create_directories(file_.parent_path());
    const auto saved = writeSavedFile(file_);
    const std::string model = "app.preferences.ai.openai.model=gpt";
    const std::string hostsKey = "app.preferences.hosts.saved";
    auto hostsWithNUL = saved.hosts;
    // The expected result of a bad byte in a data value: the letter b of "web-3" reads as a zero
    // byte and all the other bytes stay as saved.
    hostsWithNUL[hostsWithNUL.find("web-3") + 2] = '\0';
    struct Case {
        std::string name;
        std::string contents;
        // Full key names, as the store reports them; the lists in kept and all leave out the
        // "app.preferences." prefix.
        std::vector<std::string> unreadable;
        // Counts lines whose key itself does not read. There is no name to report for them, so the
        // case with 0xFF in a key expects one line here and an empty list of names.
        std::size_t unreadableLines = 0;
        // The key whose value the end of the file cuts short, or nothing when the file is complete
        // to its last line.
        std::optional<std::string> cutAfter;
        // Read as they were saved; the others of the seven read as absent.
        std::vector<std::string> kept;
        // The bytes expected from the hosts value when it is damaged but still readable.
        std::optional<std::string> hosts = std::nullopt;
    };
    const std::vector<std::string> all = {"ai.anthropic.model", "ai.openai.model", "backup.retentionDays", "hosts.saved",
                                          "localization.language", "snippets.saved", "terminal.fontSize"};
    const auto allBut = [&](const std::vector<std::string>& lost) {
        std::vector<std::string> kept;
        for (const auto& each : all) {
            if (std::find(lost.begin(), lost.end(), each) == lost.end()) kept.push_back(each);
        }
        return kept;
    };
    // The model marker ends in "gpt", so an offset of its full length hits the "-" of "gpt-5.2",
    // and the two-byte sequence also covers the 5. The zero byte needs a string_view with an
    // explicit length, as a plain literal would count as empty. The cut at the font size leaves
    // "fontSize=1", which looks like a sound number but is not the saved 12.5, so it must be
    // reported and not read.
    const std::vector<Case> cases = {
        {"0xFF in the OpenAI model", replacedAt(saved.text, model, model.size(), "\xFF"), {"app.preferences.ai.openai.model"}, 0,
         std::nullopt, allBut({"ai.openai.model"})},
        {"NUL in the OpenAI model", replacedAt(saved.text, model, model.size(), std::string_view("\0", 1)),
         {"app.preferences.ai.openai.model"}, 0, std::nullopt, allBut({"ai.openai.model"})},
        {"a broken UTF-8 sequence in the OpenAI model", replacedAt(saved.text, model, model.size(), "\xE2\x82"),
         {"app.preferences.ai.openai.model"}, 0, std::nullopt, allBut({"ai.openai.model"})},
        {"0xFF inside the third host", replacedAt(saved.text, "web-3", 2, "\xFF"), {hostsKey}, 0, std::nullopt,
         allBut({"hosts.saved"}), hostsWithNUL},
        {"0xFF in a key", replacedAt(saved.text, "app.preferences.backup", 5, "\xFF"), {}, 1, std::nullopt,
         allBut({"backup.retentionDays"})},
        {"cut inside the hosts", saved.text.substr(0, saved.text.find("web-4")), {hostsKey}, 0, hostsKey,
         {"ai.anthropic.model", "ai.openai.model", "backup.retentionDays"}},
        {"cut inside the font size", saved.text.substr(0, saved.text.find("fontSize=12") + 10),
         {"app.preferences.terminal.fontSize"}, 0, "app.preferences.terminal.fontSize", allBut({"terminal.fontSize"})},
    };
    // Filled from the undamaged file before the loop deletes it, so later comparisons show only
    // the effect of the damage. The scope closes that store before its file is replaced.
    InMemoryPreferencesStore expected;
    {
        QSettingsPreferencesStore whole(file_);
        for (const auto& key : all) expected.setValue("app.preferences." + key, *whole.value("app.preferences." + key));
    }
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << testCase.contents;
        {
            QSettingsPreferencesStore store(file_);
            const auto damage = store.damageFoundAtOpen();
            ASSERT_TRUE(damage.has_value());
            EXPECT_EQ(damage->kind, PreferencesFileDamage::Kind::partlyRead);
            EXPECT_EQ(damage->unreadableValues, testCase.unreadable);
            EXPECT_EQ(damage->unreadableLines, testCase.unreadableLines);
            EXPECT_EQ(damage->cutAfter, testCase.cutAfter);
            ASSERT_TRUE(damage->copy.has_value());
            EXPECT_EQ(test::readFileText(*damage->copy), testCase.contents);
            // The damaged file was created by a plain stream with whatever mode the umask allows,
            // yet the copy, which holds the same settings, must be readable and writable by its
            // owner alone.
            EXPECT_EQ(std::filesystem::status(*damage->copy).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            for (const auto& key : all) {
                SCOPED_TRACE(key);
                const bool kept = std::find(testCase.kept.begin(), testCase.kept.end(), key) != testCase.kept.end();
                if (kept) {
                    EXPECT_EQ(store.value("app.preferences." + key), expected.value("app.preferences." + key));
                } else if (key == "hosts.saved" && testCase.hosts) {
                    EXPECT_EQ(store.data("app.preferences." + key), std::vector<std::uint8_t>(testCase.hosts->begin(), testCase.hosts->end()));
                } else if (key != "hosts.saved" || !testCase.cutAfter) {
                    // A hosts value cut short reaches no check in this chain, because part of its
                    // bytes may still be read and it is neither whole nor absent.
                    EXPECT_FALSE(store.contains("app.preferences." + key));
                }
            }
            // Nothing is left of the reading beside the file but the copy.
            std::size_t files = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) ++files;
            // The settings file and its copy, counted before the store writes anything.
            EXPECT_EQ(files, 2u);
            store.setValue("app.preferences.added", true);
        }
        // Written back whole, with what read.
        QSettingsPreferencesStore reopened(file_);
        EXPECT_FALSE(reopened.damageFoundAtOpen().has_value());
        for (const auto& key : testCase.kept) {
            EXPECT_EQ(reopened.value("app.preferences." + key), expected.value("app.preferences." + key)) << key;
        }
    }
}

// Dotfile managers keep the file elsewhere and link it: a save writes the target and keeps the link.
TEST_F(QSettingsPreferencesStoreTest, ALinkedFileIsWrittenThroughItsLinkAndTheSaveIsToldAsDone) {
    const auto dotfiles = folder_.path() / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(dotfiles / "Kestrix.conf") << "[General]\napp.preferences.kept=1\n";
    // A relative target is resolved from the folder that holds the link, so this leads from
    // Kestrix to the dotfiles folder beside it.
    std::filesystem::create_symlink("../dotfiles/Kestrix.conf", file_);
    // The second round opens a new store on what the first save left behind, so the link has to
    // keep working after a save and not just during one.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        QSettingsPreferencesStore store(file_);
        EXPECT_FALSE(store.damageFoundAtOpen().has_value());
        store.setValue("app.preferences.saved", std::int64_t{save});
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        // Renaming a new file over the path would replace the link with a plain file and leave the
        // old text in the dotfiles folder; this check and the read of the target below would both
        // notice.
        EXPECT_TRUE(std::filesystem::is_symlink(file_));
        const auto written = test::readFileText(dotfiles / "Kestrix.conf");
        EXPECT_NE(written.find("app.preferences.saved=" + std::to_string(save)), std::string::npos) << written;
        EXPECT_NE(written.find("app.preferences.kept=1"), std::string::npos) << written;
        EXPECT_EQ(fileMode(dotfiles / "Kestrix.conf"), 0600);
    }
    // A link whose target is not there yet: the first save makes it.
    std::filesystem::remove(dotfiles / "Kestrix.conf");
    // The link now points at nothing, though the folder of its target is still there.
    QSettingsPreferencesStore store(file_);
    store.setValue("app.preferences.saved", std::int64_t{3});
    EXPECT_EQ(store.saveFailure(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_NE(test::readFileText(dotfiles / "Kestrix.conf").find("app.preferences.saved=3"), std::string::npos);
    EXPECT_EQ(fileMode(dotfiles / "Kestrix.conf"), 0600);
}

TEST_F(QSettingsPreferencesStoreTest, AWholeFileIsCopiedAsItWasOpenedOnlyWhenAsked) {
    {
        QSettingsPreferencesStore store(file_);
        // No file existed when this store was opened, so there is nothing to copy.
        EXPECT_FALSE(store.keepCopyAsOpened().has_value());
        store.setValue("app.preferences.kept", std::int64_t{1});
    }
    const std::string opened = test::readFileText(file_);
    QSettingsPreferencesStore store(file_);
    // Written before the copy is asked for: the copy must still hold kept=1 from the time of
    // opening, not the 2 that is in the file by now.
    store.setValue("app.preferences.kept", std::int64_t{2});
    const auto copy = store.keepCopyAsOpened();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(test::readFileText(*copy), opened);
    EXPECT_EQ(std::filesystem::status(*copy).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(store.keepCopyAsOpened(), copy);
}

TEST_F(QSettingsPreferencesStoreTest, TheFileIsReadableByItsOwnerOnlyAlsoWhenItWasNot) {
    {
        QSettingsPreferencesStore store(file_);
        store.setValue("app.preferences.hosts.saved", std::string("[]"));
    }
    EXPECT_EQ(fileMode(file_), 0600);
    ::chmod(file_.c_str(), 0644);
    // The file has just been opened up to 0644, so setting the mode only when the file is first
    // created would not be enough; the next save has to bring back 0600.
    QSettingsPreferencesStore store(file_);
    store.setValue("app.preferences.terminal.fontSize", 13.0);
    EXPECT_EQ(fileMode(file_), 0600);
    store.setValue("app.preferences.terminal.fontSize", 14.0);
    EXPECT_EQ(fileMode(file_), 0600);
}

// A folder that cannot take the file: immutable, or on a full file system.
enum class Refusal { immutableFolder, fullFileSystem };

class QSettingsPreferencesStoreRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(QSettingsPreferencesStoreRefusalTest, AFailedSaveIsToldAndTheValuesAreWrittenByTheNextSave) {
    // Only one of these two is filled, depending on the parameter. Both are declared ahead of the
    // store so that the folder it writes to outlives it.
    std::optional<test::TemporaryDirectory> plain;
    std::optional<test::SmallFileSystem> small;
    std::filesystem::path folder;
    if (GetParam() == Refusal::immutableFolder) {
        folder = plain.emplace("prefs").path();
    } else {
        if (!small.emplace("prefs-full").mounted()) GTEST_SKIP() << "this process may not mount a tmpfs";
        folder = small->path();
    }
    const auto file = folder / "Kestrix.conf";
    QSettingsPreferencesStore store(file);
    store.setValue("app.preferences.first", std::string("written"));
    // The folder must take a save before it is made to refuse one; otherwise the failure below
    // could have some other cause.
    ASSERT_EQ(store.saveFailure(), std::nullopt);

    std::optional<test::ImmutableFolder> immutable;
    std::errc expected = std::errc::no_space_on_device;
    if (GetParam() == Refusal::immutableFolder) {
        if (!immutable.emplace(folder).applied()) GTEST_SKIP() << "the file system has no immutable flag";
        expected = std::errc::operation_not_permitted;
    } else {
        small->fill();
    }
    // A single write and a batch both run into the refusal, so the later retry has to bring back
    // values from either route.
    store.setValue("app.preferences.hosts.saved", std::string("one host"));
    store.batch([&] { store.setValue("app.preferences.snippets.saved", std::string("one snippet")); });
    const auto failure = store.saveFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->file, file);
    // Two error codes are equal only if their categories match too, so the store has to report the
    // failure in the generic category that make_error_code gives for std::errc.
    EXPECT_EQ(failure->error, std::make_error_code(expected));
    // The failed save leaves the new value in the store and the old text in the file.
    EXPECT_EQ(store.string("app.preferences.hosts.saved"), "one host");
    EXPECT_EQ(test::readFileText(file).find("one host"), std::string::npos);

    store.retrySave();
    // Retrying while the cause is still there must not clear the failure.
    EXPECT_TRUE(store.saveFailure().has_value());

    if (immutable) immutable->lift();
    if (small) small->free();
    // Nothing is set again before this call: the one retry has to write both values that are still
    // waiting and keep the first one.
    store.retrySave();
    EXPECT_EQ(store.saveFailure(), std::nullopt);
    const auto written = test::readFileText(file);
    EXPECT_NE(written.find("first=written"), std::string::npos);
    EXPECT_NE(written.find("one host"), std::string::npos);
    EXPECT_NE(written.find("one snippet"), std::string::npos);
    EXPECT_EQ(fileMode(file), 0600);
}

INSTANTIATE_TEST_SUITE_P(Folders, QSettingsPreferencesStoreRefusalTest,
                         testing::Values(Refusal::immutableFolder, Refusal::fullFileSystem),
                         [](const auto& info) {
                             // The returned word becomes part of the test's name, where gtest
                             // accepts only letters, digits and underscores, and it must differ
                             // for each parameter.
                             return info.param == Refusal::immutableFolder ? "ImmutableFolder" : "FullFileSystem";
                         });

TEST(QSettingsPreferencesStoreDefaultTest, LivesInTheConfigFolder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Stops the test before a null pointer could reach std::filesystem::path. The variable has to
    // be set by the environment, since the store below really writes into that folder.
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(QSettingsPreferencesStore::defaultFile(), std::filesystem::path(config) / "Kestrix" / "Kestrix.conf");
    {
        // Built without a path, so the file found afterwards shows that the default constructor
        // uses the place defaultFile() names.
        QSettingsPreferencesStore store;
        store.setValue("app.preferences.language", std::string("ro"));
    }
    EXPECT_NE(test::readFileText(std::filesystem::path(config) / "Kestrix" / "Kestrix.conf").find("app.preferences.language=ro"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrix
