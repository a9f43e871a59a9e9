/*
 * Runs the cleanup card: two steppers set a rule of days and clicks, a list previews the bookmarks
 * the store finds stale under it, and a button deletes the picked ones after a confirmation.
 * Nearly every change ends in render(), which reads the rule from the preferences and the
 * candidates from the store, then brings labels, buttons, list and an open confirmation into line.
 * Picks are ids in m_selected, kept apart from the view's own selection and handed to the model
 * together with the rows. render() also notices when the rule differs from the one last shown and
 * then picks all of the new candidates. Changes of the store reach it through a queued call,
 * changes of the rule directly through a process-wide signal.
 */
#include "settings/ToolsSettingsTab.h"

#include "core/Localization.h"
#include "core/Preferences.h"
#include "core/TreeFunctions.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsKit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace St = SettingsStyle;
namespace Fmt = SettingsFormat;

namespace {

constexpr int kSymbolSize = 14;
constexpr int kRowSpacing = 6;
// Used twice in render(): as the list's tallest height in pixels, and as a bound on the rows
// counted before multiplying by the row height.
constexpr int kListMaxHeight = 200;

int ruleValue(const Preferences &preferences, const char *key, int fallback, int minimum,
              int maximum) {
    // A value put there by other means is used within the range, and left as it is.
    const qint64 stored = preferences.integer(QString::fromLatin1(key)).value_or(fallback);
    // The clamp runs on 64 bits, before the narrowing. A stored 4294967301 becomes the maximum
    // here; cast to int first, it would wrap to 5 and could pass for a valid setting.
    return int(std::clamp<qint64>(stored, minimum, maximum));
}

// Space toggles the current row, as a click does.
class PreviewListView : public QListView {
public:
    using QListView::QListView;

protected:
    // Emitting clicked() sends the key through the same connection as the mouse, so there is one
    // path for toggling. Space with a modifier, or with no current row, goes to the base class
    // like other keys.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
            currentIndex().isValid()) {
            emit clicked(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

} // namespace

CleanupRuleSignal &CleanupRuleSignal::shared() {
    // Allocated once and not deleted, so it outlives the tabs connected to it, whatever the order
    // of destruction when the process ends.
    static CleanupRuleSignal *signal = new CleanupRuleSignal;
    return *signal;
}

// ---- model

void CleanupListModel::setCandidates(const QList<BookmarkStore::CleanupCandidate> &candidates,
                                     const QSet<QUuid> &picked) {
    // Rows count as the same when the ids match in the same order. The size test must come first:
    // this form of std::equal reads as many items from m_candidates as candidates holds.
    const bool sameRows = candidates.size() == m_candidates.size() &&
                          std::equal(candidates.begin(), candidates.end(), m_candidates.begin(),
                                     [](const auto &a, const auto &b) { return a.id == b.id; });
    // Toggling a pick takes this path. A model reset would drop the view's current index, so a
    // second press of Space would no longer find the row it had just toggled.
    if (sameRows) {
        m_candidates = candidates;
        m_picked = picked;
        // Going from empty to empty also counts as the same rows; there is then no first or last
        // index to announce.
        if (!m_candidates.isEmpty())
            emit dataChanged(index(0), index(int(m_candidates.size()) - 1));
        return;
    }
    beginResetModel();
    m_candidates = candidates;
    m_picked = picked;
    endResetModel();
}

int CleanupListModel::rowCount(const QModelIndex &parent) const {
    // A flat list: rows exist under the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : int(m_candidates.size());
}

QVariant CleanupListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_candidates.size())
        return {};
    // The delegate paints from the candidate itself, so these roles serve other readers of the
    // model, such as assistive technology, which gets the path and the pick state from them.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_candidates[index.row()].path;
    case Qt::CheckStateRole:
        return isPicked(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

// ---- delegate

CleanupRowDelegate::CleanupRowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

// The taller of the two text lines with a gap of 2 and the symbol with its offset of 1, plus the
// spacing below. With line heights of 13 and 12 that is max(27, 15) + 6 = 33. paint() lays out by
// the same numbers, so change both together.
int CleanupRowDelegate::rowHeight() const {
    const QFont base = m_view->font();
    const int text =
        QFontMetrics(St::caption(base)).height() + 2 + QFontMetrics(St::caption2(base)).height();
    return std::max(text, kSymbolSize + 1) + kRowSpacing;
}

QString CleanupRowDelegate::metaLine(const BookmarkStore::CleanupCandidate &candidate) {
    return Lf("settings.cleanup.previewMeta", candidate.clickCount,
              Fmt::lastAccessedText(candidate.lastAccessedAt));
}

// The same for all rows, which setUniformItemSizes(true) on the view relies on.
QSize CleanupRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return {m_view->viewport()->width(), rowHeight()};
}

void CleanupRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    // The cast is unchecked, so the view must hold a CleanupListModel directly; a proxy model in
    // between would break it.
    const auto *model = static_cast<const CleanupListModel *>(index.model());
    const BookmarkStore::CleanupCandidate &candidate = model->candidate(index.row());
    const bool picked = model->isPicked(index.row());
    const QPalette &palette = option.palette;
    const QFont base = m_view->font();
    const QFont pathFont = St::caption(base);
    const QFont metaFont = St::caption2(base);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The row spacing is part of the item's height and is left unpainted at its bottom.
    const QRect row = option.rect.adjusted(0, 0, 0, -kRowSpacing);

