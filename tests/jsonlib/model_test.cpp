// The in-memory model: getters by stored type, sharing versus copying, names,
// lookups and the error texts the remote clients show.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "jsonlib/rjson.h"

namespace {

using namespace jsonlib;

// Runs f and gives its result as text, or the failure's text.
template <class F>
std::string Outcome(F&& f) {
  // Only Error becomes text; another kind of exception leaves the function and fails the test.
  try {
    return f();
  } catch (const Error& e) {
    // The prefix keeps a failure apart from a getter that returns an ordinary text, the empty one
    // included.
    return std::string("ERR ") + e.what();
  }
}

// Builds the whole expected text, with the prefix Outcome adds, so a row can be compared directly.
// TypeError("jvNull", "jvObject") ends in "value type error: jvNull to jvObject".
std::string TypeError(const char* stored, const char* requested) {
  return std::string("ERR <TRJSONUtils->\"TRJSONValue\" value type error: ") + stored + " to " + requested;
}

struct GetterRow {
  const char* label;
  // A factory and not a ready value, because AsObject and AsArray change an empty value. With one
  // shared value, the result of a getter would depend on those called before it.
  std::function<IRJSONValue()> make;
  std::string asString, asInteger, asNumber, asBoolean, asObject, asArray;
};

TEST(RJSONValue, GettersByStoredType) {
  // AsObject on a fresh value turns it into an object, so this returns a value holding {"k":1}.
  // The array factory below works the same way.
  const auto obj = [] {
    auto v = TRJSONValue::New();
    v->AsObject()->Put("k", 1);
    return v;
  };
  const auto arr = [] {
    auto v = TRJSONValue::New();
    v->AsArray()->Put(1);
    return v;
  };
  // Rows worth knowing before changing a conversion: numbers are cut towards zero, so 2.9 gives 2
  // and -2.9 gives -2, and 1E20 is an error because it does not fit an integer. Text is true as a
  // boolean when it spells true, here in capitals, so "42" is false while the integer -7 is true.
  // The $ form is read as hexadecimal for integers, $1F being 31, but is refused for floating
  // point.
  const GetterRow rows[] = {
      {"empty", [] { return TRJSONValue::New(); }, "", "0", "0", "false", "{}", "[]"},
      {"null", [] { return TRJSONValue::New()->IsNull(true); }, "null", "0", "0", "false",
       TypeError("jvNull", "jvObject"), TypeError("jvNull", "jvArray")},
      {"text 42", [] { return TRJSONValue::New()->AsString("42"); }, "42", "42", "42", "false",
       TypeError("jvString", "jvObject"), TypeError("jvString", "jvArray")},
      {"text TRUE", [] { return TRJSONValue::New()->AsString("TRUE"); }, "TRUE",
       "ERR 'TRUE' is not a valid integer value", "ERR 'TRUE' is not a valid floating point value", "true",
       TypeError("jvString", "jvObject"), TypeError("jvString", "jvArray")},
      {"text yes", [] { return TRJSONValue::New()->AsString("yes"); }, "yes",
       "ERR 'yes' is not a valid integer value", "ERR 'yes' is not a valid floating point value", "false",
       TypeError("jvString", "jvObject"), TypeError("jvString", "jvArray")},
      {"text 2.5", [] { return TRJSONValue::New()->AsString("2.5"); }, "2.5",
       "ERR '2.5' is not a valid integer value", "2.5", "false", TypeError("jvString", "jvObject"),
       TypeError("jvString", "jvArray")},
      {"text $1F", [] { return TRJSONValue::New()->AsString("$1F"); }, "$1F", "31", "ERR '$1F' is not a valid floating point value",
       "false", TypeError("jvString", "jvObject"), TypeError("jvString", "jvArray")},
      {"integer -7", [] { return TRJSONValue::New()->AsInteger(-7); }, "-7", "-7", "-7", "true",
       TypeError("jvInteger", "jvObject"), TypeError("jvInteger", "jvArray")},
      {"integer 0", [] { return TRJSONValue::New()->AsInteger(0); }, "0", "0", "0", "false",
       TypeError("jvInteger", "jvObject"), TypeError("jvInteger", "jvArray")},
      {"number 2.9", [] { return TRJSONValue::New()->AsNumber(2.9); }, "2.9", "2", "2.9", "true",
       TypeError("jvNumber", "jvObject"), TypeError("jvNumber", "jvArray")},
      {"number -2.9", [] { return TRJSONValue::New()->AsNumber(-2.9); }, "-2.9", "-2", "-2.9", "true",
       TypeError("jvNumber", "jvObject"), TypeError("jvNumber", "jvArray")},
      {"number 1E20", [] { return TRJSONValue::New()->AsNumber(1e20); }, "1E20",
       "ERR Invalid floating point operation", "1E20", "true", TypeError("jvNumber", "jvObject"),
       TypeError("jvNumber", "jvArray")},
      {"boolean true", [] { return TRJSONValue::New()->AsBoolean(true); }, "true", "1", "1", "true",
       TypeError("jvBoolean", "jvObject"), TypeError("jvBoolean", "jvArray")},
      {"boolean false", [] { return TRJSONValue::New()->AsBoolean(false); }, "false", "0", "0", "false",
       TypeError("jvBoolean", "jvObject"), TypeError("jvBoolean", "jvArray")},
      {"object", obj, TypeError("jvObject", "jvString"), TypeError("jvObject", "jvInteger"),
       TypeError("jvObject", "jvNumber"), TypeError("jvObject", "jvBoolean"), "{\"k\":1}",
       TypeError("jvObject", "jvArray")},
      {"array", arr, TypeError("jvArray", "jvString"), TypeError("jvArray", "jvInteger"),
       TypeError("jvArray", "jvNumber"), TypeError("jvArray", "jvBoolean"), TypeError("jvArray", "jvObject"),
       "[1]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Outcome([&] { return row.make()->AsString(); }), row.asString);
    EXPECT_EQ(Outcome([&] { return std::to_string(row.make()->AsInteger()); }), row.asInteger);
    // FixedFloatToStr gives the short form the table uses; std::to_string would write 2.5 as
    // 2.500000.
    EXPECT_EQ(Outcome([&] { return TRJSONUtils::FixedFloatToStr(row.make()->AsNumber()); }), row.asNumber);
    EXPECT_EQ(Outcome([&] { return std::string(row.make()->AsBoolean() ? "true" : "false"); }), row.asBoolean);
    // An empty value becomes {} here and [] in the next check, which works because make() builds a
    // new value for both.
    EXPECT_EQ(Outcome([&] { return row.make()->AsObject()->Stringify(); }), row.asObject);
    EXPECT_EQ(Outcome([&] { return row.make()->AsArray()->Stringify(); }), row.asArray);
  }
}

TEST(RJSONValue, GettersOnEmptyValueTurnItIntoContainer) {
  auto v = TRJSONValue::New();
  // The container made by the getter belongs to v, so the pair put through the returned handle
  // shows up when v is written.
  v->AsObject()->Put("k", 1);
  EXPECT_EQ(v->ValueType(), TRJSONValueType::jvObject);
  EXPECT_EQ(v->Stringify(), "{\"k\":1}");

  auto w = TRJSONValue::New();
  EXPECT_EQ(w->AsString(), "");
  EXPECT_EQ(w->AsInteger(), 0);
  // Reading a scalar has no side effect, so the value can still become an object or an array
  // afterwards.
  EXPECT_TRUE(w->IsEmpty()) << "scalar getters leave an empty value empty";
}

TEST(RJSONValue, NullAndEmptySetters) {
  struct Row {
    const char* label;
    // The handle is const, but the node behind it can still be changed.
    std::function<void(const IRJSONValue&)> call;
    TRJSONValueType type;
    const char* text;
  };
  // Passing false does not mean "leave as is": IsNull(false) makes the value empty and
  // IsEmpty(false) makes it null. An empty value is written as "" and a null one as null.
  const Row rows[] = {
      {"IsNull(true)", [](auto& v) { v->IsNull(true); }, TRJSONValueType::jvNull, "null"},
      {"IsNull(false)", [](auto& v) { v->IsNull(false); }, TRJSONValueType::jvNone, "\"\""},
      {"IsEmpty(true)", [](auto& v) { v->IsEmpty(true); }, TRJSONValueType::jvNone, "\"\""},
      {"IsEmpty(false)", [](auto& v) { v->IsEmpty(false); }, TRJSONValueType::jvNull, "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Starting from text makes it visible that each of the four calls drops the old content and
    // not just the type.
    auto v = TRJSONValue::New()->AsString("text");
    row.call(v);
    EXPECT_EQ(v->ValueType(), row.type);
    EXPECT_EQ(v->Stringify(), row.text);
    EXPECT_EQ(v->AsString(), row.type == TRJSONValueType::jvNull ? "null" : "") << "the text is gone";
  }
  auto empty = TRJSONValue::New();
  // Even a value that is already empty changes to null here, so the call is not a no-op.
  empty->IsEmpty(false);
  EXPECT_TRUE(empty->IsNull());
}

TEST(RJSONValue, SetterChangingTypeDropsOldContent) {
  auto inner = TRJSONObject::New();
  // The value now shares the object with the local handle, which is what the count below depends
  // on.
  auto v = TRJSONValue::New()->AsObject(inner);
  v->AsInteger(5);
  EXPECT_EQ(v->Stringify(), "5");
  // One owner left means the local handle is the last, so the change to an integer did not keep
  // the old object alive behind the new type.
  EXPECT_EQ(inner.use_count(), 1) << "the object reference is released";
  // Setters return the value, so they can be chained; the last one decides type and content.
  v->AsString("x")->AsNumber(0.5);
  EXPECT_EQ(v->AsString(), "0.5");
}

TEST(RJSONSharing, ObjectPutIntoTwoArraysIsOneInstance) {
  auto shared = TRJSONObject::New();
  auto a = TRJSONArray::New();
  auto b = TRJSONArray::New();
  a->Put(shared);
  b->Put(shared);
  // The pair is added after both Puts, so it can appear in both arrays only if they hold the same
  // node and not copies.
  shared->Put("k", 1);
  EXPECT_EQ(a->Stringify(), "[{\"k\":1}]");
  EXPECT_EQ(b->Stringify(), "[{\"k\":1}]");
}

TEST(RJSONSharing, ContainersAreSharedScalarsCopied) {
  auto nested = TRJSONArray::New();
  auto obj = TRJSONObject::New();
  obj->Put("list", nested);  // Put of an array: shared
  // The change comes after the Put and must still show through the object.
  nested->Put(1);
  EXPECT_EQ(obj->Stringify(), "{\"list\":[1]}");

  auto source = TRJSONValue::New()->AsInteger(5);
  auto arr = TRJSONArray::New();
  arr->Put(source);  // Put of a value: copied
  obj->Put("v", source);
  // Both containers took the 5 at the time of the Put. Changing the source to 6 afterwards must
  // not reach them.
  source->AsInteger(6);
  EXPECT_EQ(arr->Stringify(), "[5]");
  EXPECT_EQ(obj->GetValues("v")->AsInteger(), 5);

  // A value copied from one that holds an object shares that object.
  auto holder = TRJSONValue::New();
  holder->AsObject()->Put("a", 1);
  auto copy = TRJSONValue::New()->Assign(holder);
  // The copy was made before this pair was added and still shows it, because Assign copied the
  // reference to the object and not its contents.
  holder->AsObject()->Put("b", 2);
  EXPECT_EQ(copy->Stringify(), "{\"a\":1,\"b\":2}");

  // Object Assign copies the pairs (a new pair list), sharing nested nodes.
  auto from = TRJSONObject::New();
  from->Put("n", 1);
  from->Put("o", TRJSONObject::New());
  // The two objects get separate pairs but point at the same nested nodes. Setting n to 9
  // therefore stays in the target, while x put into o appears in both.
  auto to = TRJSONObject::New()->Assign(from);
  to->GetValues("n")->AsInteger(9);
  to->GetValues("o")->AsObject()->Put("x", true);
  EXPECT_EQ(from->Stringify(), "{\"n\":1,\"o\":{\"x\":true}}");
  EXPECT_EQ(to->Stringify(), "{\"n\":9,\"o\":{\"x\":true}}");

  // A pair's value is the pair's own object.
  auto pair = TRJSONPair::New("P");
  // Value() gives access to the live value, so setting it changes the pair. The name P was
  // lower-cased when the pair was made.
  pair->Value()->AsString("v");
  EXPECT_EQ(pair->Stringify(), "\"p\":\"v\"");
}

TEST(RJSONSharing, AssignToItselfEmpties) {
  auto v = TRJSONValue::New()->AsString("x");
  // Source and target are the same node, and the outcome is an empty value, not an unchanged one.
  // Code that may assign a node to itself loses the content; the object and the array below behave
  // alike.
  v->Assign(v);
  EXPECT_TRUE(v->IsEmpty());

  auto o = TRJSONObject::New();
  o->Put("a", 1);
  o->Assign(o);
  EXPECT_EQ(o->Count(), 0);

  auto a = TRJSONArray::New();
  a->Put(1);
  a->Assign(a);
  EXPECT_EQ(a->Count(), 0);
}

TEST(RJSONNames, PutLowerCasesParseKeeps) {
  auto put = TRJSONObject::New();
  put->Put("Name", 1);
  EXPECT_EQ(put->Stringify(), "{\"name\":1}");
  // Contains compares exactly against the stored name, which Put turned into "name". GetValues
  // ignores case, so NAME still finds it.
  EXPECT_FALSE(put->Contains("Name"));
  EXPECT_TRUE(put->Contains("name"));
  EXPECT_EQ(put->GetValues("NAME")->AsInteger(), 1);

  // Parsing keeps the spelling of the text, so the exact name to ask for is now the capitalised
  // one.
  auto parsed = TRJSONObject::New()->Parse("{\"Name\":1}");
  EXPECT_FALSE(parsed->Contains("name"));
  EXPECT_TRUE(parsed->Contains("Name"));
  EXPECT_EQ(parsed->GetValues("name")->AsInteger(), 1);
  // A lookup that missed would have appended a second pair, so a count of one proves that the
  // existing pair was found.
  EXPECT_EQ(parsed->Count(), 1);

  // Every letter, accents included; Assign and parse keep names as they are.
  auto accented = TRJSONObject::New();
  accented->Put("DESCRIÇÃO_ÉPOCA", 1);
  EXPECT_EQ(accented->GetItems(0)->Name(), "descrição_época");
  EXPECT_EQ(accented->GetValues("Descrição_Época")->AsInteger(), 1);
  auto kept = TRJSONPair::New();
  // Parse and then Assign carry the mixed case through unchanged. The Name setter below
  // lower-cases even when given the name the pair already has.
  kept->Assign(TRJSONPair::New()->Parse("\"MiXed\":2"));
  EXPECT_EQ(kept->Name(), "MiXed");
  kept->Name("MiXed");
  EXPECT_EQ(kept->Name(), "mixed");
}

TEST(RJSONNames, KeyLowerCaseSwitch) {
  auto& config = TRJSONConfig::GetInstance();
  // The configuration is one instance shared by the whole process. If the switch were already off,
  // the test would stop here before touching it.
  ASSERT_TRUE(config.KeyLowerCase());
  config.KeyLowerCase(false);
  auto o = TRJSONObject::New();
  o->Put("Name", 1);
  // The switch goes back on before the check, so later tests see the default even if the check
  // fails. It also shows that the case is settled when the name is put and not when it is written:
  // the object still gives "Name".
  config.KeyLowerCase(true);
  EXPECT_EQ(o->Stringify(), "{\"Name\":1}");
}

TEST(RJSONObject, DuplicatesAndFirstMatch) {
  auto o = TRJSONObject::New();
  o->Put("a", 1);
  // Put appends without looking for an existing name, so it cannot be used to replace a value.
  o->Put("a", 2);
  EXPECT_EQ(o->Count(), 2);
  EXPECT_EQ(o->Stringify(), "{\"a\":1,\"a\":2}");
  // With two pairs of the same name, the lookup gives the first, here 1 and not 2.
  EXPECT_EQ(o->GetValues("a")->AsInteger(), 1);
  // A name that matches no pair exactly is passed over without an error.
  o->Delete("A");
  EXPECT_EQ(o->Count(), 2) << "Delete matches the exact name";
  // One call removes one pair, the first match, and the second a remains.
  o->Delete("a");
  EXPECT_EQ(o->Stringify(), "{\"a\":2}");
}

TEST(RJSONObject, GetValuesOfMissingNameAppendsIt) {
  auto o = TRJSONObject::New();
  // This read changes the object: the missing name is appended, in lower case, with an empty
  // value. Use Contains or IsExist to test for a name without adding it.
  auto v = o->GetValues("Missing");
  EXPECT_TRUE(v->IsEmpty());
  EXPECT_EQ(o->Stringify(), "{\"missing\":\"\"}");
  // The returned value is the one inside the object, so setting it completes the pair without
  // another Put.
  v->AsInteger(3);
  EXPECT_EQ(o->Stringify(), "{\"missing\":3}");
}

TEST(RJSONObject, PutOverloadsWriteTheExampleEnvelope) {
  auto o = TRJSONObject::New();
  // Add returns the object, which allows the chain, and the overload picks the stored type: 50
  // becomes an integer, 2.5 a number.
  o->Add("Service", "open")
      ->Add("Limit", 50)
      ->Add("paginated", true)
      ->Add("Params", TRJSONNull::null)
      ->Add("MyContent", TRJSONEmpty::empty)
      ->Add("Size", 2.5);
  EXPECT_EQ(o->Stringify(),
            "{\"service\":\"open\",\"limit\":50,\"paginated\":true,\"params\":null,\"mycontent\":\"\",\"size\":2.5}");
  EXPECT_EQ(o->GetValues("limit")->ValueType(), TRJSONValueType::jvInteger);
  EXPECT_EQ(o->Version(), "2.0.0");

  // Pairs is a snapshot of the list; the pairs in it are live.
  auto snapshot = o->Pairs();
  // Clear empties the object's own list. The snapshot keeps its six handles, so the pairs survive
  // and the first can be put back with its name and value.
  o->Clear();
  EXPECT_EQ(snapshot.size(), 6u);
  o->Put(snapshot[0]);
  EXPECT_EQ(o->Stringify(), "{\"service\":\"open\"}");
}

TEST(RJSONErrors, TextsCarryTheLibraryPrefix) {
  struct Row {
    const char* label;
    std::function<void()> call;
    const char* text;
  };
  // The index rows sit at the edges: with one element the valid index is 0, so -1 and 1 are both
  // refused, as is 0 on an empty object. Those texts carry no library prefix.
  const Row rows[] = {
      {"RaiseError", [] { TRJSONUtils::RaiseError("boom"); }, "<TRJSONUtils->boom"},
      {"RaiseParseError", [] { TRJSONUtils::RaiseParseError("TRJSONObject", "x"); },
       "<TRJSONUtils->\"TRJSONObject\" parse error: x"},
      {"RaiseAssignError", [] { TRJSONUtils::RaiseAssignError("Interface Invalid!"); },
       "<TRJSONUtils->assign error: Interface Invalid! to TRJSONUtils"},
      {"RaiseAssignError empty", [] { TRJSONUtils::RaiseAssignError(""); },
       "<TRJSONUtils->assign error: nil to TRJSONUtils"},
      {"Assign of a pair", [] { TRJSONValue::New()->Assign(TRJSONPair::New("a")); },
       "<TRJSONUtils->assign error: Interface Invalid! to TRJSONUtils"},
      {"Assign of nothing", [] { TRJSONValue::New()->Assign(nullptr); },
       "<TRJSONUtils->assign error: Interface Invalid! to TRJSONUtils"},
      {"AsObject of null", [] { TRJSONValue::New()->IsNull(true)->AsObject(); },
       "<TRJSONUtils->\"TRJSONValue\" value type error: jvNull to jvObject"},
      {"object GetItems", [] { TRJSONObject::New()->GetItems(0); }, "Argument out of range"},
      {"array GetItems", [] { TRJSONArray::New()->Add(1)->GetItems(-1); }, "Argument out of range"},
      {"array Delete", [] { TRJSONArray::New()->Add(1)->Delete(1); }, "Argument out of range"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    try {
      row.call();
      // Reached when the call did not throw. ADD_FAILURE records the failure without leaving the
      // test, so the remaining rows still run.
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      // Both sides are C strings; EXPECT_EQ would compare their addresses and not their
      // characters.
      EXPECT_STREQ(e.what(), row.text);
    }
  }
}

TEST(RJSONErrors, FailedPutKeepsItsEmptyEntry) {
  auto o = TRJSONObject::New();
  // The pair is added before the absent value is refused, and the failure does not take it back. A
  // caller that catches the error keeps a name with an empty value.
  EXPECT_THROW(o->Put("a", IRJSONValue{}), Error);
  EXPECT_THROW(o->Put("b", IRJSONObject{}), Error);
  EXPECT_EQ(o->Stringify(), "{\"a\":\"\",\"b\":\"\"}");

  // An array's Put of an absent object fails too, instead of leaving an
  // object-typed value with nothing in it.
  auto a = TRJSONArray::New();
  EXPECT_THROW(a->Put(IRJSONObject{}), Error);
  EXPECT_THROW(a->Put(IRJSONArray{}), Error);
  // Two failed Puts leave two empty elements, so the array's count grows even when Put throws.
  EXPECT_EQ(a->Stringify(), "[\"\",\"\"]");
}

}  // namespace
