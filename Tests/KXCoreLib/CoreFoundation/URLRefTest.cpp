#include <KXCoreLib/CoreFoundation/URLRef.h>

#include "TemporaryFolder.h"
#include "TypedWrapperTest.h"
#include "WrapperSignatures.h"
#include "WrapperTesting.h"

#include <gtest/gtest.h>

#include <concepts>
#include <filesystem>

using namespace KXCore::CoreFoundation;

namespace {

URLRef url(const char* string, const URLRef& base = {}) {
    return URLRef::createWithString(kCFAllocatorDefault, text(string).get(), base.get());
}

URLRef fileURL(const std::string& path, bool isDirectory = false) {
    return URLRef::createWithFileSystemPath(kCFAllocatorDefault, text(path).get(), kCFURLPOSIXPathStyle, isDirectory);
}

const UInt8* bytes(const char* text) { return reinterpret_cast<const UInt8*>(text); }

}  // namespace

template <>
URLRef KXCore::CoreFoundation::sample() {
    return url("http://user:pass@host:81/a/b.c?q#f");
}
INSTANTIATE_TYPED_TEST_SUITE_P(URLRef, TypedWrapper, URLRef);

FORWARDS(URLRef, getTypeID, CFURLGetTypeID);
FORWARDS(URLRef, createWithString, CFURLCreateWithString);
FORWARDS(URLRef, createWithBytes, CFURLCreateWithBytes);
FORWARDS(URLRef, createAbsoluteURLWithBytes, CFURLCreateAbsoluteURLWithBytes);
FORWARDS(URLRef, createWithFileSystemPath, CFURLCreateWithFileSystemPath);
FORWARDS(URLRef, createWithFileSystemPathRelativeToBase, CFURLCreateWithFileSystemPathRelativeToBase);
FORWARDS(URLRef, createFromFileSystemRepresentation, CFURLCreateFromFileSystemRepresentation);
FORWARDS(URLRef, createFromFileSystemRepresentationRelativeToBase,
         CFURLCreateFromFileSystemRepresentationRelativeToBase);
FORWARDS(URLRef, createFromFSRef, CFURLCreateFromFSRef);
FORWARDS(URLRef, createData, CFURLCreateData);
FORWARDS(URLRef, createCopyAppendingPathComponent, CFURLCreateCopyAppendingPathComponent);
FORWARDS(URLRef, createCopyDeletingLastPathComponent, CFURLCreateCopyDeletingLastPathComponent);
FORWARDS(URLRef, createCopyAppendingPathExtension, CFURLCreateCopyAppendingPathExtension);
FORWARDS(URLRef, createCopyDeletingPathExtension, CFURLCreateCopyDeletingPathExtension);
FORWARDS(URLRef, createFileReferenceURL, CFURLCreateFileReferenceURL);
FORWARDS(URLRef, createFilePathURL, CFURLCreateFilePathURL);
FORWARDS(URLRef, createStringByReplacingPercentEscapes, CFURLCreateStringByReplacingPercentEscapes);
FORWARDS(URLRef, createStringByReplacingPercentEscapesUsingEncoding,
         CFURLCreateStringByReplacingPercentEscapesUsingEncoding);
