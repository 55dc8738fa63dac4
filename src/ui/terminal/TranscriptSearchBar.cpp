/*
 * Builds the search bar of a terminal session and keeps it in step with that session. Control runs
 * in a circle: typing and the buttons change only the session, its changed signal schedules a
 * refresh, and refresh copies the query, counter and selected match back into the widgets. The
 * session therefore stays the one source of the search state. A null session is accepted and
 * leaves the bar empty. The free functions hold the counter and line wording and the steps that
 * clear a search.
 */
#include "ui/terminal/TranscriptSearchBar.hpp"

#include <optional>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

// A row on a flat background, with an optional hairline along its top.
class SearchBarRow : public QWidget {
public:
    SearchBarRow(QColor fill, std::optional<QColor> topLine, QWidget* parent)
        : QWidget(parent), fill_(std::move(fill)), topLine_(std::move(topLine)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
        // Painted after the fill, which would otherwise cover it.
        if (topLine_) painter.fillRect(QRect(0, 0, width(), 1), *topLine_);
    }

private:
    QColor fill_;
    std::optional<QColor> topLine_;
};

QLabel* plainLabel(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // QLabel guesses the format by default; terminal output such as "<b>x</b>" would then be
    // rendered as markup instead of shown as it stands.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    auto colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

}  // namespace

std::string searchCounterText(const TerminalSessionViewModel& session) {
    const auto count = session.terminalSearchMatchCount();
    // Tested before the selected index is read, since no position exists without matches.
    // Otherwise index 2 of 7 matches reads "3 / 7".
    if (count == 0) return "0 / 0";
    return std::to_string(session.selectedSearchMatchIndex() + 1) + " / " + std::to_string(count);
}

std::string searchLineText(const AppState& state, std::int64_t lineIndex) {
    return state.localizedFormat("terminal.searchLine", {lineIndex + 1});
}

void clearSearchQuery(TerminalSessionViewModel& session) {
    // The query is emptied before the matches are refreshed, so that they are not worked out again
    // for the old text.
    session.setTerminalSearchQuery("");
    session.refreshSearchMatches(true);
}

// isSearchOpen belongs to the caller and is written through the reference. No widget is touched
// here.
void resetSearchAfterClear(TerminalSessionViewModel& session, bool& isSearchOpen) {
    if (!isSearchOpen) return;
    clearSearchQuery(session);
    isSearchOpen = false;
}

