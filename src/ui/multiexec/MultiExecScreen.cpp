#include "ui/multiexec/MultiExecScreen.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "session/TerminalSessionViewModel.hpp"
#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/widgets/KestrixDot.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"

namespace kestrix {

namespace {

namespace T = KestrixTheme;
using Property = MultiExecViewModel::Property;
using Status = MultiExecHostResult::Status;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor toneColour(MultiExecTone tone) {
    switch (tone) {
    case MultiExecTone::muted: return T::textMuted;
    case MultiExecTone::faint: return T::textFaint;
    case MultiExecTone::amber: return T::amber;
    case MultiExecTone::green: return T::greenLight;
    case MultiExecTone::red: return T::red;
    }
    return T::textMuted;
}

QColor toneFill(MultiExecTone tone) {
    switch (tone) {
    case MultiExecTone::amber: return T::amberTint;
    case MultiExecTone::green: return T::greenTint;
    case MultiExecTone::red: return T::withAlpha(T::red, 0.14);
    default: return T::surfaceRaised;
    }
}

QColor dotColour(MultiExecTone tone) { return tone == MultiExecTone::green ? T::green : toneColour(tone); }

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Inside a host row's button a label would otherwise take the button's text role and lose its colour.
    label->setForegroundRole(QPalette::WindowText);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

void clearLayout(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        // Hidden at once: the deletion waits for the event loop.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (auto* child = item->layout()) clearLayout(child);
        delete item;
    }
}

QString colourName(const QColor& colour) { return colour.name(QColor::HexArgb); }

// A filled panel with an optional one-point line along one edge.
class Panel final : public QWidget {
public:
    enum class Edge { none, bottom, trailing, top };
    Panel(QColor fill, Edge edge, QWidget* parent) : QWidget(parent), fill_(fill), edge_(edge) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
        const QRect r = rect();
        switch (edge_) {
        case Edge::bottom: painter.fillRect(QRect(0, r.height() - 1, r.width(), 1), T::borderSubtle); break;
        case Edge::trailing: painter.fillRect(QRect(r.width() - 1, 0, 1, r.height()), T::borderSubtle); break;
        case Edge::top: painter.fillRect(QRect(0, 0, r.width(), 1), T::borderSubtle); break;
        case Edge::none: break;
        }
    }

private:
    QColor fill_;
    Edge edge_;
};

// A flat button whose label is a row of child widgets on a rounded, outlined fill.
class RowButton final : public QPushButton {
public:
    explicit RowButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setLook(QColor fill, QColor outline) {
        fill_ = fill;
        outline_ = outline;
        update();
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, fill_);
        painter.setPen(QPen(hasFocus() ? T::accent() : outline_, 1));
        painter.drawPath(path);
    }

private:
    QColor fill_ = T::surfaceRaised;
    QColor outline_ = T::border;
};

}  // namespace

