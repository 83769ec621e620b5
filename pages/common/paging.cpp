/*
 * Provides page arithmetic, the request arguments for one page of a table, and PageStrip, which
 * draws the page numbers and drives the prev and next buttons. A page change emits page_changed.
 * The owner then reloads and calls update with the new total. update may move the page back and
 * return false, so the owner fetches again.
 */
#include "pages/common/paging.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

namespace vuvudovi {

// Rounds up: 25 rows at 10 per page gives (25+9)/10 = 3 pages, and a total of zero or less gives
// 0.
int page_count(int total, int per_page) { return total <= 0 ? 0 : (total + per_page - 1) / per_page; }

nlohmann::ordered_json paged_list_args(const std::string& table, int page, const std::string& order_field,
                                       const nlohmann::ordered_json& setfield, bool with_wheres) {
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    args["tbname"] = table;
    args["pages"] = page;
    args["limits"] = kRowsPerPage;
    args["orders"] = "DESC";
    if (with_wheres) args["wheres"] = "";
    args["orders_fields"] = order_field;
    args["setfield"] = setfield;
    return args;
}

// Centres a window on current and slides it to stay inside 1..pages. With max_view 5 and 20 pages,
// current 7 shows 5 to 9, current 2 shows 1 to 5, and current 19 shows 16 to 20.
std::vector<int> page_strip_numbers(int current, int pages, int max_view) {
    int first = 1;
    int last = pages;
    if (pages > max_view) {
        const int half = max_view / 2;
        first = current - half;
        last = current + half;
        if (first < 1) {
            first = 1;
            last = max_view;
        } else if (last > pages) {
            last = pages;
            first = pages - max_view + 1;
        }
    }
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

PageStrip::PageStrip(QTableWidget* strip, QPushButton* prev, QPushButton* next, QObject* parent)
    : QObject(parent), strip_(strip), prev_(prev), next_(next) {
    strip_->horizontalHeader()->hide();
    strip_->verticalHeader()->hide();
    strip_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Prev guards page 1 itself, while next relies on update disabling the button on the last
    // page.
    connect(prev_, &QPushButton::clicked, this, [this] {
        if (current_ > 1) go_to(current_ - 1);
    });
    connect(next_, &QPushButton::clicked, this, [this] { go_to(current_ + 1); });
    connect(strip_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (const QTableWidgetItem* item = strip_->item(row, column)) go_to(item->text().toInt());
    });
}

void PageStrip::go_to(int page) {
    current_ = page;
    emit page_changed(page);
}

bool PageStrip::update(int total) {
    const int pages = page_count(total);
    prev_->setEnabled(current_ != 1 && total > 0);
    next_->setEnabled(current_ != pages && total > 0);
    // With no rows both buttons are disabled and the strip is not rebuilt; returning true ends the
    // caller's reload loop.
    if (total <= 0) return true;

    const std::vector<int> numbers = page_strip_numbers(current_, pages);
    strip_->clear();
    strip_->setRowCount(1);
    strip_->setColumnCount(static_cast<int>(numbers.size()));
    int current_column = -1;
    for (int i = 0; i < static_cast<int>(numbers.size()); ++i) {
        auto* item = new QTableWidgetItem(QString::number(numbers[i]));
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        strip_->setItem(0, i, item);
        strip_->setColumnWidth(i, 30);
        if (numbers[i] == current_) current_column = i;
    }
    // The current page is not among the numbers, as when it lies past the last page. It moves to
    // the highest number shown, and false asks the caller to fetch again.
    if (current_column < 0) {
        current_ = numbers.back();
        return false;
    }
    strip_->setCurrentCell(0, current_column);
    return true;
}

}  // namespace vuvudovi
