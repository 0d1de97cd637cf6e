/*
 * Checks that eraseFrontN and eraseBackN return shortened views and keep the original start.
 * Erasing the full length gives an empty view, and erasing one more than the length raises the
 * assertion incident from either end.
 */
#include "Platform/values/StringView.h"

#include <gtest/gtest.h>

TEST(StringView, ErasingFromEitherEndKeepsTheRestAndRefusesTooMuch)
{
    const cx::StringView view("abcdef");
    EXPECT_EQ(view.eraseFrontN(0).str(), "abcdef");
    EXPECT_EQ(view.eraseFrontN(2).str(), "cdef");
    EXPECT_TRUE(view.eraseFrontN(6).empty());
    EXPECT_EQ(view.eraseBackN(2).str(), "abcd");
    EXPECT_EQ(view.eraseBackN(2).data(), view.data());
    EXPECT_TRUE(view.eraseBackN(6).empty());
    // Both member functions share a signature, so a pointer to member runs the same overflow check
    // on each.
    for (auto erase : {&cx::StringView::eraseFrontN, &cx::StringView::eraseBackN}) {
        try {
            (view.*erase)(7);
            ADD_FAILURE() << "no assertion";
        } catch (const cx::CXIncident& e) {
            EXPECT_EQ(e.messageKey(), "CXAssertionFailure");
            EXPECT_EQ(e.GetParameters().at(0).GetAsUTF8(), "n has to be shorter than the string");
        }
    }
}