MultiExecCheckGlyph::MultiExecCheckGlyph(QWidget* parent) : QWidget(parent) {
    setFixedSize(13, 13);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MultiExecCheckGlyph::setMark(std::optional<std::string> mark) {
    if (mark == mark_) return;
    mark_ = std::move(mark);
    update();
}

void MultiExecCheckGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    if (mark_) {
        painter.fillPath(path, T::green);
        painter.setPen(QPen(T::green, 1.5));
        painter.drawPath(path);
        painter.setPen(Qt::white);
        painter.setFont(T::sans(9, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, qs(*mark_));
    } else {
        painter.setPen(QPen(T::borderStrong, 1.5));
        painter.drawPath(path);
    }
}

MultiExecResultCard::MultiExecResultCard(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("multiExecCard"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 1, 0);
    column_->setSpacing(0);

    auto* header = new Panel(T::surfaceRaised, Panel::Edge::bottom, this);
    header->setFixedHeight(28);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    name_ = plainLabel({}, T::sans(11, QFont::Bold), T::textPrimary, header);
    name_->setObjectName(QStringLiteral("multiExecCard.name"));
    badge_ = new KestrixPill({}, T::textMuted, T::surfaceRaised, Qt::transparent, header);
    badge_->setObjectName(QStringLiteral("multiExecCard.badge"));
    badge_->setFont(T::sans(9, QFont::Bold));
    exit_ = plainLabel({}, T::mono(9, QFont::Normal), T::textMuted, header);
    exit_->setObjectName(QStringLiteral("multiExecCard.exit"));
    duration_ = plainLabel({}, T::mono(9, QFont::Normal), T::textMuted, header);
    duration_->setObjectName(QStringLiteral("multiExecCard.duration"));
    row->addWidget(name_);
    row->addStretch(1);
    row->addWidget(badge_);
    row->addWidget(exit_);
    row->addWidget(duration_);
    column_->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("multiExecCard.output"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* bodyHolder = new Panel(T::background, Panel::Edge::none, scroll);
    body_ = new QVBoxLayout(bodyHolder);
    body_->setContentsMargins(10, 10, 10, 10);
    body_->setSpacing(3);
    body_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(bodyHolder);
    column_->addWidget(scroll, 1);
}

void MultiExecResultCard::present(const Host& host, const MultiExecHostResult& result, std::shared_ptr<TerminalSessionViewModel> session,
                               int width) {
    setFixedWidth(width);
    name_->setText(qs(host.name));
    const auto look = multi_exec_screen::statusLook(result.status);
    badge_->setText(qs(state_.localizedText(look.badgeKey)));
    badge_->setColors(toneColour(look.tone), toneFill(look.tone), Qt::transparent);
    exit_->setVisible(result.exitCode.has_value());
    if (result.exitCode) exit_->setText(QStringLiteral("exit %1").arg(*result.exitCode));
    duration_->setText(qs(result.durationText()));

    // The bar follows its session by itself once shown; it goes when the session no longer waits.
    const bool waits = session && session->pendingHostKeyState();
    if (!waits || session != trustSession_) {
        if (trustBar_) {
            trustBar_->hide();
            trustBar_->deleteLater();
            trustBar_ = nullptr;
        }
        trustSession_.reset();
    }
    if (waits && !trustBar_) {
        trustSession_ = session;
        trustBar_ = new HostKeyTrustBar(state_, session, *session->pendingHostKeyState(), this);
        column_->insertWidget(1, trustBar_);
        trustBar_->show();
    }

    for (auto* label : bodyLabels_) {
        label->hide();
        label->deleteLater();
    }
    bodyLabels_.clear();
    const auto addLine = [&](const QString& text, const QColor& colour, bool selectable) {
        auto* label = plainLabel(text, T::mono(11, QFont::Normal), colour, this);
        label->setWordWrap(false);
        if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        body_->addWidget(label);
        label->show();
        bodyLabels_.push_back(label);
    };
    addLine(QStringLiteral("$ ") + qs(result.command), T::textMuted, false);
    if (result.status == MultiExecHostResult::Status::connecting && !result.waitNote.empty()) {
        addLine(qs(result.waitNote), T::amber, false);
    } else if (result.output.empty()) {
        addLine(qs(state_.localizedText(look.placeholderKey)), T::textFaint, false);
    } else {
        for (const auto& line : result.outputLines()) addLine(qs(line), T::textPrimary, true);
    }
}

QString MultiExecResultCard::badgeText() const { return badge_->text(); }

QString MultiExecResultCard::durationText() const { return duration_->text(); }

void MultiExecResultCard::showDuration(const MultiExecHostResult& result) { duration_->setText(qs(result.durationText())); }

QString MultiExecResultCard::bodyText() const {
    QStringList lines;
    for (auto* label : bodyLabels_) lines << label->text();
    return lines.join('\n');
}

void MultiExecResultCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::background);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), T::borderSubtle);
}

