#include "URLTesting.h"

#include "Platform/CoreFoundation/TestAllocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace URLTesting;

namespace {

// ---- Parsing

TEST(CFURL, IsMadeOfWhatIsAURLOnly) {
    for (const char* const good : {"http://www.example.com/",
                                   "http:",
                                   "a",
                                   "//host",
                                   "/",
                                   "?q",
                                   "#f",
                                   "a%20b",
                                   "mailto:a@b?subject=x",
                                   "a:b:c",
                                   "http://[::1]:80/",
                                   "http://[fe80::1%25eth0]/",
                                   "http://[v7.a:b]/",
                                   "http://h:/",
                                   "http://@h",
                                   "http://",
                                   "file:///a",
                                   "./a:b",
                                   "http://a/?b[]=1",
                                   "tel:+1-816",
                                   "urn:oasis:names",
                                   "HTTP://h/A;b=c",
                                   "http://%41.b/",
                                   "x://u:p:q@h",
                                   "a/b:c"}) {
        EXPECT_EQ(stringOf(url(good)), good);
    }
    for (const char* const bad : {"",
                                  "http://a b/",
                                  "a b",
                                  "\xC3\xA4",
                                  "%",
                                  "a%2",
                                  "a%zz",
                                  "#a#b",
                                  "http://[::1",
                                  "http://[1.2.3.4]/",
                                  "http://[::1]a/",
                                  "http://h:8a/",
                                  "http://a@b@c/",
                                  "http://[]/",
                                  "1a:b",
                                  ":a",
                                  "a[b]",
                                  "<a>",
                                  "a\\b",
                                  "a^b",
                                  "a|b",
                                  "\"a\"",
                                  "{a}",
                                  "`",
                                  "a\n",
                                  "http://[fe80::1%eth0]/",
                                  "http://[fe80::1%25]/",
                                  "http://[v.a]/",
                                  "http://[v7.]/",
                                  "http://h[/"}) {
        EXPECT_EQ(stringOf(url(bad)), "(null)") << bad;
    }
    EXPECT_EQ(stringOf(url(std::string_view("a\0b", 3))), "(null)");
}

TEST(CFURL, IsTakenApart) {
    const auto u = url("http://us%40er:pa%20ss@www.example.com:8080/a%20b/c.d;p?q%20r#f%20g");
    EXPECT_TRUE(CFURLCanBeDecomposed(u));
    EXPECT_EQ(taken(CFURLCopyScheme(u)), "http");
    EXPECT_EQ(taken(CFURLCopyNetLocation(u)), "us%40er:pa%20ss@www.example.com:8080");
    EXPECT_EQ(taken(CFURLCopyUserName(u)), "us@er");
    EXPECT_EQ(taken(CFURLCopyPassword(u)), "pa%20ss");
    EXPECT_EQ(taken(CFURLCopyHostName(u)), "www.example.com");
    EXPECT_EQ(CFURLGetPortNumber(u), 8080);
    EXPECT_EQ(taken(CFURLCopyPath(u)), "/a%20b/c.d;p");
    EXPECT_EQ(taken(CFURLCopyParameterString(u, nullptr)), "(null)");
    EXPECT_EQ(taken(CFURLCopyQueryString(u, nullptr)), "q%20r");
    EXPECT_EQ(taken(CFURLCopyQueryString(u, CFSTR(""))), "q r");
    EXPECT_EQ(taken(CFURLCopyQueryString(u, CFSTR(" "))), "q%20r");
    EXPECT_EQ(taken(CFURLCopyFragment(u, nullptr)), "f%20g");
    EXPECT_EQ(taken(CFURLCopyFragment(u, CFSTR(""))), "f g");
    EXPECT_EQ(taken(CFURLCopyResourceSpecifier(u)), "?q%20r#f%20g");
    EXPECT_EQ(taken(CFURLCopyLastPathComponent(u)), "c.d;p");
    EXPECT_EQ(taken(CFURLCopyPathExtension(u)), "d;p");
    EXPECT_EQ(CFURLGetBaseURL(u), nullptr);
}

TEST(CFURL, TellsAbsentPartsFromEmptyOnes) {
    const auto absent = url("http://host"), empty = url("http://@host:?#");
    EXPECT_EQ(taken(CFURLCopyUserName(absent)), "(null)");
    EXPECT_EQ(taken(CFURLCopyUserName(empty)), "");
    EXPECT_EQ(taken(CFURLCopyPassword(empty)), "(null)");
    EXPECT_EQ(CFURLGetPortNumber(absent), -1);
    EXPECT_EQ(CFURLGetPortNumber(empty), -1);
    EXPECT_EQ(taken(CFURLCopyPath(absent)), "");
    EXPECT_EQ(taken(CFURLCopyQueryString(absent, nullptr)), "(null)");
    EXPECT_EQ(taken(CFURLCopyQueryString(empty, nullptr)), "");
    EXPECT_EQ(taken(CFURLCopyFragment(absent, nullptr)), "(null)");
    EXPECT_EQ(taken(CFURLCopyFragment(empty, nullptr)), "");
    EXPECT_EQ(taken(CFURLCopyResourceSpecifier(absent)), "(null)");
    EXPECT_EQ(taken(CFURLCopyResourceSpecifier(empty)), "?#");
    EXPECT_EQ(taken(CFURLCopyNetLocation(url("file:///a"))), "(null)");
    EXPECT_EQ(taken(CFURLCopyHostName(url("file:///a"))), "(null)");
    EXPECT_EQ(taken(CFURLCopyNetLocation(url("/a"))), "(null)");
    EXPECT_EQ(taken(CFURLCopyScheme(url("/a"))), "(null)");
}

TEST(CFURL, ReadsPortsThatFitOnly) {
    EXPECT_EQ(CFURLGetPortNumber(url("http://h:0/")), 0);
    EXPECT_EQ(CFURLGetPortNumber(url("http://h:2147483647/")), 2147483647);
    EXPECT_EQ(CFURLGetPortNumber(url("http://h:2147483648/")), -1);
    EXPECT_EQ(CFURLGetPortNumber(url("http://[::1]:443/")), 443);
    EXPECT_EQ(taken(CFURLCopyHostName(url("http://[::1]:443/"))), "::1");
    EXPECT_EQ(taken(CFURLCopyHostName(url("http://[fe80::1%25eth0]/"))), "fe80::1%eth0");
    EXPECT_EQ(taken(CFURLCopyHostName(url("http://%C3%A4.b/"))), "\xC3\xA4.b");
    EXPECT_EQ(taken(CFURLCopyHostName(url("http://%FF.b/"))), "(null)");
}

TEST(CFURL, WithoutASlashHasASchemeAndASpecifierOnly) {
    const auto u = url("mailto:a%20b@c?subject=x#y");
    EXPECT_FALSE(CFURLCanBeDecomposed(u));
    EXPECT_EQ(taken(CFURLCopyScheme(u)), "mailto");
    EXPECT_EQ(taken(CFURLCopyResourceSpecifier(u)), "a%20b@c?subject=x#y");
    EXPECT_EQ(taken(CFURLCopyPath(u)), "(null)");
    EXPECT_EQ(taken(CFURLCopyNetLocation(u)), "(null)");
    EXPECT_EQ(taken(CFURLCopyHostName(u)), "(null)");
    EXPECT_EQ(taken(CFURLCopyQueryString(u, nullptr)), "(null)");
    EXPECT_EQ(taken(CFURLCopyFragment(u, nullptr)), "(null)");
    EXPECT_EQ(taken(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle)), "(null)");
    EXPECT_EQ(taken(CFURLCopyLastPathComponent(u)), "(null)");
    EXPECT_EQ(CFURLCreateCopyDeletingLastPathComponent(nullptr, u), nullptr);
    EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, u, CFSTR("a"), false), nullptr);
}

