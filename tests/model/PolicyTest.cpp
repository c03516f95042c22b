// The policy: its job-file XML for every kind, lenient reading, copying,
// the direction arrow and the switch to a restore.
#include <gtest/gtest.h>

#include <string>

#include "model/Policy.h"
#include "model/XmlHandler.h"

namespace palvero {
namespace {

std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\">\n" + body + "</Palvero>\n";
}

std::string SaveText(const TPolicy& policy) {
  std::optional<std::string> text = TXmlHandler::SaveObjectToText(policy);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

TPolicy PolicyOf(int kind, std::uint8_t details) {
  TPolicy policy;
  policy.Mode = CreateMode(kind);
  policy.Mode->Details = details;  // exact value, bypassing the kind's rule
  return policy;
}

TPolicy Loaded(const std::string& body) {
  TPolicy policy;
  policy.Mode = CreateMode(smRestore);  // proves that loading replaces the mode
  EXPECT_TRUE(TXmlHandler::LoadObjectFromText(policy, Document(body)));
  return policy;
}

TEST(PolicyXml, NewPolicyIsOneWaySynchronize) {
  TPolicy policy;
  ASSERT_NE(policy.Mode, nullptr);
  EXPECT_EQ(policy.Mode->GetKind(), smOneway);
  EXPECT_EQ(policy.Mode->Details, 3);
  EXPECT_EQ(SaveText(policy), Document("\t<Policy Mode=\"Oneway\">\n"
                                       "\t\t<Details>\n"
                                       "\t\t\t<AddSingle />\n"
                                       "\t\t\t<UpdateMatched />\n"
                                       "\t\t</Details>\n"
                                       "\t</Policy>\n"));
}

TEST(PolicyXml, WritesModeNameAndOneElementPerFlag) {
  struct Case {
    int kind;
    std::uint8_t details;
    const char* body;
  };
  const Case cases[] = {
      {smBidirectional, 1,
       "\t<Policy Mode=\"Bidirectional\">\n\t\t<Details>\n\t\t\t<AddSingle "
       "/>\n\t\t</Details>\n\t</Policy>\n"},
      {smAdvBidirectional, 7,
       "\t<Policy Mode=\"AdvBidirectional\">\n\t\t<Details>\n\t\t\t<AddSingle />\n\t\t\t<UpdateMatched />\n"
       "\t\t\t<DeleteSingle />\n\t\t</Details>\n\t</Policy>\n"},
      {smRestore, 6,
       "\t<Policy Mode=\"Restore\">\n\t\t<Details>\n\t\t\t<UpdateMatched />\n\t\t\t<DeleteSingle />\n"
       "\t\t</Details>\n\t</Policy>\n"},
      {smOneway, 4,
       "\t<Policy Mode=\"Oneway\">\n\t\t<Details>\n\t\t\t<DeleteSingle />\n\t\t</Details>\n\t</Policy>\n"},
      // No flag set (only possible by setting Details directly).
      {smOneway, 0, "\t<Policy Mode=\"Oneway\">\n\t\t<Details />\n\t</Policy>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(SaveText(PolicyOf(c.kind, c.details)), Document(c.body));
  }
}

TEST(PolicyXml, EveryKindAndStoredDetailRoundTrips) {
  for (int kind = 0; kind < 4; ++kind) {
    for (std::uint8_t flags = 0; flags < 8; ++flags) {
      TPolicy original;
      original.Mode = CreateMode(kind);
      original.Mode->SetDetails(flags);
      SCOPED_TRACE(original.Mode->GetDescription());
      const std::string text = SaveText(original);
      TPolicy loaded;
      loaded.Mode = CreateMode((kind + 1) % 4);  // loading must replace it
      ASSERT_TRUE(TXmlHandler::LoadObjectFromText(loaded, text));
      EXPECT_EQ(loaded.Mode->GetKind(), kind);
      EXPECT_EQ(loaded.Mode->Details, original.Mode->Details);
      EXPECT_EQ(SaveText(loaded), text);
    }
  }
}

TEST(PolicyXml, LenientReading) {
  struct Case {
    const char* body;
    int kind;
    std::uint8_t details;
  };
  const Case cases[] = {
      // Missing or unknown mode names read as one-way.
      {"<Policy/>", smOneway, 3},
      {"<Policy Mode=\"Sideways\"><Details><DeleteSingle/></Details></Policy>", smOneway, 4},
      // Mode names ignore letter case, like every vocabulary name.
      {"<Policy Mode=\"advbidirectional\"/>", smAdvBidirectional, 7},
      // No "Details": the kind's initial details.
      {"<Policy Mode=\"Bidirectional\"/>", smBidirectional, 3},
      {"<Policy Mode=\"Restore\"/>", smRestore, 3},
      // An empty "Details" goes through the kind's rule.
      {"<Policy Mode=\"Oneway\"><Details/></Policy>", smOneway, 3},
      {"<Policy Mode=\"Bidirectional\"><Details/></Policy>", smBidirectional, 3},
      {"<Policy Mode=\"AdvBidirectional\"><Details/></Policy>", smAdvBidirectional, 4},
      {"<Policy Mode=\"Restore\"><Details/></Policy>", smRestore, 2},
      // Stored flags pass the kind's rule too.
      {"<Policy "
       "Mode=\"Bidirectional\"><Details><AddSingle/><UpdateMatched/><DeleteSingle/></Details></Policy>",
       smBidirectional, 3},
      {"<Policy Mode=\"Restore\"><Details><AddSingle/></Details></Policy>", smRestore, 3},
      // DeleteSingle alone leaves a bidirectional mode nothing: ignored, so
      // the job reads the same after it is saved again.
      {"<Policy Mode=\"Bidirectional\"><Details><DeleteSingle/></Details></Policy>", smBidirectional, 3},
      {"<Policy Mode=\"AdvBidirectional\"><Details><AddSingle/></Details></Policy>", smAdvBidirectional, 5},
      // Flag names are matched exactly; unknown children are ignored; order
      // does not matter.
      {"<Policy Mode=\"Oneway\"><Details><addsingle/><Other/><UpdateMatched/></Details></Policy>", smOneway,
       2},
      {"<Policy Mode=\"Oneway\"><Details><DeleteSingle/><AddSingle/></Details></Policy>", smOneway, 5},
      // Details written as text are not flags.
      {"<Policy Mode=\"Oneway\"><Details>7</Details></Policy>", smOneway, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TPolicy policy = Loaded(c.body);
    ASSERT_NE(policy.Mode, nullptr);
    EXPECT_EQ(policy.Mode->GetKind(), c.kind);
    EXPECT_EQ(policy.Mode->Details, c.details);
  }
}

TEST(Policy, AssignClonesTheMode) {
  TPolicy source = PolicyOf(smRestore, 6);
  TPolicy target;
  target.Assign(source);
  ASSERT_NE(target.Mode.get(), source.Mode.get());
  EXPECT_EQ(target.Mode->GetKind(), smRestore);
  EXPECT_EQ(target.Mode->Details, 6);
  source.Mode->SetDetails(1);
  EXPECT_EQ(target.Mode->Details, 6);

  std::unique_ptr<TPolicy> copy = Clone(&source);
  EXPECT_EQ(copy->Mode->GetKind(), smRestore);
  EXPECT_EQ(copy->Mode->Details, source.Mode->Details);
  EXPECT_NE(copy->Mode.get(), source.Mode.get());
}

TEST(Policy, ArrowShowsTheDirection) {
  const char* const arrows[] = {"=>", "<=>", "<=>", "=>"};
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(PolicyOf(kind, 3).GetArrow(), arrows[kind]);
  }
  // The example of a restore with Details 6.
  TPolicy restore = PolicyOf(smRestore, 6);
  EXPECT_EQ(restore.GetArrow(), "=>");
  EXPECT_EQ(restore.Mode->GetDescription(),
            "Restore Existing & Prune (Update Matched, Delete Single, Restore Files)");
}

TEST(Policy, SwitchToRestoreKeepsDetailsButDeletion) {
  struct Case {
    int kind;
    std::uint8_t details;
    std::uint8_t restored;
  };
  const Case cases[] = {
      {smOneway, 7, 3},  // Replicate -> Restore
      {smOneway, 1, 3},  // UpdateMatched is always added
      {smOneway, 4, 2},  // Prune: nothing left but UpdateMatched
      {smBidirectional, 3, 3}, {smAdvBidirectional, 5, 3}, {smRestore, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.details));
    TPolicy policy = PolicyOf(c.kind, c.details);
    policy.SwitchToRestore();
    EXPECT_EQ(policy.Mode->GetKind(), smRestore);
    EXPECT_EQ(policy.Mode->Details, c.restored);
  }
}

}  // namespace
}  // namespace palvero
