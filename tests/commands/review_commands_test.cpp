/*
 * Exercises three commands behind the review of a recognised invoice: text_date turns typed text
 * into ISO dates, invoice_review derives the invoice, totals and findings from form values, and
 * document_grid lists the pieces of a document. Each goes through call() with JSON arguments.
 * Input that is merely incomplete still succeeds and shows in the result, while input of the wrong
 * shape fails with an error code.
 */
#include <gtest/gtest.h>

#include "commands/command.hpp"

using quittel::AppState;
using quittel::Json;
using namespace quittel::commands;

namespace {

// Quantity, price and rate stay text as typed, so a decimal comma such as "10,50" reaches the
// command unparsed.
Json line(const char* name, const char* qty, const char* price, const char* rate) {
  return Json{{"name", name}, {"description", ""}, {"qty", qty}, {"unit", "C62"}, {"price", price}, {"rate", rate}};
}

// Without stated sums the member is left out altogether, not sent as null.
Json reviewArgs(Json lines, Json stated = nullptr) {
  Json args = {{"values", {{"issueDate", "2025-03-01"}, {"currency", "EUR"}, {"seller.name", "Muster GmbH"}}},
               {"lines", std::move(lines)}};
  if (!stated.is_null()) args["stated"] = std::move(stated);
  return args;
}

}  // namespace

// Typed dates and periods as the review stores them; text without a date gives null.
TEST(ReviewCommands, TextDate) {
  AppState state;
  const struct {
    const char* text;
    const char* kind;
    // As Json, nullptr becomes a JSON null and compares directly with the answer. A period is
    // written as start and end joined by a slash; a month without a year gives null.
    Json expected;
  } cases[] = {
      {"1.3.25", "date", "2025-03-01"},
      {"Rechnungsdatum: 01.03.2025", "date", "2025-03-01"},
      {"keine Angabe", "date", nullptr},
      {"01.03.2025 - 31.03.2025", "period", "2025-03-01/2025-03-31"},
      {"März", "period", nullptr},
  };
  for (const auto& c : cases) {
    auto out = call(state, "text_date", Json{{"text", c.text}, {"kind", c.kind}});
    ASSERT_TRUE(out.ok) << c.text;
    EXPECT_EQ(out.value, c.expected) << c.text;
  }
  // An unknown kind is an error, unlike text without a date, which succeeds with null.
  EXPECT_EQ(call(state, "text_date", Json{{"text", "1.3.25"}, {"kind", "year"}}).value, "schema");
}

// One round trip gives the built invoice, its totals, the stated-sum findings and whether every
// line can be issued.
TEST(ReviewCommands, DerivedValues) {
  AppState state;
  // 2 * 10.50 = 21.00 net, plus 19 % = 3.99, gives 24.99 payable. The stated 21.02 is two cents
  // off, enough for a finding.
  auto out = call(state, "invoice_review",
                  reviewArgs(Json::array({line("Beratung", "2", "10,50", "19")}), Json{{"net", {{"amount", "21.02"}}}}));
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(out.value["build"]["invoice"]["lines"].size(), 1u);
  EXPECT_EQ(out.value["calculation"]["value"]["totals"]["payable"], "24.99");
  EXPECT_TRUE(out.value["linesComplete"].get<bool>());
  ASSERT_EQ(out.value["sums"].size(), 1u) << out.value["sums"].dump();
  EXPECT_EQ(out.value["sums"][0]["ruleId"], "RECOG-SUM-NET");

  // A stated net one cent off is no finding.
  out = call(state, "invoice_review",
             reviewArgs(Json::array({line("Beratung", "2", "10,50", "19")}), Json{{"net", {{"amount", "21.01"}}}}));
  // Only the net rule must be absent; other findings would not fail this check.
  for (const auto& finding : out.value["sums"]) EXPECT_NE(finding["ruleId"], "RECOG-SUM-NET");

  // In turn: no lines at all, an empty name, a quantity that is no number, an empty rate.
  const Json incomplete[] = {Json::array(), Json::array({line("", "1", "5", "19")}),
                             Json::array({line("A", "eins", "5", "19")}), Json::array({line("A", "1", "5", "")})};
  for (const auto& lines : incomplete) {
    out = call(state, "invoice_review", reviewArgs(lines));
    ASSERT_TRUE(out.ok);
    EXPECT_FALSE(out.value["linesComplete"].get<bool>()) << lines.dump();
  }
  // A form value must be text, so the number 5 is refused.
  EXPECT_EQ(call(state, "invoice_review", Json{{"values", {{"number", 5}}}, {"lines", Json::array()}}).value, "schema");
}

// The grid of a valid document lists its pieces; anything else is refused.
TEST(ReviewCommands, DocumentGrid) {
  AppState state;
  const Json document = {{"schema", "quittel-document/1"},
                         {"source", "word"},
                         {"fileName", "a.docx"},
                         {"blocks",
                          Json::array({{{"id", "b1"}, {"text", "Rechnung Nr. 7"}, {"area", "body"}, {"order", 1}},
                                       {{"id", "b2"}, {"text", "Datum: 01.03.2025"}, {"area", "body"}, {"order", 2}}})}};
  auto out = call(state, "document_grid", Json{{"document", document}});
  ASSERT_TRUE(out.ok) << out.value.dump();
  // Asserted before the indexing below. The pieces keep the ids, texts and sequence of their
  // blocks.
  ASSERT_EQ(out.value.size(), 2u) << out.value.dump();
  EXPECT_EQ(out.value[0]["id"], "b1");
  EXPECT_EQ(out.value[1]["text"], "Datum: 01.03.2025");
  EXPECT_EQ(call(state, "document_grid", Json{{"document", {{"schema", "x"}}}}).value, "document");
}