TEST(CFURL, StrictPathsHaveNoLeadingSlash) {
    Boolean isAbsolute = false;
    EXPECT_EQ(taken(CFURLCopyStrictPath(url("http://h/a/b"), &isAbsolute)), "a/b");
    EXPECT_TRUE(isAbsolute);
    EXPECT_EQ(taken(CFURLCopyStrictPath(url("a/b"), &isAbsolute)), "a/b");
    EXPECT_FALSE(isAbsolute);
    EXPECT_EQ(taken(CFURLCopyStrictPath(url("http://h/"), &isAbsolute)), "");
    EXPECT_TRUE(isAbsolute);
    EXPECT_EQ(taken(CFURLCopyStrictPath(url("http://h"), nullptr)), "");
}

// ---- Resolving

TEST(CFURL, ResolvesTheExamplesOfRFC3986) {
    const auto base = url("http://a/b/c/d;p?q");
    const struct {
        const char* relative;
        const char* absolute;
    } cases[] = {
        // 5.4.1
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& each : cases) EXPECT_EQ(absolute(url(each.relative, base)), each.absolute) << each.relative;
}

TEST(CFURL, ResolvesAgainstUnusualBases) {
    EXPECT_EQ(absolute(url("b", url("http://a"))), "http://a/b");
    EXPECT_EQ(absolute(url("b", url("http://a?q"))), "http://a/b");
    EXPECT_EQ(absolute(url("?x", url("http://a"))), "http://a?x");
    EXPECT_EQ(absolute(url("b", url("x/y"))), "x/b");
    EXPECT_EQ(absolute(url("b", url("mailto:a"))), "mailto:b");
    EXPECT_EQ(absolute(url("..//b", url("x:/a/b"))), "x:/.//b");
    EXPECT_EQ(absolute(url("..//b", url("file:///a/b"))), "file:////b");
    EXPECT_EQ(absolute(url("//x://a", url("http://h/"))), "http://x://a") << "the port is empty";
}