FORWARDS(URLRef, createStringByAddingPercentEscapes, CFURLCreateStringByAddingPercentEscapes);
FORWARDS(URLRef, copyAbsoluteURL, CFURLCopyAbsoluteURL);
FORWARDS(URLRef, getString, CFURLGetString);
FORWARDS(URLRef, getBaseURL, CFURLGetBaseURL);
FORWARDS(URLRef, canBeDecomposed, CFURLCanBeDecomposed);
FORWARDS(URLRef, copyScheme, CFURLCopyScheme);
FORWARDS(URLRef, copyNetLocation, CFURLCopyNetLocation);
FORWARDS(URLRef, copyPath, CFURLCopyPath);
FORWARDS(URLRef, copyStrictPath, CFURLCopyStrictPath);
FORWARDS(URLRef, copyFileSystemPath, CFURLCopyFileSystemPath);
FORWARDS(URLRef, hasDirectoryPath, CFURLHasDirectoryPath);
FORWARDS(URLRef, copyResourceSpecifier, CFURLCopyResourceSpecifier);
FORWARDS(URLRef, copyHostName, CFURLCopyHostName);
FORWARDS(URLRef, getPortNumber, CFURLGetPortNumber);
FORWARDS(URLRef, copyUserName, CFURLCopyUserName);
FORWARDS(URLRef, copyPassword, CFURLCopyPassword);
FORWARDS(URLRef, copyParameterString, CFURLCopyParameterString);
FORWARDS(URLRef, copyQueryString, CFURLCopyQueryString);
FORWARDS(URLRef, copyFragment, CFURLCopyFragment);
FORWARDS(URLRef, copyLastPathComponent, CFURLCopyLastPathComponent);
FORWARDS(URLRef, copyPathExtension, CFURLCopyPathExtension);
FORWARDS(URLRef, getBytes, CFURLGetBytes);
FORWARDS(URLRef, getByteRangeForComponent, CFURLGetByteRangeForComponent);
FORWARDS(URLRef, getFileSystemRepresentation, CFURLGetFileSystemRepresentation);
FORWARDS(URLRef, isFileReferenceURL, CFURLIsFileReferenceURL);
FORWARDS(URLRef, getFSRef, CFURLGetFSRef);
template <class Value>
concept CopiedAs = requires(const URLRef& url, CFStringRef key, Value* value, ErrorRef* error) {
    { url.copyResourcePropertyForKey(key, value, error) } -> std::same_as<Boolean>;
    { url.copyResourcePropertyForKey(key, value) } -> std::same_as<Boolean>;
};
OFFERS(CFURLCopyResourcePropertyForKey, CopiedAs<TypeRef> && !CopiedAs<StringRef>);
FORWARDS(URLRef, copyResourcePropertiesForKeys, CFURLCopyResourcePropertiesForKeys);
FORWARDS(URLRef, setResourcePropertyForKey, CFURLSetResourcePropertyForKey);
FORWARDS(URLRef, setResourcePropertiesForKeys, CFURLSetResourcePropertiesForKeys);
FORWARDS(URLRef, clearResourcePropertyCacheForKey, CFURLClearResourcePropertyCacheForKey);
FORWARDS(URLRef, clearResourcePropertyCache, CFURLClearResourcePropertyCache);
FORWARDS(URLRef, setTemporaryResourcePropertyForKey, CFURLSetTemporaryResourcePropertyForKey);
FORWARDS(URLRef, resourceIsReachable, CFURLResourceIsReachable);
FORWARDS(URLRef, createBookmarkData, CFURLCreateBookmarkData);
FORWARDS(URLRef, createByResolvingBookmarkData, CFURLCreateByResolvingBookmarkData);
FORWARDS(URLRef, createResourcePropertiesForKeysFromBookmarkData, CFURLCreateResourcePropertiesForKeysFromBookmarkData);
FORWARDS(URLRef, createResourcePropertyForKeyFromBookmarkData, CFURLCreateResourcePropertyForKeyFromBookmarkData);
FORWARDS(URLRef, createBookmarkDataFromFile, CFURLCreateBookmarkDataFromFile);
FORWARDS(URLRef, writeBookmarkDataToFile, CFURLWriteBookmarkDataToFile);
FORWARDS(URLRef, createBookmarkDataFromAliasRecord, CFURLCreateBookmarkDataFromAliasRecord);
FORWARDS(URLRef, startAccessingSecurityScopedResource, CFURLStartAccessingSecurityScopedResource);
FORWARDS(URLRef, stopAccessingSecurityScopedResource, CFURLStopAccessingSecurityScopedResource);
FORWARDS(URLRef, createDataAndPropertiesFromResource, CFURLCreateDataAndPropertiesFromResource);
FORWARDS(URLRef, createPropertyFromResource, CFURLCreatePropertyFromResource);
FORWARDS(URLRef, writeDataAndPropertiesToResource, CFURLWriteDataAndPropertiesToResource);
FORWARDS(URLRef, destroyResource, CFURLDestroyResource);

