#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "dump_json.h"

namespace korvane::fuzz {
namespace {

// Well formed or not exactly when a general parser says so (the fuzzer
// counts on this reader alone to refuse what the dump must never write).
TEST(DumpJsonReader, AcceptsExactlyWhatAGeneralParserAccepts) {
    const std::string deep17 = std::string(17, '[') + std::string(17, ']');
    const std::string cases[] = {
        "[]",
        "[{}]",
        " [ 1 , -0 , 0.5e-3 , 2E+4 , true , false , null ] \n",
        "{\"a\":[{\"b\":\"c\"}]}",
        "\"\"",
        // Text: every escape, surrogate pairs, and each UTF-8 lead byte's edges.
        R"(["\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \uFFFF \ud83d\ude00"])",
        "[\"\\u0000\"]",
        "[\"\\ud800\"]",
        "[\"\\udc00\"]",
        "[\"\\ud800\\u0041\"]",
        "[\"\\u12\"]",
        "[\"\\x41\"]",
        "[\"\\uD83D\\uDE00\"]",
        "[\"\x7F\"]",
        "[\"\x1F\"]",
        "[\"\t\"]",
        "[\"\xC1\xBF\"]",
        "[\"\xC2\x80\"]",
        "[\"\xDF\xBF\"]",
        "[\"\xDF\xC0\"]",
        "[\"\xE0\x9F\xBF\"]",
        "[\"\xE0\xA0\x80\"]",
        "[\"\xED\x9F\xBF\"]",
        "[\"\xED\xA0\x80\"]",
        "[\"\xEF\xBF\xBF\"]",
        "[\"\xEF\xBF\"]",
        "[\"\xF0\x8F\xBF\xBF\"]",
        "[\"\xF0\x90\x80\x80\"]",
        "[\"\xF4\x8F\xBF\xBF\"]",
        "[\"\xF4\x90\x80\x80\"]",
        "[\"\xF5\x80\x80\x80\"]",
        "[\"\x80\"]",
        "[\"abc",
        // Numbers.
        "[01]",
        "[-]",
        "[1.]",
        "[.5]",
        "[1e]",
        "[1e+]",
        "[+1]",
        "[-01]",
        "[1e400]",
        "[-1e400]",
        "[1e-400]",
        "[18446744073709551615]",
        "[18446744073709551616]",
        "[-9223372036854775809]",
        ("[" + std::string(400, '9') + "]"),
        ("[" + std::string(400, '9') + ".0]"),
        // Structure.
        "",
        " ",
        "[",
        "]",
        "[1,]",
        "[,1]",
        "[1 2]",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{a:1}",
        "{1:1}",
        "[] []",
        "[]x",
        "tru",
        "truex",
        "nul",
        "[\"a\"\"b\"]",
        "[1]\x0B",
    };
    for (const std::string& json : cases)
        EXPECT_EQ(ReadDumpJson(json, 64).parsed, nlohmann::json::accept(json)) << json;
    // Nesting: as deep as the format could ever go, and one level past it.
    EXPECT_TRUE(ReadDumpJson(deep17, 64).parsed);
    EXPECT_FALSE(ReadDumpJson("[" + deep17 + "]", 64).parsed);
    // nlohmann takes a zero byte for the end of its input; no JSON text holds one.
    EXPECT_FALSE(ReadDumpJson(std::string("[1]\0", 4), 64).parsed);
    EXPECT_FALSE(ReadDumpJson(std::string("[\"\0\"]", 5), 64).parsed);
}

// The dump's shape: files in the top-level array, and in the first one each
// DLL item's descriptor (null for an item without functions).
TEST(DumpJsonReader, TakesTheDescriptorsOfTheFirstFilesFirstDllItems) {
    const std::string json = R"([{"imports": {"dlls": [
        {"descriptor": {"OriginalFirstThunk": {"text": "0000\u0031000", "value": 4096},
                        "Name": {"value": 1, "text": "000020\ud83d\ude00"}, "thunks": [{}, {"a": [1]}, 3]}},
        {"descriptor": null},
        {"descriptor": {"FirstThunk": {"text": "x"}, "thunks": []}},
        {"descriptor": {"FirstThunk": {"text": "past the wanted ones"}}}]},
      "other": {"dlls": [{"descriptor": null}]}},
      {"imports": {"dlls": [{"descriptor": null}]}}])";
    const DumpJson read = ReadDumpJson(json, 3);
    ASSERT_TRUE(read.parsed);
    EXPECT_EQ(read.files, 2u);
    EXPECT_EQ(read.dlls, 4u);
    ASSERT_EQ(read.descriptors.size(), 3u);
    ASSERT_TRUE(read.descriptors[0].has_value());
    EXPECT_EQ(read.descriptors[0]->fields,
              (std::array<std::string, 5>{"00001000", "", "", "000020\xF0\x9F\x98\x80", ""}));
    EXPECT_EQ(read.descriptors[0]->rows, 3u);
    EXPECT_FALSE(read.descriptors[1].has_value());
    ASSERT_TRUE(read.descriptors[2].has_value());
    EXPECT_EQ(read.descriptors[2]->fields[4], "x");
    EXPECT_EQ(read.descriptors[2]->rows, 0u);
}

}  // namespace
}  // namespace korvane::fuzz