TEST(CFURL, ResolvedAgainstARelativeBaseStaysRelative) {
    EXPECT_EQ(absolute(url("../b", url("a"))), "b");
    EXPECT_EQ(absolute(url("../", url("a"))), "./");
    EXPECT_EQ(absolute(url("../x:y", url("a/b"))), "./x:y");
    EXPECT_EQ(absolute(url("./x:y/z", url("a"))), "./x:y/z");
    EXPECT_EQ(absolute(url("?q", url("#f"))), "./?q");
    EXPECT_EQ(absolute(url("//h", url("a"))), "//h");
}

std::string resolved(std::string_view relative, CFURLRef base, bool isCompatible) {
    return takenURL(CFURLCreateAbsoluteURLWithBytes(nullptr, reinterpret_cast<const UInt8*>(relative.data()),
                                                    static_cast<CFIndex>(relative.size()), kCFStringEncodingUTF8, base,
                                                    isCompatible));
}

TEST(CFURL, IsMadeAbsoluteByOldOrNewRules) {
    const auto base = url("http://a/b/c/d;p?q");
    EXPECT_EQ(resolved("../g", base, false), "http://a/b/g");
    EXPECT_EQ(resolved("../g", base, true), "http://a/b/g");
    EXPECT_EQ(resolved("../../../g", base, false), "http://a/../g");
    EXPECT_EQ(resolved("../../../g", base, true), "http://a/g");
    EXPECT_EQ(resolved("../../../../g", base, false), "http://a/../../g");
    EXPECT_EQ(resolved("?y", base, false), "http://a/b/c/?y");
    EXPECT_EQ(resolved("?y", base, true), "http://a/b/c/d;p?y");
    EXPECT_EQ(resolved("http:g", base, false), "http:g");
    EXPECT_EQ(resolved("HTTP:g", base, true), "http://a/b/c/g");
    EXPECT_EQ(resolved("", base, true), "http://a/b/c/d;p?q");
    EXPECT_EQ(resolved("http://x/y", nullptr, true), "http://x/y");
    EXPECT_EQ(resolved("x/y", nullptr, true), "(null)");
    EXPECT_EQ(resolved("x/y", url("z"), true), "(null)");
    EXPECT_EQ(resolved("a b", base, true), "(null)");
    const auto made = hold(CFURLCreateAbsoluteURLWithBytes(nullptr, reinterpret_cast<const UInt8*>("g"), 1,
                                                           kCFStringEncodingUTF8, base, true));
    EXPECT_EQ(CFURLGetBaseURL(made), nullptr);
}

TEST(CFURL, TakesSchemeAndNetLocationFromItsBase) {
    const auto base = url("http://u:p@h:1/a/b?q#f");
    const auto relative = url("c?r", base);
    EXPECT_EQ(stringOf(relative), "c?r");
    EXPECT_EQ(CFURLGetBaseURL(relative), base.get());
    EXPECT_EQ(taken(CFURLCopyScheme(relative)), "http");
    EXPECT_EQ(taken(CFURLCopyNetLocation(relative)), "u:p@h:1");
    EXPECT_EQ(taken(CFURLCopyHostName(relative)), "h");
    EXPECT_EQ(taken(CFURLCopyUserName(relative)), "u");
    EXPECT_EQ(taken(CFURLCopyPassword(relative)), "p");
    EXPECT_EQ(CFURLGetPortNumber(relative), 1);
    EXPECT_EQ(taken(CFURLCopyPath(relative)), "c");
    EXPECT_EQ(taken(CFURLCopyQueryString(relative, nullptr)), "r");
    EXPECT_EQ(taken(CFURLCopyFragment(relative, nullptr)), "(null)");
    EXPECT_EQ(taken(CFURLCopyHostName(url("//other/x", base))), "other");
}

TEST(CFURL, KeepsNoBaseWithAnAbsoluteTextAndNoChainOfBases) {
    const auto base = url("http://a/b/");
    EXPECT_EQ(CFURLGetBaseURL(url("ftp://c/d", base)), nullptr);
    auto last = url("c/", base);
    for (int i = 0; i < 1000; ++i) last = url("x/../", last);
    EXPECT_EQ(stringOf(CFURLGetBaseURL(last)), "http://a/b/c/");
    EXPECT_EQ(CFURLGetBaseURL(CFURLGetBaseURL(last)), nullptr);
    EXPECT_EQ(absolute(last), "http://a/b/c/");
}

