/*
 * Builds two cards once and keeps them current through render(), which redraws the update row from
 * the members that hold the state of the check and of the installer. Each step of a check or an
 * installation writes those members first and calls render() after. A check runs through
 * checkUpdate() and checkFinished(); an installation starts with the release the check stored and
 * reports back through the updater's observer. Both callbacks hold a guarded pointer, since the
 * tab may be destroyed before they come. A language change goes through retranslate(), which ends
 * in render().
 */
#include "settings/GeneralSettingsTab.h"

#include "core/Localization.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsKit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace St = SettingsStyle;
using Kind = UpdateInstaller::State::Kind;

namespace {

// Page indexes of m_actionRow. They hold only while the constructor adds its pages in this same
// order.
enum ActionPage { idlePage, downloadingPage, installingPage, failedPage };
constexpr int kSpinnerSize = 14;

// Autodefault is switched off because a push button inside a dialog may otherwise take a Return
// pressed elsewhere in it.
void makeSmall(QPushButton *button) {
    button->setFont(St::font(button->font(), 11));
    button->setAutoDefault(false);
}

} // namespace

GeneralSettingsTab::GeneralSettingsTab(const SettingsServices &services, QWidget *parent)
    : QWidget(parent), m_services(services) {
    setObjectName(QStringLiteral("generalTab"));
    QVBoxLayout *stack = makeCardTab(this);
    QWidget *page = stack->parentWidget();
    const QFont base = font();
    const QColor secondary = St::secondary(palette());

    // Language card.
    auto *languageCard = new SettingCard(page);
    QVBoxLayout *lc = languageCard->contentLayout();
    m_languageTitle = addCardTitle(languageCard, "languageTitle", base);
    m_languageLabel = St::plainLabel("languageLabel", languageCard);
    St::setTextColor(m_languageLabel, secondary);
    m_languagePicker = new QComboBox(languageCard);
    m_languagePicker->setObjectName(QStringLiteral("languagePicker"));
    m_languagePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The raw value travels as item data, so neither the user's choice nor the search in
    // retranslate() depends on the displayed name or the position.
    for (Language language : Languages::allCases)
        m_languagePicker->addItem(Languages::displayName(language), Languages::rawValue(language));
    addLabelledRow(lc, m_languageLabel, m_languagePicker);
    m_languageNote = St::plainLabel("languageNote", languageCard);
    m_languageNote->setFont(St::caption(base));
    m_languageNote->setWordWrap(true);
    St::setTextColor(m_languageNote, secondary);
    lc->addWidget(m_languageNote);
    stack->addWidget(languageCard);

    // Update card.
    auto *updateCard = new SettingCard(page);
    QVBoxLayout *uc = updateCard->contentLayout();
    m_updateTitle = addCardTitle(updateCard, "updateTitle", base);
    m_versionLabel = St::plainLabel("versionLabel", updateCard);
    St::setTextColor(m_versionLabel, secondary);
    m_version = St::plainLabel("version", updateCard);
    m_version->setText(currentVersion());
    addLabelledRow(uc, m_versionLabel, m_version);
    uc->addWidget(St::divider(updateCard));

    // Four pages share one place in the card and render() picks the one that shows. The hidden
    // ones keep their widgets, so their texts can be set at any time.
    m_actionRow = new QStackedWidget(updateCard);
    m_actionRow->setObjectName(QStringLiteral("actionRow"));
    {
        auto *idle = new QWidget(m_actionRow);
        auto *row = new QHBoxLayout(idle);
        row->setContentsMargins(0, 0, 0, 0);
        m_resultText = St::plainLabel("resultText", idle);
        m_resultText->setWordWrap(true);
        m_checkNow = new QPushButton(idle);
        m_checkNow->setObjectName(QStringLiteral("checkNow"));
        m_checkNow->setAutoDefault(false);
        m_checkNow->setIconSize(QSize(kSpinnerSize, kSpinnerSize));
        m_install = new QPushButton(idle);
        m_install->setObjectName(QStringLiteral("install"));
        St::makeProminent(m_install);
        // Comes after makeProminent() so that the 11-point font is the one that stays.
        makeSmall(m_install);
        row->addWidget(m_resultText, 1);
        row->addWidget(m_checkNow);
        row->addWidget(m_install);
        m_actionRow->addWidget(idle);
    }
    {
        auto *downloading = new QWidget(m_actionRow);
        auto *column = new QVBoxLayout(downloading);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        m_downloadBar = new QProgressBar(downloading);
        m_downloadBar->setObjectName(QStringLiteral("downloadBar"));
        // Thousandths rather than percent, so the bar moves in finer steps: a fraction of 0.4567
        // becomes 457.
        m_downloadBar->setRange(0, 1000);
        m_downloadBar->setTextVisible(false);
        m_downloadText = St::plainLabel("downloadText", downloading);
        m_downloadText->setFont(St::caption(base));
        St::setTextColor(m_downloadText, secondary);
        column->addWidget(m_downloadBar);
        column->addWidget(m_downloadText);
        m_actionRow->addWidget(downloading);
    }
    {
        auto *installing = new QWidget(m_actionRow);
        auto *row = new QHBoxLayout(installing);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_installingSpinner = new BusyIndicator(installing);
        m_installingText = St::plainLabel("installingText", installing);
        m_installingText->setFont(St::subheadline(base));
        St::setTextColor(m_installingText, secondary);
        row->addWidget(m_installingSpinner);
        row->addWidget(m_installingText);
        row->addStretch(1);
        m_actionRow->addWidget(installing);
    }
    {
        auto *failed = new QWidget(m_actionRow);
        auto *row = new QHBoxLayout(failed);
        row->setContentsMargins(0, 0, 0, 0);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        m_failedTitle = St::plainLabel("failedTitle", failed);
        m_failedTitle->setFont(St::subheadline(base));
        St::setTextColor(m_failedTitle, St::red());
        m_failedMessage = St::plainLabel("failedMessage", failed);
        m_failedMessage->setFont(St::caption(base));
        m_failedMessage->setWordWrap(true);
        St::setTextColor(m_failedMessage, secondary);
        column->addWidget(m_failedTitle);
        column->addWidget(m_failedMessage);
        m_retry = new QPushButton(failed);
        m_retry->setObjectName(QStringLiteral("retry"));
        makeSmall(m_retry);
        row->addLayout(column, 1);
        row->addWidget(m_retry);
        m_actionRow->addWidget(failed);
    }
    uc->addWidget(m_actionRow);
    stack->addWidget(updateCard);
    stack->addStretch(1);

    m_spinnerTimer = new QTimer(this);
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_spinnerTimer->setInterval(80);
    connect(m_spinnerTimer, &QTimer::timeout, this, &GeneralSettingsTab::advanceSpinner);

    // activated comes only from the user's choice, unlike currentIndexChanged, so the
    // setCurrentIndex() in retranslate() does not set the language again. A raw value that
    // fromRaw() does not know changes nothing.
    connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
        if (const auto language = Languages::fromRaw(m_languagePicker->itemData(index).toString()))
            LocalizationManager::shared().setLanguage(*language);
    });
    connect(m_checkNow, &QPushButton::clicked, this, &GeneralSettingsTab::checkUpdate);
    connect(m_install, &QPushButton::clicked, this, [this] {
        // The update the row was drawn with.
        if (m_availableUpdate)
            startInstall(*m_availableUpdate);
    });
    connect(m_retry, &QPushButton::clicked, this, &GeneralSettingsTab::retry);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &GeneralSettingsTab::retranslate);

    // Comes last because it writes to the widgets made above and ends in render(), which reads the
    // spinner timer as well.
    retranslate();
}