MultiExecScreen::MultiExecScreen(AppState& state, QWidget* parent) : MultiExecScreen(state, nullptr, parent) {}

MultiExecScreen::MultiExecScreen(AppState& state, std::shared_ptr<MultiExecViewModel> model, QWidget* parent)
    : QWidget(parent), state_(state), model_(model ? model : MultiExecViewModel::make()), ownsModel_(model == nullptr) {
    setObjectName(QStringLiteral("multiExecScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::background);
    setPalette(palette);
    build();
    durationTicker_ = new QTimer(this);
    durationTicker_->setInterval(1000);
    connect(durationTicker_, &QTimer::timeout, this, [this] { tickDurations(); });
    model_->attach(state_.shared_from_this());
    for (const auto& host : state_.hosts()) attachedHostIDs_.push_back(host.id);
    modelChanged_ = model_->changed.connect([this](Property) { refresher_.schedule(); });
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::hosts) {
            std::vector<UUID> ids;
            for (const auto& host : state_.hosts()) ids.push_back(host.id);
            if (ids != attachedHostIDs_) {
                attachedHostIDs_ = std::move(ids);
                model_->attach(state_.shared_from_this());
            }
        }
        if (field == AppStateField::hosts || field == AppStateField::hostFolders) refresher_.schedule();
    });
    refresh();
}

MultiExecScreen::~MultiExecScreen() {
    modelChanged_.disconnect();
    sessionWatches_.clear();
    if (ownsModel_) model_->stop(true);
}

QString MultiExecScreen::text(std::string_view key) const { return qs(state_.localizedText(key)); }

void MultiExecScreen::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildPicker());
    body->addWidget(buildMain(), 1);
    root->addLayout(body, 1);
}

QWidget* MultiExecScreen::buildHeader() {
    auto* header = new Panel(T::surface, Panel::Edge::bottom, this);
    header->setFixedHeight(34);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(plainLabel(QStringLiteral("⚡"), T::sans(11, QFont::Normal), T::amber, header));
    row->addWidget(plainLabel(text("Multi-Exec"), T::sans(11, QFont::DemiBold), T::textSecondary, header));
    row->addStretch(1);
    streamBadge_ = new KestrixPill(text("STREAM"), T::amber, T::amberTint, Qt::transparent, header);
    streamBadge_->setObjectName(QStringLiteral("multiExec.stream"));
    streamBadge_->setFont(T::sans(9, QFont::Bold));
    row->addWidget(streamBadge_);
    auto* clear = new KestrixSmallButton(text("🗑 Clear"), KestrixSmallButton::Style::defaultStyle, [this] { model_->clearResults(); }, header);
    clear->setObjectName(QStringLiteral("multiExec.clear"));
    auto* exportButton =
        new KestrixSmallButton(text("📤 Export"), KestrixSmallButton::Style::defaultStyle, [this] { model_->exportResults(); }, header);
    exportButton->setObjectName(QStringLiteral("multiExec.export"));
    auto* exit = new KestrixSmallButton(text("✕ Ieși"), KestrixSmallButton::Style::danger, [this] { exitMultiExec(); }, header);
    exit->setObjectName(QStringLiteral("multiExec.exit"));
    row->addWidget(clear);
    row->addWidget(exportButton);
    row->addWidget(exit);
    return header;
}

