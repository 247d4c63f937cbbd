#pragma once

// The list of videos as the window shows it: a line a row with its name, its length and
// preset, and its state, the running row marked, the states coloured by how they ended. The
// rows themselves are the run's; this only shows them and says which the user picked.
#include <QObject>
#include <QString>
#include <vector>

#include "export_queue.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace steadix {

// What a row says when its line is too narrow for it (its tooltip, and what a screen reader
// reads of it): the source's whole path, its state, and its result's whole path once there is
// one.
QString row_full_text(const QueueRow& row);

class ListView : public QObject {
    Q_OBJECT
  public:
    // Shows the rows in `tree` (MainWindowUi's), which stays the window's.
    explicit ListView(QTreeWidget* tree);

    // Every row anew, `selected` (a row's id) the current one; the lengths and presets are for
    // the chosen `preset`.
    void fill(const std::vector<QueueRow>& rows, int selected, const QString& preset);
    // One row's line as the row is now.
    void update(const QueueRow& row, const QString& preset);
    // The ids of the rows the user selected.
    std::vector<int> selected_ids() const;

  signals:
    // The user made the row with this id the current one.
    void row_chosen(int id);
    // Delete was pressed in the list.
    void remove_wanted();

  private:
    QTreeWidgetItem* item_for(int id) const;
    void show_row(QTreeWidgetItem* item, const QueueRow& row, const QString& preset);

    QTreeWidget* tree_;
};

}  // namespace steadix
