#include "state/AIProviderCredentialStore.hpp"

#include <gtest/gtest.h>

#include "state/AIProviderFakeSecretStore.hpp"

namespace kestrix {
namespace {

const std::string openAIService = "com.ostren.quaybox.Kestrix.ai.openai.apiKey";
const std::string anthropicService = "com.ostren.quaybox.Kestrix.ai.anthropic.apiKey";

class AIProviderCredentialStoreTest : public testing::Test {
protected:
    test::AIProviderFakeSecretStore secrets;
    AIProviderCredentialStore store{secrets};
};

TEST_F(AIProviderCredentialStoreTest, SavesTheTrimmedKeyUnderTheProvidersServiceAndReadsItFromTheCache) {
    store.saveAPIKey(" \tsk-openai-1\n", AIProviderID::openAI);
    store.saveAPIKey("sk-ant-2", AIProviderID::anthropic);

    EXPECT_EQ(secrets.items.get(openAIService, "default"), "sk-openai-1");
    EXPECT_EQ(secrets.items.get(anthropicService, "default"), "sk-ant-2");
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-openai-1");
    EXPECT_EQ(secrets.reads, 0);
}

TEST_F(AIProviderCredentialStoreTest, ABlankKeyDeletesTheItemAndTheCachedKey) {
    store.saveAPIKey("sk-openai-1", AIProviderID::openAI);
    store.saveAPIKey(" \n\t ", AIProviderID::openAI);

    EXPECT_EQ(secrets.items.count(), 0u);
    EXPECT_TRUE(store.cache().empty());
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), std::nullopt);
}

TEST_F(AIProviderCredentialStoreTest, ReadsTheStoreAgainAfterTheCacheIsCleared) {
    store.saveAPIKey("sk-openai-1", AIProviderID::openAI);
    store.clearCache();

    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-openai-1");
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-openai-1");
    EXPECT_EQ(secrets.reads, 1);
}

TEST_F(AIProviderCredentialStoreTest, StoredValuesThatAreNoKeyReadAsNothingAndAreAskedForAgain) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"padded", std::string("  sk-padded \n"), std::string("sk-padded")},
        {"blank", std::string(" \n "), std::nullopt},
        {"invalid UTF-8", std::string("sk-\xff\xfe"), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        store.clearCache();
        secrets.items.remove(anthropicService, "default");
        if (c.stored) secrets.items.set(anthropicService, "default", *c.stored);
        const int readsBefore = secrets.reads;
        EXPECT_EQ(store.apiKey(AIProviderID::anthropic), c.expected) << c.name;
        store.apiKey(AIProviderID::anthropic);
        EXPECT_EQ(secrets.reads - readsBefore, c.expected ? 1 : 2) << c.name;
    }
}

TEST_F(AIProviderCredentialStoreTest, AStoreThatCannotBeReachedReadsAsNoKey) {
    secrets.items.set(openAIService, "default", "sk-openai-1");
    secrets.refuseAll = true;
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), std::nullopt);
    store.deleteAPIKey(AIProviderID::openAI);
    EXPECT_EQ(secrets.removals, 1);
}

TEST_F(AIProviderCredentialStoreTest, ARefusedSaveNamesTheProviderAndKeepsTheCachedKey) {
    store.saveAPIKey("sk-old", AIProviderID::anthropic);
    secrets.refuseWrites = true;

    try {
        store.saveAPIKey("sk-new", AIProviderID::anthropic);
        FAIL() << "the refused save did not throw";
    } catch (const AIProviderCredentialStoreError& error) {
        EXPECT_EQ(error.provider(), AIProviderID::anthropic);
        EXPECT_STREQ(error.what(),
                     "Nu s-a putut salva API key-ul pentru Anthropic / Claude in keyring-ul desktopului: Secret Service indisponibil");
    }
    EXPECT_EQ(store.apiKey(AIProviderID::anthropic), "sk-old");
}

TEST_F(AIProviderCredentialStoreTest, TheLocalProviderNeverReachesTheStore) {
    store.saveAPIKey("sk-local", AIProviderID::local);
    EXPECT_EQ(store.apiKey(AIProviderID::local), std::nullopt);
    store.deleteAPIKey(AIProviderID::local);
    EXPECT_EQ(secrets.reads + secrets.writes + secrets.removals, 0);
    EXPECT_TRUE(store.cache().empty());
}

}  // namespace
}  // namespace kestrix
