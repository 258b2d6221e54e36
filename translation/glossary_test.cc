/*
 * Checks the glossary code on small inputs written out in the tests: reading each format, refusing
 * broken files, a round trip through TSV, picking the terms for a text and speaker, and proposing
 * new ones. read() is the shared way in where a file is expected to read. Each test makes its own
 * data, so they can run in any order.
 */
#include "translation/glossary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarlen {
namespace {

// EXPECT rather than ASSERT, which gtest allows only in functions returning void; callers check
// the size with ASSERT before they index the terms.
std::vector<GlossaryTerm> read(GlossaryFormat format, const std::string& bytes) {
  std::vector<GlossaryTerm> terms;
  std::string err;
  EXPECT_TRUE(read_glossary(format, bytes, &terms, &err)) << err;
  return terms;
}

// The same glossary as TSV (with its heading and a byte-order mark), as
// CSV (quoted fields, a comma and a line break inside one) and as TBX.
TEST(Glossary, ReadsTsvCsvAndTbx) {
  // The blank line gives no row, and the last row ends in a bare LF among CR LF ones.
  const std::string tsv =
      "\xEF\xBB\xBFterm\ttranslation\tnote\tspeaker\r\n"
      "美咲\tSaki\tthe heroine\t\r\n"
      "先輩\tMisaki\tas Takumi calls her\t拓海\r\n"
      "\r\n"
      "美咲\tMisaki\tforbidden: an early draft's\n";
  // The last row has three cells, so its speaker stays empty, and its capital F checks that the
  // note's case is ignored.
  const std::string csv =
      "term,translation,note,speaker\n"
      "美咲,Saki,the heroine,\n"
      "先輩,Misaki,\"as Takumi calls her\",拓海\n"
      "美咲,Misaki,\"Forbidden, an early draft's\"\n";
  const std::string tbx =
      "<?xml version=\"1.0\"?>\n<martif type=\"TBX\"><text><body>\n"
      "<termEntry><descrip type=\"definition\">the heroine</descrip>"
      "<langSet xml:lang=\"ja\"><tig><term>美咲</term></tig></langSet>"
      "<langSet xml:lang=\"en\"><tig><term>Saki</term></tig>"
      "<tig><term>Misaki</term><termNote type=\"administrativeStatus\">deprecatedTerm-admn-sts</termNote></tig>"
      "</langSet></termEntry>\n"
      "<termEntry><langSet xml:lang=\"en\"><ntig><termGrp><term>station</term></termGrp></ntig></langSet>"
      "<langSet xml:lang=\"ja-JP\"><ntig><termGrp><term>駅前</term></termGrp></ntig></langSet></termEntry>\n"
      "</body></text></martif>\n";
  for (const auto& [format, bytes] : {std::pair{GlossaryFormat::kTsv, tsv}, std::pair{GlossaryFormat::kCsv, csv}}) {
    const std::vector<GlossaryTerm> terms = read(format, bytes);
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].term, u"美咲");
    EXPECT_EQ(terms[0].translation, u"Saki");
    EXPECT_EQ(terms[0].note, u"the heroine");
    EXPECT_FALSE(terms[0].forbidden);
    EXPECT_EQ(terms[1].speaker, u"拓海");
    EXPECT_EQ(terms[1].line, 3u);
    EXPECT_TRUE(terms[2].forbidden);
  }
  const std::vector<GlossaryTerm> terms = read(GlossaryFormat::kTbx, tbx);
  // Two rows come from the first entry, the deprecated Misaki kept as forbidden, and one from the
  // second.
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].term, u"美咲");
  EXPECT_EQ(terms[0].translation, u"Saki");
  EXPECT_EQ(terms[0].note, u"the heroine");
  EXPECT_TRUE(terms[1].forbidden);
  EXPECT_EQ(terms[2].term, u"駅前");  // the Japanese section is the source wherever it stands
  EXPECT_EQ(terms[2].translation, u"station");
}

TEST(Glossary, RefusesWhatDoesNotRead) {
  std::vector<GlossaryTerm> terms;
  std::string err;
  EXPECT_FALSE(read_glossary(GlossaryFormat::kCsv, "term\n\"open,\n", &terms, &err));
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
  EXPECT_FALSE(read_glossary(GlossaryFormat::kTbx, "<martif><text>", &terms, &err));
  // A UTF-16 little-endian mark followed by a single byte, half a unit.
  EXPECT_FALSE(read_glossary(GlossaryFormat::kTsv, "\xff\xfe\x41", &terms, &err));
}

// Written as TSV and read back, a glossary is the same, its fields' tabs
// and line breaks as spaces.
TEST(Glossary, WrittenAndReadBack) {
  std::vector<GlossaryTerm> terms(2);
  terms[0].term = u"美咲";
  terms[0].translation = u"Saki";
  terms[0].note = u"two\tparts\nand lines";
  terms[1].term = u"駅前";
  const std::vector<GlossaryTerm> back = read(GlossaryFormat::kTsv, write_glossary_tsv(terms));
  // The heading written at the top is skipped on reading, so two terms come back, not three.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].note, u"two parts and lines");
  EXPECT_EQ(back[1].term, u"駅前");
  EXPECT_TRUE(back[1].translation.empty());
}

TEST(Glossary, TermsOfAText) {
  std::vector<GlossaryTerm> terms(4);
  terms[0].term = u"先輩";
  terms[0].translation = u"senpai";
  terms[1].term = u"先輩";
  terms[1].translation = u"Misaki";
  terms[1].speaker = u"拓海";
  terms[2].term = u"駅";
  terms[2].translation = u"station";
  terms[3].term = u"先輩";
  terms[3].translation = u"sempai";
  terms[3].forbidden = true;
  const std::u16string text = u"先輩、駅で";
  // With no speaker, row 1 is passed over as 拓海's and row 3 as forbidden.
  std::vector<const GlossaryTerm*> found = terms_in(terms, text, u"");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], &terms[0]);
  EXPECT_EQ(found[1], &terms[2]);
  // Row 1 now stands in row 0's place, still ahead of 駅.
  found = terms_in(terms, text, u"拓海");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], &terms[1]);
  EXPECT_TRUE(terms_in(terms, u"雨", u"").empty());
}

// The speakers by their lines, then the longest runs of kanji or katakana
// that come back, by their counts; a run met once, or of one character,
// is no term.
TEST(Glossary, ProposesNamesAndRepeatedRuns) {
  // 駅前 stands in three texts and カフェ in two. 待 and 雨 are runs of one character, and 大雨警報 comes
  // once and adds nothing to 雨.
  const std::vector<std::u16string> texts = {u"駅前で待つ。", u"駅前のカフェ", u"カフェ、駅前に。", u"雨だ", u"雨だ",
                                             u"大雨警報"};
  const std::vector<TermProposal> found = propose_terms(texts, {u"美咲", u"拓海", u"美咲"});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].term, u"美咲");
  EXPECT_EQ(found[0].count, 2u);
  EXPECT_TRUE(found[0].speaker);
  EXPECT_EQ(found[1].term, u"拓海");
  // 拓海, with one line, still comes before 駅前 with three: names precede runs whatever their counts.
  EXPECT_EQ(found[2].term, u"駅前");
  EXPECT_EQ(found[2].count, 3u);
  EXPECT_FALSE(found[2].speaker);
  EXPECT_EQ(found[3].term, u"カフェ");
  EXPECT_EQ(found[3].count, 2u);
}

}  // namespace
}  // namespace quarlen
