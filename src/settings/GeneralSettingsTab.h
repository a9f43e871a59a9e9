#pragma once

#include "settings/SettingsServices.h"

#include <QWidget>

#include <optional>

class BusyIndicator;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

// The General tab: the interface language, and the update card with the running
// version, a manual check and the installation of a release it found. The tab
// keeps its own copy of the updater's state, written only by the observer its
// Install puts in and by Retry, so a new tab starts idle whatever the updater does.
//
// Object names: "languagePicker", "languageNote", "version", "resultText",
// "checkNow", "install", "downloadBar", "downloadText", "installingText",
// "failedTitle", "failedMessage", "retry".
class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    // How the last manual check of this tab ended, for the colour of its text.
    enum class ResultKind { upToDate, updateAvailable, failed };

    explicit GeneralSettingsTab(const SettingsServices &services, QWidget *parent = nullptr);
    ~GeneralSettingsTab() override;

    bool isCheckingUpdate() const { return m_isCheckingUpdate; }
    const std::optional<QString> &updateResult() const { return m_updateResult; }
    const std::optional<UpdateInfo> &availableUpdate() const { return m_availableUpdate; }
    const AutoUpdater::State &installerState() const { return m_installerState; }

    // The version as shown: the running version, or "—" without one.
    QString currentVersion() const;

private:
    void checkUpdate();
    void checkFinished(const UpdateChecker::Outcome &outcome);
    void startInstall(const UpdateInfo &info);
    void retry();
    void retranslate();
    void render();
    void advanceSpinner();

    SettingsServices m_services;
    bool m_isCheckingUpdate = false;
    std::optional<QString> m_updateResult; // finished text, in the language of its check
    ResultKind m_resultKind = ResultKind::upToDate;
    std::optional<UpdateInfo> m_availableUpdate;
    AutoUpdater::State m_installerState;

    QLabel *m_languageTitle = nullptr;
    QLabel *m_languageLabel = nullptr;
    QComboBox *m_languagePicker = nullptr;
    QLabel *m_languageNote = nullptr;
    QLabel *m_updateTitle = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_version = nullptr;
    QStackedWidget *m_actionRow = nullptr;
    // idle
    QLabel *m_resultText = nullptr;
    QPushButton *m_checkNow = nullptr;
    QPushButton *m_install = nullptr;
    // downloading
    QProgressBar *m_downloadBar = nullptr;
    QLabel *m_downloadText = nullptr;
    // installing
    BusyIndicator *m_installingSpinner = nullptr;
    QLabel *m_installingText = nullptr;
    // failed
    QLabel *m_failedTitle = nullptr;
    QLabel *m_failedMessage = nullptr;
    QPushButton *m_retry = nullptr;

    QTimer *m_spinnerTimer = nullptr;
    int m_spinnerStep = 0;
};