    painter->save();
    const QPixmap symbol = picked ? SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"),
                                                        kSymbolSize, St::accent(palette), ratio)
                                  : SymbolIcons::pixmap(QStringLiteral("circle"), kSymbolSize,
                                                        St::secondary(palette), ratio);
    if (!symbol.isNull())
        painter->drawPixmap(QRect(row.left(), row.top() + 1, kSymbolSize, kSymbolSize), symbol);

    const int left = row.left() + kSymbolSize + 8;
    // At least 1, so that a very narrow view does not give the text a negative width.
    const int width = std::max(1, row.right() - left);
    const QFontMetrics pathMetrics(pathFont);
    const QFontMetrics metaMetrics(metaFont);
    painter->setFont(pathFont);
    painter->setPen(palette.color(QPalette::Text));
    QString path = candidate.path;
    path.replace(u'\n', u' ');
    painter->drawText(QRect(left, row.top(), width, pathMetrics.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      pathMetrics.elidedText(path, Qt::ElideRight, width));
    painter->setFont(metaFont);
    painter->setPen(St::secondary(palette));
    const QString meta = metaLine(candidate);
    painter->drawText(
        QRect(left, row.top() + pathMetrics.height() + 2, width, metaMetrics.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        metaMetrics.elidedText(meta, Qt::ElideRight, width));
    if (option.state & QStyle::State_HasFocus)
        St::drawCurrentRowMark(painter, option);
    painter->restore();
}

// ---- tab

ToolsSettingsTab::ToolsSettingsTab(const SettingsServices &services, QWidget *parent)
    : QWidget(parent), m_services(services) {
    setObjectName(QStringLiteral("toolsTab"));
    QVBoxLayout *stack = makeCardTab(this);
    // The card goes on the scrolled page that owns the stack, not on the tab itself.
    QWidget *page = stack->parentWidget();
    const QFont base = font();
    const QColor secondary = St::secondary(palette());

    auto *card = new SettingCard(page);
    QVBoxLayout *c = card->contentLayout();
    m_title = addCardTitle(card, "cleanupTitle", base);

    // Label and stepper are taken by reference to pointer, so the call fills the tab's members.
    auto stepperRow = [&](const char *labelName, QLabel *&label, const char *stepperName,
                          Stepper *&stepper, int minimum, int maximum) {
        label = St::plainLabel(labelName, card);
        St::setTextColor(label, secondary);
        stepper = new Stepper(minimum, maximum, card);
        stepper->setObjectName(QString::fromLatin1(stepperName));
        addLabelledRow(c, label, stepper);
    };
    stepperRow("daysLabel", m_daysLabel, "daysStepper", m_days, Fmt::cleanupDaysMin,
               Fmt::cleanupDaysMax);
    c->addWidget(St::divider(card));
    stepperRow("clicksLabel", m_clicksLabel, "clicksStepper", m_clicks, Fmt::cleanupClicksMin,
               Fmt::cleanupClicksMax);
    c->addWidget(St::divider(card));

    auto *status = new QHBoxLayout;
    m_previewText = St::plainLabel("previewText", card);
    m_previewText->setFont(St::caption(base));
    m_deleteSelected = new QPushButton(card);
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelected"));
    // Inside a dialog, an auto-default button would answer Enter once focused; a deletion should
    // not start that way.
    m_deleteSelected->setAutoDefault(false);
    status->addWidget(m_previewText, 1);
    status->addWidget(m_deleteSelected);
    c->addLayout(status);

    m_pickSection = new QWidget(card);
    auto *pick = new QVBoxLayout(m_pickSection);
    pick->setContentsMargins(0, 0, 0, 0);
    pick->setSpacing(10);
    pick->addWidget(St::divider(m_pickSection));
    auto *selectionRow = new QHBoxLayout;
    selectionRow->setSpacing(12);
    m_selectAll = new QPushButton(m_pickSection);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectAll->setFlat(true);
    m_selectAll->setAutoDefault(false);
    St::setTextColor(m_selectAll, St::accent(palette()));
    m_clearSelection = new QPushButton(m_pickSection);
    m_clearSelection->setObjectName(QStringLiteral("clearSelection"));
    m_clearSelection->setFlat(true);
    m_clearSelection->setAutoDefault(false);
    St::setTextColor(m_clearSelection, secondary);
    m_selectedCount = St::plainLabel("selectedCount", m_pickSection);
    m_selectedCount->setFont(St::caption(base));
    St::setTextColor(m_selectedCount, secondary);
    selectionRow->addWidget(m_selectAll);
    selectionRow->addWidget(m_clearSelection);
    selectionRow->addStretch(1);
    selectionRow->addWidget(m_selectedCount);
    pick->addLayout(selectionRow);

    m_list = new PreviewListView(m_pickSection);
    m_list->setObjectName(QStringLiteral("previewList"));
    m_model = new CleanupListModel(m_list);
    m_delegate = new CleanupRowDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    // The view's selection stays off because picks live in m_selected and are drawn as symbols.
    // The current index still works, and Space depends on it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    pick->addWidget(m_list);
    c->addWidget(m_pickSection);

    stack->addWidget(card);
    stack->addStretch(1);

    connect(m_days, &Stepper::valueStepped, this,
            [this](int v) { stepped(Fmt::cleanupDaysKey, v); });
    connect(m_clicks, &Stepper::valueStepped, this,
            [this](int v) { stepped(Fmt::cleanupClicksKey, v); });
    connect(m_deleteSelected, &QPushButton::clicked, this, &ToolsSettingsTab::runSelected);
    connect(m_selectAll, &QPushButton::clicked, this, &ToolsSettingsTab::selectAllCandidates);
    connect(m_clearSelection, &QPushButton::clicked, this, &ToolsSettingsTab::clearSelection);
    // The row is turned into an id at once, since rows can shift while ids stay. m_candidates is
    // the list render() last gave the model, so the row numbers agree.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_candidates.size())
            toggleSelection(m_candidates[index.row()].id);
    });
    connect(m_services.store, &BookmarkStore::rootChanged, this, &ToolsSettingsTab::scheduleRender);
    connect(&CleanupRuleSignal::shared(), &CleanupRuleSignal::changed, this,
            &ToolsSettingsTab::render);
    connect(&LocalizationManager::shared(), &LocalizationManager::languageChanged, this,
            &ToolsSettingsTab::retranslate);

    // Coming into view picks every candidate.
    selectAllCandidates();
    // The call above renders, so the widgets and the model must exist by then. This one fills in
    // the fixed texts and renders again.
    retranslate();
}

