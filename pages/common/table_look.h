#pragma once
// The one look of every table: header style, no row header, centred read-only
// cells, check boxes in the first column, push buttons in cells, and the state
// colours ("Running" red, "Ready" green).
#include <QString>

class QCheckBox;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace vuvudovi {

inline constexpr const char* kHeaderStyle =
    "QHeaderView::section {color: black;background-color: #f0f0f0;border-bottom: 1px solid black;}";

void apply_table_look(QTableWidget* table);

struct TableColumn {
    const char* header;
    int width;
};

// Sets the column count, the header texts and the widths.
void set_table_columns(QTableWidget* table, const TableColumn* columns, int count);
template <int N>
void set_table_columns(QTableWidget* table, const TableColumn (&columns)[N]) {
    set_table_columns(table, columns, N);
}

// A centred, read-only text cell; "Running" and "Ready" get their colours.
QTableWidgetItem* text_item(const QString& text);

// An unticked 15 x 15 check box centred in a cell widget. find with ticked_check_box().
QWidget* check_box_cell(bool enabled = true);
QCheckBox* cell_check_box(QTableWidget* table, int row, int column = 0);

}  // namespace vuvudovi