TEST(CFURL, IsItsOwnAbsoluteURLWithoutABase) {
    const auto u = url("http://a/b/../c");
    const auto same = hold(CFURLCopyAbsoluteURL(u));
    EXPECT_EQ(same.get(), u.get());
}

// ---- Places

struct Expected {
    CFURLComponentType component;
    CFRange range;
    CFRange withSeparators;
};

void expectRanges(const char* string, const std::vector<Expected>& expected) {
    SCOPED_TRACE(string);
    const auto u = url(string);
    for (const Expected& each : expected) {
        CFRange with{};
        const CFRange range = CFURLGetByteRangeForComponent(u, each.component, &with);
        EXPECT_EQ(range.location, each.range.location) << each.component;
        EXPECT_EQ(range.length, each.range.length) << each.component;
        EXPECT_EQ(with.location, each.withSeparators.location) << each.component;
        EXPECT_EQ(with.length, each.withSeparators.length) << each.component;
    }
}

const CFRange kNone{kCFNotFound, 0};

TEST(CFURL, TellsWhereItsPartsLie) {
    expectRanges("http://www.apple.com/hotnews/", {{kCFURLComponentScheme, {0, 4}, {0, 7}},
                                                   {kCFURLComponentNetLocation, {7, 13}, {4, 16}},
                                                   {kCFURLComponentPath, {20, 9}, {20, 9}},
                                                   {kCFURLComponentResourceSpecifier, kNone, {29, 0}},
                                                   {kCFURLComponentUser, kNone, {7, 0}},
                                                   {kCFURLComponentPassword, kNone, {7, 0}},
                                                   {kCFURLComponentUserInfo, kNone, {7, 0}},
                                                   {kCFURLComponentHost, {7, 13}, {4, 16}},
                                                   {kCFURLComponentPort, kNone, {20, 0}},
                                                   {kCFURLComponentParameterString, kNone, {29, 0}},
                                                   {kCFURLComponentQuery, kNone, {29, 0}},
                                                   {kCFURLComponentFragment, kNone, {29, 0}}});
    expectRanges("./relPath/file.html#fragment", {{kCFURLComponentScheme, kNone, {0, 0}},
                                                  {kCFURLComponentNetLocation, kNone, {0, 0}},
                                                  {kCFURLComponentPath, {0, 19}, {0, 20}},
                                                  {kCFURLComponentResourceSpecifier, {20, 8}, {19, 9}},
                                                  {kCFURLComponentUser, kNone, {0, 0}},
                                                  {kCFURLComponentPassword, kNone, {0, 0}},
                                                  {kCFURLComponentUserInfo, kNone, {0, 0}},
                                                  {kCFURLComponentHost, kNone, {0, 0}},
                                                  {kCFURLComponentPort, kNone, {0, 0}},
                                                  {kCFURLComponentParameterString, kNone, {19, 0}},
                                                  {kCFURLComponentQuery, kNone, {19, 0}},
                                                  {kCFURLComponentFragment, {20, 8}, {19, 9}}});
    expectRanges("scheme://user:pass@host:1/path/path2/file.html;params?query#fragment",
                 {{kCFURLComponentScheme, {0, 6}, {0, 9}},
                  {kCFURLComponentNetLocation, {9, 16}, {6, 19}},
                  {kCFURLComponentPath, {25, 21}, {25, 22}},
                  {kCFURLComponentResourceSpecifier, {47, 21}, {46, 22}},
                  {kCFURLComponentUser, {9, 4}, {6, 8}},
                  {kCFURLComponentPassword, {14, 4}, {13, 6}},
                  {kCFURLComponentUserInfo, {9, 9}, {6, 13}},
                  {kCFURLComponentHost, {19, 4}, {18, 6}},
                  {kCFURLComponentPort, {24, 1}, {23, 2}},
                  {kCFURLComponentParameterString, {47, 6}, {46, 8}},
                  {kCFURLComponentQuery, {54, 5}, {53, 7}},
                  {kCFURLComponentFragment, {60, 8}, {59, 9}}});
    expectRanges("mailto:a@b?c", {{kCFURLComponentScheme, {0, 6}, {0, 7}},
                                  {kCFURLComponentResourceSpecifier, {7, 5}, {6, 6}},
                                  {kCFURLComponentPath, kNone, {12, 0}},
                                  {kCFURLComponentQuery, kNone, {12, 0}}});
    expectRanges("file://", {{kCFURLComponentHost, {7, 0}, {4, 3}},
                             {kCFURLComponentPath, {7, 0}, {7, 0}},
                             {kCFURLComponentUser, kNone, {7, 0}}});
    expectRanges("x://u@h", {{kCFURLComponentPassword, kNone, {5, 0}},
                             {kCFURLComponentUserInfo, {4, 1}, {1, 5}},
                             {kCFURLComponentHost, {6, 1}, {5, 2}}});
    expectRanges("a;?q", {{kCFURLComponentParameterString, {2, 0}, {1, 2}}, {kCFURLComponentQuery, {3, 1}, {2, 2}}});
    CFRange with{};
    EXPECT_EQ(CFURLGetByteRangeForComponent(url("a"), static_cast<CFURLComponentType>(13), &with).location,
              kCFNotFound);
    EXPECT_EQ(CFURLGetByteRangeForComponent(url("a"), kCFURLComponentPath, nullptr).length, 1);
}

