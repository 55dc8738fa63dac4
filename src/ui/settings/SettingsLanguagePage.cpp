/*
 * Builds the language page of the settings: one group of selectable language rows and one group
 * with pickers for the date and time format. The application state holds every choice; rows and
 * pickers keep no copy, they read the preferences when they paint, open or refresh. A click goes
 * to a setter of the state, and the display catches up when the page runs its refreshers. For that
 * reason each control that shows a preference needs a refresher registered with the page.
 */
#include <QAbstractButton>
#include <QPainter>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The name is drawn exactly as written here, whatever the interface language, while the
// description goes through the screen's text lookup.
struct LanguageChoice {
    AppLanguage language;
    const char* flag;
    const char* name;
    const char* description;  // localisation key
};

// The order here is the order of the rows on the page.
constexpr LanguageChoice languageChoices[] = {
    {AppLanguage::romanian, "🇷🇴", "Română", "Romanian interface"},
    {AppLanguage::english, "🇬🇧", "English", "English interface"},
    {AppLanguage::german, "🇩🇪", "Deutsch", "Deutsche Oberfläche"},
};

// One language as a selectable row: mark, flag, name over description, and "Default" while chosen.
class LanguageRow : public QAbstractButton {
public:
    // A click only writes the language to the state; the row does not repaint itself for the new
    // choice, which is the task of the page's refresher. The screen is held by reference, so it
    // has to outlive the row, while the choice is copied.
    LanguageRow(SettingsScreen& screen, const LanguageChoice& choice, bool isLast, QWidget* parent)
        : QAbstractButton(parent), screen_(screen), choice_(choice), isLast_(isLast) {
        setObjectName(QStringLiteral("settings.language.") + qs(rawValue(choice.language)));
        setText(qs(choice.name));
        setFixedHeight(56);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { screen_.state().setAppLanguage(choice_.language); });
    }
    // Compared with the preferences on each call instead of being stored, so a plain repaint is
    // enough to move the mark from the old row to the new one.
    bool selected() const { return screen_.state().preferences().appLanguage == choice_.language; }

protected:
    // Paints from left to right with a running x. The badge is measured before the texts are
    // drawn, because its width decides how much room they get.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = selected();
        if (on) painter.fillRect(rect(), T::withAlpha(T::accent(), 0.11));
        if (!isLast_) painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
        const QRectF mark(14, (height() - 16) / 2.0, 16, 16);
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(T::accent());
            painter.drawEllipse(mark);
            painter.setPen(Qt::white);
            painter.setFont(T::sans(9, QFont::Bold));
            painter.drawText(mark, Qt::AlignCenter, screen_.text("✓"));
        } else {
            painter.setPen(QPen(T::borderStrong, 2));
            painter.setBrush(Qt::NoBrush);
            // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the ring
            // inside the same 16 by 16 square that the filled mark covers.
            painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
        }
        int x = 14 + 16 + 10;
        painter.setFont(T::sans(18, QFont::Normal));
        painter.setPen(T::textPrimary);
        const QString flag = qs(choice_.flag);
        // At least 24 wide, so that a narrow flag glyph does not pull the name to the left. With a
        // flag of 24 the name starts at 40 + 24 + 10 = 74.
        const int flagWidth = std::max(24, QFontMetrics(painter.font()).horizontalAdvance(flag));
        painter.drawText(QRect(x, 0, flagWidth, height()), Qt::AlignCenter, flag);
        x += flagWidth + 10;
        QString badge;
        int badgeWidth = 0;
        const QFont badgeFont = T::sans(10, QFont::Bold);
        if (on) {
            badge = screen_.text("Default");
            badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge) + 14;
        }
        // Leaves 14 at the right edge and, with a badge, 10 more before it. For a row 500 wide, x
        // = 74 and a badge of 60, the text gets 500 - 74 - 14 - 70 = 342 and ends at 416, 10
        // before the pill at 426.
        const int textWidth = width() - x - 14 - (badgeWidth ? badgeWidth + 10 : 0);
        painter.setFont(T::sans(13, QFont::DemiBold));
        painter.drawText(QRect(x, 9, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, text());
        painter.setFont(T::sans(11, QFont::Normal));
        painter.setPen(T::textMuted);
        painter.drawText(QRect(x, 29, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(screen_.text(choice_.description), Qt::ElideRight, textWidth));
        if (on) {
            const QRectF pill(width() - 14 - badgeWidth, (height() - 18) / 2.0, badgeWidth, 18);
            painter.setPen(QPen(T::withAlpha(T::accent(), 0.22), 1));
            painter.setBrush(T::withAlpha(T::accent(), 0.11));
            painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            painter.setPen(T::accentLight());
            painter.setFont(badgeFont);
            painter.drawText(pill, Qt::AlignCenter, badge);
        }
    }

private:
    SettingsScreen& screen_;
    LanguageChoice choice_;
    bool isLast_;
};