TEST(URLRef, ReportsWhatItFailsToCreate) {
    expectFailuresWithoutMemory({
        {"CFURLCreateWithString", [](CFAllocatorRef a) { URLRef::createWithString(a, text("b").get(), nullptr); }},
        {"CFURLCreateWithBytes",
         [](CFAllocatorRef a) { URLRef::createWithBytes(a, bytes("b"), 1, kCFStringEncodingUTF8, nullptr); }},
        {"CFURLCreateAbsoluteURLWithBytes",
         [](CFAllocatorRef a) {
             URLRef::createAbsoluteURLWithBytes(a, bytes("b"), 1, kCFStringEncodingUTF8, sample<URLRef>().get(), true);
         }},
        {"CFURLCreateWithFileSystemPath",
         [](CFAllocatorRef a) { URLRef::createWithFileSystemPath(a, text("/b").get(), kCFURLPOSIXPathStyle, false); }},
        {"CFURLCreateWithFileSystemPathRelativeToBase",
         [](CFAllocatorRef a) {
             URLRef::createWithFileSystemPathRelativeToBase(a, text("b").get(), kCFURLPOSIXPathStyle, false,
                                                            sample<URLRef>().get());
         }},
        {"CFURLCreateFromFileSystemRepresentation",
         [](CFAllocatorRef a) { URLRef::createFromFileSystemRepresentation(a, bytes("/b"), 2, false); }},
        {"CFURLCreateFromFileSystemRepresentationRelativeToBase",
         [](CFAllocatorRef a) {
             URLRef::createFromFileSystemRepresentationRelativeToBase(a, bytes("b"), 1, false, sample<URLRef>().get());
         }},
        {"CFURLCreateData",
         [](CFAllocatorRef a) { URLRef::createData(a, sample<URLRef>().get(), kCFStringEncodingUTF8, false); }},
        {"CFURLCreateCopyAppendingPathComponent",
         [](CFAllocatorRef a) {
             URLRef::createCopyAppendingPathComponent(a, sample<URLRef>().get(), text("d").get(), false);
         }},
        {"CFURLCreateCopyDeletingLastPathComponent",
         [](CFAllocatorRef a) { URLRef::createCopyDeletingLastPathComponent(a, sample<URLRef>().get()); }},
        {"CFURLCreateCopyAppendingPathExtension",
         [](CFAllocatorRef a) {
             URLRef::createCopyAppendingPathExtension(a, sample<URLRef>().get(), text("d").get());
         }},
        {"CFURLCreateCopyDeletingPathExtension",
         [](CFAllocatorRef a) { URLRef::createCopyDeletingPathExtension(a, sample<URLRef>().get()); }},
        {"CFURLCreateStringByReplacingPercentEscapes",
         [](CFAllocatorRef a) { URLRef::createStringByReplacingPercentEscapes(a, text("%41").get(), text("").get()); }},
        {"CFURLCreateStringByReplacingPercentEscapesUsingEncoding",
         [](CFAllocatorRef a) {
             URLRef::createStringByReplacingPercentEscapesUsingEncoding(a, text("%41").get(), text("").get(),
                                                                        kCFStringEncodingUTF8);
         }},
        {"CFURLCreateStringByAddingPercentEscapes",
         [](CFAllocatorRef a) {
             URLRef::createStringByAddingPercentEscapes(a, text(" ").get(), nullptr, nullptr, kCFStringEncodingUTF8);
         }},
    });
    expectFailsToCreate("CFURLCreateFromFSRef", [] { URLRef::createFromFSRef(nullptr, nullptr); });
    expectFailsToCreate("CFURLCreateBookmarkDataFromAliasRecord",
                        [] { URLRef::createBookmarkDataFromAliasRecord(nullptr, nullptr); });
    expectFailsToCreate("CFURLCreateResourcePropertiesForKeysFromBookmarkData",
                        [] { URLRef::createResourcePropertiesForKeysFromBookmarkData(nullptr, nullptr, nullptr); });
    expectFailsToCreate("CFURLCreateResourcePropertyForKeyFromBookmarkData",
                        [] { URLRef::createResourcePropertyForKeyFromBookmarkData(nullptr, nullptr, nullptr); });
    expectFailsToCreate("CFURLCreatePropertyFromResource",
                        [] { URLRef::createPropertyFromResource(nullptr, nullptr, nullptr, nullptr); });
}