TEST(CFURL, GivesItsBytes) {
    const auto u = url("http://a/b");
    EXPECT_EQ(CFURLGetBytes(u, nullptr, 0), 10);
    UInt8 bytes[10];
    EXPECT_EQ(CFURLGetBytes(u, bytes, 10), 10);
    EXPECT_EQ(std::string(bytes, bytes + 10), "http://a/b");
    EXPECT_EQ(CFURLGetBytes(u, bytes, 9), -1);
    const auto data = hold(CFURLCreateData(nullptr, u, kCFStringEncodingUTF8, true));
    EXPECT_EQ(CFDataGetLength(data), 10);
    const auto wide = hold(CFURLCreateData(nullptr, u, kCFStringEncodingUTF16LE, false));
    EXPECT_EQ(CFDataGetLength(wide), 20);
}

TEST(CFURL, IsMadeOfBytesInAnEncoding) {
    const UInt8 wide[] = {'a', 0, '/', 0, 'b', 0};
    const auto u = hold(CFURLCreateWithBytes(nullptr, wide, 6, kCFStringEncodingUTF16LE, nullptr));
    EXPECT_EQ(stringOf(u), "a/b");
    const auto latin = hold(CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("/%E4?%E4"), 8,
                                                 kCFStringEncodingISOLatin1, nullptr));
    EXPECT_EQ(taken(CFURLCopyQueryString(latin, CFSTR(""))), "\xC3\xA4");
    EXPECT_EQ(taken(CFURLCopyFileSystemPath(latin, kCFURLPOSIXPathStyle)), "/\xC3\xA4");
    const auto longer = hold(CFURLCreateCopyAppendingPathComponent(nullptr, latin, text("\xC3\xB6"), false));
    EXPECT_EQ(stringOf(longer), "/%E4/%F6?%E4");
    EXPECT_EQ(
        CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("\xE4"), 1, kCFStringEncodingISOLatin1, nullptr),
        nullptr);
    EXPECT_EQ(CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("a"), 1, 0xFFFFFFFF, nullptr), nullptr);
    EXPECT_EQ(CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("a"), -1, kCFStringEncodingUTF8, nullptr),
              nullptr);
}

// ---- Objects

TEST(CFURL, EqualsOneOfTheSameTextAndBase) {
    const auto base = url("http://a/"), other = url("http://b/");
    EXPECT_TRUE(CFEqual(url("x", base), url("x", base)));
    EXPECT_EQ(CFHash(url("x", base)), CFHash(url("x", base)));
    EXPECT_FALSE(CFEqual(url("x", base), url("x", other)));
    EXPECT_FALSE(CFEqual(url("x", base), url("x")));
    EXPECT_FALSE(CFEqual(url("x", base), url("http://a/x")));
    EXPECT_FALSE(CFEqual(url("http://a"), url("http://A")));
    EXPECT_TRUE(CFEqual(url("http://a"), url("http://a")));
    EXPECT_EQ(CFGetTypeID(base), CFURLGetTypeID());
}

TEST(CFURL, DescribesItself) {
    const auto base = url("http://a/");
    EXPECT_THAT(taken(CFCopyDescription(url("x", base))),
                testing::EndsWith("{string = x, encoding = 134217984, base = http://a/}"));
    EXPECT_THAT(taken(CFCopyDescription(base)), testing::EndsWith("base = (null)}"));
}

TEST(CFURL, KeepsItsTextWhenAMutableOneChanges) {
    const auto string = hold(CFStringCreateMutableCopy(nullptr, 0, CFSTR("http://a/b")));
    const auto u = hold(CFURLCreateWithString(nullptr, string, nullptr));
    CFStringAppend(string, CFSTR("/c"));
    EXPECT_EQ(stringOf(u), "http://a/b");
    EXPECT_EQ(taken(CFURLCopyPath(u)), "/b");
    // A mutable string that once held other text is wide.
    const auto wide = Held::mutableString(u"\u4E00a");
    CFStringDelete(wide, {0, 1});
    EXPECT_EQ(stringOf(hold(CFURLCreateWithString(nullptr, wide, nullptr))), "a");
}