GeneralSettingsTab::~GeneralSettingsTab() = default;

QString GeneralSettingsTab::currentVersion() const {
    return m_services.version.isEmpty() ? QStringLiteral("\u2014") : m_services.version;
}

void GeneralSettingsTab::checkUpdate() {
    // One check at a time: a second call while one is running is dropped.
    if (m_isCheckingUpdate)
        return;
    // All set before the call: its answer may come before it returns.
    m_isCheckingUpdate = true;
    // The old result goes before the new answer is known. This also hides Install and brings back
    // the check button for as long as the check runs.
    m_updateResult.reset();
    m_availableUpdate.reset();
    render();
    if (!m_services.checkNow) {
        checkFinished({}); // nothing to ask: a failed check
        return;
    }
    // The callback may outlive the tab, so it holds a guarded pointer and its own copy of
    // notifyUpdate instead of reaching them through this.
    QPointer<GeneralSettingsTab> self(this);
    auto notify = m_services.notifyUpdate;
    m_services.checkNow([self, notify](const UpdateChecker::Outcome &outcome) {
        if (self)
            self->checkFinished(outcome);
        // The status menu learns of the release even when this tab has gone.
        if (outcome.status == UpdateChecker::Outcome::Status::updateAvailable && outcome.update &&
            notify)
            notify(*outcome.update);
    });
}

void GeneralSettingsTab::checkFinished(const UpdateChecker::Outcome &outcome) {
    using Status = UpdateChecker::Outcome::Status;
    m_isCheckingUpdate = false;
    // Both the status and the release are needed: updateAvailable without a release ends in the
    // last branch, as a failed check.
    if (outcome.status == Status::updateAvailable && outcome.update) {
        m_availableUpdate = outcome.update;
        m_updateResult = Lf("settings.update.available", outcome.update->version);
        m_resultKind = ResultKind::updateAvailable;
    } else if (outcome.status == Status::upToDate) {
        m_updateResult = L("settings.update.latest");
        m_resultKind = ResultKind::upToDate;
    } else {
        // A check that could not be made is not "up to date".
        m_updateResult = L("settings.update.failed");
        m_resultKind = ResultKind::failed;
    }
    render();
}