TEST(URLRef, ReportsPartsThatAreNotThere) {
    const URLRef relative = url("?");
    const URLRef opaque = url("mailto:a");
    expectFailsToCreate("CFURLCopyScheme", [&] { relative.copyScheme(); });
    expectFailsToCreate("CFURLCopyNetLocation", [&] { relative.copyNetLocation(); });
    expectFailsToCreate("CFURLCopyPath", [&] { opaque.copyPath(); });
    expectFailsToCreate("CFURLCopyStrictPath", [&] { opaque.copyStrictPath(nullptr); });
    expectFailsToCreate("CFURLCopyFileSystemPath", [&] { opaque.copyFileSystemPath(kCFURLPOSIXPathStyle); });
    expectFailsToCreate("CFURLCopyResourceSpecifier", [] { url("/").copyResourceSpecifier(); });
    expectFailsToCreate("CFURLCopyHostName", [&] { relative.copyHostName(); });
    expectFailsToCreate("CFURLCopyUserName", [&] { relative.copyUserName(); });
    expectFailsToCreate("CFURLCopyPassword", [&] { relative.copyPassword(); });
    expectFailsToCreate("CFURLCopyParameterString", [&] { relative.copyParameterString(nullptr); });
    expectFailsToCreate("CFURLCopyQueryString", [&] { opaque.copyQueryString(nullptr); });
    expectFailsToCreate("CFURLCopyFragment", [&] { relative.copyFragment(nullptr); });
    expectFailsToCreate("CFURLCopyLastPathComponent", [&] { opaque.copyLastPathComponent(); });
    expectFailsToCreate("CFURLCopyPathExtension", [&] { relative.copyPathExtension(); });
    expectFailsToCreate("CFURLCopyAbsoluteURL", [] { URLRef().copyAbsoluteURL(); });
}

TEST(URLRef, IsTakenApart) {
    const URLRef whole = sample<URLRef>();
    EXPECT_EQ(whole.getString(), text("http://user:pass@host:81/a/b.c?q#f"));
    EXPECT_FALSE(whole.getBaseURL());
    EXPECT_TRUE(whole.canBeDecomposed());
    EXPECT_EQ(whole.copyScheme(), text("http"));
    EXPECT_EQ(whole.copyNetLocation(), text("user:pass@host:81"));
    EXPECT_EQ(whole.copyUserName(), text("user"));
    EXPECT_EQ(whole.copyPassword(), text("pass"));
    EXPECT_EQ(whole.copyHostName(), text("host"));
    EXPECT_EQ(whole.getPortNumber(), 81);
    EXPECT_EQ(whole.copyPath(), text("/a/b.c"));
    Boolean isAbsolute = false;
    EXPECT_EQ(whole.copyStrictPath(&isAbsolute), text("a/b.c"));
    EXPECT_TRUE(isAbsolute);
    EXPECT_EQ(whole.copyFileSystemPath(kCFURLWindowsPathStyle), text("\\a\\b.c"));
    EXPECT_FALSE(whole.hasDirectoryPath());
    EXPECT_EQ(whole.copyResourceSpecifier(), text("?q#f"));
    EXPECT_EQ(whole.copyQueryString(nullptr), text("q"));
    EXPECT_EQ(whole.copyFragment(nullptr), text("f"));
    EXPECT_EQ(whole.copyLastPathComponent(), text("b.c"));
    EXPECT_EQ(whole.copyPathExtension(), text("c"));
    EXPECT_EQ(whole.getBytes(nullptr, 0), 34);
    CFRange with{};
    EXPECT_TRUE(isRange(whole.getByteRangeForComponent(kCFURLComponentHost, &with), 17, 4));
    EXPECT_TRUE(isRange(with, 16, 6));
    EXPECT_FALSE(whole.isFileReferenceURL());
    EXPECT_FALSE(whole.getFSRef(nullptr));
    EXPECT_FALSE(whole.startAccessingSecurityScopedResource());
    whole.stopAccessingSecurityScopedResource();
}

TEST(URLRef, IsResolvedAndMadeOfAnother) {
    const URLRef base = url("http://host/a/b");
    const URLRef relative = url("../c", base);
    EXPECT_EQ(relative.getBaseURL(), base);
    EXPECT_EQ(relative.copyAbsoluteURL(), url("http://host/c"));
    EXPECT_EQ(URLRef::createAbsoluteURLWithBytes(nullptr, bytes("?x"), 2, kCFStringEncodingUTF8, base.get(), false),
              url("http://host/a/?x"));
    EXPECT_EQ(URLRef::createWithBytes(nullptr, bytes("../c"), 4, kCFStringEncodingUTF8, base.get()), relative);
    EXPECT_EQ(URLRef::createCopyAppendingPathComponent(nullptr, base.get(), text("x y").get(), true),
              url("http://host/a/b/x%20y/"));
    EXPECT_EQ(URLRef::createCopyDeletingLastPathComponent(nullptr, base.get()), url("http://host/a/"));
    const URLRef extended = URLRef::createCopyAppendingPathExtension(nullptr, base.get(), text("e").get());
    EXPECT_EQ(extended, url("http://host/a/b.e"));
    EXPECT_EQ(URLRef::createCopyDeletingPathExtension(nullptr, extended.get()), base);
    EXPECT_EQ(URLRef::createData(nullptr, base.get(), kCFStringEncodingUTF8, true), bytesOf("http://host/a/b"));
}