// ---- Percent escapes

std::string replaced(std::string_view original, CFStringRef leave, CFStringEncoding encoding = kCFStringEncodingUTF8) {
    return taken(CFURLCreateStringByReplacingPercentEscapesUsingEncoding(nullptr, text(original), leave, encoding));
}

TEST(CFURLEscapes, AreReplacedButForTheCharactersGiven) {
    EXPECT_EQ(replaced("a%20b%2Fc", nullptr), "a%20b%2Fc");
    EXPECT_EQ(replaced("a%20b%2Fc", CFSTR("")), "a b/c");
    EXPECT_EQ(replaced("a%20b%2fc%2F", CFSTR("/")), "a b%2fc%2F");
    EXPECT_EQ(replaced("%C3%A4%E4%B8%80%F0%9F%98%80", CFSTR("")), "\xC3\xA4\xE4\xB8\x80\xF0\x9F\x98\x80");
    EXPECT_EQ(replaced("%C3%A4%E4%B8%80%20", text("\xE4\xB8\x80")), "\xC3\xA4%E4%B8%80 ");
    EXPECT_EQ(replaced("%F0%9F%98%80x", text("\xF0\x9F\x98\x80")), "%F0%9F%98%80x");
    EXPECT_EQ(replaced("\xC3\xA4%41", CFSTR("x")),
              "\xC3\xA4"
              "A");
    EXPECT_EQ(replaced("%25%34%31", CFSTR("")), "%41");
    for (const char* const leave : {"", "/"}) {  // no byte order mark, which would be left out
        EXPECT_EQ(replaced("%EF%BB%BF", text(leave)), "\xEF\xBB\xBF");
        EXPECT_EQ(replaced("a%EF%BB%BF%25%EF%BB%BF", text(leave)), "a\xEF\xBB\xBF%\xEF\xBB\xBF");
    }
    EXPECT_EQ(taken(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("%41%2F"), CFSTR("/"))), "A%2F");
    EXPECT_EQ(taken(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("plain"), CFSTR(""))), "plain");
}

TEST(CFURLEscapes, OfOtherEncodingsAreReplaced) {
    EXPECT_EQ(replaced("%E4", CFSTR(""), kCFStringEncodingISOLatin1), "\xC3\xA4");
    EXPECT_EQ(replaced("%E4%41", CFSTR("A"), kCFStringEncodingISOLatin1), "\xC3\xA4%41");
    EXPECT_EQ(replaced("%83A%41", CFSTR("A"), kCFStringEncodingISOLatin1),
              "\xC2\x83"
              "A%41");
    EXPECT_EQ(replaced("%88%EA%41", CFSTR("A"), kCFStringEncodingDOSJapanese), "\xE4\xB8\x80%41");
}

TEST(CFURLEscapes, BrokenOrNoTextGiveNull) {
    for (const char* const bad : {"%", "%4", "a%4g", "%%41"}) {
        EXPECT_EQ(replaced(bad, CFSTR("")), "(null)") << bad;
        EXPECT_EQ(replaced(bad, nullptr), bad) << "nothing was to be replaced";
    }
    EXPECT_EQ(replaced("%FF", CFSTR("")), "(null)");
    EXPECT_EQ(replaced("%C3", CFSTR("x")), "(null)");
    EXPECT_EQ(replaced("%41", CFSTR(""), 0xFFFFFFFF), "(null)");
}

std::string added(std::string_view original, CFStringRef leave, CFStringRef escape,
                  CFStringEncoding encoding = kCFStringEncodingUTF8) {
    return taken(CFURLCreateStringByAddingPercentEscapes(nullptr, text(original), leave, escape, encoding));
}

TEST(CFURLEscapes, AreAddedToWhatAURLMayNotHold) {
    EXPECT_EQ(added("a b", nullptr, nullptr), "a%20b");
    EXPECT_EQ(added("\"#%<>[\\]^`{|}\n\x7F", nullptr, nullptr), "%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%0A%7F");
    EXPECT_EQ(added("AZaz09-._~!$&'()*+,;=:@/?", nullptr, nullptr), "AZaz09-._~!$&'()*+,;=:@/?");
    EXPECT_EQ(added("a/b?c", nullptr, CFSTR("/?")), "a%2Fb%3Fc");
    EXPECT_EQ(added("a b#c", CFSTR(" "), nullptr), "a b%23c");
    EXPECT_EQ(added("\xC3\xA4\xF0\x9F\x98\x80", nullptr, nullptr), "%C3%A4%F0%9F%98%80");
    EXPECT_EQ(added("\xC3\xA4\xC3\xB6", text("\xC3\xB6"), nullptr), "%C3%A4\xC3\xB6");
    EXPECT_EQ(added("\xC3\xA4", nullptr, nullptr, kCFStringEncodingISOLatin1), "%E4");
    EXPECT_EQ(added("\xE4\xB8\x80", nullptr, nullptr, kCFStringEncodingISOLatin1), "(null)");
    EXPECT_EQ(added("a", nullptr, nullptr, 0xFFFFFFFF), "(null)");
    EXPECT_EQ(taken(CFURLCreateStringByAddingPercentEscapes(nullptr, Held::string(u"\xD83D"), nullptr, nullptr,
                                                            kCFStringEncodingUTF8)),
              "(null)");
}