void GeneralSettingsTab::startInstall(const UpdateInfo &info) {
    if (!m_services.updater)
        return;
    QPointer<GeneralSettingsTab> self(this);
    // Ours replaces whatever observer was there; a tab that has gone ignores the rest.
    m_services.updater->onStateChange = [self](const UpdateInstaller::State &state) {
        if (!self)
            return;
        self->m_installerState = state;
        self->render();
    };
    // The observer is in place by now, so a state reported during this call is not missed.
    m_services.updater->install(info.releaseURL);
}

void GeneralSettingsTab::retry() {
    if (!m_services.updater)
        return;
    // The updater is reset and the tab's own copy is written directly, so the failed page goes
    // even if the reset reports nothing. With a stored release the same installation starts again;
    // without one the row stays idle.
    m_services.updater->resetToIdle();
    m_installerState = UpdateInstaller::State::idle();
    render();
    if (m_availableUpdate)
        startInstall(*m_availableUpdate);
}

void GeneralSettingsTab::retranslate() {
    m_languageTitle->setText(L("settings.general"));
    m_languageLabel->setText(L("settings.language"));
    m_languageNote->setText(L("settings.langNote"));
    // Follows a language that was set elsewhere, too. A language absent from the picker gives -1,
    // which leaves it with no current item.
    const int current =
        m_languagePicker->findData(Languages::rawValue(LocalizationManager::shared().language()));
    if (m_languagePicker->currentIndex() != current)
        m_languagePicker->setCurrentIndex(current);
    m_updateTitle->setText(L("settings.update.section"));
    m_versionLabel->setText(L("settings.update.currentVersion"));
    St::setButtonText(m_install, L("settings.update.install"));
    St::setButtonText(m_retry, L("settings.update.retry"));
    m_failedTitle->setText(L("settings.update.failed"));
    m_installingText->setText(L("settings.update.installing"));
    render();
}

// Changes nothing in the state of the check or the installer, so it can follow any change of them.
// The idle row is filled in even while another page shows, and so is current when the row returns
// to it.
void GeneralSettingsTab::render() {
    const QFont base = font();
    switch (m_installerState.kind) {
    case Kind::downloading: {
        const double f = m_installerState.fraction;
        // std::clamp passes NaN through and lround() has no useful result for it, so NaN counts as
        // 0. A fraction of 1.3 fills the bar at 1000. The text is made from the fraction as it
        // came.
        const double clamped = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
        m_downloadBar->setValue(int(std::lround(clamped * 1000)));
        m_downloadText->setText(
            Lf("settings.update.downloading", SettingsFormat::downloadPercent(f)));
        m_actionRow->setCurrentIndex(downloadingPage);
        break;
    }
    case Kind::installing:
        m_actionRow->setCurrentIndex(installingPage);
        break;
    case Kind::failed:
        m_failedMessage->setText(m_installerState.message);
        m_actionRow->setCurrentIndex(failedPage);
        break;
    case Kind::idle:
        m_actionRow->setCurrentIndex(idlePage);
        break;
    }

    // The idle row.
    if (m_updateResult) {
        m_resultText->setText(*m_updateResult);
        m_resultText->setFont(St::subheadline(base));
        St::setTextColor(m_resultText, m_resultKind == ResultKind::updateAvailable
                                           ? St::accent(palette())
                                       : m_resultKind == ResultKind::failed ? St::red()
                                                                            : St::green());
    } else {
        m_resultText->setText(L("settings.update.check"));
        m_resultText->setFont(base);
        St::setTextColor(m_resultText, St::secondary(palette()));
    }
    // Exactly one of the two buttons is shown: Install once a release is stored, otherwise the
    // check button, which is disabled while a check runs.
    m_install->setVisible(m_availableUpdate.has_value());
    m_checkNow->setVisible(!m_availableUpdate.has_value());
    m_checkNow->setEnabled(!m_isCheckingUpdate);
    St::setButtonText(m_checkNow, L(m_isCheckingUpdate ? "settings.update.checking"
                                                       : "settings.update.checkNow"));
    // Acts only when the timer and the check disagree, so repeated renders do not restart the
    // ring. The first frame is drawn at once instead of after 80 ms, and the icon is removed at
    // the end.
    if (m_isCheckingUpdate && !m_spinnerTimer->isActive()) {
        m_spinnerStep = 0;
        m_spinnerTimer->start();
        advanceSpinner();
    } else if (!m_isCheckingUpdate && m_spinnerTimer->isActive()) {
        m_spinnerTimer->stop();
        m_checkNow->setIcon(QIcon());
    }
}

void GeneralSettingsTab::advanceSpinner() {
    // The counter runs on and the remainder picks the frame: 11 gives 11, 12 gives 0. Colour and
    // pixel ratio are read for each frame, so a new palette or screen shows at the next tick.
    m_checkNow->setIcon(WidgetKit::spinnerIcon(m_spinnerStep++ % 12, kSpinnerSize,
                                               St::secondary(m_checkNow->palette()),
                                               devicePixelRatioF()));
}
