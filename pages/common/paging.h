#pragma once
// Paging shared by the project list, the member list and the notice dialog:
// 10 records a page, a strip of at most 11 page numbers, Prev and Next.
#include <QObject>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

namespace vuvudovi {

inline constexpr int kRowsPerPage = 10;
inline constexpr int kMaxStripNumbers = 11;

// ceil(total / per_page); 0 for no records.
int page_count(int total, int per_page = kRowsPerPage);

// The numbers the strip shows: 1..pages when they fit, else the window
// current-5..current+5 moved inside 1..pages.
std::vector<int> page_strip_numbers(int current, int pages, int max_view = kMaxStripNumbers);

// The members a paged list request starts with, in the order the server
// reads them: the table, the page, ten rows, newest first by `order_field`,
// an empty filter when `with_wheres`, and the fields to return. The caller
// appends the user members.
nlohmann::ordered_json paged_list_args(const std::string& table, int page, const std::string& order_field,
                                       const nlohmann::ordered_json& setfield, bool with_wheres);

class PageStrip : public QObject {
    Q_OBJECT

public:
    PageStrip(QTableWidget* strip, QPushButton* prev, QPushButton* next, QObject* parent);

    int current_page() const { return current_; }

    // Enables Prev and Next and rebuilds the strip (only when total > 0) for
    // `total` records. Returns false when the current page lies beyond the
    // strip (after deletions): the current page is then the strip's highest
    // number and the caller reloads again.
    bool update(int total);

signals:
    // The user moved to another page; the owner reloads.
    void page_changed(int page);

private:
    void go_to(int page);

    QTableWidget* strip_;
    QPushButton* prev_;
    QPushButton* next_;
    int current_ = 1;
};

}  // namespace vuvudovi
