/*
 * Builds one answer through chained setters, each dropping its key before putting it so that a
 * repeated call leaves a single entry. ToString writes the object itself; ToStringWithData joins a
 * ready array text to it without building nodes for the rows.
 */
#include "kalvex/remotedata/vq_result.h"

namespace Vq {

TVqResult::TVqResult(bool success) : object_(jsonlib::TRJSONObject::New()) { object_->Put("success", success); }

void TVqResult::Drop(std::string_view key) {
    if (object_->Contains(key)) object_->Delete(key);
}

// Discards whatever was set before, so it has to come ahead of the other setters in a chain.
TVqResult& TVqResult::Success(bool value) {
    object_ = jsonlib::TRJSONObject::New();
    object_->Put("success", value);
    return *this;
}

TVqResult& TVqResult::Message(std::string_view value) {
    Drop("message");
    object_->Put("message", jsonlib::TRJSONUtils::Encode(value));
    return *this;
}

TVqResult& TVqResult::Pages(std::int32_t value) {
    Drop("pages");
    object_->Put("pages", value);
    return *this;
}

TVqResult& TVqResult::FieldDefs(const jsonlib::IRJSONArray& value) {
    Drop("fielddefs");
    object_->Put("fielddefs", value);
    return *this;
}

TVqResult& TVqResult::Data(std::string_view value) {
    Drop("data");
    if (!value.empty()) object_->Put("data", value);
    return *this;
}

TVqResult& TVqResult::Data(const jsonlib::IRJSONObject& value) {
    Drop("data");
    object_->Put("data", jsonlib::TRJSONObject::New()->Assign(value));
    return *this;
}

TVqResult& TVqResult::Data(const jsonlib::IRJSONArray& value) {
    Drop("data");
    object_->Put("data", jsonlib::TRJSONArray::New()->Assign(value));
    return *this;
}

// The array text is inserted unchecked and must already be valid JSON; the object does not keep
// it.
std::string TVqResult::ToStringWithData(std::string_view arrayText) {
    Drop("data");
    std::string text;
    text.reserve(arrayText.size() + 256);
    object_->WriteTo(text);
    // For example {"success":true} loses its brace, then gains a comma, "data":[1] and a new
    // brace.
    text.pop_back();  // the object's closing brace
    if (object_->Count() > 0) text += ',';
    text += "\"data\":";
    text += arrayText;
    text += '}';
    return text;
}

}  // namespace Vq
