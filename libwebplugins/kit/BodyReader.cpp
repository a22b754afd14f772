// Typed reads of request-body members.

#include "libwebplugins/kit/BodyReader.h"

#include <cmath>
#include <limits>

namespace plugins {
namespace body {

namespace {

// The member of the wanted type, or null with the result set.
template <typename T>
const T* member(const json::Object& object, const char* key, json::Type type, Result& result)
{
    auto found = object.Find(key);
    if (found == object.End()) {
        result = ABSENT;
        return nullptr;
    }
    if (found->element.type() != type) {
        result = WRONG_TYPE;
        return nullptr;
    }
    result = READ;
    return &static_cast<const T&>(found->element);
}

template <typename T, typename Integer>
Result readWhole(const json::Object& object, const char* key, Integer& value)
{
    Result result = ABSENT;
    const json::Number* number = member<json::Number>(object, key, json::Type::Number, result);
    if (number == nullptr) return result;
    const double v = number->Value();
    if (std::floor(v) != v || v < static_cast<double>(std::numeric_limits<Integer>::min()) ||
        v >= std::ldexp(1.0, std::numeric_limits<Integer>::digits))
        return WRONG_TYPE;
    value = static_cast<Integer>(v);
    return READ;
}

template <typename T, typename Value>
Result readAs(const json::Object& object, const char* key, json::Type type, Value& value)
{
    Result result = ABSENT;
    const T* found = member<T>(object, key, type, result);
    if (found != nullptr) value = found->Value();
    return result;
}

}  // namespace

Result read(const json::Object& object, const char* key, std::string& value)
{
    return readAs<json::String>(object, key, json::Type::String, value);
}

Result read(const json::Object& object, const char* key, bool& value)
{
    return readAs<json::Boolean>(object, key, json::Type::Boolean, value);
}

Result read(const json::Object& object, const char* key, double& value)
{
    return readAs<json::Number>(object, key, json::Type::Number, value);
}

Result read(const json::Object& object, const char* key, std::int64_t& value)
{
    return readWhole<json::Number>(object, key, value);
}

Result read(const json::Object& object, const char* key, std::uint32_t& value)
{
    return readWhole<json::Number>(object, key, value);
}

Result read(const json::Object& object, const char* key, std::uint16_t& value)
{
    return readWhole<json::Number>(object, key, value);
}

Result read(const json::Object& object, const char* key, std::uint8_t& value)
{
    return readWhole<json::Number>(object, key, value);
}

Result read(const json::Object& object, const char* key, json::Object& value)
{
    Result result = ABSENT;
    const json::Object* found = member<json::Object>(object, key, json::Type::Object, result);
    if (found != nullptr) value = *found;
    return result;
}

Result read(const json::Object& object, const char* key, json::Array& value)
{
    Result result = ABSENT;
    const json::Array* found = member<json::Array>(object, key, json::Type::Array, result);
    if (found != nullptr) value = *found;
    return result;
}

Result readOneOf(const json::Object& object, const char* key, std::initializer_list<const char*> taken,
                 std::string& value)
{
    std::string text;
    const Result result = read(object, key, text);
    if (result != READ) return result;
    for (const char* t : taken)
        if (text == t) {
            value = text;
            return READ;
        }
    return WRONG_TYPE;
}

Result readOne(const json::Object& object, const char* key, double& value)
{
    auto found = object.Find(key);
    if (found == object.End()) return ABSENT;
    if (found->element.type() != json::Type::Array) return read(object, key, value);
    const json::Array& list = found->element;
    if (list.Size() != 1 || list[0].type() != json::Type::Number) return WRONG_TYPE;
    value = static_cast<const json::Number&>(list[0]).Value();
    return READ;
}

bool actionAbsentOr(const json::Object& request, const char* expected)
{
    std::string action;
    const Result result = read(request, "action", action);
    return result == ABSENT || (result == READ && action == expected);
}

bool holdsAny(const json::Object& object, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (object.Find(name) != object.End()) return true;
    return false;
}

bool holdsAnyIn(const json::Object& object, const char* group, std::initializer_list<const char*> names)
{
    auto found = object.Find(group);
    if (found == object.End()) return false;
    if (found->element.type() != json::Type::Object) return true;
    return holdsAny(static_cast<const json::Object&>(found->element), names);
}

std::string unreadMember(const json::Object& object, std::initializer_list<const char*> read)
{
    for (auto it = object.Begin(); it != object.End(); ++it) {
        bool known = false;
        for (const char* name : read) known = known || it->name == name;
        if (!known) return it->name;
    }
    return std::string();
}

}  // namespace body
}  // namespace plugins
