#pragma once

#include "core/BookmarkStore.h"
#include "settings/SettingsServices.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;
class Stepper;

// Tells every open Tools tab that this process wrote a cleanup rule value, so
// the others show it at once.
class CleanupRuleSignal : public QObject {
    Q_OBJECT
public:
    static CleanupRuleSignal &shared();
signals:
    void changed();
};

// The preview list's rows: the candidates in tree order, and which are picked.
class CleanupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Keeps the scroll position when the same candidates come again.
    void setCandidates(const QList<BookmarkStore::CleanupCandidate> &candidates,
                       const QSet<QUuid> &picked);
    const BookmarkStore::CleanupCandidate &candidate(int row) const { return m_candidates[row]; }
    bool isPicked(int row) const { return m_picked.contains(m_candidates[row].id); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<BookmarkStore::CleanupCandidate> m_candidates;
    QSet<QUuid> m_picked;
};

// One candidate: its check symbol, its path over its meta line.
class CleanupRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CleanupRowDelegate(QListView *view);

    int rowHeight() const;
    // "3 clicks · last opened <when>", the row's second line.
    static QString metaLine(const BookmarkStore::CleanupCandidate &candidate);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QListView *m_view;
};

// The Tools tab: the cleanup rule (days without an opening, fewer clicks than), the
// bookmarks it matches with the user's picks among them, and the deletion of the
// picked ones after a confirmation. The two rule values live in the preferences,
// read at every use and written only when a stepper moves.
//
// Object names: "daysStepper", "clicksStepper", "previewText", "deleteSelected",
// "selectAll", "clearSelection", "selectedCount", "previewList"; the confirmation
// is the message box "cleanupConfirm" with the buttons "cancel" and "confirm".
class ToolsSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit ToolsSettingsTab(const SettingsServices &services, QWidget *parent = nullptr);

    int cleanupDays() const;
    int cleanupClicks() const;
    QList<BookmarkStore::CleanupCandidate> previewCandidates() const;
    const QSet<QUuid> &selectedCandidateIDs() const { return m_selected; }
    const QSet<QUuid> &pendingDeleteIDs() const { return m_pending; }
    int selectedCount() const;
    QListView *previewList() const { return m_list; }

    void selectAllCandidates();
    void clearSelection();
    void toggleSelection(const QUuid &id);
    void runSelected();

private:
    // The result message as its key and count, so that it follows the language.
    struct ResultMessage {
        const char *key;
        std::optional<qint64> count;
    };

    void stepped(const char *key, int value);
    void ruleChanged();
    void deletePending();
    void scheduleRender();
    void render();
    void retranslate();

    SettingsServices m_services;
    QSet<QUuid> m_selected;
    QSet<QUuid> m_pending;
    int m_toDeleteCount = 0;
    std::optional<ResultMessage> m_result;
    std::optional<std::pair<int, int>> m_shownRule;
    bool m_renderPending = false;
    // The last render's candidates, which the rows show.
    QList<BookmarkStore::CleanupCandidate> m_candidates;

    QLabel *m_title = nullptr;
    QLabel *m_daysLabel = nullptr;
    Stepper *m_days = nullptr;
    QLabel *m_clicksLabel = nullptr;
    Stepper *m_clicks = nullptr;
    QLabel *m_previewText = nullptr;
    QPushButton *m_deleteSelected = nullptr;
    QWidget *m_pickSection = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_clearSelection = nullptr;
    QLabel *m_selectedCount = nullptr;
    QListView *m_list = nullptr;
    CleanupListModel *m_model = nullptr;
    CleanupRowDelegate *m_delegate = nullptr;
    QPointer<QMessageBox> m_confirm;
};
