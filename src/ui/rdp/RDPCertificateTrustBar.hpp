#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "rdp/RDPTransporting.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {

class AppState;

// The strip over an RDP session whose last connect stopped at the server's certificate: its fingerprint (and
// the one trusted before, for a changed certificate) and the user's two answers. A new certificate is trusted
// and connected or refused; a changed one is never trusted from here: the old one can be forgotten, so that
// the next connect shows the new one as new.
class RDPCertificateTrustBar : public QWidget {
    Q_OBJECT

public:
    struct Presentation {
        std::string title;
        std::string message;
        std::vector<std::string> detailLines;
        std::string dismissTitle;
        std::string actionTitle;
        KestrixSmallButton::Style actionStyle = KestrixSmallButton::Style::amber;
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };

    static Presentation presentation(const AppState& state, const RDPCertificateTrustRequest& certificate);

    RDPCertificateTrustBar(AppState& state, UUID hostID, RDPCertificateTrustRequest certificate, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool changed() const { return certificate_.trustedFingerprint.has_value(); }

    AppState& state_;
    UUID hostID_;
    RDPCertificateTrustRequest certificate_;
};

}  // namespace kestrix
