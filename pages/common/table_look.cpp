/*
 * Gives every table the same look and builds and finds its cells. apply_table_look sets the header
 * style, hides the row header and blocks editing, and set_table_columns takes headers and widths
 * from a TableColumn array. A check box cell is a plain widget holding the box in a centred
 * layout, so cell_check_box searches the cell's children rather than casting the cell widget.
 */
#include "pages/common/table_look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>

namespace vuvudovi {

void apply_table_look(QTableWidget* table) {
    table->horizontalHeader()->setStyleSheet(QString::fromLatin1(kHeaderStyle));
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void set_table_columns(QTableWidget* table, const TableColumn* columns, int count) {
    table->setColumnCount(count);
    QStringList headers;
    // Headers are read as Latin-1, so each header text must be ASCII or Latin-1.
    for (int i = 0; i < count; ++i) headers << QString::fromLatin1(columns[i].header);
    table->setHorizontalHeaderLabels(headers);
    for (int i = 0; i < count; ++i) table->setColumnWidth(i, columns[i].width);
}

QTableWidgetItem* text_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    // The match is exact and case-sensitive: "running" or "Ready " keeps the default colour.
    if (text == QLatin1String("Running")) item->setForeground(Qt::red);
    if (text == QLatin1String("Ready")) item->setForeground(Qt::darkGreen);
    return item;
}

QWidget* check_box_cell(bool enabled) {
    auto* cell = new QWidget;
    auto* box = new QCheckBox(cell);
    box->setFixedSize(15, 15);
    box->setEnabled(enabled);
    auto* layout = new QHBoxLayout(cell);
    layout->addWidget(box);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(0, 0, 0, 0);
    return cell;
}

QCheckBox* cell_check_box(QTableWidget* table, int row, int column) {
    QWidget* cell = table->cellWidget(row, column);
    // Null when the cell holds no widget, for example when it holds a text item.
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

}  // namespace vuvudovi
