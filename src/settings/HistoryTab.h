#pragma once

#include "core/ExecRecord.h"
#include "settings/SettingsServices.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

// The runs of the history, newest first, as the list's rows.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRecords(const ExecRecordList &records);
    const ExecRecordList &records() const { return m_records; }
    const ExecRecord &record(int row) const { return m_records.at(row); }
    int rowOf(const QUuid &id) const;
    // The expanded run, whose output its accessible text also holds.
    const std::optional<QUuid> &expandedID() const { return m_expanded; }
    void setExpandedID(const std::optional<QUuid> &id);

    int rowCount(const QModelIndex &parent = {}) const override;
    // A row's accessible text is what it shows: name, status, time and command, and
    // the output while expanded.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    ExecRecordList m_records;
    std::optional<QUuid> m_expanded;
};

class HistoryListView;

// Draws a run's header: icon, name (wrapping) over the command (one line), the
// status dot and text over the time, and the chevron. An expanded row leaves room
// below its header for the output box, which the view places there.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HistoryRowDelegate(HistoryListView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    int headerHeight(const ExecRecord &record, int rowWidth) const;
    // Forgets measured heights: the records, the width or the font changed.
    void invalidate();

private:
    // The row's text styles and their metrics, made once per font.
    struct Metrics {
        QFont base;
        QFont name, command, status, time;
        QFontMetrics nameMetrics, commandMetrics, statusMetrics, timeMetrics;
        int timeWidth;
        int successWidth, failedWidth; // of the status texts, in the current language
    };
    struct RowHeights {
        int header;
        int name;
    };
    const RowHeights &rowHeights(const ExecRecord &record, int rowWidth) const;
    const Metrics &metrics() const;
    int trailingWidth(const ExecRecord &record) const;
    int textWidth(const ExecRecord &record, int rowWidth) const;

    mutable std::optional<Metrics> m_metrics;
    // Header heights by record id, for m_heightsWidth.
    mutable QHash<QUuid, RowHeights> m_heights;
    mutable int m_heightsWidth = -1;
    HistoryListView *m_view;
};

// The list of runs. A click on a row's header toggles it; the expanded row shows
// its output box below the header, and clicks inside the box stay there.
class HistoryListView : public QListView {
    Q_OBJECT
public:
    static constexpr int rowInset = 8; // left and right, inside the row
    static constexpr int boxMaxHeight = 160;
    static constexpr int boxBottomPadding = 6;

    explicit HistoryListView(QWidget *parent = nullptr);

    HistoryListModel *historyModel() const { return m_model; }
    HistoryRowDelegate *rowDelegate() const { return m_delegate; }
    const std::optional<QUuid> &expandedID() const { return m_model->expandedID(); }
    // Silent: shows the row with that id expanded, or none.
    void setExpandedID(const std::optional<QUuid> &id);
    int expandedRow() const;
    int boxHeight() const { return m_boxHeight; }
    // The expanded row's output text, or null.
    QPlainTextEdit *outputText() const;
    // Where a row's header is, in viewport coordinates.
    QRect headerRect(int row) const;
    // The output box's texts again (its "No output" text).
    void retranslate();

signals:
    void headerClicked(const QUuid &id);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void attachBox();
    void measureBox();
    void showBoxText();

    HistoryListModel *m_model;
    HistoryRowDelegate *m_delegate;
    QPointer<QWidget> m_box;
    QUuid m_boxID; // the record the box shows
    int m_boxHeight = 0;
    int m_measuredWidth = -1;
};

// The History tab: the runs that the history holds, one of them expandable to show
// its output, a footer with their count and Clear All, or a note when there are
// none. Follows the history while shown.
//
// Object names: "historyTab", "historyList", "emptyText", "footerText", "clearAll",
// "outputText"; the confirmation is the message box "clearConfirm".
class HistoryTab : public QWidget {
    Q_OBJECT
public:
    explicit HistoryTab(const SettingsServices &services, QWidget *parent = nullptr);

    HistoryListView *list() const { return m_list; }
    const std::optional<QUuid> &expandedID() const { return m_expandedID; }
    // The onToggle of the row with that id.
    void toggle(const QUuid &id);

private:
    void reload();
    void retranslate();
    void askToClear();

    SettingsServices m_services;
    ExecHistoryStore &m_history;
    std::optional<QUuid> m_expandedID;
    QStackedLayout *m_pages = nullptr;
    QLabel *m_empty = nullptr;
    HistoryListView *m_list = nullptr;
    QLabel *m_footer = nullptr;
    QPushButton *m_clear = nullptr;
    QPointer<QMessageBox> m_confirm;
    bool m_reloadPending = false;
};
