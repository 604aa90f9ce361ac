// The console's older rules, selected by TRJSONDialect::Client(): the same
// text on the wire, with the differences its callers rely on.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "jsonlib/rjson.h"

namespace {

using namespace jsonlib;

// Passing this to New selects the client's rules for the node it makes, while New() without an
// argument gives the server's, as the paired checks below show.
const TRJSONDialect& kClient = TRJSONDialect::Client();

// Folds a result and a failure into one string, so a single expected column can hold either.
// Exceptions other than Error pass through and fail the test.
template <class F>
std::string Outcome(F&& f) {
  try {
    return f();
  } catch (const Error& e) {
    return std::string("ERR ") + e.what();
  }
}

TEST(RJSONDialect, KeywordsByDialect) {
  struct Row {
    const char* text;
    std::string server, client;
  };
  const Row rows[] = {
      {"[true]", "[true]", "[true]"},
      {"[TRUE]", "[true]", "ERR <TUtils->\"TRJSONValue\" parse error: TRUE"},
      {"[Null]", "[null]", "ERR <TUtils->\"TRJSONValue\" parse error: Null"},
      {"[null,false]", "[null,false]", "[null,false]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Parse and Stringify both run inside the lambda, so a refusal while reading lands in the same
    // text as a good result. For [TRUE] the server reads the keyword and writes it back in lower
    // case, while the client refuses it.
    EXPECT_EQ(Outcome([&] { return TRJSONArray::New()->Parse(row.text)->Stringify(); }), row.server);
    EXPECT_EQ(Outcome([&] { return TRJSONArray::New(kClient)->Parse(row.text)->Stringify(); }), row.client);
  }
}

TEST(RJSONDialect, ClientNamesEmptyValuesAndErrors) {
  auto o = TRJSONObject::New(kClient);
  o->Put("Limit", 50);
  o->Put("MyContent", TRJSONEmpty::empty);
  EXPECT_EQ(o->Stringify(), "{\"Limit\":50,\"MyContent\":null}");
  // The stored name is MyContent, so this lookup ignores case.
  EXPECT_EQ(o->GetValues("mycontent")->AsString(), "null");
  EXPECT_TRUE(o->IsExist("LIMIT"));
  // Contains compares the exact name: LIMIT is not the stored Limit, though IsExist just found it.
  EXPECT_FALSE(o->Contains("LIMIT"));

  auto answer = TRJSONObject::New(kClient)->Parse("{\"limit\":50,\"data\":{\"b\":1}}");
  EXPECT_EQ(answer->GetValues("Limit")->AsInteger(), 50);
  // Nodes made while reading keep the dialect.
  answer->GetValues("data")->AsObject()->GetValues("Missing");
  // GetValues on a missing name appended it. The capital M and the null both show the nested
  // object following the client's rules; the server's would give "missing":"".
  EXPECT_EQ(answer->Stringify(), "{\"limit\":50,\"data\":{\"b\":1,\"Missing\":null}}");

  EXPECT_TRUE(answer->AutoAdd());
  // The setter returns the object and the setting stays off, which the next lookup depends on.
  EXPECT_FALSE(answer->AutoAdd(false)->AutoAdd());
  // With AutoAdd off, a missing name raises an error and nothing is appended.
  EXPECT_EQ(Outcome([&] { return answer->GetValues("Other")->AsString(); }), "ERR <TUtils->Other not found");
  EXPECT_EQ(answer->GetValues("LIMIT")->AsInteger(), 50);
  // The blanks around [1] are gone from the error text.
  EXPECT_EQ(Outcome([&] { return TRJSONObject::New(kClient)->Parse(" [1] ")->Stringify(); }),
            "ERR <TUtils->\"TRJSONObject\" parse error: [1]");
  EXPECT_EQ(Outcome([&] { return TRJSONValue::New(kClient)->Assign(nullptr)->Stringify(); }),
            "ERR <TUtils->assign error: Interface Invalid! to TUtils");

  answer->Delete("LIMIT");
  // Two pairs less the deleted limit leave data alone, so Delete ignored case and the failed
  // lookup of Other added no pair.
  EXPECT_EQ(answer->Count(), 1);
}

TEST(RJSONDialect, MergeInsertAndCopyingSetters) {
  auto a = TRJSONObject::New(kClient)->Parse("{\"a\":1}");
  // Merge appends and does not replace a pair of the same name, so two pairs named a result.
  a->Merge(TRJSONObject::New(kClient)->Parse("{\"a\":2}"));
  EXPECT_EQ(a->Stringify(), "{\"a\":1,\"a\":2}");
  // The new pair goes between the two named a, and Insert hands it back so that its value can be
  // set in place. Deleting index 0 then removes the first a.
  a->Insert(1, "Mid")->Value()->AsBoolean(true);
  a->Delete(0);
  EXPECT_EQ(a->Stringify(), "{\"Mid\":true,\"a\":2}");

  auto arr = TRJSONArray::New(kClient)->Add(1)->Add(3);
  arr->Insert(1)->AsInteger(2);
  // Merging an array into itself must take just the elements present at the start; a loop
  // following the growing end would not finish.
  arr->Merge(arr);
  EXPECT_EQ(arr->Stringify(), "[1,2,3,1,2,3]");

  // The client's AsObject(x) copies x's pairs; nested nodes stay shared.
  auto source = TRJSONObject::New(kClient);
  source->Put("k", 1);
  auto nested = TRJSONArray::New(kClient);
  source->Put("list", nested);
  auto v = TRJSONValue::New(kClient)->AsObject(source);
  source->Put("late", 2);
  nested->Put(7);
  EXPECT_EQ(v->Stringify(), "{\"k\":1,\"list\":[7]}");

  // The server's shares x itself.
  auto serverSource = TRJSONObject::New();
  auto w = TRJSONValue::New()->AsObject(serverSource);
  serverSource->Put("late", 2);
  EXPECT_EQ(w->Stringify(), "{\"late\":2}");
}

// Each rule of the console's copy beside the server's, one row each.
TEST(RJSONDialect, ClientDifferencesTable) {
  struct Row {
    const char* rule;
    // Taking the dialect as a parameter lets the same code run under both rule sets.
    std::function<std::string(const TRJSONDialect&)> run;
    std::string server, client;
  };
  const Row rows[] = {
      {"names as given", [](const TRJSONDialect& d) { return TRJSONObject::New(d)->Add("Limit", 1)->Stringify(); },
       "{\"limit\":1}", "{\"Limit\":1}"},
      {"empty value written",
       [](const TRJSONDialect& d) { return TRJSONArray::New(d)->Add(TRJSONEmpty::empty)->Stringify(); }, "[\"\"]",
       "[null]"},
      {"AsString of empty", [](const TRJSONDialect& d) { return TRJSONValue::New(d)->AsString(); }, "", "null"},
      {"keywords", [](const TRJSONDialect& d) { return TRJSONArray::New(d)->Parse("[False]")->Stringify(); },
       "[false]", "ERR <TUtils->\"TRJSONValue\" parse error: False"},
      {"parse error text", [](const TRJSONDialect& d) { return TRJSONArray::New(d)->Parse(" {1} ")->Stringify(); },
       "ERR <TRJSONUtils->\"TRJSONArray\" parse error:  {1} ", "ERR <TUtils->\"TRJSONArray\" parse error: {1}"},
      // An accented capital in a column name matches the server's lower-case key.
      {"names over Unicode",
       [](const TRJSONDialect& d) {
         // The parsed name is lower case and the lookup upper case, in UTF-8 bytes. If folding
         // covered ASCII alone, the lookup would miss and append an empty value, giving "" for the
         // server and "null" for the client instead of 5.
         return TRJSONObject::New(d)->Parse("{\"\xC3\xA7\xC3\xA3o\":5}")->GetValues("\xC3\x87\xC3\x83O")->AsString();
       },
       "5", "5"},
      {"delete by name",
       [](const TRJSONDialect& d) { return TRJSONObject::New(d)->Parse("{\"A\":1}")->Delete("a")->Stringify(); },
       "{\"A\":1}", "{}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    EXPECT_EQ(Outcome([&] { return row.run(TRJSONDialect::Server()); }), row.server);
    EXPECT_EQ(Outcome([&] { return row.run(kClient); }), row.client);
  }
}

}  // namespace