int ToolsSettingsTab::cleanupDays() const {
    return ruleValue(*m_services.preferences, Fmt::cleanupDaysKey, Fmt::cleanupDaysDefault,
                     Fmt::cleanupDaysMin, Fmt::cleanupDaysMax);
}

int ToolsSettingsTab::cleanupClicks() const {
    return ruleValue(*m_services.preferences, Fmt::cleanupClicksKey, Fmt::cleanupClicksDefault,
                     Fmt::cleanupClicksMin, Fmt::cleanupClicksMax);
}

// Asks the store afresh instead of using m_candidates, which lags behind a change of the store
// until the queued render has run.
QList<BookmarkStore::CleanupCandidate> ToolsSettingsTab::previewCandidates() const {
    return m_services.store->staleCandidates(cleanupDays(), cleanupClicks());
}

// Counts picks that are still candidates; m_selected may keep ids the store no longer lists.
int ToolsSettingsTab::selectedCount() const {
    int n = 0;
    for (const auto &candidate : previewCandidates())
        n += m_selected.contains(candidate.id) ? 1 : 0;
    return n;
}

void ToolsSettingsTab::selectAllCandidates() {
    QSet<QUuid> all;
    const auto candidates = previewCandidates();
    all.reserve(candidates.size());
    for (const auto &candidate : candidates)
        all.insert(candidate.id);
    m_selected = std::move(all);
    render();
}