TEST(CFURLEscapes, GoThereAndBack) {
    const std::string original = "50% of \xC3\xA4/\xE4\xB8\x80?#[\xF0\x9F\x98\x80]";
    const std::string escaped = added(original, nullptr, CFSTR("/?"));
    EXPECT_NE(stringOf(url(escaped)), "(null)");
    EXPECT_EQ(replaced(escaped, CFSTR("")), original);
}

// ---- What this system lacks, bad arguments, no memory

TEST(CFURL, OfOldKindsAreNotMade) {
    const auto file = fileURL("/tmp/a");
    EXPECT_EQ(CFURLCreateFromFSRef(nullptr, nullptr), nullptr);
    EXPECT_FALSE(CFURLGetFSRef(file, nullptr));
    EXPECT_FALSE(CFURLIsFileReferenceURL(file));
    EXPECT_FALSE(CFURLStartAccessingSecurityScopedResource(file));
    CFURLStopAccessingSecurityScopedResource(file);
}

TEST(CFURL, SurvivesNullArgumentsAndForeignObjects) {
    const auto foreign = reinterpret_cast<CFURLRef>(CFSTR("x"));
    const auto foreignText = static_cast<CFStringRef>(static_cast<CFTypeRef>(kCFBooleanTrue));
    const auto good = url("http://a/b");
    UInt8 buffer[8] = {};
    for (const CFURLRef bad : {CFURLRef(), foreign}) {
        EXPECT_EQ(CFURLCreateData(nullptr, bad, kCFStringEncodingUTF8, true), nullptr);
        EXPECT_FALSE(CFURLGetFileSystemRepresentation(bad, true, buffer, 8));
        EXPECT_EQ(CFURLCopyAbsoluteURL(bad), nullptr);
        EXPECT_EQ(CFURLGetString(bad), nullptr);
        EXPECT_EQ(CFURLGetBaseURL(bad), nullptr);
        EXPECT_FALSE(CFURLCanBeDecomposed(bad));
        EXPECT_EQ(CFURLCopyScheme(bad), nullptr);
        EXPECT_EQ(CFURLCopyNetLocation(bad), nullptr);
        EXPECT_EQ(CFURLCopyPath(bad), nullptr);
        EXPECT_EQ(CFURLCopyStrictPath(bad, nullptr), nullptr);
        EXPECT_EQ(CFURLCopyFileSystemPath(bad, kCFURLPOSIXPathStyle), nullptr);
        EXPECT_FALSE(CFURLHasDirectoryPath(bad));
        EXPECT_EQ(CFURLCopyResourceSpecifier(bad), nullptr);
        EXPECT_EQ(CFURLCopyHostName(bad), nullptr);
        EXPECT_EQ(CFURLGetPortNumber(bad), -1);
        EXPECT_EQ(CFURLCopyUserName(bad), nullptr);
        EXPECT_EQ(CFURLCopyPassword(bad), nullptr);
        EXPECT_EQ(CFURLCopyParameterString(bad, nullptr), nullptr);
        EXPECT_EQ(CFURLCopyQueryString(bad, nullptr), nullptr);
        EXPECT_EQ(CFURLCopyFragment(bad, nullptr), nullptr);
        EXPECT_EQ(CFURLCopyLastPathComponent(bad), nullptr);
        EXPECT_EQ(CFURLCopyPathExtension(bad), nullptr);
        EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, bad, CFSTR("a"), false), nullptr);
        EXPECT_EQ(CFURLCreateCopyDeletingLastPathComponent(nullptr, bad), nullptr);
        EXPECT_EQ(CFURLCreateCopyAppendingPathExtension(nullptr, bad, CFSTR("a")), nullptr);
        EXPECT_EQ(CFURLCreateCopyDeletingPathExtension(nullptr, bad), nullptr);
        EXPECT_EQ(CFURLGetBytes(bad, buffer, 8), 0);
        EXPECT_EQ(CFURLGetByteRangeForComponent(bad, kCFURLComponentPath, nullptr).location, kCFNotFound);
        EXPECT_FALSE(CFURLIsFileReferenceURL(bad));
        EXPECT_EQ(CFURLCreateFileReferenceURL(nullptr, bad, nullptr), nullptr);
        EXPECT_EQ(CFURLCreateFilePathURL(nullptr, bad, nullptr), nullptr);
        EXPECT_FALSE(CFURLGetFSRef(bad, nullptr));
        EXPECT_FALSE(CFURLStartAccessingSecurityScopedResource(bad));
        CFURLStopAccessingSecurityScopedResource(bad);
    }
    EXPECT_EQ(CFURLCreateWithString(nullptr, CFSTR("a"), foreign), nullptr);
    EXPECT_EQ(CFURLCreateWithBytes(nullptr, buffer, 1, kCFStringEncodingUTF8, foreign), nullptr);
    EXPECT_EQ(CFURLCreateAbsoluteURLWithBytes(nullptr, buffer, 1, kCFStringEncodingUTF8, foreign, true), nullptr);
    EXPECT_EQ(CFURLCreateWithBytes(nullptr, nullptr, 1, kCFStringEncodingUTF8, nullptr), nullptr);
    EXPECT_EQ(CFURLCreateAbsoluteURLWithBytes(nullptr, nullptr, 1, kCFStringEncodingUTF8, nullptr, true), nullptr);
    EXPECT_EQ(CFURLCreateWithFileSystemPathRelativeToBase(nullptr, CFSTR("a"), kCFURLPOSIXPathStyle, false, foreign),
              nullptr);
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentationRelativeToBase(nullptr, buffer, 1, false, foreign), nullptr);
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 1, false), nullptr);
    EXPECT_EQ(CFURLCreateFromFSRef(nullptr, nullptr), nullptr);
    for (const CFStringRef bad : {CFStringRef(), foreignText}) {
        EXPECT_EQ(CFURLCreateWithString(nullptr, bad, nullptr), nullptr);
        EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, bad, kCFURLPOSIXPathStyle, false), nullptr);
        EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(nullptr, good, bad, false), nullptr);
        EXPECT_EQ(CFURLCreateCopyAppendingPathExtension(nullptr, good, bad), nullptr);
        EXPECT_EQ(CFURLCreateStringByReplacingPercentEscapes(nullptr, bad, nullptr), nullptr);
        EXPECT_EQ(CFURLCreateStringByReplacingPercentEscapesUsingEncoding(nullptr, bad, CFSTR(""), 0), nullptr);
        EXPECT_EQ(CFURLCreateStringByAddingPercentEscapes(nullptr, bad, nullptr, nullptr, kCFStringEncodingUTF8),
                  nullptr);
    }
    EXPECT_EQ(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("a"), foreignText), nullptr);
    EXPECT_EQ(CFURLCreateStringByAddingPercentEscapes(nullptr, CFSTR("a"), foreignText, nullptr, 0), nullptr);
    EXPECT_EQ(CFURLCreateStringByAddingPercentEscapes(nullptr, CFSTR("a"), nullptr, foreignText, 0), nullptr);
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(good, true, nullptr, 8));
}

