/*
 * Tests the plain state behind the SFTP session screen, with no widget and no connection. The
 * status pill and the frame are mappings from session values to what is shown, checked with tables
 * of named cases. The prompts for a new folder and a rename keep state between calls: begin opens
 * one, the test edits its name field as a user would, and confirm or cancel closes it and clears
 * the name. Confirm also hands the entered value to the caller.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/sftp/SFTPSessionScreenState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;

TEST(SFTPSessionScreenState, StatusPillTextAndColoursFollowTheFirstMatchingRow) {
    const SFTPStatusPillLook live{"LIVE", T::greenLight, T::greenTint, T::withAlpha(T::green, 0.22)};
    // The stale and neutral looks hold colours only. Their text is filled in per case, because
    // "SYNC" appears with both.
    const SFTPStatusPillLook staleColours{"", T::rgb(0xFDBA74), T::rgb(0x92400E, 0.16), T::rgb(0xFBBF24, 0.26)};
    const SFTPStatusPillLook neutral{"", T::textMuted, T::surfaceActive, T::border};
    // Takes the look by value, so the shared constants above stay as they are.
    const auto with = [](SFTPStatusPillLook look, std::string text) {
        look.text = std::move(text);
        return look;
    };
    struct Case {
        const char* name;
        bool connected;
        bool busy;
        bool stale;
        SFTPStatusPillLook expected;
    };
    // Connected wins over busy, and busy decides the text before a kept listing does. The colours
    // of an unconnected session depend on the kept listing alone, so busy over a kept listing
    // reads "SYNC" in the stale colours.
    const std::vector<Case> cases = {
        {"connected", true, false, false, live},
        {"connected while busy", true, true, false, live},
        {"busy without a listing", false, true, false, with(neutral, "SYNC")},
        {"busy over a kept listing", false, true, true, with(staleColours, "SYNC")},
        {"kept listing", false, false, true, with(staleColours, "STALE")},
        {"nothing", false, false, false, with(neutral, "OFF")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sftpStatusPillLook(c.connected, c.busy, c.stale), c.expected) << c.name;
    }
}

TEST(SFTPSessionScreenState, FrameShowsWhatTheSessionValuesAllow) {
    struct Case {
        const char* name;
        SFTPSessionFrameInput input;
        std::function<void(const SFTPSessionFrameState&)> check;
    };
    // Starts from a default input, so each case sets only the values it is about and the rest keep
    // their defaults.
    const auto input = [](auto adjust) {
        SFTPSessionFrameInput value;
        adjust(value);
        return value;
    };
    const std::vector<Case> cases = {
        {"an empty error text shows no banner", input([](auto& v) { v.errorText = ""; }),
         [](const auto& frame) { EXPECT_FALSE(frame.showsErrorBanner); }},
        {"an error over a listing is orange", input([](auto& v) { v.errorText = "gone"; v.entryCount = 2; v.isShowingStaleListing = true; }),
         [](const auto& frame) {
             EXPECT_TRUE(frame.showsErrorBanner);
             EXPECT_EQ(frame.errorText, "gone");
             // Compared with the look function's own result, which checks the choice of look; the
             // red case below spells out its colours.
             EXPECT_EQ(frame.banner, sftpErrorBannerLook(true));
             EXPECT_EQ(frame.pill.text, "STALE");
         }},
        {"an error over no listing is red", input([](auto& v) { v.errorText = "refused"; }),
         [](const auto& frame) {
             EXPECT_TRUE(frame.showsErrorBanner);
             EXPECT_EQ(frame.banner.fill, T::redTint);
             EXPECT_EQ(frame.banner.bottomLine, T::withAlpha(T::red, 0.20));
             EXPECT_EQ(frame.pill.text, "OFF");
         }},
        {"busy over an empty list shows the indicator and disables navigation", input([](auto& v) { v.isBusy = true; }),
         [](const auto& frame) {
             // The entry count is still 0, so there is nothing on screen that the indicator would
             // cover.
             EXPECT_TRUE(frame.showsBusyIndicator);
             EXPECT_FALSE(frame.navigationEnabled);
         }},
        {"busy over entries hides the indicator", input([](auto& v) { v.isBusy = true; v.isConnected = true; v.entryCount = 3; }),
         [](const auto& frame) {
             // With 3 entries on screen being busy is not enough. The next case adds isListing to
             // the same values and the indicator returns, while navigation stays off in both.
             EXPECT_FALSE(frame.showsBusyIndicator);
             EXPECT_FALSE(frame.navigationEnabled);
         }},
        {"listing another folder over entries shows the indicator",
         input([](auto& v) { v.isBusy = true; v.isListing = true; v.isConnected = true; v.entryCount = 3; }),
         [](const auto& frame) {
             EXPECT_TRUE(frame.showsBusyIndicator);
             EXPECT_FALSE(frame.navigationEnabled);
         }},
        {"a selection hidden by the search shows a visible count of 0",
         input([](auto& v) { v.entryCount = 4; v.visibleEntryCount = 0; v.selectedCount = 2; v.visibleSelectedCount = 0; }),
         [](const auto& frame) {
             EXPECT_TRUE(frame.showsSelectionCapsule);
             EXPECT_EQ(frame.selectionCount, 2);
             // Zero is a real value here: 2 entries are selected and 0 of them are visible. An
             // empty optional would mean that no second number is shown.
             EXPECT_EQ(frame.visibleSelectionCount, std::optional<int>(0));
             // Deleting depends on the whole selection, including the entries that the search
             // hides.
             EXPECT_TRUE(frame.showsDeleteButton);
             // With 0 visible entries there is nothing that selecting all could add.
             EXPECT_FALSE(frame.showsSelectAll);
         }},
        {"a fully visible selection shows no visible count",
         input([](auto& v) { v.entryCount = 4; v.visibleEntryCount = 4; v.selectedCount = 2; v.visibleSelectedCount = 2; }),
         [](const auto& frame) {
             // 2 selected and 2 visible are the same number, so the second one is left out.
             EXPECT_EQ(frame.visibleSelectionCount, std::nullopt);
             EXPECT_TRUE(frame.showsSelectAll);
         }},
        {"no selection: no capsule and no delete button", input([](auto& v) { v.entryCount = 1; v.visibleEntryCount = 1; }),
         [](const auto& frame) {
             EXPECT_FALSE(frame.showsSelectionCapsule);
             EXPECT_FALSE(frame.showsDeleteButton);
             // One visible entry is enough for this; nothing needs to be selected first.
             EXPECT_TRUE(frame.showsSelectAll);
         }},
        {"finished transfers keep the queue but count no active one",
         input([](auto& v) { v.transferCount = 2; v.activeTransferCount = 0; }),
         [](const auto& frame) {
             // The queue depends on all 2 transfers and not on the active ones, so finished
             // transfers remain on view.
             EXPECT_TRUE(frame.showsTransferQueue);
             EXPECT_EQ(frame.activeTransferCount, 0);
         }},
        {"no transfers: no queue", input([](auto&) {}), [](const auto& frame) { EXPECT_FALSE(frame.showsTransferQueue); }},
        {"a loading preview presents the sheet", input([](auto& v) { v.isLoadingPreview = true; }),
         [](const auto& frame) { EXPECT_TRUE(frame.isPreviewPresented); }},
        {"a preview document presents the sheet", input([](auto& v) { v.hasPreviewDocument = true; }),
         [](const auto& frame) { EXPECT_TRUE(frame.isPreviewPresented); }},
    };
    for (const auto& c : cases) {
        // The checks run inside the table's lambdas, so the trace adds the case name to a failure.
        SCOPED_TRACE(c.name);
        c.check(SFTPSessionFrameState::of(c.input));
    }
}

// Sets only the name and a path made from it, "/srv/notes.txt" for "notes.txt"; the other fields
// keep their defaults.
SFTPDirectoryEntry entryNamed(const std::string& name) {
    SFTPDirectoryEntry entry;
    entry.name = name;
    entry.path = "/srv/" + name;
    return entry;
}

TEST(SFTPSessionScreenState, NewFolderPromptHandsOverTheNameAsTypedAndLeavesItEmpty) {
    SFTPSessionPrompts prompts;
    prompts.beginNewFolder();
    EXPECT_TRUE(prompts.showingNewFolderPrompt);
    prompts.newFolderName = "  logs  ";
    // The spaces come back untouched, so any trimming is left to the caller. The field is cleared
    // in the same step, and the next prompt starts empty.
    EXPECT_EQ(prompts.confirmNewFolder(), "  logs  ");
    EXPECT_EQ(prompts.newFolderName, "");
    EXPECT_FALSE(prompts.showingNewFolderPrompt);

    prompts.beginNewFolder();
    prompts.newFolderName = "tmp";
    // Cancelling returns nothing and must also drop the typed text, or "tmp" would reappear in the
    // next prompt.
    prompts.cancelNewFolder();
    EXPECT_EQ(prompts.newFolderName, "");
    EXPECT_FALSE(prompts.showingNewFolderPrompt);
}

TEST(SFTPSessionScreenState, RenamePromptTakesItsTargetOnceAndClearsOnEitherButton) {
    SFTPSessionPrompts prompts;
    // Without a target there is no name to show, so a general word stands in.
    EXPECT_EQ(prompts.renameSubject(), "item");
    // Saving without a target does nothing but clear.
    prompts.showingRenamePrompt = true;
    prompts.renameName = "x";
    // An empty result tells the caller that there is nothing to rename.
    EXPECT_EQ(prompts.confirmRename(), std::nullopt);
    EXPECT_EQ(prompts.renameName, "");
    EXPECT_FALSE(prompts.showingRenamePrompt);

    const auto notes = entryNamed("notes.txt");
    prompts.beginRename(notes);
    EXPECT_TRUE(prompts.showingRenamePrompt);
    // The field starts with the current name, so the user edits it instead of typing it all again.
    EXPECT_EQ(prompts.renameName, "notes.txt");
    EXPECT_EQ(prompts.renameSubject(), "notes.txt");
    prompts.renameName = " notes-old.txt ";
    const auto taken = prompts.confirmRename();
    ASSERT_TRUE(taken);
    // The pair holds the entry first and then the new name, again with its spaces.
    EXPECT_EQ(taken->first, notes);
    EXPECT_EQ(taken->second, " notes-old.txt ");
    // The target is cleared along with the name. As shown above, confirming without a target
    // returns nothing, so one prompt cannot rename twice.
    EXPECT_EQ(prompts.renameTarget, std::nullopt);
    EXPECT_EQ(prompts.renameName, "");

    prompts.beginRename(notes);
    prompts.cancelRename();
    EXPECT_EQ(prompts.renameTarget, std::nullopt);
    EXPECT_EQ(prompts.renameName, "");
    EXPECT_FALSE(prompts.showingRenamePrompt);
}

}  // namespace
}  // namespace kestrix