QWidget* MultiExecScreen::buildPicker() {
    auto* picker = new Panel(T::surface, Panel::Edge::trailing, this);
    picker->setFixedWidth(pickerWidth);
    auto* column = new QVBoxLayout(picker);
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    auto* title = plainLabel(text("SELECTEAZĂ SERVERE"), T::sans(10, QFont::Bold), T::textMuted, picker);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    title->setFont(titleFont);
    title->setContentsMargins(10, 10, 10, 8);
    column->addWidget(title);

    auto* scroll = new QScrollArea(picker);
    scroll->setObjectName(QStringLiteral("multiExec.picker"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    groupsHolder_ = new Panel(T::surface, Panel::Edge::none, scroll);
    groupsLayout_ = new QVBoxLayout(groupsHolder_);
    groupsLayout_->setContentsMargins(10, 0, 10, 8);
    groupsLayout_->setSpacing(8);
    groupsLayout_->setAlignment(Qt::AlignTop);
    scroll->setWidget(groupsHolder_);
    column->addWidget(scroll, 1);

    auto* footer = new Panel(T::surface, Panel::Edge::top, picker);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(footerSideMargin, 8, footerSideMargin, 10);
    footerColumn->setSpacing(6);
    auto* selection = new QHBoxLayout;
    selection->setSpacing(0);
    selection->addWidget(plainLabel(text("Selectate: "), T::sans(11, QFont::Normal), T::textMuted, footer));
    selectedCount_ = plainLabel({}, T::sans(11, QFont::Bold), T::greenLight, footer);
    selectedCount_->setObjectName(QStringLiteral("multiExec.selectedCount"));
    totalCount_ = plainLabel({}, T::sans(11, QFont::Normal), T::textMuted, footer);
    totalCount_->setObjectName(QStringLiteral("multiExec.totalCount"));
    selection->addWidget(selectedCount_);
    selection->addWidget(totalCount_);
    selection->addStretch(1);
    footerColumn->addLayout(selection);
    auto* pills = new QGridLayout;
    pills->setHorizontalSpacing(6);
    pills->setVerticalSpacing(6);
    pills->setColumnStretch(counterColumns, 1);
    counterGrid_ = pills;
    const std::array<std::pair<const char*, MultiExecTone>, 4> counters{
        std::pair{"OK", MultiExecTone::green}, std::pair{"FAIL", MultiExecTone::red}, std::pair{"TIME", MultiExecTone::amber},
        std::pair{"STOP", MultiExecTone::muted}};
    for (const auto& [label, tone] : counters) {
        auto* pill = new KestrixPill({}, toneColour(tone), toneFill(tone), Qt::transparent, footer);
        pill->setObjectName(QStringLiteral("multiExec.counter.") + QString::fromLatin1(label));
        pill->setFont(T::sans(9, QFont::Bold));
        pills->addWidget(pill, 0, static_cast<int>(counterPills_.size()));
        counterPills_.push_back(pill);
    }
    footerColumn->addLayout(pills);
    auto* exit = new QPushButton(QStringLiteral("✕  ") + text("Ieși din Multi-Exec"), footer);
    exit->setObjectName(QStringLiteral("multiExec.exitPicker"));
    exit->setCursor(Qt::PointingHandCursor);
    exit->setFont(T::sans(12, QFont::Bold));
    exit->setStyleSheet(QStringLiteral("QPushButton { color: #F87171; background: %1; border: 1px solid %2; border-radius: 7px; padding: 8px 0; }")
                            .arg(colourName(T::withAlpha(T::red, 0.07)), colourName(T::withAlpha(T::red, 0.18))));
    connect(exit, &QPushButton::clicked, this, [this] { exitMultiExec(); });
    footerColumn->addWidget(exit);
    column->addWidget(footer);
    return picker;
}

QWidget* MultiExecScreen::buildMain() {
    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* box = new Panel(T::surface, Panel::Edge::bottom, main);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 10, 14, 10);
    boxColumn->setSpacing(8);
    auto* title = plainLabel(text("COMANDĂ SIMULTANĂ"), T::sans(10, QFont::Bold), T::textMuted, box);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    title->setFont(titleFont);
    boxColumn->addWidget(title);

    auto* commandRow = new QHBoxLayout;
    commandRow->setSpacing(7);
    command_ = new QLineEdit(box);
    command_->setObjectName(QStringLiteral("multiExec.command"));
    command_->setPlaceholderText(text("uptime, df -h…"));
    command_->setFont(T::codeMono(12, QFont::Normal));
    command_->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 7px; padding: 7px 12px; }")
                                .arg(colourName(T::textPrimary), colourName(T::background), colourName(T::border)));
    connect(command_, &QLineEdit::textEdited, this, [this](const QString& value) { model_->setCommand(value.toStdString()); });
    commandRow->addWidget(command_, 1);
    runButton_ = new QPushButton(box);
    runButton_->setObjectName(QStringLiteral("multiExec.run"));
    runButton_->setFixedHeight(34);
    runButton_->setFont(T::sans(12, QFont::Bold));
    runButton_->setCursor(Qt::PointingHandCursor);
    connect(runButton_, &QPushButton::clicked, this, [this] { pressRunButton(); });
    commandRow->addWidget(runButton_);
    boxColumn->addLayout(commandRow);

    auto* options = new QHBoxLayout;
    options->setSpacing(12);
    const auto chip = [&](const char* objectName, std::string_view label, QCheckBox*& toggle, QLineEdit** field, const QString& suffix) {
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        toggle = new QCheckBox(box);
        toggle->setObjectName(QString::fromLatin1(objectName));
        toggle->setAccessibleName(text(label));
        row->addWidget(toggle);
        row->addWidget(plainLabel(text(label), T::sans(11, QFont::Normal), T::textMuted, box));
        if (field) {
            *field = new QLineEdit(box);
            (*field)->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Value"));
            (*field)->setFixedSize(44, 22);
            (*field)->setFont(T::mono(11, QFont::Normal));
            (*field)->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; padding: 0 6px; }")
                                        .arg(colourName(T::textSecondary), colourName(T::surfaceRaised), colourName(T::border)));
            row->addWidget(*field);
        }
        if (!suffix.isEmpty()) row->addWidget(plainLabel(suffix, T::sans(11, QFont::Normal), T::textMuted, box));
        options->addLayout(row);
    };
    chip("multiExec.timeout", "Timeout", timeoutToggle_, &timeoutField_, QStringLiteral("s"));
    chip("multiExec.stopOnError", "Stop la eroare", stopOnError_, nullptr, {});
    chip("multiExec.sudoAuto", "Sudo auto", sudoAuto_, nullptr, {});
    options->addStretch(1);
    connect(timeoutToggle_, &QCheckBox::toggled, this, [this](bool on) { model_->setTimeoutEnabled(on); });
    connect(timeoutField_, &QLineEdit::textEdited, this, [this](const QString& value) { model_->setTimeout(value.toStdString()); });
    // Leaving the field shows the value a run will use (a value below the minimum is raised to it).
    connect(timeoutField_, &QLineEdit::editingFinished, this, [this] { model_->useEffectiveTimeout(); });
    connect(stopOnError_, &QCheckBox::toggled, this, [this](bool on) { model_->setStopOnError(on); });
    connect(sudoAuto_, &QCheckBox::toggled, this, [this](bool on) { model_->setSudoAuto(on); });
    boxColumn->addLayout(options);

    summary_ = plainLabel({}, T::sans(11, QFont::Normal), T::textMuted, box);
    summary_->setObjectName(QStringLiteral("multiExec.summary"));
    boxColumn->addWidget(summary_);
    column->addWidget(box);

    results_ = new QStackedWidget(main);
    auto* empty = new QWidget(results_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    auto* bolt = plainLabel(QStringLiteral("⚡"), T::sans(28, QFont::Normal), T::textFaint, empty);
    bolt->setAlignment(Qt::AlignCenter);
    auto* headline = plainLabel(text("Selectează unul sau mai multe hosturi SSH"), T::sans(13, QFont::DemiBold), T::textSecondary, empty);
    headline->setAlignment(Qt::AlignCenter);
    auto* explanation = plainLabel(
        text("Multi-Exec rulează aceeași comandă pe hosturile selectate și afișează rezultatul separat pentru fiecare."),
        T::sans(11, QFont::Normal), T::textMuted, empty);
    explanation->setObjectName(QStringLiteral("multiExec.emptyState"));
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    explanation->setFixedWidth(360);
    explanation->setMinimumHeight(explanation->heightForWidth(360));
    emptyColumn->addWidget(bolt);
    emptyColumn->addWidget(headline);
    emptyColumn->addWidget(explanation, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    results_->addWidget(empty);

    auto* scroll = new QScrollArea(results_);
    scroll->setObjectName(QStringLiteral("multiExec.results"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new Panel(T::background, Panel::Edge::none, scroll);
    cardsLayout_ = new QHBoxLayout(row);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(0);
    cardsLayout_->addStretch(1);
    scroll->setWidget(row);
    results_->addWidget(scroll);
    column->addWidget(results_, 1);
    return main;
}

void MultiExecScreen::refresh() {
    const auto& model = *model_;
    streamBadge_->setVisible(model.isRunning());
    if (command_->text().toStdString() != model.command()) command_->setText(qs(model.command()));
    if (timeoutField_->text().toStdString() != model.timeout()) timeoutField_->setText(qs(model.timeout()));
    timeoutToggle_->setChecked(model.timeoutEnabled());
    stopOnError_->setChecked(model.stopOnError());
    sudoAuto_->setChecked(model.sudoAuto());
    summary_->setText(qs(multi_exec_screen::summaryText(state_, model.summary())));

    const bool running = model.isRunning();
    if (running && !durationTicker_->isActive()) durationTicker_->start();
    if (!running) durationTicker_->stop();
    runButton_->setText((running ? QStringLiteral("■  ") : QStringLiteral("▶  ")) + qs(multi_exec_screen::runButtonTitle(state_, model)));
    runButton_->setEnabled(multi_exec_screen::runButtonEnabled(model));
    const QColor first = running ? T::red : T::green;
    const QColor second = running ? T::rgb(0xBE185D) : T::rgb(0x059669);
    runButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; border-radius: 7px; padding: 0 16px;"
                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }"
                       "QPushButton:disabled { color: rgba(255,255,255,120);"
                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %3, stop:1 %4); }")
            .arg(first.name(), second.name(), T::withAlpha(first, 0.35).name(QColor::HexArgb), T::withAlpha(second, 0.35).name(QColor::HexArgb)));

    selectedCount_->setText(qs(multi_exec_screen::selectionCountText(model)));
    totalCount_->setText(QStringLiteral(" / %1").arg(model.sshHosts().size()));
    const std::array<std::pair<const char*, Status>, 4> counters{std::pair{"OK", Status::success}, std::pair{"FAIL", Status::failed},
                                                                  std::pair{"TIME", Status::timeout}, std::pair{"STOP", Status::cancelled}};
    for (std::size_t index = 0; index < counters.size(); ++index) {
        counterPills_[index]->setText(text(counters[index].first) + QStringLiteral("  %1").arg(model.resultCount(counters[index].second)));
    }
    arrangeCounters();
    refreshPicker();
    refreshCards();
}

