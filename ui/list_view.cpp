#include "list_view.h"

#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QTreeWidget>

#include "main_window_ui.h"
#include "palette.h"

using namespace Qt::StringLiterals;

namespace steadix {

QString row_full_text(const QueueRow& row) {
    QString text = QDir::toNativeSeparators(row.source.path) + u'\n' + row_state_text(row);
    if (!row.output.isEmpty()) {
        text += u"\n\u2192 "_s + QDir::toNativeSeparators(row.output);
    }
    return text;
}

ListView::ListView(QTreeWidget* tree) : QObject(tree), tree_(tree) {
    // The current row's details show above the list.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) {
            emit row_chosen(item->data(QUEUE_NAME, Qt::UserRole).toInt());
        }
    });
    auto* remove = new QShortcut(QKeySequence::Delete, tree_);
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &ListView::remove_wanted);
}

void ListView::fill(const std::vector<QueueRow>& rows, int selected, const QString& preset) {
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    for (const QueueRow& row : rows) {
        auto* item = new QTreeWidgetItem(tree_);
        item->setData(QUEUE_NAME, Qt::UserRole, row.id);
        show_row(item, row, preset);
        if (row.id == selected) {
            item->setSelected(true);
            tree_->setCurrentItem(item, QUEUE_NAME, QItemSelectionModel::NoUpdate);
        }
    }
}

void ListView::update(const QueueRow& row, const QString& preset) {
    if (QTreeWidgetItem* item = item_for(row.id)) {
        show_row(item, row, preset);
    }
}

std::vector<int> ListView::selected_ids() const {
    std::vector<int> ids;
    for (const QTreeWidgetItem* item : tree_->selectedItems()) {
        ids.push_back(item->data(QUEUE_NAME, Qt::UserRole).toInt());
    }
    return ids;
}

QTreeWidgetItem* ListView::item_for(int id) const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (item->data(QUEUE_NAME, Qt::UserRole).toInt() == id) {
            return item;
        }
    }
    return nullptr;
}

void ListView::show_row(QTreeWidgetItem* item, const QueueRow& row, const QString& preset) {
    const bool running = row.state == QueueRow::State::Running;
    const QString name = QFileInfo(row.source.path).fileName();
    item->setText(QUEUE_NAME, (running ? u"\u25B6 "_s : QString()) + name);
    item->setText(QUEUE_DETAIL, row_detail_text(row.source, preset));
    const QString state = row_state_text(row);
    item->setText(QUEUE_STATE, state);
    // The columns cut long names in the middle: the whole of them is one hover (or one
    // screen-reader question) away, on every column of the row.
    const QString full = row_full_text(row);
    for (const int column : {QUEUE_NAME, QUEUE_DETAIL, QUEUE_STATE}) {
        item->setToolTip(column, full);
        item->setData(column, Qt::AccessibleDescriptionRole, full);
    }
    // Read out as the name, not the running mark; the state column says it runs.
    item->setData(QUEUE_NAME, Qt::AccessibleTextRole, name);
    // The running row is marked by its name; the other columns keep their width.
    QFont font = tree_->font();
    font.setBold(running);
    item->setFont(QUEUE_NAME, font);
    const bool bad = row.state == QueueRow::State::Failed || row.state == QueueRow::State::Warning;
    const bool good =
        row.state == QueueRow::State::Ready || row.state == QueueRow::State::DoneBefore;
    item->setForeground(QUEUE_STATE, QColor(colour(good ? ACCENT : bad ? DANGER : TEXT_DIM)));
}

}  // namespace steadix
