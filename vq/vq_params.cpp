/*
 * Keeps query parameters in the order they were added and finds them by name, ignoring ASCII
 * letter case; among duplicates the first wins.
 */
#include "vq/vq_params.h"

namespace Vq {

// The reference points into a vector, so the next CreateParam or Clear may invalidate it.
TVqParam& TVqParams::CreateParam(db::FieldKind kind, std::string_view name, TParamType type) {
    TVqParam& p = items_.emplace_back();
    p.Name = std::string(name);
    p.DataType = kind;
    p.ParamType = type;
    return p;
}

TVqParam* TVqParams::FindParam(std::string_view name) {
    for (TVqParam& p : items_)
        if (SameText(p.Name, name)) return &p;
    return nullptr;
}

const TVqParam* TVqParams::FindParam(std::string_view name) const {
    for (const TVqParam& p : items_)
        if (SameText(p.Name, name)) return &p;
    return nullptr;
}

TVqParam& TVqParams::ParamByName(std::string_view name) {
    if (TVqParam* p = FindParam(name)) return *p;
    throw EVqError("Parameter '" + std::string(name) + "' not found");
}

}  // namespace Vq