void MultiExecScreen::arrangeCounters() {
    // One row where the four fit in the picker's width (longer words in some languages, more digits), else two.
    int needed = counterGrid_->horizontalSpacing() * (counterColumns - 1);
    for (auto* pill : counterPills_) needed += pill->sizeHint().width();
    const bool oneRow = needed <= pickerWidth - footerSideMargin * 2;
    for (std::size_t index = 0; index < counterPills_.size(); ++index) {
        const int at = static_cast<int>(index);
        const int row = oneRow ? 0 : at / 2;
        const int column = oneRow ? at : at % 2;
        int shownRow = 0, shownColumn = 0, rowSpan = 0, columnSpan = 0;
        counterGrid_->getItemPosition(counterGrid_->indexOf(counterPills_[index]), &shownRow, &shownColumn, &rowSpan, &columnSpan);
        if (shownRow == row && shownColumn == column) continue;
        counterGrid_->removeWidget(counterPills_[index]);
        counterGrid_->addWidget(counterPills_[index], row, column);
    }
}

void MultiExecScreen::refreshPicker() {
    clearLayout(groupsLayout_);
    const auto groups = multi_exec_screen::hostGroups(model_->sshHosts(), state_.hostFolders());
    for (const auto& group : groups) {
        auto* groupColumn = new QVBoxLayout;
        groupColumn->setSpacing(3);
        auto* header = new RowButton(groupsHolder_);
        header->setObjectName(QStringLiteral("multiExec.group.") + qs(group.id));
        header->setLook(T::withAlpha(T::background, 0.55), T::borderSubtle);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(9, 6, 9, 6);
        row->setSpacing(7);
        auto* glyph = new MultiExecCheckGlyph(header);
        const auto glyphText = multi_exec_screen::groupCheckboxGlyph(model_->selectedCount(group.hosts) > 0, model_->isFullySelected(group.hosts));
        glyph->setMark(glyphText ? std::optional(state_.localizedText(*glyphText)) : std::nullopt);
        row->addWidget(glyph);
        row->addWidget(plainLabel(group.isFolder ? QStringLiteral("📁") : QStringLiteral("📥"), T::sans(11, QFont::DemiBold),
                                  group.isFolder ? T::accentLight() : T::textMuted, header));
        auto* title = plainLabel(group.isFolder ? qs(group.title) : uiText(group.title), T::sans(11, QFont::Bold), T::textPrimary, header);
        title->setMinimumWidth(0);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(title, 1);
        auto* counter = plainLabel(qs(multi_exec_screen::counterText(*model_, group.hosts)), T::mono(9, QFont::Normal), T::textMuted, header);
        counter->setObjectName(QStringLiteral("multiExec.groupCounter"));
        counter->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 5px; padding: 2px 6px; }").arg(colourName(T::surfaceRaised)));
        row->addWidget(counter);
        const auto hosts = group.hosts;
        connect(header, &QPushButton::clicked, this, [this, hosts] { model_->toggleGroup(hosts); });
        groupColumn->addWidget(header);
        header->show();

        for (const auto& host : group.hosts) {
            const bool selected = model_->selectedHosts().contains(host.id);
            const auto found = model_->resultsByHostID().find(host.id);
            const auto* result = found == model_->resultsByHostID().end() ? nullptr : &found->second;
            auto* hostRow = new RowButton(groupsHolder_);
            hostRow->setObjectName(QStringLiteral("multiExec.host.") + qs(host.id.uuidString()));
            hostRow->setLook(selected ? T::withAlpha(T::green, 0.08) : T::surfaceRaised, selected ? T::withAlpha(T::green, 0.40) : T::border);
            auto* line = new QHBoxLayout(hostRow);
            line->setContentsMargins(9, 7, 9, 7);
            line->setSpacing(7);
            auto* check = new MultiExecCheckGlyph(hostRow);
            check->setMark(selected ? std::optional(state_.localizedText("✓")) : std::nullopt);
            line->addWidget(check);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = plainLabel(qs(host.name), T::sans(12, QFont::DemiBold), T::textPrimary, hostRow);
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* address = plainLabel(qs(host.address + ":" + std::to_string(host.port)), T::mono(10, QFont::Normal), T::textMuted, hostRow);
            address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(name);
            texts->addWidget(address);
            if (const auto waiting = multi_exec_screen::hostRowWaitText(state_, result)) {
                auto* wait = plainLabel(qs(*waiting), T::sans(10, QFont::Normal), T::amber, hostRow);
                wait->setObjectName(QStringLiteral("multiExec.hostWait"));
                wait->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                texts->addWidget(wait);
            }
            line->addLayout(texts, 1);
            auto* dot = new KestrixDot(7, dotColour(multi_exec_screen::statusDotTone(host, result)), hostRow);
            line->addWidget(dot);
            const auto id = host.id;
            connect(hostRow, &QPushButton::clicked, this, [this, id] { model_->toggleHostSelection(id); });
            auto* indented = new QHBoxLayout;
            indented->setContentsMargins(8, 0, 0, 0);
            indented->addWidget(hostRow);
            groupColumn->addLayout(indented);
            hostRow->show();
        }
        groupsLayout_->addLayout(groupColumn);
    }
    // Placed now, so no row is drawn at the origin until the layout's own turn.
    groupsLayout_->activate();
}

