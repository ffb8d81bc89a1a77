/*
 * Assembles JSON objects, string arrays and schema fragments from initializer lists, with typed
 * and closed_object both resting on object.
 */
#include "tools/schema_build.h"

namespace vantoril::tools::schema {

json::Value object(std::initializer_list<Member> members) {
    json::Object o;
    // List elements are const, so a value cannot be moved out of the list; the key needs its own
    // string because Member holds only a view.
    for (const auto& [key, value] : members) o.set(std::string(key), value);
    return o;
}

json::Value strings(std::initializer_list<std::string_view> texts) {
    json::Array a;
    for (auto t : texts) a.emplace_back(t);
    return a;
}

json::Value typed(std::string_view name, std::initializer_list<Member> extra) {
    json::Value v = object(extra);
    v.as_object().set("type", json::Value(name));
    return v;
}

json::Value closed_object(std::initializer_list<Member> properties, std::initializer_list<std::string_view> required) {
    json::Object o;
    o.set("type", "object");
    o.set("properties", object(properties));
    if (required.size() != 0) o.set("required", strings(required));
    o.set("additionalProperties", false);
    return o;
}

}  // namespace vantoril::tools::schema
