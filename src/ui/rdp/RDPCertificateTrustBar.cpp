/*
 * Shows a certificate question over an RDP session and passes the user's answer to AppState.
 * Whether the request carries a trusted fingerprint decides everything: presentation() picks the
 * texts and button style by it, paintEvent() the colours and the action button its call. The
 * constructor lays the texts out once and nothing updates them later, so another request needs
 * another bar.
 */
#include "ui/rdp/RDPCertificateTrustBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/rdp/RDPWidgets.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

// Static and free of widgets, so the wording can be computed without building a bar. For host
// "srv" on port 3389 the first detail line is "Server: srv:3389"; an unknown certificate gives two
// lines, a changed one three.
RDPCertificateTrustBar::Presentation RDPCertificateTrustBar::presentation(const AppState& state,
                                                                          const RDPCertificateTrustRequest& certificate) {
    Presentation result;
    const auto server = certificate.hostname + ":" + std::to_string(certificate.port);
    // This branch has to return, because the code below dereferences the trusted fingerprint.
    if (!certificate.trustedFingerprint) {
        result.title = state.localizedText("Certificat RDP necunoscut");
        result.message = state.localizedText(
            "Serverul arată un certificat pe care nu l-ai confirmat încă. Compară amprenta cu cea știută de la "
            "administratorul serverului înainte să ai încredere în el.");
        result.detailLines = {"Server: " + server, "SHA-256: " + certificate.fingerprint};
        result.dismissTitle = state.localizedText("Refuză");
        result.actionTitle = state.localizedText("Am încredere și conectează");
        result.actionStyle = KestrixSmallButton::Style::amber;
        return result;
    }
    result.title = state.localizedText("Certificatul serverului RDP s-a schimbat");
    result.message = state.localizedText(
        "Serverul arată alt certificat decât cel de încredere, așa că sesiunea nu a pornit. Uită certificatul vechi "
        "doar dacă știi că serverul și-a schimbat certificatul.");
    // The trusted fingerprint comes right above the received one, so the two can be compared line
    // by line.
    result.detailLines = {"Server: " + server, state.localizedText("De încredere") + ": " + *certificate.trustedFingerprint,
                          state.localizedText("Primit") + ": " + certificate.fingerprint};
    result.dismissTitle = state.localizedText("Închide");
    result.actionTitle = state.localizedText("Uită certificatul vechi");
    result.actionStyle = KestrixSmallButton::Style::danger;
    return result;
}

RDPCertificateTrustBar::RDPCertificateTrustBar(AppState& state, UUID hostID, RDPCertificateTrustRequest certificate,
                                               QWidget* parent)
    : QWidget(parent), state_(state), hostID_(hostID), certificate_(std::move(certificate)) {
    setObjectName("rdpCertificateTrustBar");
    // Reads the member, since the constructor's parameter has already been moved from.
    const auto shown = presentation(state_, certificate_);
    // The answers sit under the texts, so a fingerprint keeps its one line on a narrow screen.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(3);
    auto* title = plainTextLabel(qs(shown.title), KestrixTheme::sans(11, QFont::DemiBold), KestrixTheme::textPrimary, this);
    title->setObjectName("rdpCertificateTrustBar.title");
    column->addWidget(title);
    auto* message = plainTextLabel(qs(shown.message), KestrixTheme::sans(10, QFont::Normal), KestrixTheme::textSecondary, this);
    message->setObjectName("rdpCertificateTrustBar.message");
    message->setWordWrap(true);
    column->addWidget(message);
    // Each detail gets its own label, numbered from 0 in its object name, and can be selected with
    // the mouse so that a fingerprint can be copied for comparison.
    for (std::size_t index = 0; index < shown.detailLines.size(); ++index) {
        auto* line = dataLabel(shown.detailLines[index], KestrixTheme::mono(9, QFont::Normal), KestrixTheme::textSecondary, this);
        line->setObjectName(QString("rdpCertificateTrustBar.detail.%1").arg(index));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 5, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    column->addLayout(row);

    // Both cases use the same call here, whether the button reads as refusing or as closing. The
    // handler does not hide the bar; RDPScreen leaves it out when it rebuilds without a pending
    // decision.
    auto* dismiss = new KestrixSmallButton(qs(shown.dismissTitle), KestrixSmallButton::Style::defaultStyle, [this] {
        state_.refuseRDPCertificate(hostID_);
    }, this);
    dismiss->setObjectName("rdpCertificateTrustBar.dismiss");
    row->addWidget(dismiss);
    auto* action = new KestrixSmallButton(qs(shown.actionTitle), shown.actionStyle, [this] {
        // Has to agree with the title chosen in presentation(). Both test the trusted fingerprint
        // of a request that stays the same for the bar's lifetime, so the button does what its
        // label says.
        if (changed()) {
            state_.forgetRDPCertificate(hostID_);
        } else {
            state_.trustRDPCertificateAndConnect(hostID_);
        }
    }, this);
    action->setObjectName("rdpCertificateTrustBar.action");
    row->addWidget(action);
}

// The tint goes first because the two lines, each 1 high, are drawn over it: the upper in the tone
// at a quarter of its opacity, the lower in the neutral border colour.
void RDPCertificateTrustBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor tone = changed() ? KestrixTheme::red : KestrixTheme::amber;
    painter.fillRect(rect(), changed() ? KestrixTheme::redTint : KestrixTheme::amberTint);
    painter.fillRect(QRect(0, 0, width(), 1), KestrixTheme::withAlpha(tone, 0.25));
    painter.fillRect(QRect(0, height() - 1, width(), 1), KestrixTheme::borderSubtle);
}

}  // namespace kestrix