void MultiExecScreen::refreshCards() {
    const auto hosts = model_->selectedHostList();
    results_->setCurrentIndex(hosts.empty() ? 0 : 1);
    const auto* screen = window() && window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    const int width = multi_exec_screen::cardWidth(screen ? std::optional(screen->geometry().width()) : std::nullopt);

    std::map<UUID, MultiExecResultCard*> kept;
    for (const auto& host : hosts) {
        auto found = cards_.find(host.id);
        MultiExecResultCard* card = nullptr;
        if (found != cards_.end()) {
            card = found->second;
            cards_.erase(found);
        } else {
            card = new MultiExecResultCard(state_, results_);
        }
        kept.emplace(host.id, card);
        auto session = multi_exec_screen::pooledSession(state_, *model_, host);
        // The card is redrawn when its session starts or stops waiting for a host-key decision.
        if (session) {
            auto& watch = sessionWatches_[host.id];
            watch = session->changed.connect([this](TerminalSessionViewModel::Property property) {
                if (property == TerminalSessionViewModel::Property::pendingHostKeyState) refresher_.schedule();
            });
        } else {
            sessionWatches_.erase(host.id);
        }
        card->present(host, multi_exec_screen::shownResult(*model_, host), std::move(session), width);
    }
    for (auto& [hostID, card] : cards_) {
        sessionWatches_.erase(hostID);
        card->hide();
        card->deleteLater();
    }
    cards_ = std::move(kept);
    // Catalogue order, with the stretch last.
    int index = 0;
    for (const auto& host : hosts) {
        cardsLayout_->insertWidget(index++, cards_.at(host.id));
        cards_.at(host.id)->show();
    }
    cardsLayout_->activate();
}