TEST(URLRef, StandsForAFile) {
    const URLRef file = fileURL("/a b", true);
    EXPECT_EQ(file, url("file:///a%20b/"));
    UInt8 path[8];
    EXPECT_TRUE(file.getFileSystemRepresentation(true, path, sizeof path));
    EXPECT_STREQ(reinterpret_cast<char*>(path), "/a b");
    EXPECT_EQ(URLRef::createFromFileSystemRepresentation(nullptr, path, 4, true), file);
    EXPECT_EQ(URLRef::createFromFileSystemRepresentationRelativeToBase(nullptr, bytes("c"), 1, false, file.get()),
              url("c", file));
    EXPECT_EQ(URLRef::createWithFileSystemPathRelativeToBase(nullptr, text("c\\d").get(), kCFURLWindowsPathStyle, false,
                                                             file.get()),
              url("c/d", file));
}

TEST(URLRef, ReplacesAndAddsPercentEscapes) {
    EXPECT_EQ(URLRef::createStringByReplacingPercentEscapes(nullptr, text("%41%42").get(), text("B").get()),
              text("A%42"));
    EXPECT_EQ(URLRef::createStringByReplacingPercentEscapesUsingEncoding(nullptr, text("%E4").get(), text("").get(),
                                                                         kCFStringEncodingISOLatin1),
              text("\xC3\xA4"));
    EXPECT_EQ(URLRef::createStringByAddingPercentEscapes(nullptr, text("a b/").get(), nullptr, text("/").get(),
                                                         kCFStringEncodingUTF8),
              text("a%20b%2F"));
}

