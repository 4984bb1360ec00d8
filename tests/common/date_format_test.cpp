// The date formatter's own expectations, the same on every system (this file also runs under Wine).
#include "back_function/common/date_format.hpp"

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {

using platform::calendar_date;
using platform::CalendarTime;

// The day, month, minute and second are single digits so that padding shows: %d gives "09" but %e
// gives " 9". Hour 12 is the case where the 12-hour clock must write 12 and not 0, and must say
// PM. The offset is in seconds east of UTC, so 7200 reads as +0200.
CalendarTime summer_noon_in_berlin() {
    CalendarTime t = calendar_date(2024, 6, 9, 12, 5, 7);
    t.utc_offset = 7200;
    t.zone = "CEST";
    return t;
}

TEST(DateFormat, WritesEveryDirectiveAsTheGnuLibraryDoes) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%a %A %b %B %h", "Sun Sunday Jun June Jun"},
        {"%c", "Sun Jun  9 12:05:07 2024"},
        {"%C %y %Y %G %g %V", "20 24 2024 2024 24 23"},
        {"%d %e %j %m %u %w %U %W", "09  9 161 06 7 0 23 23"},
        {"%D|%x|%F", "06/09/24|06/09/24|2024-06-09"},
        {"%H %I %M %S %p", "12 12 05 07 PM"},
        {"%r|%R|%T|%X", "12:05:07 PM|12:05|12:05:07|12:05:07"},
        {"%z %Z", "+0200 CEST"},
        {"%n%t%%", "\n\t%"},
        {"%Ey %EY %EC %Ec %Od %Oe %OH %Om %Ob", "24 2024 20 Sun Jun  9 12:05:07 2024 09  9 12 06 Jun"},
        {"%Ea %OY %Ox", "%Ea %OY %Ox"}, // a modifier that fits no conversion stays as text
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        const auto got = format_date_time(c.format, summer_noon_in_berlin(), DirectiveRules::Strict);
        EXPECT_EQ(got.text, c.expected) << c.format;
        // Strict rules still accept a modifier before a known letter it does not fit: "%Ea" is
        // copied as text and nothing is refused. An unknown letter after the modifier, as in
        // "%Eq", refuses the format instead.
        EXPECT_EQ(got.refused, "") << c.format;
    }
}

// An ISO week belongs to the year that holds its Thursday, so %G can differ from %Y on both sides
// of New Year. 1 January 2005 is a Saturday and still in 2004-W53, while 29 December 2008 is a
// Monday and already in 2009-W01. %U and %W count from the first Sunday or Monday and give 00
// before it. %C is not padded and takes all digits above the last two: year 12345 gives 123 and
// 45.
TEST(DateFormat, CountsIsoWeeksAndCenturiesAtTheEdgesOfTheYear) {
    const struct {
        CalendarTime when;
        const char* expected; // %G-W%V-%u %U %W %C %y
    } cases[] = {
        {calendar_date(2004, 12, 31), "2004-W53-5 52 52 20 04"},
        {calendar_date(2005, 1, 1), "2004-W53-6 00 00 20 05"},
        {calendar_date(2008, 12, 29), "2009-W01-1 52 52 20 08"},
        {calendar_date(1, 1, 1), "1-W01-1 00 01 0 01"},
        {calendar_date(999, 12, 31), "1000-W01-2 52 52 9 99"},
        {calendar_date(12345, 3, 1), "12345-W09-4 08 09 123 45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_date_time("%G-W%V-%u %U %W %C %y", c.when, DirectiveRules::Strict).text, c.expected)
            << c.expected;
}

TEST(DateFormat, ADateFromATagHasNoZone) {
    // A date without a zone writes nothing for %z and %Z; "+0000" would claim UTC.
    const auto got = format_date_time("[%z][%Z]", calendar_date(2024, 6, 9), DirectiveRules::Strict);
    EXPECT_EQ(got.text, "[][]");
    CalendarTime west = calendar_date(2024, 1, 1);
    // This is -12628 seconds. The hours and minutes must come from the magnitude, because rounding
    // the negative number down to whole minutes would give -0331.
    west.utc_offset = -(3 * 3600 + 30 * 60 + 28); // seconds are dropped, as the GNU library does
    EXPECT_EQ(format_date_time("%z", west, DirectiveRules::Strict).text, "-0330");
}

TEST(DateFormat, StrictRulesRefuseTheWholeFormatAndNameTheDirective) {
    const struct {
        const char* format;
        const char* refused;
    } cases[] = {
        {"%s", "%s"},   {"%-d.%m", "%-d"}, {"%Y%", "%"},     {"%5Y", "%5Y"}, {"%Eq", "%Eq"},
        {"%Y%E", "%E"}, {"%Y-%k", "%k"},   {"%_H%s", "%_H"}, {"%^a", "%^a"}, {"%P", "%P"},
    };
    // The first directive that is refused is the one named, cut right after its letter: "%_H%s"
    // gives "%_H". The text comes back empty even when valid directives came before, as in
    // "%Y-%k".
    for (const auto& c : cases) {
        const auto got = format_date_time(c.format, summer_noon_in_berlin(), DirectiveRules::Strict);
        EXPECT_EQ(got.refused, c.refused) << c.format;
        EXPECT_EQ(got.text, "") << c.format;
    }
    // The explicit length keeps the NUL in the view; built from the pointer alone, it would end
    // after "%Y" and pass. The NUL is reported as a backslash and a zero, which can be printed.
    EXPECT_EQ(format_date_time(std::string_view("%Y\0", 3), summer_noon_in_berlin(), DirectiveRules::Strict)
                  .refused,
              "\\0");
}

TEST(DateFormat, LenientRulesCopyWhatTheyDoNotKnow) {
    const struct {
        const char* format;
        const char* expected;
        const char* refused;
    } cases[] = {
        {"%s-%Y", "%s-2024", "%s"}, {"%Ey", "%Ey", "%Ey"}, // modifiers are not read here
        {"%Y%", "2024%", "%"},      {"%%%d", "%09", ""},   {"%-d", "%-d", "%-d"},
    };
    // Here a refusal does not stop the writing: the unknown directive is copied, the rest is still
    // filled in, and refused names it all the same. So "%s-%Y" gives "%s-2024" together with "%s",
    // and callers can't take a filled refused for an empty text.
    for (const auto& c : cases) {
        const auto got = format_date_time(c.format, summer_noon_in_berlin(), DirectiveRules::Lenient);
        EXPECT_EQ(got.text, c.expected) << c.format;
        EXPECT_EQ(got.refused, c.refused) << c.format;
    }
}

TEST(DateFormat, SaysWhichDirectiveIsNotSupported) {
    EXPECT_EQ(unsupported_format_message("%-d"), "format '%-d' is not supported");
}

} // namespace
} // namespace tessaly::common