// The return after the switch covers a value that matches none of the enumerators, which is then
// shown as day first.
std::string_view dateFormatTitle(AppDateFormatPreference format) {
    switch (format) {
        case AppDateFormatPreference::dayMonthYear: return "DD/MM/YYYY";
        case AppDateFormatPreference::monthDayYear: return "MM/DD/YYYY";
        case AppDateFormatPreference::yearMonthDay: return "YYYY-MM-DD";
    }
    return "DD/MM/YYYY";
}

std::string_view timeFormatTitle(AppTimeFormatPreference format) {
    return format == AppTimeFormatPreference::twelveHour ? "12h" : "24h";
}

// A compact picker over the cases of a format; the current one is marked in its menu.
template <typename Format>
QWidget* formatPicker(SettingsPageView* page, AppState& state, Format AppPreferences::*member,
                      std::string_view (*title)(Format), void (AppState::*set)(Format), int width,
                      const QString& objectName) {
    // The list is built inside the lambda, so the check mark follows the preference at the time
    // the picker asks for its items. The member pointers and the name are captured by value
    // because this function has returned by then; the state is captured by reference and must
    // outlive the picker.
    auto* picker = new SettingsMenuPicker(width, [&state, member, title, set, objectName] {
        std::vector<SettingsMenuPicker::Item> items;
        for (const auto format : allCases<Format>()) {
            items.push_back({qs(checkedMenuTitle(title(format), state.preferences().*member == format)),
                             [&state, set, format] { (state.*set)(format); }, objectName + "." + qs(rawValue(format))});
        }
        return items;
    });
    picker->setObjectName(objectName);
    page->addRefresher([picker, &state, member, title] { picker->setLabel(qs(title(state.preferences().*member))); });
    return picker;
}

}  // namespace

SettingsPageView* makeLanguagePage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::language);
    std::vector<QWidget*> rows;
    for (std::size_t position = 0; position < std::size(languageChoices); ++position) {
        // Index 2 is the last entry of the table, and that row draws no divider. The index has to
        // move along with the length of the table.
        rows.push_back(new LanguageRow(screen, languageChoices[position], position == 2, nullptr));
    }
    auto* languages = settingsGroup(screen, "Language", rows);
    // The rows are found by type below the group, at any depth, so the refresher needs no list of
    // its own. It repaints both the row that lost the choice and the one that gained it.
    page->addRefresher([languages] {
        for (auto* row : languages->findChildren<QAbstractButton*>()) row->update();
    });
    page->addSection(languages);
    auto* date = formatPicker<AppDateFormatPreference>(page, state, &AppPreferences::dateFormatPreference, dateFormatTitle,
                                                       &AppState::setDateFormatPreference, 126, "settings.dateFormat");
    auto* time = formatPicker<AppTimeFormatPreference>(page, state, &AppPreferences::timeFormatPreference, timeFormatTitle,
                                                       &AppState::setTimeFormat, 80, "settings.timeFormat");
    page->addSection(settingsGroup(screen, "Formate",
                                   {settingsRow(screen, "📅", "Format dată", "Preferință pentru afișare", false, date),
                                    settingsRow(screen, "🕐", "Format oră", "24h sau 12h", true, time)}));
    return page;
}

}  // namespace kestrix