TranscriptSearchBar::TranscriptSearchBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session,
                                         QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)), refresh_(this, [this] { refresh(); }) {
    setObjectName("terminal.searchBar");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* queryRow = new SearchBarRow(KestrixTheme::surfaceRaised, std::nullopt, this);
    auto* query = new QHBoxLayout(queryRow);
    query->setContentsMargins(12, 8, 12, 8);
    query->setSpacing(8);
    auto* mark = plainLabel(KestrixTheme::sans(13, QFont::Bold), KestrixTheme::accentLight(), queryRow);
    mark->setText(QStringLiteral("⌕"));
    query->addWidget(mark, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(queryRow);
    field_->setObjectName("terminal.searchBar.query");
    field_->setFrame(false);
    field_->setFont(KestrixTheme::mono(11, QFont::Normal));
    field_->setPlaceholderText(QString::fromStdString(state_.localizedText("Caută în transcriptul terminalului…")));
    auto fieldColours = field_->palette();
    fieldColours.setColor(QPalette::Base, KestrixTheme::surfaceRaised);
    fieldColours.setColor(QPalette::Text, KestrixTheme::textPrimary);
    fieldColours.setColor(QPalette::PlaceholderText, KestrixTheme::textMuted);
    field_->setPalette(fieldColours);
    // textEdited fires for the user's edits only, unlike textChanged, so the setText in refresh
    // does not send the query back to the session.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (session_) session_->setTerminalSearchQuery(text.toStdString());
    });
    query->addWidget(field_, 1, Qt::AlignVCenter);
    // Focus given to the bar goes to the field; Escape there hands the keyboard back to the terminal.
    setFocusProxy(field_);
    field_->installEventFilter(this);

    counter_ = plainLabel(KestrixTheme::sans(10, QFont::Medium), KestrixTheme::textMuted, queryRow);
    counter_->setObjectName("terminal.searchBar.counter");
    query->addWidget(counter_, 0, Qt::AlignVCenter);
    using Style = KestrixSmallButton::Style;
    previous_ = new KestrixSmallButton(QStringLiteral("↑"), Style::defaultStyle, [this] {
        if (session_) session_->selectPreviousSearchMatch();
    }, queryRow);
    previous_->setObjectName("terminal.searchBar.previous");
    next_ = new KestrixSmallButton(QStringLiteral("↓"), Style::defaultStyle, [this] {
        if (session_) session_->selectNextSearchMatch();
    }, queryRow);
    next_->setObjectName("terminal.searchBar.next");
    clear_ = new KestrixSmallButton(QString::fromStdString(state_.localizedText("Clear")), Style::defaultStyle, [this] {
        if (session_) clearSearchQuery(*session_);
    }, queryRow);
    clear_->setObjectName("terminal.searchBar.clear");
    for (auto* button : {previous_, next_, clear_}) query->addWidget(button, 0, Qt::AlignVCenter);
    column->addWidget(queryRow);

    matchRow_ = new SearchBarRow(KestrixTheme::surface, KestrixTheme::borderSubtle, this);
    matchRow_->setObjectName("terminal.searchBar.matchRow");
    auto* match = new QHBoxLayout(matchRow_);
    match->setContentsMargins(12, 7, 12, 7);
    match->setSpacing(8);
    line_ = plainLabel(KestrixTheme::sans(10, QFont::Bold), KestrixTheme::accentLight(), matchRow_);
    line_->setObjectName("terminal.searchBar.line");
    match->addWidget(line_, 0, Qt::AlignVCenter);
    excerpt_ = plainLabel(KestrixTheme::mono(10.5, QFont::Normal), KestrixTheme::textSecondary, matchRow_);
    excerpt_->setObjectName("terminal.searchBar.excerpt");
    excerpt_->setWordWrap(true);
    // A wrapped excerpt takes at most two lines; the rest is cut off. The vertical Maximum policy
    // below lets a short excerpt take just the one line it needs.
    excerpt_->setMaximumHeight(2 * excerpt_->fontMetrics().lineSpacing());
    excerpt_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    match->addWidget(excerpt_, 0, Qt::AlignVCenter);
    // Takes the spare width, which keeps the line number and excerpt together on the left.
    match->addStretch(1);
    column->addWidget(matchRow_);

    if (session_) {
        // The lambda holds a bare this, so the scoped connection must end with the bar. It is
        // declared after refresh_ and thus destroyed first, which means no signal can reach a
        // refresher that is already gone.
        sessionConnection_ = session_->changed.connect([this](TerminalSessionViewModel::Property property) {
            using P = TerminalSessionViewModel::Property;
            if (property == P::terminalSearchQuery || property == P::terminalSearchMatches ||
                property == P::selectedSearchMatchIndex) {
                // Scheduled rather than run at once, because one action can change several of
                // these properties, as clearing does with the query and its matches.
                refresh_.schedule();
            }
        });
    }
    // Needs every widget above to exist. It shows a search the session already holds, or hides the
    // counter, buttons and match row when there is none.
    refresh();
}

bool TranscriptSearchBar::eventFilter(QObject* watched, QEvent* event) {
    // The type test has to come before the cast, as only key events are QKeyEvent objects.
    if (watched == field_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (session_) focusTerminalIfReady(this, *session_);
        // Escape is consumed even without a session, so the line edit never sees it. The query is
        // left as it is.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptSearchBar::refresh() {
    const std::string query = session_ ? session_->terminalSearchQuery() : std::string();
    const auto queryText = QString::fromStdString(query);
    // setText moves the cursor to the end and drops the undo history. Skipping it for equal text
    // lets the user type in the middle of the query without the cursor jumping after each key.
    if (field_->text() != queryText) field_->setText(queryText);
    const bool searching = !query.empty();
    counter_->setVisible(searching);
    previous_->setVisible(searching);
    next_->setVisible(searching);
    clear_->setVisible(searching);
    // A non-empty query implies a session, so the pointer needs no check of its own.
    if (searching) counter_->setText(QString::fromStdString(searchCounterText(*session_)));

    const auto selected = session_ ? session_->selectedSearchMatch() : std::nullopt;
    // Follows the selected match and not the query: a query that finds nothing shows "0 / 0" with
    // this row hidden.
    matchRow_->setVisible(selected.has_value());
    // Without a match the labels keep their old text, which stays out of sight with the row.
    if (selected) {
        line_->setText(QString::fromStdString(searchLineText(state_, selected->lineIndex)));
        excerpt_->setText(visibleText(QString::fromStdString(selected->excerpt)));
    }
}

}  // namespace kestrix
