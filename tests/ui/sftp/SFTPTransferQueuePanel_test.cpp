/*
 * Checks the transfer queue at two levels: single rows fed with hand-built items, where each
 * number and label can be pinned down, and a whole panel over a real session whose uploads reach
 * five different states. The panel follows the session through the event loop, so a test changes
 * the session or clicks, settles, and then reads panel.rows(). Rows keep the order in which the
 * files were queued, and the long test relies on it by addressing them by index. QueueScreen holds
 * the local files, the peer and the panel together, and each step works on the queue left by the
 * step before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "SFTPTransferQueuePeerFixture.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/sftp/SFTPTransferQueuePanel.hpp"
#include "ui/sftp/SFTPTransferQueueRow.hpp"
#include "ui/sftp/SFTPTransferQueueState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace sftp_transfer_queue_panel_test {

namespace fs = std::filesystem;
namespace T = KestrixTheme;
using State = SFTPTransferItem::State;
using Direction = SFTPTransferItem::Direction;
using Settle = test::ShellBarsState;

// Looks a descendant up by object name and type. A miss is recorded under the name that was asked
// for, with EXPECT because ASSERT cannot be used in a function that returns a value.
template <typename W = QWidget>
W* child(const QWidget& parent, const char* name) {
    auto* widget = parent.findChild<W*>(name);
    EXPECT_TRUE(widget) << name;
    return widget;
}

QString badgeText(const SFTPTransferQueueRow& row) { return child<KestrixPill>(row, "sftpTransferQueue.row.state")->text(); }

// The badge texts in row order, so that one comparison covers the states, their order and the
// number of rows.
std::vector<QString> badges(const SFTPTransferQueuePanel& panel) {
    std::vector<QString> texts;
    for (const auto* row : panel.rows()) texts.push_back(badgeText(*row));
    return texts;
}

TEST(SFTPTransferQueueRow, ARowShowsItsItemAsTheSessionGivesIt) {
    test::ShellAppState fixture;
    // Far wider than a row, so the label has to cut it, while fullText() must still give all of
    // it.
    const auto longPath = "/srv/releases/" + std::string(160, 'x') + "/build-artifact.tar.gz";
    // One case and what its row should show. `remote` is the path on the server: the destination
    // of an upload, the source of a download. `value` is the progress in thousandths, so 40'000 of
    // 80'000 bytes is 500. `totalShown` is false only where the total is unknown; a total of 0 is
    // known and is shown.
    struct Row {
        const char* name;
        SFTPTransferItem item;
        const char* arrow;
        std::string remote;
        const char* badge;
        bool totalShown;
        int value;
    };
    // Every item gets a name with a line break in it, so each case also checks that control
    // characters are made visible.
    const auto item = [](Direction direction, State state, std::uint64_t transferred, std::optional<std::uint64_t> total,
                         std::optional<std::string> detail, std::string source, std::string destination) {
        SFTPTransferItem result;
        result.id = UUID::random();
        result.direction = direction;
        result.name = "file\nname.bin";
        result.sourcePath = std::move(source);
        result.destinationPath = std::move(destination);
        result.state = state;
        result.transferredBytes = transferred;
        result.totalBytes = total;
        result.detailText = std::move(detail);
        return result;
    };
    // The cases at the edges of the progress sum: 90'000 of 80'000 bytes stops at 1000, and 100 of
    // 80'000 is 1.25 thousandths and shows as 1. With a total that is 0 or unknown there is no
    // ratio to take, so the state decides: 0 while running, 1000 once succeeded.
    const std::vector<Row> rows = {
        {"upload running", item(Direction::upload, State::running, 40'000, 80'000, std::nullopt, "/home/me/a", "/srv/a"), "\u2B06",
         "/srv/a", "RUNNING", true, 500},
        {"download without a total", item(Direction::download, State::running, 12'000, std::nullopt, std::nullopt, "/srv/b", "/home/me/b"),
         "\u2B07", "/srv/b", "RUNNING", false, 0},
        {"download without a total, done",
         item(Direction::download, State::succeeded, 12'000, std::nullopt, "Download complet", "/srv/b", "/home/me/b"), "\u2B07",
         "/srv/b", "DONE", false, 1000},
        {"empty file running", item(Direction::upload, State::running, 0, 0, std::nullopt, "/home/me/e", "/srv/e"), "\u2B06", "/srv/e",
         "RUNNING", true, 0},
        {"empty file done", item(Direction::upload, State::succeeded, 0, 0, "Upload complet", "/home/me/e", "/srv/e"), "\u2B06",
         "/srv/e", "DONE", true, 1000},
        {"more than the total", item(Direction::upload, State::running, 90'000, 80'000, std::nullopt, "/home/me/m", "/srv/m"), "\u2B06",
         "/srv/m", "RUNNING", true, 1000},
        {"failed with a reason", item(Direction::upload, State::failed, 100, 80'000, "Permission denied", "/home/me/f", longPath),
         "\u2B06", longPath, "FAIL", true, 1},
        {"cancelled", item(Direction::download, State::cancelled, 0, 5, "Download anulat", "/srv/c", "/home/me/c"), "\u2B07", "/srv/c",
         "STOP", true, 0},
        {"queued", item(Direction::upload, State::queued, 0, 5, std::nullopt, "/home/me/q", "/srv/q"), "\u2B06", "/srv/q", "QUEUED",
         true, 0},
    };
    for (const auto& row : rows) {
        SFTPTransferQueueRow view(*fixture.state);
        view.resize(420, 80);
        view.setItem(row.item);
        // isVisible() is true only under a shown parent, so without this the checks of the total
        // and the detail would fail.
        view.show();
        Settle::settle();
        EXPECT_EQ(child<QLabel>(view, "sftpTransferQueue.row.arrow")->text(), row.arrow) << row.name;
        // Data is shown verbatim, its control characters made visible.
        EXPECT_EQ(child<QLabel>(view, "sftpTransferQueue.row.name")->text(), QString::fromUtf8("file\u240Aname.bin")) << row.name;
        auto* path = child<SFTPElidedLabel>(view, "sftpTransferQueue.row.path");
        EXPECT_EQ(path->fullText().toStdString(), row.remote) << row.name;
        EXPECT_EQ(badgeText(view), row.badge) << row.name;
        // One colour per state serves both widgets: at 0.14 opacity behind the badge and at full
        // strength in the bar.
        const auto colour = transferStateColour(row.item.state);
        EXPECT_EQ(child<KestrixPill>(view, "sftpTransferQueue.row.state")->fill(), T::withAlpha(colour, 0.14)) << row.name;
        auto* bar = child<QProgressBar>(view, "sftpTransferQueue.row.progress");
        // Scaled to thousandths whatever the bar's own range is, multiplying first so that the
        // integer division does not lose the fraction. It needs a maximum above 0, so a row may
        // not use Qt's 0 to 0 busy range, not even without a total.
        EXPECT_EQ(bar->value() * 1000 / bar->maximum(), row.value) << row.name;
        EXPECT_EQ(bar->palette().color(QPalette::Highlight), colour) << row.name;
        auto* total = child<QLabel>(view, "sftpTransferQueue.row.total");
        EXPECT_EQ(total->isVisible(), row.totalShown) << row.name;
        if (row.totalShown) {
            EXPECT_TRUE(total->text().startsWith("/ ")) << row.name;
        }
        auto* detail = child<QLabel>(view, "sftpTransferQueue.row.detail");
        EXPECT_EQ(detail->isVisible(), row.item.detailText.has_value()) << row.name;
        if (row.item.detailText) {
            EXPECT_EQ(detail->text().toStdString(), *row.item.detailText) << row.name;
        }
    }
}

// A download, so the path shown is the source. Cutting in the middle keeps the two useful ends,
// the top folders and the file name.
TEST(SFTPTransferQueueRow, ALongRemotePathIsCutInTheMiddle) {
    test::ShellAppState fixture;
    SFTPTransferItem item;
    item.id = UUID::random();
    item.direction = Direction::download;
    item.name = "dump.sql";
    item.sourcePath = "/var/backups/" + std::string(200, 'n') + "/dump.sql";
    SFTPTransferQueueRow view(*fixture.state);
    view.resize(360, 80);
    view.setItem(item);
    view.show();
    Settle::settle();
    const auto shown = child<SFTPElidedLabel>(view, "sftpTransferQueue.row.path")->text();
    EXPECT_TRUE(shown.startsWith("/var/backups/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/dump.sql")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();

    // The whole path is in the tooltip, shown as written even where it looks like markup.
    item.sourcePath = "/srv/<b>bold</b> & co";
    // The same row takes a second item, so its path and tooltip must be replaced, not just set
    // once.
    view.setItem(item);
    const auto tip = child<SFTPElidedLabel>(view, "sftpTransferQueue.row.path")->toolTip();
    QTextDocument rendered;
    // Rendered as HTML, the way Qt treats a tooltip that looks like markup. Escaped text comes
    // back as it was written; unescaped, the tags would vanish and leave "/srv/bold & co".
    rendered.setHtml(tip);
    EXPECT_EQ(rendered.toPlainText(), "/srv/<b>bold</b> & co");
}

TEST(SFTPTransferQueuePanel, FixedTextsAndBadgesFollowTheLanguage) {
    test::TemporaryDirectory local{"ui-sftp-local"};
    test::SFTPPeerSession peer;
    peer.connect();
    // The panel works on the peer's session by reference. Being declared after `peer`, it is
    // destroyed first.
    SFTPTransferQueuePanel panel(*peer.fixture.state, *peer.session);
    test::writeBytes(local.path() / "a.txt", "a");
    peer.session->enqueueUploads({local.path() / "a.txt"});
    // The row count is tested before index 0 is used, because the row does not exist until the
    // panel has followed the session.
    ASSERT_TRUE(Settle::runUntil([&] { return panel.rows().size() == 1 && panel.rows()[0]->item().state == State::succeeded; }));
    EXPECT_EQ(badgeText(*panel.rows()[0]), "DONE");
    EXPECT_EQ(child<QLabel>(panel, "sftpTransferQueue.title")->text(), "TRANSFER QUEUE");

    // The row is already finished and gets no new item, so its badge can change only if the panel
    // retranslates the rows it has.
    peer.fixture.state->setAppLanguage(AppLanguage::german);
    Settle::settle();
    EXPECT_EQ(child<QLabel>(panel, "sftpTransferQueue.title")->text(), QString::fromUtf8("ÜBERTRAGUNGEN"));
    EXPECT_EQ(child<KestrixSmallButton>(panel, "sftpTransferQueue.clearDone")->text(), "Erledigte entfernen");
    EXPECT_EQ(badgeText(*panel.rows()[0]), "FERTIG");
}

// The panel over a real session against sshd, with local files to upload.
struct QueueScreen {
    QueueScreen() {
        // With animations off, a check right after a settle sees the final state and not a step on
        // the way to it.
        KestrixTheme::setAnimationsEnabled(false);
        peer.connect();
        panel = std::make_unique<SFTPTransferQueuePanel>(*peer.fixture.state, *peer.session);
        // The height of the unfolded panel: the header plus the list. Folded, its size hint is the
        // header alone.
        panel->resize(640, SFTPTransferQueuePanel::headerHeight + SFTPTransferQueuePanel::listHeight);
        panel->show();
        Settle::settle();
    }
    ~QueueScreen() { panel.reset(); }

    fs::path localFile(const std::string& name, const std::string& bytes) {
        const auto path = local.path() / name;
        test::writeBytes(path, bytes);
        return path;
    }
    // Points into the session's own list, so the result is good only until that list changes.
    // waitFor() therefore looks the item up again on each pass.
    const SFTPTransferItem* item(const std::string& name) const {
        for (const auto& item : peer.session->transferItems()) {
            if (item.name == name) return &item;
        }
        return nullptr;
    }
    bool waitFor(const std::string& name, State state) {
        return Settle::runUntil([&] {
            const auto* found = item(name);
            return found && found->state == state;
        });
    }
    // Looks for the common button base class, so it serves the Clear Done button and the chevron
    // alike.
    void click(const char* name) {
        QTest::mouseClick(child<QAbstractButton>(*panel, name), Qt::LeftButton);
        Settle::settle();
    }

    // Members are destroyed in reverse order: the panel before the session it shows, and the
    // session before the folder its uploads are read from.
    test::TemporaryDirectory local{"ui-sftp-local"};
    test::SFTPPeerSession peer;
    std::unique_ptr<SFTPTransferQueuePanel> panel;
};

// Five uploads are brought one after another into five states, so the rows end up as DONE, FAIL,
// STOP, RUNNING and QUEUED at indexes 0 to 4.
TEST(SFTPTransferQueuePanel, EveryStateShowsAndClearDoneKeepsOnlyQueuedAndRunning) {
    QueueScreen screen;
    auto& session = *screen.peer.session;

    session.enqueueUploads({screen.localFile("done.txt", "fertig\n")});
    ASSERT_TRUE(screen.waitFor("done.txt", State::succeeded));

    // A file gone before its turn fails; its reason is the row's detail.
    const auto gone = screen.localFile("gone.txt", "x");
    session.enqueueUploads({gone});
    // Removed right after queuing, with no settle in between, so the transfer finds the file
    // missing when it starts.
    fs::remove(gone);
    ASSERT_TRUE(screen.waitFor("gone.txt", State::failed));

    // Dropped by a disconnect before their turn.
    session.enqueueUploads({screen.localFile("dropped.txt", "y")});
    // Disconnecting straight after queuing catches the item while it still waits, so it ends as
    // cancelled and not as failed.
    session.disconnect();
    ASSERT_TRUE(screen.waitFor("dropped.txt", State::cancelled));
    // The disconnect has to be over before the peer connects again. The three finished items stay
    // in the queue across the new connection.
    ASSERT_TRUE(Settle::runUntil([&] { return !session.isBusy(); }));
    screen.peer.connect();

    // A large upload runs while the next one waits.
    const auto big = screen.local.path() / "big.bin";
    test::writeBytes(big, "");
    // Stretches the empty file to 256 MiB without writing the data; the file must exist first,
    // hence the empty write above. The size keeps the upload running while the checks below are
    // made.
    fs::resize_file(big, 256ull * 1024 * 1024);
    // Folded on purpose, so that the visible list further down proves that queuing unfolded it.
    session.setTransferQueueExpanded(false);
    session.enqueueUploads({big, screen.localFile("next.txt", "z")});
    ASSERT_TRUE(Settle::runUntil([&] {
        const auto rows = screen.panel->rows();
        // Waiting for 8 of the 256 MiB puts the bar at about 1/32, so its value is certain to be
        // above 0. The size check comes first and guards index 3.
        return rows.size() == 5 && rows[3]->item().state == State::running && rows[3]->item().transferredBytes >= 8ull * 1024 * 1024;
    }));
    // New transfers unfold the list.
    EXPECT_TRUE(child<QScrollArea>(*screen.panel, "sftpTransferQueue.list")->isVisible());
    EXPECT_EQ(badges(*screen.panel), (std::vector<QString>{"DONE", "FAIL", "STOP", "RUNNING", "QUEUED"}));
    EXPECT_EQ(child<QLabel>(*screen.panel->rows()[1], "sftpTransferQueue.row.detail")->isVisible(), true);
    EXPECT_EQ(child<KestrixPill>(*screen.panel, "sftpTransferQueue.count")->text(), "5");
    // An upload row shows where the file goes.
    const auto& running = screen.panel->rows()[3]->item();
    EXPECT_EQ(child<SFTPElidedLabel>(*screen.panel->rows()[3], "sftpTransferQueue.row.path")->fullText().toStdString(),
              running.destinationPath);
    EXPECT_NE(running.destinationPath, running.sourcePath);
    EXPECT_GT(child<QProgressBar>(*screen.panel->rows()[3], "sftpTransferQueue.row.progress")->value(), 0);
    test::saveScreenshot(*screen.panel, "sftp-queue-scrolled");
    // The list shows two rows at a time: the picture of every state has the header over all the rows.
    {
        // The scroll area's inner widget holds all five rows, so grabbing it also captures those
        // scrolled out of view.
        auto* rows = child<QScrollArea>(*screen.panel, "sftpTransferQueue.list")->widget();
        const auto header = child(*screen.panel, "sftpTransferQueue.header")->grab();
        const auto all = rows->grab();
        QPixmap picture(all.width(), header.height() + all.height());
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, header);
        painter.drawPixmap(0, header.height(), all);
        // Painting must have ended before the pixmap is handed to the label.
        painter.end();
        QLabel whole;
        whole.setPixmap(picture);
        whole.resize(picture.size());
        test::saveScreenshot(whole, "sftp-queue");
    }

    // Collected before the click, from the rows themselves. Comparing ids afterwards shows that
    // the same two items stayed, in the same order, and not just that two are left.
    std::vector<UUID> kept;
    for (const auto* row : screen.panel->rows()) {
        if (row->item().isActive()) kept.push_back(row->item().id);
    }
    screen.click("sftpTransferQueue.clearDone");
    Settle::settle();
    const auto ids = [&] {
        std::vector<UUID> shown;
        for (const auto* row : screen.panel->rows()) shown.push_back(row->item().id);
        return shown;
    };
    EXPECT_EQ(ids(), kept);
    EXPECT_EQ(child<KestrixPill>(*screen.panel, "sftpTransferQueue.count")->text(), "2");
    // With only queued and running ones, it changes nothing.
    screen.click("sftpTransferQueue.clearDone");
    Settle::settle();
    EXPECT_EQ(ids(), kept);

    // Folding hides the rows and keeps the header, its count and Clear Done.
    screen.click("sftpTransferQueue.chevron");
    Settle::settle();
    // The fold state lives in the session; the chevron changes it there and the panel follows.
    EXPECT_FALSE(session.isTransferQueueExpanded());
    EXPECT_FALSE(child<QScrollArea>(*screen.panel, "sftpTransferQueue.list")->isVisible());
    EXPECT_EQ(child<QToolButton>(*screen.panel, "sftpTransferQueue.chevron")->text(), "\u25B8");
    EXPECT_TRUE(child<KestrixPill>(*screen.panel, "sftpTransferQueue.count")->isVisible());
    EXPECT_TRUE(child<QWidget>(*screen.panel, "sftpTransferQueue.clearDone")->isVisible());
    // No layout surrounds the panel here, so the smaller size hint changes nothing by itself and
    // the test resizes the panel for the picture.
    EXPECT_EQ(screen.panel->sizeHint().height(), SFTPTransferQueuePanel::headerHeight);
    screen.panel->resize(640, SFTPTransferQueuePanel::headerHeight);
    test::saveScreenshot(*screen.panel, "sftp-queue-collapsed");
    screen.click("sftpTransferQueue.chevron");
    Settle::settle();
    EXPECT_TRUE(session.isTransferQueueExpanded());
    EXPECT_EQ(child<QToolButton>(*screen.panel, "sftpTransferQueue.chevron")->text(), "\u25BE");
    EXPECT_TRUE(child<QScrollArea>(*screen.panel, "sftpTransferQueue.list")->isVisible());

    // Once everything has ended, Clear Done empties the queue.
    session.disconnect();
    // The disconnect ends both the running and the waiting upload. Clear Done leaves active items
    // alone, so none may be left when it is clicked.
    ASSERT_TRUE(Settle::runUntil([&] { return session.activeTransferCount() == 0 && !session.isBusy(); }));
    screen.click("sftpTransferQueue.clearDone");
    Settle::settle();
    EXPECT_TRUE(session.transferItems().empty());
    EXPECT_TRUE(screen.panel->rows().empty());
    // An empty queue hides the count instead of showing 0.
    EXPECT_FALSE(child<KestrixPill>(*screen.panel, "sftpTransferQueue.count")->isVisible());
}

}  // namespace sftp_transfer_queue_panel_test
}  // namespace kestrix
