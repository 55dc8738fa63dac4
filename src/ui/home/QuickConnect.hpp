#pragma once

#include <optional>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/SSHConnectionTestResult.hpp"
#include "state/AppStateTypes.hpp"
#include "ui/home/HomeButtonStyles.hpp"
#include "ui/home/HomeFormFields.hpp"
#include "ui/home/HomeScreenFrame.hpp"
#include "ui/home/HomeScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QLabel;
class QVBoxLayout;

namespace kestrix {

class AppState;
class KestrixToggle;

// One of the two connection-type cards (icon, title, subtitle); accent-framed while selected.
class ConnectionTypeCard : public QAbstractButton {
    Q_OBJECT

public:
    ConnectionTypeCard(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QColor fill() const;
    QColor stroke() const;
    double strokeWidth() const { return selected_ ? 2 : 1; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    QString subtitle_;
    bool selected_ = false;
};

// An authentication chip; faint at 55 % while disabled.
class AuthKindChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit AuthKindChip(const QString& title, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QColor textColour() const;
    QColor stroke() const;
    double opacity() const { return isEnabled() ? 1.0 : 0.55; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool selected_ = false;
};

// The wide Connect button: "⚡" and the title in white over the accent gradient.
class ConnectButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ConnectButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A form's test row: the status dot, the message verbatim and the "Test" button (disabled while testing).
class TestStatusRow : public HomeCardFrame {
    Q_OBJECT

public:
    TestStatusRow(const QString& testTitle, QWidget* parent = nullptr);

    void setStatus(HomeScreenState::TestStatus status, const std::string& message);
    QColor dotColour() const { return dotColour_; }
    QString message() const;
    FormButton* testButton() const { return test_; }

    static QColor colourOf(HomeScreenState::TestStatus status);

private:
    QWidget* dot_ = nullptr;
    QLabel* message_ = nullptr;
    FormButton* test_ = nullptr;
    QColor dotColour_;
};

// The quick-connect card's content: the SSH/RDP type cards and the chosen form with its test row and
// Connect button. Owns the form values; Test and Connect call the state.
class QuickConnectForm : public QWidget {
    Q_OBJECT

public:
    explicit QuickConnectForm(AppState& state, QWidget* parent = nullptr);
    ~QuickConnectForm() override;

    const HomeScreenState& values() const { return values_; }

    void selectConnectionType(HomeScreenState::ConnectionType type);
    void selectAuthType(HomeScreenState::AuthType type);
    void toggleAdvancedOptions();
    void browseKeyFile();
    void runConnectionTest(bool rdp);
    void quickConnectSSH();
    // The form says when the SSH credentials it handed over could not be kept, also when that comes later.
    void showCredentialSaveFailure();
    void quickConnectRDP();

    // The matched saved host and trusted key the remembered-host card shows.
    std::optional<Host> matchedSSHHost() const;
    std::optional<TrustedHostKeyEntry> matchedTrustedHostKey() const;

    TestStatusRow* sshTestRow() const { return sshTestRow_; }
    // A field of the SSH form or, with `rdp`, of the RDP form; none for one the form lacks or has not made.
    QLineEdit* formField(bool rdp, ConnectionFormField which) const { return field(rdp, which); }
    // The RDP form is made when it is first shown, or asked for here.
    TestStatusRow* rdpTestRow() {
        ensureRDPForm();
        return rdpTestRow_;
    }

private:
    void build();
    QWidget* buildSSHForm();
    QWidget* buildRDPForm();
    void ensureRDPForm();
    void ensureAdvancedOptions();
    void bindText(QLineEdit* field, std::string HomeScreenState::*member);
    void edited();
    void afterSSHTargetEdit();
    // Copies the saved host now matched into the form, leaving the authentication whose credentials the user
    // is entering.
    void fillFromMatch();
    bool keyboardInSSHTarget() const;
    void refresh();
    void refreshRDPForm();
    void settleLayouts();
    // Shows a refusal in the test row of the form, marks its field and brings both into view.
    void refuse(bool rdp, FieldRefusal refusal);
    void showRefusal(bool rdp);
    void markFields(bool rdp, std::optional<ConnectionFormField> invalid);
    QLineEdit* field(bool rdp, ConnectionFormField which) const;
    void finishSSHTest(const SSHConnectionTestResult& result);
    void finishRDPTest(bool success, const std::string& message);

    AppState& state_;
    HomeScreenState values_;
    std::optional<UUID> lastMatchedID_;
    // The match came while its address, port or user was typed: it is copied once the keyboard leaves them.
    bool fillPending_ = false;
    QMetaObject::Connection focusChanged_;
    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection stateChanged_;

    ConnectionTypeCard* sshCard_ = nullptr;
    ConnectionTypeCard* rdpCard_ = nullptr;
    QWidget* sshForm_ = nullptr;
    QWidget* rdpForm_ = nullptr;
    QVBoxLayout* formsLayout_ = nullptr;
    KestrixTextField* sshHostField_ = nullptr;
    KestrixTextField* sshPortField_ = nullptr;
    KestrixTextField* sshUserField_ = nullptr;
    HomeCardFrame* rememberedCard_ = nullptr;
    QWidget* rememberedHostRow_ = nullptr;
    QLabel* rememberedHostLine_ = nullptr;
    QLabel* rememberedAuth_ = nullptr;
    QLabel* rememberedFingerprint_ = nullptr;
    AuthKindChip* keyChip_ = nullptr;
    AuthKindChip* passwordChip_ = nullptr;
    AuthKindChip* agentChip_ = nullptr;
    QWidget* keyFields_ = nullptr;
    KestrixTextField* keyPathField_ = nullptr;
    KestrixSecureField* passphraseField_ = nullptr;
    KestrixSecureField* sshPasswordField_ = nullptr;
    HomeCardFrame* agentHint_ = nullptr;
    QAbstractButton* advancedToggle_ = nullptr;
    QWidget* advanced_ = nullptr;
    KestrixTextField* jumpHostField_ = nullptr;
    KestrixTextField* timeoutField_ = nullptr;
    KestrixToggle* sshSaveToggle_ = nullptr;
    TestStatusRow* sshTestRow_ = nullptr;
    KestrixTextField* rdpHostField_ = nullptr;
    KestrixTextField* rdpPortField_ = nullptr;
    KestrixTextField* rdpUserField_ = nullptr;
    KestrixTextField* rdpDomainField_ = nullptr;
    KestrixSecureField* rdpPasswordField_ = nullptr;
    KestrixMenuField* resolutionMenu_ = nullptr;
    KestrixMenuField* securityMenu_ = nullptr;
    KestrixToggle* clipboardToggle_ = nullptr;
    KestrixToggle* audioToggle_ = nullptr;
    KestrixToggle* rdpSaveToggle_ = nullptr;
    TestStatusRow* rdpTestRow_ = nullptr;
};

}  // namespace kestrix
