/*
 * Checks the paging helpers. page_count turns a record count into a number of pages,
 * page_strip_numbers picks the page numbers shown around the current page, and PageStrip drives a
 * strip table with previous and next buttons. The last test builds real widgets, so it makes its
 * own QApplication. In it, update returns false when the current page had to be pulled back, and
 * the caller then calls it again with the same total to redraw.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include "pages/common/paging.h"

using vuvudovi::page_count;
using vuvudovi::page_strip_numbers;

namespace {

std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int n = first; n <= last; ++n) out.push_back(n);
    return out;
}

}  // namespace

TEST(Paging, PageCountRoundsUp) {
    // Record count and expected pages: ten per page, rounded up, so 11 gives 2 and 101 gives 11.
    // Zero and negative counts give 0.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {10, 1}, {11, 2}, {100, 10}, {101, 11}, {-3, 0}};
    for (const auto& [total, pages] : cases) EXPECT_EQ(page_count(total), pages) << total;
}

TEST(Paging, StripIsElevenNumbersAroundTheCurrentPageClampedAtBothEnds) {
    struct Case {
        int current, pages;
        std::vector<int> numbers;
    };
    // Eleven numbers with the current page sixth where possible: 7 of 30 gives 2 to 12. Near the
    // ends the window is clamped, so 1 of 30 gives 1 to 11 and 30 of 30 gives 20 to 30.
    const Case cases[] = {
        {1, 1, {1}},           {3, 7, range(1, 7)},     {11, 11, range(1, 11)}, {1, 30, range(1, 11)},
        {6, 30, range(1, 11)}, {7, 30, range(2, 12)},   {15, 30, range(10, 20)}, {25, 30, range(20, 30)},
        {30, 30, range(20, 30)}, {12, 12, range(2, 12)},
    };
    for (const Case& c : cases) EXPECT_EQ(page_strip_numbers(c.current, c.pages), c.numbers) << c.current << "/" << c.pages;
}

TEST(Paging, CurrentPageBeyondTheEndIsPulledBackToTheLastNumber) {
    int argc = 1;
    char name[] = "paging_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTableWidget strip;
    QPushButton prev, next;
    vuvudovi::PageStrip paging(&strip, &prev, &next, nullptr);

    // Move to page 3 of 3, then the records shrink to two pages.
    int reloads = 0;
    QObject::connect(&paging, &vuvudovi::PageStrip::page_changed, [&](int) { ++reloads; });
    ASSERT_TRUE(paging.update(25));
    next.click();
    next.click();
    EXPECT_EQ(paging.current_page(), 3);
    EXPECT_EQ(reloads, 2);
    ASSERT_TRUE(paging.update(25));
    EXPECT_FALSE(next.isEnabled());
    EXPECT_TRUE(prev.isEnabled());

    // 15 records make two pages, so page 3 is past the end. The second call draws two columns with
    // page 2 current.
    EXPECT_FALSE(paging.update(15));
    EXPECT_EQ(paging.current_page(), 2);
    EXPECT_TRUE(paging.update(15));
    EXPECT_EQ(strip.columnCount(), 2);
    EXPECT_EQ(strip.currentColumn(), 1);

    // No records: both buttons off, the strip left as it was.
    EXPECT_TRUE(paging.update(0));
    EXPECT_FALSE(prev.isEnabled());
    EXPECT_FALSE(next.isEnabled());
    EXPECT_EQ(strip.columnCount(), 2);
}
