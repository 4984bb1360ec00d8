// The date formatter and the local calendar give, for every directive that date templates
// accept, exactly the text of the GNU C library's strftime over localtime_r: what the templates
// gave on Linux before they stopped depending on the C runtime.
#include "back_function/common/date_format.hpp"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {

using platform::CalendarTime;

constexpr std::string_view DIRECTIVES = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";

// Every directive alone, with each modifier, and a few in company.
std::vector<std::string> every_format() {
    std::vector<std::string> formats;
    for (const char* modifier : {"", "E", "O"})
        for (const char c : DIRECTIVES)
            formats.push_back(std::string("%") + modifier + c);
    formats.push_back("%Y-%m-%d %H:%M:%S");
    formats.push_back("IMG_%Y%m%d_%H%M%S %Z%z end");
    return formats;
}

std::string glibc_text(const std::string& format, const std::tm& tm) {
    // A marker keeps the result non-empty, so a zero return can only mean a short buffer.
    const std::string marked = format + "#";
    char buf[512];
    const std::size_t n = std::strftime(buf, sizeof buf, marked.c_str(), &tm);
    EXPECT_GT(n, 0u) << format;
    return std::string(buf, n ? n - 1 : 0);
}

void expect_same_texts(const CalendarTime& ours, const std::tm& theirs, const std::string& label) {
    for (const auto& format : every_format()) {
        const auto got = format_date_time(format, ours, DirectiveRules::Strict);
        EXPECT_EQ(got.refused, "") << label << " " << format;
        EXPECT_EQ(got.text, glibc_text(format, theirs)) << label << " " << format;
    }
}

class InZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TZ", GetParam(), 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_P(InZone, LocalCalendarAndFormatMatchLocaltimeAndStrftime) {
    const std::int64_t moments[] = {
        -62135596800, // 0001-01-01 UTC, local mean time in most zones
        -2208988800,  // 1900
        -1500000000,  // 1922, summer time in some zones
        -86401,       // 1969-12-30 23:59:59 UTC
        -1,           0,
        1711846799,                 // just before the spring change in Europe, 2024
        1711846800,                 // just after it
        1729990800,                 // the autumn change in Europe, 2024
        1720000000,   253402300799, // 9999-12-31 23:59:59 UTC
        253402300800,               // year 10000
    };
    for (const std::int64_t s : moments) {
        const std::time_t t = static_cast<std::time_t>(s);
        std::tm tm{};
        ASSERT_TRUE(::localtime_r(&t, &tm));
        const auto ours = platform::local_calendar(s);
        ASSERT_TRUE(ours) << s;
        EXPECT_EQ(ours->year, tm.tm_year + 1900);
        EXPECT_EQ(ours->year_day, tm.tm_yday);
        EXPECT_EQ(ours->weekday, tm.tm_wday);
        // Back to the moment: the same wall clock, whichever of two repeated hours the system picks.
        const auto back = platform::from_local_calendar(ours->year, ours->month, ours->day, ours->hour,
                                                        ours->minute, ours->second);
        ASSERT_TRUE(back) << s;
        const auto again = platform::local_calendar(*back);
        ASSERT_TRUE(again) << s;
        EXPECT_EQ(format_date_time("%F %T", *again, DirectiveRules::Strict).text,
                  format_date_time("%F %T", *ours, DirectiveRules::Strict).text)
            << s;
        expect_same_texts(*ours, tm, std::string(GetParam()) + " @" + std::to_string(s));
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, InZone,
                         ::testing::Values("UTC", "Europe/Berlin", "Europe/Amsterdam", "America/St_Johns",
                                           "Asia/Kolkata", "Africa/Monrovia", "Australia/Lord_Howe"));

TEST(DateFormatGlibc, DatesFromTagsMatchStrftimeOverTheirFields) {
    // A date read from a tag: no zone (tm_isdst -1), weekday and day of the year worked out.
    for (const int year : {-1000, -401, -101, -100, -99,  -5,   -1,   0,    1,    99,   100,  999,   1000,
                           1582,  1600, 1899, 1900, 1969, 1970, 2000, 2004, 2008, 2024, 9999, 10000, 12345})
        for (const auto& [month, day] :
             {std::pair{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 29}, {12, 28}, {12, 29}, {12, 30}, {12, 31}})
            for (const int hour : {0, 11, 12, 23}) {
                std::tm tm{};
                tm.tm_year = year - 1900;
                tm.tm_mon = month - 1;
                tm.tm_mday = day;
                tm.tm_hour = hour;
                tm.tm_min = 7;
                tm.tm_sec = 9;
                ::timegm(&tm); // fills the weekday and the day of the year (29 February may roll over)
                tm.tm_isdst = -1;
                tm.tm_gmtoff = 0;
                tm.tm_zone = nullptr;
                const auto ours = platform::calendar_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                                          tm.tm_hour, tm.tm_min, tm.tm_sec);
                expect_same_texts(ours, tm,
                                  std::to_string(year) + "-" + std::to_string(month) + "-" +
                                      std::to_string(day) + " " + std::to_string(hour));
            }
}

// What the automation template did before: each two-character directive through strftime on
// its own, anything else copied.
std::string old_automation_text(std::string_view format, const std::tm& when) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size() ||
            DIRECTIVES.find(format[i + 1]) == std::string_view::npos) {
            out.push_back(format[i]);
            continue;
        }
        const char directive[3] = {'%', format[i + 1], '\0'};
        char buf[128];
        out.append(buf, std::strftime(buf, sizeof buf, directive, &when));
        ++i;
    }
    return out;
}

TEST(DateFormatGlibc, LenientRulesKeepTheAutomationTemplatesTexts) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const std::time_t t = 1720000000;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    const auto ours = platform::local_calendar(t);
    ASSERT_TRUE(ours);
    std::vector<std::string> formats = every_format();
    for (const char* odd : {"%s", "%", "100%", "%-d", "%%%", "%Ey", "a%qb%", "%Y%m%d_%%"})
        formats.push_back(odd);
    for (const auto& format : formats)
        EXPECT_EQ(format_date_time(format, *ours, DirectiveRules::Lenient).text,
                  old_automation_text(format, tm))
            << format;
    ::unsetenv("TZ");
    ::tzset();
}

} // namespace
} // namespace tessaly::common
