#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// The answer object of one remote-data request. Each setter removes its key
// and appends it again, so keys come in the order of the calls after
// "success".
#include <memory>
#include <string>
#include <string_view>

#include "jsonlib/rjson.h"

namespace Vq {

class TVqResult {
public:
    explicit TVqResult(bool success);
    static std::shared_ptr<TVqResult> New(bool success) { return std::make_shared<TVqResult>(success); }

    // A new answer object holding only "success".
    TVqResult& Success(bool value);
    // The text is escaped, so a database message that holds quotes,
    // backslashes or line breaks still gives a valid answer; clients
    // unescape it.
    TVqResult& Message(std::string_view value);
    TVqResult& Pages(std::int32_t value);
    TVqResult& FieldDefs(const jsonlib::IRJSONArray& value);  // stored as it is
    TVqResult& Data(std::string_view value);                // dropped when empty
    TVqResult& Data(const jsonlib::IRJSONObject& value);      // a copy
    TVqResult& Data(const jsonlib::IRJSONArray& value);       // a copy

    const jsonlib::IRJSONObject& AsJSONObject() const { return object_; }
    std::string ToString() const { return object_->Stringify(); }
    // The text ToString gives after Data(array), where `arrayText` is the
    // array's compact text, written elsewhere.
    std::string ToStringWithData(std::string_view arrayText);

private:
    void Drop(std::string_view key);
    jsonlib::IRJSONObject object_;
};

}  // namespace Vq