TEST(URLRef, ReadsAndSetsProperties) {
    const TemporaryFolder folder;
    const URLRef file = fileURL(folder.write("a", "123"));
    EXPECT_TRUE(file.resourceIsReachable());
    TypeRef value;
    EXPECT_TRUE(file.copyResourcePropertyForKey(kCFURLFileSizeKey, &value));
    EXPECT_EQ(intValue(value.get()), 3);
    EXPECT_TRUE(file.copyResourcePropertyForKey(kCFURLTagNamesKey, &value));
    EXPECT_FALSE(value);
    const void* keys[] = {kCFURLNameKey};
    const ArrayRef list = ArrayRef::create(nullptr, keys, 1, &kCFTypeArrayCallBacks);
    EXPECT_EQ(file.copyResourcePropertiesForKeys(list.get()).getCount(), 1);
    file.setTemporaryResourcePropertyForKey(kCFURLFileSizeKey, number(7).get());
    EXPECT_TRUE(file.copyResourcePropertyForKey(kCFURLFileSizeKey, &value));
    EXPECT_EQ(intValue(value.get()), 7);
    file.clearResourcePropertyCacheForKey(kCFURLFileSizeKey);
    EXPECT_TRUE(file.copyResourcePropertyForKey(kCFURLFileSizeKey, &value));
    EXPECT_EQ(intValue(value.get()), 3);
    file.clearResourcePropertyCache();
    EXPECT_TRUE(file.setResourcePropertyForKey(kCFURLNameKey, text("b").get()));
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    ErrorRef error;
    EXPECT_FALSE(file.resourceIsReachable(&error));
    EXPECT_EQ(error.getCode(), 260);
    EXPECT_FALSE(file.copyResourcePropertyForKey(kCFURLNameKey, &value, &error));
    EXPECT_EQ(error.getCode(), 260);
    EXPECT_FALSE(file.copyResourcePropertiesForKeys(list.get(), &error));
    EXPECT_FALSE(file.setResourcePropertyForKey(kCFURLNameKey, text("c").get(), &error));
    const DictionaryRef values = DictionaryRef::createMutable(nullptr, 0);
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(values.get()), kCFURLNameKey, text("c").get());
    EXPECT_FALSE(file.setResourcePropertiesForKeys(values.get(), &error));
    EXPECT_TRUE(fileURL(folder / "b").setResourcePropertiesForKeys(values.get(), &error));
    EXPECT_FALSE(error);
    for (const auto& fails : std::initializer_list<std::function<void()>>{
             [&] { file.resourceIsReachable(); }, [&] { file.copyResourcePropertyForKey(kCFURLNameKey, &value); },
             [&] { file.copyResourcePropertiesForKeys(list.get()); },
             [&] { file.setResourcePropertyForKey(kCFURLNameKey, text("c").get()); },
             [&] { file.setResourcePropertiesForKeys(values.get()); },
             [&] { URLRef::createFileReferenceURL(nullptr, file.get()); },
             [] { URLRef::createFilePathURL(nullptr, sample<URLRef>().get()); }}) {
        EXPECT_EQ(failureOf(fails).what, "unexpected error occured");
    }
    EXPECT_FALSE(URLRef::createFileReferenceURL(nullptr, file.get(), &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(URLRef::createFilePathURL(nullptr, file.get(), &error), file);
}

TEST(URLRef, IsFoundAgainByABookmark) {
    const TemporaryFolder folder;
    const URLRef file = fileURL(std::filesystem::canonical(folder.write("a", "1")).string());
    const DataRef bookmark = URLRef::createBookmarkData(nullptr, file.get(), 0, nullptr, nullptr);
    std::filesystem::rename(folder / "a", folder / "b");
    Boolean isStale = false;
    const URLRef found = URLRef::createByResolvingBookmarkData(nullptr, bookmark.get(), 0, nullptr, nullptr, &isStale);
    EXPECT_EQ(found.copyLastPathComponent(), text("b"));
    EXPECT_TRUE(isStale);
    const URLRef place = fileURL(folder / "bookmark");
    EXPECT_TRUE(URLRef::writeBookmarkDataToFile(bookmark.get(), place.get(), 0));
    EXPECT_EQ(URLRef::createBookmarkDataFromFile(nullptr, place.get()), bookmark);
    StringRef name;
    name.assign(URLRef::createResourcePropertyForKeyFromBookmarkData(nullptr, kCFURLNameKey, bookmark.get()).get());
    EXPECT_EQ(name, text("a"));
    const void* keys[] = {kCFURLPathKey};
    const ArrayRef list = ArrayRef::create(nullptr, keys, 1, &kCFTypeArrayCallBacks);
    EXPECT_EQ(URLRef::createResourcePropertiesForKeysFromBookmarkData(nullptr, list.get(), bookmark.get()).getCount(),
              1);
    for (const auto& fails : std::initializer_list<std::function<void()>>{
             [&] { URLRef::createBookmarkData(nullptr, file.get(), 0, nullptr, nullptr); },
             [&] { URLRef::createByResolvingBookmarkData(nullptr, nullptr, 0, nullptr, nullptr, nullptr); },
             [&] { URLRef::createBookmarkDataFromFile(nullptr, file.get()); },
             [&] { URLRef::writeBookmarkDataToFile(nullptr, place.get(), 0); }}) {
        EXPECT_EQ(failureOf(fails).what, "unexpected error occured");
    }
    ErrorRef error;
    EXPECT_FALSE(URLRef::createByResolvingBookmarkData(nullptr, nullptr, 0, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error.getCode(), 259);
}

TEST(URLRef, ReadsAndWritesWholeFiles) {
    const TemporaryFolder folder;
    const URLRef file = fileURL(folder / "a");
    SInt32 error = 1;
    EXPECT_TRUE(file.writeDataAndPropertiesToResource(bytesOf("some").get(), nullptr, &error));
    EXPECT_EQ(error, 0);
    DataRef data;
    DictionaryRef properties;
    EXPECT_TRUE(URLRef::createDataAndPropertiesFromResource(nullptr, file.get(), &data, &properties, nullptr, &error));
    EXPECT_EQ(data, bytesOf("some"));
    EXPECT_TRUE(CFDictionaryContainsKey(properties.get(), kCFURLFileLength));
    EXPECT_EQ(intValue(URLRef::createPropertyFromResource(nullptr, file.get(), kCFURLFileLength, &error).get()), 4);
    EXPECT_TRUE(file.destroyResource(&error));
    EXPECT_FALSE(file.destroyResource(&error));
    EXPECT_EQ(error, kCFURLResourceNotFoundError);
}
