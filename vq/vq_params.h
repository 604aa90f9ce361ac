#pragma once
// Remote-data protocol, shared by both ends (kalvex's server, nemtor's client); no Firebird, no HTTP.
// A list of named query parameters, each with a field kind, a parameter kind
// and a value: what "params" carries and what a query is run with.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field.h"
#include "platform/db/value.h"
#include "vq/vq_types.h"

namespace Vq {

struct TVqParam {
    std::string Name;
    db::FieldKind DataType = db::FieldKind::ftUnknown;
    TParamType ParamType = TParamType::ptInput;
    db::Value Value;        // null means SQL NULL once Bound
    bool Bound = false;     // a value (possibly NULL) was given

    void Clear() {          // SQL NULL, keeping the kind
        Value = db::Value();
        Bound = true;
    }
    void Set(db::Value value) {
        Value = std::move(value);
        Bound = true;
    }
};

class TVqParams {
public:
    std::vector<TVqParam>& Items() { return items_; }
    const std::vector<TVqParam>& Items() const { return items_; }
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear() { items_.clear(); }

    // Appends a parameter (no value yet) and returns it.
    TVqParam& CreateParam(db::FieldKind kind, std::string_view name, TParamType type);
    // The first parameter of that name, ignoring letter case; null when none.
    TVqParam* FindParam(std::string_view name);
    const TVqParam* FindParam(std::string_view name) const;
    // Throws EVqError "Parameter '<name>' not found".
    TVqParam& ParamByName(std::string_view name);

private:
    std::vector<TVqParam> items_;
};

}  // namespace Vq