TEST(CFURL, ComesFromItsAllocatorAndIsNullWithoutMemory) {
    TestAllocator allocator;
    {
        const auto base = hold(CFURLCreateWithString(allocator, CFSTR("http://a/b"), nullptr));
        const auto relative = hold(CFURLCreateWithString(allocator, CFSTR("c"), base));
        const auto whole = hold(CFURLCopyAbsoluteURL(relative));
        EXPECT_EQ(CFGetAllocator(whole), static_cast<CFAllocatorRef>(allocator));
        EXPECT_GT(allocator.blocks(), 0);
    }
    EXPECT_EQ(allocator.blocks(), 0);
    const auto base = url("http://a/b");
    for (long allowed = 0; allowed < 8; ++allowed) {
        allocator.failAfter(allowed);
        hold(CFURLCreateWithString(allocator, CFSTR("c"), base));
        hold(CFURLCreateWithBytes(allocator, reinterpret_cast<const UInt8*>("a"), 1, kCFStringEncodingUTF8, base));
        hold(CFURLCreateCopyAppendingPathComponent(allocator, base, CFSTR("c"), false));
        hold(CFURLCreateWithFileSystemPath(allocator, CFSTR("a"), kCFURLPOSIXPathStyle, false));
        EXPECT_EQ(allocator.blocks(), 0);
    }
    allocator.failAfter(0);
    EXPECT_EQ(CFURLCreateWithString(allocator, CFSTR("http://a"), nullptr), nullptr);
}

}  // namespace
