// The sound answer readers fed with mutated answers: whatever arrives, they return a verdict and
// records that keep the store's limits (run under ASan/UBSan by `make sanitize`).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "CloudSoundPayload.h"

using namespace sound;

namespace {

const char kCategories[] =
    R"({"message":"OK","data":[{"id":1,"categoryName":"搞笑"},{"id":2,"categoryName":"a/../b"},)"
    R"({"id":2147483647,"categoryName":"x"}]})";
const char kClips[] =
    R"({"message":"ok","data":[{"name":"掌声1","url":"http://127.0.0.1:10991/tuning/f/1.mp3","id":101},)"
    R"({"name":"b","url":"http://127.0.0.1:10991/tuning/f/2.mp3","id":-5}]})";

// Pieces that provoke the readers' type and range checks when spliced in.
const char* const kTokens[] = {"\"",
                               "{",
                               "}",
                               "[",
                               "]",
                               ",",
                               ":",
                               "null",
                               "true",
                               "1e999",
                               "-99999999999",
                               "3.5",
                               "\"id\"",
                               "\"data\"",
                               "\"url\"",
                               "\"message\"",
                               "\\u0000",
                               "\\ud800",
                               "\xff",
                               "\0"};

std::string Mutate(std::string text, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = rng() % text.size();
        switch (rng() % 5) {
            case 0:
                text[at] = static_cast<char>(rng());
                break;
            case 1:
                text.erase(at, 1 + rng() % 8);
                break;
            case 2: {
                const char* token = kTokens[rng() % std::size(kTokens)];
                text.insert(at, token, std::max<size_t>(1, std::strlen(token)));
                break;
            }
            case 3:
                text.resize(at);  // truncated answer
                break;
            default:
                text.insert(at, text.substr(at, rng() % 40));  // repeated piece
                break;
        }
    }
    return text;
}

void CheckCategories(const std::vector<CloudCategoryRecord>& records) {
    ASSERT_LE(records.size(), kMaxCloudCategories);
    for (const CloudCategoryRecord& r : records) {
        ASSERT_NE(std::memchr(r.name, '\0', sizeof r.name), nullptr);
    }
}

void CheckClips(const std::vector<MoodItem>& clips) {
    ASSERT_LE(clips.size(), kMaxCloudClipsPerCategory);
    for (const MoodItem& c : clips) {
        ASSERT_EQ(c.kind, kMoodCloud);
        ASSERT_EQ(c.name[31], u'\0');
        std::u16string scheme = ClipPath(c).substr(0, 8);
        for (char16_t& ch : scheme) {
            ch = ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch;
        }
        ASSERT_TRUE(scheme.rfind(u"http://", 0) == 0 || scheme == u"https://");
    }
}

TEST(CloudPayloadFuzz, MutatedAnswersNeverBreakTheReaders) {
    std::mt19937 rng(20261209);
    std::vector<CloudCategoryRecord> categories;
    std::vector<MoodItem> clips;
    std::u16string message;
    size_t accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string a = Mutate(kCategories, rng);
        if (ReadCategoryAnswer(a, categories, message) == PayloadResult::kOk) {
            ++accepted;
        }
        CheckCategories(categories);
        const std::string b = Mutate(kClips, rng);
        ReadClipAnswer(b, clips, message);
        CheckClips(clips);
    }
    EXPECT_GT(accepted, 0u);  // the mutations do not only produce garbage
}

TEST(CloudPayloadFuzz, HostileShapesAreCutOrRefused) {
    std::vector<CloudCategoryRecord> categories;
    std::vector<MoodItem> clips;
    std::u16string message;

    std::string huge = R"({"message":"ok","data":[)";
    for (int i = 0; i < 5000; ++i) {
        huge += R"({"id":)" + std::to_string(i) + R"(,"categoryName":"c"},)";
    }
    huge.back() = ']';
    huge += "}";
    EXPECT_EQ(ReadCategoryAnswer(huge, categories, message), PayloadResult::kOk);
    EXPECT_EQ(categories.size(), kMaxCloudCategories);

    const std::string deep = R"({"message":"ok","data":)" + std::string(100000, '[');
    EXPECT_EQ(ReadCategoryAnswer(deep, categories, message), PayloadResult::kBadJson);

    const std::string longName = R"({"message":"ok","data":[{"id":1,"categoryName":")" +
                                 std::string(41, 'a') + std::string(20, 'b') + "中文" + R"("}]})";
    ASSERT_EQ(ReadCategoryAnswer(longName, categories, message), PayloadResult::kOk);
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(std::string(categories[0].name), std::string(41, 'a') + std::string(20, 'b'));

    EXPECT_EQ(ReadCategoryAnswer(R"({"message":7,"data":[]})", categories, message),
              PayloadResult::kNotOk);
    EXPECT_EQ(ReadCategoryAnswer(R"({"message":"ok"})", categories, message), PayloadResult::kOk);
    EXPECT_TRUE(categories.empty());
    EXPECT_EQ(ReadCategoryAnswer(R"(["ok"])", categories, message), PayloadResult::kBadJson);
    // The buffer is read up to its first zero, as the callers hand it over.
    EXPECT_EQ(ReadCategoryAnswer(std::string_view("{\"message\":\"ok\"}\0garbage", 24), categories,
                                 message),
              PayloadResult::kOk);

    // Any host over http or https; never another scheme, hidden credentials or a cut URL.
    const std::string urls =
        R"({"message":"ok","data":[{"name":"a","url":"http://other.example:8080/x.mp3","id":1},)"
        R"({"name":"b","url":"HTTPS://cdn.example/y.mp3","id":2},)"
        R"({"name":"c","url":"ftp://127.0.0.1/x.mp3","id":3},)"
        R"({"name":"d","url":"file:///etc/passwd","id":4},)"
        R"({"name":"e","url":"http://127.0.0.1:10991@evil/x.mp3","id":5},)"
        R"({"name":"f","url":"x.mp3","id":6},)"
        R"({"name":"g","url":"http://127.0.0.1:10991/)" +
        std::string(300, 'u') +
        R"(","id":7},)"
        R"({"name":"h","url":"http://127.0.0.1:10991/ok.mp3","id":1.5}]})";
    EXPECT_EQ(ReadClipAnswer(urls, clips, message), PayloadResult::kOk);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(ClipPath(clips[0]), u"http://other.example:8080/x.mp3");
    EXPECT_EQ(ClipPath(clips[1]), u"HTTPS://cdn.example/y.mp3");
}

}  // namespace