void ToolsSettingsTab::clearSelection() {
    m_selected.clear();
    render();
}

void ToolsSettingsTab::toggleSelection(const QUuid &id) {
    // remove() reports whether the id was there, so one lookup decides: a picked id is dropped,
    // any other is added.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    render();
}

void ToolsSettingsTab::stepped(const char *key, int value) {
    // Only a step writes the preference.
    m_services.preferences->set(QString::fromLatin1(key), value);
    // Here the preference already differs from m_shownRule, so render() starts over with the new
    // rule. Stepping from {30, 2} to {31, 2}, say, clears the old result and picks all candidates
    // of {31, 2}. The signal then makes other open tabs do the same; this tab hears it too, but
    // finds the rule unchanged and just refreshes.
    render();
    emit CleanupRuleSignal::shared().changed();
}

void ToolsSettingsTab::ruleChanged() {
    // Cleared before the picking, which renders; otherwise the previous outcome would still cover
    // the count for the new rule.
    m_result.reset();
    selectAllCandidates();
}

void ToolsSettingsTab::runSelected() {
    // The ids are fixed now; the confirmation deletes these whatever happens meanwhile.
    m_pending.clear();
    for (const auto &candidate : previewCandidates())
        if (m_selected.contains(candidate.id))
            m_pending.insert(candidate.id);
    m_toDeleteCount = int(m_pending.size());
    // Reached when the picked bookmarks stopped being candidates before the view caught up; the
    // message then replaces the question.
    if (m_toDeleteCount < 1) {
        m_result = ResultMessage{"settings.cleanup.none", std::nullopt};
        render();
        return;
    }
    if (m_confirm)
        return;
    QPushButton *confirm = nullptr;
    QMessageBox *box = makeConfirmBox(this, "cleanupConfirm", &confirm);
    m_confirm = box;
    // Cancel and Escape need no handling: nothing is deleted unless the confirm button was the one
    // clicked. The pointer is captured by value because the local variable is gone when the answer
    // comes.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
        if (button == confirm)
            deletePending();
    });
    // Gives the box its texts, through render(), which fills them in when m_confirm is set. It
    // therefore has to follow that assignment and precede open(), which returns without waiting
    // for the answer.
    retranslate();
    box->open();
}

void ToolsSettingsTab::deletePending() {
    // One removal per id, each its own change and save; only nodes that were
    // really there are counted.
    qint64 removed = 0;
    // Iterates a copy, so nothing that runs in response to a removal can alter the set under the
    // loop.
    const QSet<QUuid> pending = m_pending;
    for (const QUuid &id : pending) {
        // Looked up before the removal and in the current tree on each pass. If 3 ids were
        // confirmed and one bookmark has gone in the meantime, the result says 2.
        const bool present = findNode(id, m_services.store->root()).has_value();
        m_services.store->remove(id);
        removed += present ? 1 : 0;
    }
    m_selected.clear();
    m_pending.clear();
    m_result = removed < 1 ? ResultMessage{"settings.cleanup.none", std::nullopt}
                           : ResultMessage{"settings.cleanup.result", removed};
    render();
}