void MultiExecScreen::tickDurations() {
    for (const auto& [hostID, card] : cards_) {
        const auto found = model_->resultsByHostID().find(hostID);
        if (found != model_->resultsByHostID().end() && !found->second.isFinished()) card->showDuration(found->second);
    }
}

MultiExecResultCard* MultiExecScreen::card(const UUID& hostID) const {
    const auto found = cards_.find(hostID);
    return found == cards_.end() ? nullptr : found->second;
}

bool MultiExecScreen::confirmDestructiveRun() {
    const auto hosts = model_->selectedHostList();
    QMessageBox box(QMessageBox::Warning, text("Rulezi comanda pe mai multe hosturi?"), text("Rulezi comanda pe mai multe hosturi?"),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(qs(state_.localizedFormat("multiExec.confirm.destructive",
                                                     {std::string(text::trimmingWhitespaceAndNewlines(model_->command())),
                                                      static_cast<std::int64_t>(hosts.size())})));
    auto* run = box.addButton(text("Rulează pe toate"), QMessageBox::DestructiveRole);
    // A destructive command runs only when chosen on purpose: Enter and Escape cancel.
    auto* cancel = box.addButton(text("Anulează"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    return box.clickedButton() == run;
}

void MultiExecScreen::pressRunButton() {
    if (!multi_exec_screen::runButtonEnabled(*model_)) return;
    if (model_->isRunning()) {
        model_->stop(true);
        return;
    }
    if (model_->runNeedsConfirmation() && !confirmDestructiveRun()) return;
    model_->run();
}

void MultiExecScreen::exitMultiExec() {
    model_->stop(true);
    state_.focusTerminal();
}

}  // namespace kestrix
