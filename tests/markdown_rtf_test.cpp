// Tests of the Markdown the page documents are written in, turned into RTF: how the text falls
// into paragraphs, headings, numbered steps and bullets, and where lines break within them.
#include "markdown_rtf.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// What every paragraph starts with in the default style (18 half points).
const char kParagraphStart[] = "\\pard\\sa120\\cf1\\f0\\fs18 ";
const char kParagraphEnd[] = "\\par\n";

// The paragraphs of a converted document, each without its start and end; a fault is recorded
// for a document that is not a header line, paragraphs and the closing brace.
std::vector<std::string> ParagraphsOf(const std::string& rtf) {
  std::vector<std::string> paragraphs;
  size_t headerEnd = rtf.find('\n');
  if (rtf.compare(0, 6, "{\\rtf1") != 0 || headerEnd == std::string::npos || rtf.back() != '}') {
    ADD_FAILURE() << "not a whole RTF document: " << rtf;
    return paragraphs;
  }
  std::string body = rtf.substr(headerEnd + 1, rtf.size() - headerEnd - 2);
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find(kParagraphEnd, pos);
    if (body.compare(pos, strlen(kParagraphStart), kParagraphStart) != 0 ||
        end == std::string::npos) {
      ADD_FAILURE() << "not a paragraph at byte " << pos << ": " << body.substr(pos);
      break;
    }
    pos += strlen(kParagraphStart);
    paragraphs.push_back(body.substr(pos, end - pos));
    pos = end + strlen(kParagraphEnd);
  }
  return paragraphs;
}

struct BlockCase {
  const char* name;
  const char* markdown;
  std::vector<std::string> paragraphs;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class MarkdownBlocksTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(MarkdownBlocksTest, FallIntoTheirParagraphs) {
  EXPECT_EQ(GetParam().paragraphs, ParagraphsOf(MarkdownToRtf(GetParam().markdown, RtfStyle())));
}

const char kStep[] = "\\fi-360\\li360\\tx360 ";
const char kBullet[] = "\\fi-360\\li360\\tx360 \\u8226?\\tab ";
const char kHeading[] = "\\fs24\\b ";

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownBlocksTest,
    ::testing::Values(
        BlockCase{"Empty", "", {}},
        BlockCase{"OnlyBlankLines", "\n \t\r\n\n", {}},
        BlockCase{"LinesJoinedBlankLinesSeparate", "one\ntwo\n\nthree", {"one two", "three"}},
        BlockCase{"CrLfAndBlanksOnlyLine", "one\r\n \t\r\n  two  \r\n", {"one", "two"}},
        BlockCase{"HardBreaks", "a  \nb\\\nc", {"a\\line b\\line c"}},
        BlockCase{"HeadingEndsTheParagraphBefore",
                  "para\n## Head  \nafter",
                  {"para", std::string(kHeading) + "Head\\b0 ", "after"}},
        BlockCase{"NotHeadings",
                  "# Title\ntext\n####### seven\n#nospace",
                  {std::string(kHeading) + "Title\\b0 ", "text ####### seven #nospace"}},
        BlockCase{"StepsAndTheirContinuations",
                  "1) Open\n   the folder\n2. Read\n1234) not a step",
                  {std::string(kStep) + "1)\\tab Open the folder",
                   std::string(kStep) + "2.\\tab Read 1234) not a step"}},
        BlockCase{"BulletsAndTheirContinuations",
                  "intro\n- one\n* two\n-three",
                  {"intro", std::string(kBullet) + "one", std::string(kBullet) + "two -three"}},
        BlockCase{"StepAfterABlankLine", "1) a\n\n2) b",
                  {std::string(kStep) + "1)\\tab a", std::string(kStep) + "2)\\tab b"}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

}  // namespace
