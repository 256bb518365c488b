#include "schematron/engine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quittel::schematron {
namespace {

using nlohmann::json;

// A package with one rule for the document node whose action writes the space-separated string
// values of `expr` as text: the output is what string-join(expr, ' ') answers.
std::string packageFor(const json& expr) {
  // Joining makes a result of several items comparable as one string: the items "a" and "b" come
  // out as "a b".
  json action = {{"N", "valueOf"},
                 {"role", "action"},
                 {"C", json::array({{{"N", "fn"}, {"name", "string-join"}, {"C", json::array({expr, {{"N", "str"}, {"val", " "}}})}}})}};
  json rule = {{"N", "templateRule"},
               {"rank", "0"},
               {"prec", "0"},
               {"seq", "0"},
               {"slots", "10"},
               {"C", json::array({{{"N", "p.nodeTest"}, {"role", "match"}, {"test", "ND"}}, action})}};
  json mode = {{"N", "mode"}, {"onNo", "TC"}, {"C", json::array({rule})}};
  json co = {{"N", "co"}, {"id", "0"}, {"binds", ""}, {"C", json::array({mode})}};
  // nlohmann::json keeps object keys sorted, so the dumped text puts "C" ahead of "N" and the
  // loader meets the children before the node's kind. The raw strings further down use the
  // opposite order.
  return json{{"N", "package"}, {"C", json::array({co})}}.dump();
}

// Cuts everything up to the first "?>", the end of the XML declaration, so that cases state the
// bare value; output without one is returned whole. Errors are not caught here, which
// DynamicErrors relies on.
std::string run(const json& expr, const std::string& xml = "<r/>") {
  auto ss = compileStylesheet(packageFor(expr));
  std::string out = transform(*ss, xml);
  auto p = out.find("?>");
  return p == std::string::npos ? out : out.substr(p + 2);
}

// Values are JSON strings even for numbers, so digits such as 9007199254740993 or 1.50 reach the
// loader as written instead of passing through the JSON library's number types.
json lit(const char* kind, const std::string& v) { return {{"N", kind}, {"val", v}}; }
json str(const std::string& v) { return lit("str", v); }
json dec(const std::string& v) { return lit("dec", v); }
json integer(const std::string& v) { return lit("int", v); }
// Taking the arguments as a vector makes "C" a JSON array for any number of them, including a
// single one.
json fn(const std::string& name, std::vector<json> args) { return {{"N", "fn"}, {"name", name}, {"C", args}}; }
// The braces around a and b give an array because both are JSON objects; a brace list made up of
// pairs that start with a string would become an object instead.
json arith(const std::string& op, json a, json b) { return {{"N", "arith"}, {"op", op}, {"calc", "a" + op + "a"}, {"C", {a, b}}}; }
json cast(const std::string& as, json v) { return {{"N", "cast"}, {"as", as}, {"flags", "ae"}, {"C", {v}}}; }
// The flags are "a" here but "ae" in cast; with this setting an empty operand is expected to
// answer "false".
json castable(const std::string& as, json v) { return {{"N", "castable"}, {"as", as}, {"flags", "a"}, {"C", {v}}}; }
json gc(const std::string& op, json a, json b) {
  return {{"N", "gc"}, {"op", op}, {"comp", "GAC|http://www.w3.org/2005/xpath-functions/collation/codepoint"}, {"card", "1:1"}, {"C", {a, b}}};
}
json untyped(const std::string& v) { return cast("AZ", str(v)); }
// Doubles are made by casting text when the stylesheet runs, so "NaN" and "1e6" can be written
// directly. The cases using them therefore also depend on the string-to-double cast.
json dbl(const std::string& v) { return cast("AO", str(v)); }

struct Case {
  const char* what;
  json expr;
  const char* expected;
};

// Arithmetic keeps xs:decimal exact, xs:integer without 53-bit loss, and xs:double in IEEE form.
TEST(SchematronEngine, ArithmeticAndNumberForms) {
  // Expected texts show which number type did the work. As a double, 9007199254740993 would become
  // 9007199254740992, and 1.005 lies slightly below its decimal value, so rounding to two places
  // would give 1 instead of 1.01. Doubles switch to exponent form at 1e6, while 999999.5 stays
  // plain. Halves round upwards, so 2.5 gives 3 but -2.5 gives -2.
  std::vector<Case> cases = {
      {"decimal sum is exact", arith("+", dec("0.1"), dec("0.2")), "0.3"},
      {"decimal product", arith("*", dec("19.99"), integer("3")), "59.97"},
      {"integer beyond 2^53", arith("+", integer("9007199254740993"), integer("1")), "9007199254740994"},
      {"integer division gives decimal", arith("div", integer("1"), integer("3")), "0.33333333333333333333"},
      {"decimal division rounds half up", arith("div", integer("2"), integer("3")), "0.66666666666666666667"},
      {"integer-valued decimal has no point", arith("div", integer("10"), integer("4")), "2.5"},
      {"double sum", arith("+", dbl("0.1"), dbl("0.2")), "0.30000000000000004"},
      {"untyped promotes to double", arith("*", untyped("1.5"), integer("2")), "3"},
      {"small double in exponent form", arith("div", dbl("1"), dbl("10000000")), "1.0E-7"},
      {"large double", arith("*", dbl("1e6"), integer("1")), "1.0E6"},
      {"double just below 1e6", dbl("999999.5"), "999999.5"},
      {"infinity", arith("div", dbl("1"), dbl("0")), "INF"},
      {"not a number", arith("div", dbl("0"), dbl("0")), "NaN"},
      {"mod of decimals", arith("mod", dec("10.5"), integer("3")), "1.5"},
      {"negative zero rounds", fn("round", {dbl("-0.4")}), "-0"},
      {"round half up (decimal)", fn("round", {dec("2.5")}), "3"},
      {"round half towards +inf", fn("round", {dec("-2.5")}), "-2"},
      {"round with precision", fn("round", {dec("1.005"), integer("2")}), "1.01"},
      {"round double keeps type", fn("round", {dbl("2.4999")}), "2"},
      {"abs of decimal", fn("abs", {dec("-3.10")}), "3.1"},
      {"sum of untyped is double", fn("sum", {json{{"N", "sequence"}, {"C", {untyped("1.10"), untyped("2.20")}}}}), "3.3000000000000003"},
      {"sum of decimals is exact", fn("sum", {json{{"N", "sequence"}, {"C", {dec("1.10"), dec("2.20")}}}}), "3.3"},
      {"sum of nothing", fn("sum", {json{{"N", "empty"}}}), "0"},
      {"number of garbage", fn("number", {str("12a")}), "NaN"},
      {"number trims", fn("number", {str(" 12.50 ")}), "12.5"},
  };
  // A mismatch is reported with its description and the loop goes on, but an exception out of run
  // ends the test, leaving later cases untried.
  for (const Case& c : cases) EXPECT_EQ(run(c.expr), c.expected) << c.what;
}

// Casts and castable follow the lexical rules of the target type.
TEST(SchematronEngine, CastsAndCastable) {
  // castable answers "false" where cast would raise an error, so refused texts fit into the same
  // table. "1e3" is valid for a double but not for a decimal.
  std::vector<Case> cases = {
      {"decimal from padded text", cast("AD", str(" 12.50 ")), "12.5"},
      {"decimal from exponent fails", castable("AD", str("1e3")), "false"},
      {"double from exponent", cast("AO", str("1e3")), "1000"},
      {"integer from decimal text fails", castable("ADI", str("1.0")), "false"},
      {"integer from signed text", cast("ADI", str("+42")), "42"},
      {"boolean from 1", cast("AB", str("1")), "true"},
      {"boolean from yes fails", castable("AB", str("yes")), "false"},
      {"empty is castable with allow-empty", castable("AD", json{{"N", "empty"}}), "false"},
      {"string of double", cast("AS", dbl("12")), "12"},
      {"decimal from double", cast("AD", dbl("0.1")), "0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expr), c.expected) << c.what;
}

// General comparisons promote untyped values to the other operand's type.
TEST(SchematronEngine, Comparisons) {
  // The same untyped text behaves differently by partner: "1.0" equals the integer 1 as a number
  // but differs from the string "1". Likewise "9" is less than 10 only when compared as numbers,
  // since as text "9" sorts after "10".
  std::vector<Case> cases = {
      {"untyped equals number numerically", gc("=", untyped("1.0"), integer("1")), "true"},
      {"untyped equals string textually", gc("=", untyped("1.0"), str("1")), "false"},
      {"untyped less than number", gc("<", untyped("9"), integer("10")), "true"},
      {"strings compare by code point", gc("<", str("Z"), str("a")), "true"},
      {"decimal equality is exact", gc("=", arith("+", dec("0.1"), dec("0.2")), dec("0.3")), "true"},
      {"double equality is not", gc("=", arith("+", dbl("0.1"), dbl("0.2")), dbl("0.3")), "false"},
      {"NaN is unequal", gc("!=", dbl("NaN"), dbl("NaN")), "true"},
      {"existential over sequences", gc("=", json{{"N", "sequence"}, {"C", {str("a"), str("b")}}}, str("b")), "true"},
      {"empty never compares", gc("=", json{{"N", "empty"}}, str("")), "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expr), c.expected) << c.what;
}

// String functions count and cut code points, not bytes.
TEST(SchematronEngine, StringFunctions) {
  const std::string as(100, 'a');
  std::vector<Case> cases = {
      {"length in code points", fn("string-length", {str("Grüße")}), "5"},
      {"substring with rounding", fn("substring", {str("12345"), dec("1.5"), dec("2.6")}), "234"},
      {"substring of umlauts", fn("substring", {str("äöü"), integer("2")}), "öü"},
      {"substring with NaN start", fn("substring", {str("abc"), dbl("NaN")}), ""},
      {"normalize-space", fn("normalize-space", {str("  a \n\t b  ")}), "a b"},
      {"translate deletes extra", fn("translate", {str("a-b-c"), str("-b"), str("")}), "ac"},
      {"translate maps code points", fn("translate", {str("äb"), str("ä"), str("a")}), "ab"},
      {"upper-case with sharp s", fn("upper-case", {str("straße")}), "STRASSE"},
      {"substring-before", fn("substring-before", {str("a:b:c"), str(":")}), "a"},
      // Long texts (a code list) are searched with a skipping search: first, last, absent, overlapping.
      {"code list contains", fn("contains", {str(" AA AB AC " + std::string(200, 'x') + " C62 H87 "), str(" C62 ")}), "true"},
      {"code list lacks", fn("contains", {str(" AA AB AC " + std::string(200, 'x') + " C62 H87 "), str(" C63 ")}), "false"},
      {"long text, match at the end", fn("substring-before", {str(as + "aab"), str("aab")}), as.c_str()},
      {"long text, umlaut needle", fn("substring-after", {str(std::string(80, '-') + "Grüße!"), str("üße")}), "!"},
      {"substring-after", fn("substring-after", {str("a:b:c"), str(":")}), "b:c"},
      {"ends-with", fn("ends-with", {str("abc"), str("bc")}), "true"},
      {"concat", fn("concat", {str("a"), integer("1"), dec("1.50")}), "a11.5"},
      {"codepoints round trip", fn("codepoints-to-string", {fn("string-to-codepoints", {str("€x")})}), "€x"},
      {"tokenize on spaces", fn("count", {fn("tokenize", {str("  a  b c ")})}), "3"},
      {"distinct values", fn("count", {fn("distinct-values", {json{{"N", "sequence"}, {"C", {str("a"), str("a"), str("b")}}}})}), "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expr), c.expected) << c.what;
}

// Paths see the input document; results come in document order without duplicates.
TEST(SchematronEngine, PathsOverTheInput) {
  const std::string xml = "<r xmlns:p='urn:p'><a n='1'>x</a><p:a n='2'>y</p:a><a n='3'>z</a></r>";
  // The name test asks for "a" in no namespace, so p:a is left out and only x and z are found.
  json childA = {{"N", "axis"}, {"name", "child"}, {"nodeTest", "*NE nQ{}a"}};
  // Selects every element below the document node, whatever its name: r and its three children,
  // hence the count of 4.
  json anyA = {{"N", "slash"}, {"op", "/"}, {"C", {{{"N", "root"}}, {{"N", "axis"}, {"name", "descendant"}, {"nodeTest", "*NE"}}}}};
  json rootR = {{"N", "slash"}, {"op", "/"}, {"C", {{{"N", "root"}}, {{"N", "axis"}, {"name", "child"}, {"nodeTest", "*NE nQ{}r"}}}}};
  json as = {{"N", "slash"}, {"op", "/"}, {"C", {rootR, childA}}};
  EXPECT_EQ(run(fn("string-join", {as, str(",")}), xml), "x,z");
  EXPECT_EQ(run(fn("count", {anyA}), xml), "4");
  // Both operands select the same two nodes, so without removal of duplicates the count would be
  // 4.
  json twice = {{"N", "union"}, {"op", "|"}, {"C", {as, as}}};
  EXPECT_EQ(run(fn("count", {twice}), xml), "2");
  json names = {{"N", "forEach"}, {"C", {anyA, fn("name", {{{"N", "dot"}}})}}};
  EXPECT_EQ(run(names, xml), "r a p:a a");
  json nsOf = {{"N", "forEach"}, {"C", {anyA, fn("namespace-uri", {{{"N", "dot"}}})}}};
  // Four addresses are joined by three spaces, and only the third is non-empty: two spaces come
  // before urn:p and one after it.
  EXPECT_EQ(run(nsOf, xml), "  urn:p ");
}

// Trees: wide elements (named child steps by index, sibling steps by position), E//R with a
// predicate relative to each parent, and constructed nodes: one that a variable holds stays
// parentless and is copied wherever it is put; one that only its constructor made becomes the
// child itself, in document order with the rest of its new tree.
TEST(SchematronEngine, TreesWideDeepAndConstructed) {
  std::string wide = "<r><s><a>x</a><a>y</a></s>";  // E//R lists the children of r before those of s
  for (int i = 0; i < 40; ++i) wide += i == 20 ? "<b>m</b>" : "<a>" + std::to_string(i) + "</a>";
  wide += "</r>";
  json dot = {{"N", "dot"}};
  json root = {{"N", "root"}};
  auto axis = [](const char* name, const char* test) { return json{{"N", "axis"}, {"name", name}, {"nodeTest", test}}; };
  auto slash = [](json a, json b) { return json{{"N", "slash"}, {"op", "/"}, {"C", {a, b}}}; };
  json rootR = slash(root, axis("child", "*NE nQ{}r"));
  json bs = slash(rootR, axis("child", "*NE nQ{}b"));
  json dos = slash(root, axis("descendant-or-self", "*N"));
  json firstA = {{"N", "filter"}, {"flags", "i"}, {"C", {axis("child", "*NE nQ{}a"), integer("1")}}};
  auto elem = [](const char* name, json content) { return json{{"N", "elem"}, {"name", name}, {"C", {content}}}; };
  auto att = [](const char* name, json value) { return json{{"N", "att"}, {"name", name}, {"C", {value}}}; };
  json x = {{"N", "varRef"}, {"name", "x"}, {"slot", "0"}};
  auto let = [&](json value, json body) { return json{{"N", "let"}, {"slot", "0"}, {"C", {value, body}}}; };
  json made = elem("a", {{"N", "sequence"}, {"C", {att("n", str("1")), elem("b", str("t"))}}});
  const Case cases[] = {
      {"named children of a wide element", fn("string-join", {slash(rootR, axis("child", "*NE nQ{}a")), str(",")}),
       "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39"},
      {"its other children", fn("count", {slash(rootR, axis("child", "*NE nQ{}c"))}), "0"},
      {"siblings", fn("concat", {fn("count", {slash(bs, axis("preceding-sibling", "*NE"))}), str("/"),
                                 fn("count", {slash(bs, axis("following-sibling", "*NE"))})}),
       "21/19"},
      {"E//a[1] is the first a of each parent", fn("string-join", {slash(dos, firstA), str(",")}), "0,x"},
      {"E//a", fn("count", {slash(dos, axis("child", "*NE nQ{}a"))}), "41"},
      {"E//(b|a) lists parent by parent",
       fn("string-join", {slash(dos, {{"N", "union"}, {"op", "|"}, {"C", {axis("child", "*NE nQ{}b"), axis("child", "*NE nQ{}a")}}}), str(",")}),
       "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,m,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,x,y"},
      {"E//a[2]", fn("string-join", {slash(dos, {{"N", "filter"}, {"flags", "i"}, {"C", {axis("child", "*NE nQ{}a"), integer("2")}}}), str(",")}), "1,y"},
      {"a held node is copied and stays parentless",
       let(made, {{"N", "sequence"}, {"C", {fn("count", {slash(elem("r", x), axis("child", "*NE nQ{}a"))}),
                                            fn("count", {slash(x, axis("parent", "*N"))}),
                                            fn("count", {slash(elem("r", {{"N", "sequence"}, {"C", {x, x}}}), axis("child", "*NE"))})}}}),
       "1 0 2"},
      {"a made node becomes the child",
       let(elem("r", {{"N", "sequence"}, {"C", {made, elem("c", str("u"))}}}),
           {{"N", "sequence"}, {"C", {fn("string-join", {slash(slash(x, axis("descendant", "*N")), {{"N", "fn"}, {"name", "name"}, {"C", {dot}}}), str(",")}),
                                      fn("count", {slash(slash(x, axis("child", "*NE nQ{}a")), axis("attribute", "*NA nQ{}n"))}),
                                      fn("string", {x})}}}),
       "a,b,,c, 1 tu"},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(run(c.expr, wide), c.expected) << c.what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}

// An instruction, expression kind or function the engine does not know refuses the stylesheet.
TEST(SchematronEngine, RefusesUnknownConstructs) {
  // Returns "loaded" when nothing is thrown, so a stylesheet accepted by mistake fails the text
  // search below.
  auto message = [](const json& expr) {
    try {
      compileStylesheet(packageFor(expr));
    } catch (const LoadError& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_NE(message({{"N", "iterate"}}).find("unsupported expression 'iterate'"), std::string::npos);
  EXPECT_NE(message(fn("unparsed-text", {str("x")})).find("unsupported function 'unparsed-text'"), std::string::npos);
  EXPECT_NE(message({{"N", "axis"}, {"name", "namespace"}, {"nodeTest", "*N"}}).find("unsupported axis"), std::string::npos);
  EXPECT_THROW(compileStylesheet("{not json"), LoadError);
  EXPECT_THROW(compileStylesheet(R"({"N":"package","C":[{"N":"accumulator"}]})"), LoadError);
}

// Every operator, cardinality, type, axis and kind is resolved when the stylesheet is loaded: a
// spelling the engine does not know refuses the stylesheet, so no comparison can quietly answer
// false at run time.
TEST(SchematronEngine, RefusesUnknownSpellingsAtLoad) {
  struct Refusal {
    const char* what;
    json expr;
    const char* message;
  };
  json one = integer("1");
  std::vector<Refusal> table = {
      {"general comparison", gc("==", one, one), "unsupported comparison operator '=='"},
      {"value comparison", {{"N", "vc"}, {"op", "equals"}, {"C", {one, one}}}, "unsupported comparison operator 'equals'"},
      {"comparison with a constant", {{"N", "compareToInt"}, {"op", "lte"}, {"val", "1"}, {"C", {one}}},
       "unsupported comparison operator 'lte'"},
      {"missing operator", {{"N", "compareToString"}, {"val", "a"}, {"C", {str("a")}}}, "unsupported comparison operator ''"},
      {"arithmetic", arith("**", one, one), "unsupported arithmetic operator '**'"},
      {"cardinality", {{"N", "check"}, {"card", "2"}, {"C", {one}}}, "unsupported cardinality '2'"},
      {"conversion source", {{"N", "convert"}, {"to", "AD"}, {"from", "AQ"}, {"C", {one}}}, "unsupported type 'AQ'"},
      {"cast target", cast("AX", one), "unsupported type 'AX'"},
      {"function", fn("unparsed-text", {str("x")}), "unsupported function 'unparsed-text'"},
      {"function arity", fn("contains", {str("x")}), "function 'contains' with 1 arguments"},
      {"axis", {{"N", "axis"}, {"name", "namespace"}, {"nodeTest", "*N"}}, "unsupported axis 'namespace'"},
      {"node test", {{"N", "axis"}, {"name", "child"}, {"nodeTest", "*NX"}}, "unsupported node type 'NX'"},
      {"expression kind", {{"N", "iterate"}}, "unsupported expression 'iterate'"},
      {"set operator", {{"N", "union"}, {"op", "except"}, {"C", {one, one}}}, "unsupported set operator 'except'"},
  };
  for (const Refusal& r : table) {
    std::string message = "loaded";
    try {
      compileStylesheet(packageFor(r.expr));
    } catch (const LoadError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(r.message), std::string::npos) << r.what << ": " << message;
  }
  // A match pattern that is an ordinary expression.
  json rule = {{"N", "templateRule"}, {"rank", "0"}, {"prec", "0"}, {"seq", "0"}, {"slots", "0"},
               {"C", {{{"N", "str"}, {"role", "match"}, {"val", "x"}}, {{"N", "str"}, {"role", "action"}, {"val", "y"}}}}};
  json mode = {{"N", "mode"}, {"onNo", "TC"}, {"C", {rule}}};
  std::string pkg = json{{"N", "package"}, {"C", {{{"N", "co"}, {"id", "0"}, {"binds", ""}, {"C", {mode}}}}}}.dump();
  EXPECT_THROW(compileStylesheet(pkg), LoadError);
}

// The export is read as a stream: members the loader does not use (numbers, nested objects and
// lists outside "C") are passed over, a repeated member counts with its last value, and shapes
// the loader cannot take, or nesting without bound, are refused with a load error.
TEST(SchematronEngine, ReadsTheExportAsAStream) {
  json extras = {{"N", "str"}, {"val", "first"}, {"line", 12}, {"meta", {{"C", json::array({1, 2})}, {"x", {{"y", "z"}}}}}};
  std::string text = packageFor(extras);
  auto at = text.find(R"("val":"first")");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + std::string(R"("val":"first")").size(), R"(,"val":"last")");
  auto ss = compileStylesheet(text);
  EXPECT_NE(transform(*ss, "<r/>").find("last"), std::string::npos);

  auto message = [](const std::string& sef) {
    try {
      compileStylesheet(sef);
    } catch (const LoadError& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_NE(message("[]").find("no package"), std::string::npos);
  EXPECT_NE(message(R"("package")").find("no package"), std::string::npos);
  EXPECT_NE(message(R"({"N":"package","C":["co"]})").find("not an object"), std::string::npos);
  EXPECT_NE(message(R"({"N":"package","C":{"N":"co"}})").find("not a list"), std::string::npos);
  EXPECT_NE(message(R"({"N":"package","C":[{"N":"co"}] )").find("not valid JSON"), std::string::npos);
  // The export's JSON: escapes decoded, strict syntax, strings of well-formed UTF-8 only.
  auto literalOut = [](const std::string& escaped) {
    std::string sef = packageFor(str("PLACEHOLDER"));
    sef.replace(sef.find("PLACEHOLDER"), 11, escaped);
    std::string out = transform(*compileStylesheet(sef), "<r/>");
    return out.substr(out.find("?>") + 2);
  };
  EXPECT_EQ(literalOut(R"(a\u00e4\n\"\\\/)"), "aä\n\"\\/");
  EXPECT_EQ(literalOut(R"(\ud83d\ude00)"), "\xF0\x9F\x98\x80");
  auto sefWith = [](const std::string& rawValue) {  // the literal's JSON text replaced
    std::string sef = packageFor(str("x"));
    return sef.replace(sef.find("\"x\""), 3, rawValue);
  };
  const std::vector<std::pair<const char*, std::string>> notJson = {
      {"lone high surrogate", sefWith(R"("\ud83d")")},
      {"lone low surrogate", sefWith(R"("\ude00")")},
      {"bad escape", sefWith(R"("\q")")},
      {"ill-formed UTF-8", sefWith("\"\xC3(\"")},
      {"control character", sefWith("\"a\nb\"")},
      {"trailing text", packageFor(str("x")) + " x"},
      {"bad number", R"({"N":"package","line":01,"C":[]})"},
      {"missing colon", R"({"N" "package"})"},
      {"trailing comma", R"({"N":"package","C":[],})"},
  };
  for (const auto& [what, sef] : notJson)
    EXPECT_NE(message(sef).find("not valid JSON"), std::string::npos) << what << ": " << message(sef);
  EXPECT_EQ(message(R"({"N":"package","line":-1.5e+3,"flag":true,"none":null,"C":[]})").find("not valid JSON"),
            std::string::npos);

  std::string deep = R"({"N":"package","C":[)";
  for (int i = 0; i < 100000; ++i) deep += R"({"N":"sequence","C":[)";
  EXPECT_NE(message(deep).find("nested too deeply"), std::string::npos);
}

// Dynamic errors surface with their XPath code; bad XML is FODC0002.
TEST(SchematronEngine, DynamicErrors) {
  auto code = [](const json& expr, const std::string& xml = "<r/>") {
    try {
      run(expr, xml);
    } catch (const DynamicError& e) {
      return e.code();
    }
    return std::string("none");
  };
  EXPECT_EQ(code(cast("AD", str("abc"))), "FORG0001");
  EXPECT_EQ(code(arith("div", integer("1"), integer("0"))), "FOAR0001");
  EXPECT_EQ(code(arith("+", str("a"), integer("1"))), "XPTY0004");
  EXPECT_EQ(code(str("x"), "<r><unclosed></r>"), "FODC0002");
  EXPECT_EQ(code(str("x"), "<!DOCTYPE r [<!ENTITY e 'boom'>]><r>&e;</r>"), "FODC0002");
  // Any document type declaration ends the parse, and the text is read as UTF-8 whatever its
  // declaration names: markup hidden by another encoding stays text.
  EXPECT_EQ(code(str("x"), "<!DOCTYPE r><r/>"), "FODC0002");
  EXPECT_EQ(run({{"N", "dot"}}, "<?xml version='1.0' encoding='UTF-7'?><r>+ADw-!DOCTYPE+AD4-</r>"), "+ADw-!DOCTYPE+AD4-");
  Limits tight;
  tight.maxElements = 2;
  auto ss = compileStylesheet(packageFor(str("x")));
  try {
    transform(*ss, "<r><a/><b/></r>", {}, tight);
    FAIL() << "no limit error";
  } catch (const DynamicError& e) {
    EXPECT_EQ(e.code(), "QTLIMIT");
  }
}

// Every transform has a work budget counted in steps, not time: the same document and stylesheet
// always use the same number of steps, and a stylesheet that would run far longer than any
// invoice needs ends with QTBUDGET once the budget is used up.
TEST(SchematronEngine, WorkBudget) {
  // for $i in 1 to N return $i * 2 -- one step per item and more, without bound in N.
  auto loop = [](const std::string& n) {
    json body = arith("*", {{"N", "varRef"}, {"name", "i"}, {"slot", "0"}}, integer("2"));
    return json{{"N", "for"}, {"slot", "0"}, {"C", {{{"N", "to"}, {"C", {integer("1"), integer(n)}}}, body}}};
  };
  auto ss = compileStylesheet(packageFor(loop("1000")));
  TransformStats first, second;
  transform(*ss, "<r/>", {}, {}, &first);
  transform(*ss, "<r/>", {}, {}, &second);
  EXPECT_GT(first.steps, 3000u);
  EXPECT_EQ(first.steps, second.steps);

  Limits tight;
  tight.maxSteps = first.steps - 1;
  TransformStats used;
  try {
    transform(*ss, "<r/>", {}, tight, &used);
    FAIL() << "no budget error";
  } catch (const DynamicError& e) {
    EXPECT_EQ(e.code(), "QTBUDGET");
  }
  EXPECT_EQ(used.steps, first.steps);  // the step that went over is counted, then nothing more
  tight.maxSteps = first.steps;
  EXPECT_NO_THROW(transform(*ss, "<r/>", {}, tight));

  // Nodes visited by a descendant walk count as well: a path over a large tree costs its size.
  json all = {{"N", "slash"}, {"op", "/"}, {"C", {{{"N", "root"}}, {{"N", "axis"}, {"name", "descendant"}, {"nodeTest", "*N"}}}}};
  auto count = compileStylesheet(packageFor(fn("count", {all})));
  std::string big = "<r>";
  for (int i = 0; i < 5000; ++i) big += "<a/>";
  big += "</r>";
  TransformStats walk;
  EXPECT_NE(transform(*count, big, {}, {}, &walk).find("?>5001"), std::string::npos);
  EXPECT_GT(walk.steps, 5000u);

  // The budget is not a pattern error: it ends the transform even inside a match pattern.
  json rulePred = {{"N", "p.withPredicate"},
                   {"role", "match"},
                   {"C", {{{"N", "p.nodeTest"}, {"test", "NE"}}, {{"N", "fn"}, {"name", "exists"}, {"C", {loop("100000")}}}}}};
  json rule = {{"N", "templateRule"}, {"rank", "1"}, {"prec", "0"}, {"seq", "1"}, {"slots", "2"},
               {"C", {rulePred, {{"N", "str"}, {"role", "action"}, {"val", "hit"}}}}};
  json doc = {{"N", "templateRule"}, {"rank", "0"}, {"prec", "0"}, {"seq", "0"}, {"slots", "0"},
              {"C", {{{"N", "p.nodeTest"}, {"role", "match"}, {"test", "ND"}},
                     {{"N", "applyT"}, {"role", "action"}, {"C", {{{"N", "axis"}, {"role", "select"}, {"name", "child"}, {"nodeTest", "*NE"}}}}}}}};
  json mode = {{"N", "mode"}, {"onNo", "TC"}, {"C", {rule, doc}}};
  std::string pkg = json{{"N", "package"}, {"C", {{{"N", "co"}, {"id", "0"}, {"binds", ""}, {"C", {mode}}}}}}.dump();
  Limits small;
  small.maxSteps = 10'000;
  auto matching = compileStylesheet(pkg);
  EXPECT_THROW(transform(*matching, "<r/>", {}, small), DynamicError);
  EXPECT_NE(transform(*matching, "<r/>").find("hit"), std::string::npos);
}

// A dynamic error while a match pattern is tested against a node means "no match" (XSLT 3.0, as
// both reference processors do): an indicator that is not a boolean makes the rules for
// "true" and "false" charges not apply, instead of stopping the whole stylesheet. The same
// comparison in a rule's own text still stops it.
TEST(SchematronEngine, ErrorInAPatternIsNoMatch) {
  // match="*[. = false()]" with action "false-rule"; the document node applies templates to its
  // children; an element no rule matches falls to the built-in rule (its text is copied).
  json isFalse = {{"N", "gc"}, {"op", "="}, {"comp", "GAC|http://www.w3.org/2005/xpath-functions/collation/codepoint"},
                  {"card", "1:1"}, {"C", {{{"N", "data"}, {"C", {{{"N", "dot"}}}}}, {{"N", "false"}}}}};
  auto package = [&](json action) {
    json pred = {{"N", "p.withPredicate"}, {"role", "match"}, {"C", {{{"N", "p.nodeTest"}, {"test", "NE"}}, isFalse}}};
    json rule = {{"N", "templateRule"}, {"rank", "1"}, {"prec", "0"}, {"seq", "1"}, {"slots", "0"},
                 {"C", {pred, action}}};
    json doc = {{"N", "templateRule"}, {"rank", "0"}, {"prec", "0"}, {"seq", "0"}, {"slots", "0"},
                {"C", {{{"N", "p.nodeTest"}, {"role", "match"}, {"test", "ND"}},
                       {{"N", "applyT"}, {"role", "action"}, {"C", {{{"N", "axis"}, {"role", "select"}, {"name", "child"}, {"nodeTest", "*NE"}}}}}}}};
    json mode = {{"N", "mode"}, {"onNo", "TC"}, {"C", {rule, doc}}};
    return json{{"N", "package"}, {"C", {{{"N", "co"}, {"id", "0"}, {"binds", ""}, {"C", {mode}}}}}}.dump();
  };
  auto ss = compileStylesheet(package({{"N", "str"}, {"role", "action"}, {"val", "false-rule"}}));
  auto body = [&](const std::string& xml) {
    std::string out = transform(*ss, xml);
    return out.substr(out.find("?>") + 2);
  };
  EXPECT_EQ(body("<i>false</i>"), "false-rule");
  EXPECT_EQ(body("<i>0</i>"), "false-rule");
  EXPECT_EQ(body("<i>X</i>"), "X");  // no match: the built-in rule copies the text
  EXPECT_EQ(body("<i>true geändert</i>"), "true geändert");
  // In an expression outside a pattern the error stands.
  std::string code = "none";
  try {
    run(isFalse, "<i>X</i>");
  } catch (const DynamicError& e) {
    code = e.code();
  }
  EXPECT_EQ(code, "FORG0001");
}

}  // namespace
}  // namespace quittel::schematron