// Folds a burst of store changes into one render in a later turn of the event loop. Five removals
// in a row that each report a change queue a single call. With this tab as the context object, the
// call is dropped if the tab is destroyed first.
void ToolsSettingsTab::scheduleRender() {
    if (m_renderPending)
        return;
    m_renderPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rendering, so that a change arriving during the render can queue
            // another one.
            m_renderPending = false;
            render();
        },
        Qt::QueuedConnection);
}

void ToolsSettingsTab::render() {
    const int days = cleanupDays();
    const int clicks = cleanupClicks();
    const std::pair<int, int> rule{days, clicks};
    // On the first render m_shownRule is empty and this is skipped; the constructor does the first
    // picking itself.
    if (m_shownRule && *m_shownRule != rule) {
        // A new rule picks all of its candidates again (which renders).
        m_shownRule = rule;
        // m_shownRule must already hold the new rule here: ruleChanged() comes back into render()
        // through selectAllCandidates(), and with the old value it would recurse without end. The
        // inner call does the whole drawing, hence the return.
        ruleChanged();
        return;
    }
    m_shownRule = rule;
    // Also brings in a rule changed in another tab. setValue() is silent, so this does not lead
    // back into stepped().
    m_days->setValue(days);
    m_clicks->setValue(clicks);

    m_candidates = m_services.store->staleCandidates(days, clicks);
    const qsizetype previewCount = m_candidates.size();
    int selected = 0;
    for (const auto &candidate : m_candidates)
        selected += m_selected.contains(candidate.id) ? 1 : 0;

    // A result takes precedence over the candidate count and stays through toggles and store
    // changes until the rule changes.
    if (m_result) {
        m_previewText->setText(m_result->count ? Lf(m_result->key, *m_result->count)
                                               : L(m_result->key));
        St::setTextColor(m_previewText, St::secondary(palette()));
    } else if (previewCount > 0) {
        m_previewText->setText(Lf("settings.cleanup.preview", qint64(previewCount)));
        St::setTextColor(m_previewText, St::orange());
    } else {
        m_previewText->setText(L("settings.cleanup.previewNone"));
        St::setTextColor(m_previewText, St::secondary(palette()));
    }
    m_deleteSelected->setEnabled(selected > 0);
    m_pickSection->setVisible(previewCount > 0);
    m_selectedCount->setText(Lf("settings.cleanup.selectedCount", selected));

    m_model->setCandidates(m_candidates, m_selected);
    // Bounding the rows first keeps the product small for huge lists without changing the outcome,
    // as 200 rows are far taller than the limit. With rows of 33, 3 candidates give a height of
    // 99, while 10 give 330, cut to 200, and the list scrolls.
    const int rowsHeight =
        int(std::min<qsizetype>(previewCount, kListMaxHeight)) * m_delegate->rowHeight();
    m_list->setFixedHeight(std::min(kListMaxHeight, rowsHeight));

    // An open confirmation follows a change of language, but its number stays the one fixed in
    // runSelected(), not the current count of picks.
    if (m_confirm)
        setConfirmTexts(m_confirm, Lf("settings.cleanup.confirm", m_toDeleteCount),
                        L("settings.cleanup.confirmMsg"), L("settings.cleanup.cancel"),
                        L("settings.cleanup.delete"));
}

void ToolsSettingsTab::retranslate() {
    m_title->setText(L("settings.cleanup"));
    m_daysLabel->setText(L("settings.cleanup.days"));
    m_clicksLabel->setText(L("settings.cleanup.clicks"));
    // The steppers' accessible names are read back from the labels, so the labels must have their
    // new texts first.
    m_days->setValueLabel(m_daysLabel->text());
    m_clicks->setValueLabel(m_clicksLabel->text());
    St::setButtonText(m_deleteSelected, L("settings.cleanup.runSelected"));
    St::setButtonText(m_selectAll, L("settings.cleanup.selectAll"));
    St::setButtonText(m_clearSelection, L("settings.cleanup.clearSelection"));
    // The second line of a row is composed while painting, so a repaint is enough to show it in
    // the new language.
    m_list->viewport()->update();
    // Last, for the texts that carry numbers or depend on state, which are set there.
    render();
}
