// Lenient reads of answer members.

#include "libwebplugins/kit/AnswerMembers.h"

#include <cmath>

namespace plugins {
namespace answerMembers {

namespace {

// Looks the name up once and gives a pointer into the object itself, so the result is good only
// while that object lives and keeps the member.
const json::UnknownElement* step(const json::Object& object, const char* name)
{
    auto found = object.Find(name);
    return found == object.End() ? nullptr : &found->element;
}

// Goes down one name at a time, with `object` as the container to search next and `at` as the last
// member found. An empty path never enters the loop and gives null, not the root.
const json::UnknownElement* walk(const json::Object& root, std::initializer_list<const char*> path)
{
    const json::Object* object = &root;
    const json::UnknownElement* at = nullptr;
    for (const char* name : path) {
        if (object == nullptr) return nullptr;
        at = step(*object, name);
        if (at == nullptr) return nullptr;
        // A member that is no object only ends the walk if another name follows. With {"a": 5},
        // the path {"a"} returns the 5, while {"a", "b"} finds `object` null on the next turn and
        // returns null.
        object = at->is<json::Object>() ? &static_cast<const json::Object&>(*at) : nullptr;
    }
    return at;
}

// The array readers return references, so a miss needs an object that outlives the call. This one
// static is shared by all misses and is const, so no caller can fill it for the others.
const json::Array& emptyArray()
{
    static const json::Array empty;
    return empty;
}

const json::Object& emptyObject()
{
    static const json::Object empty;
    return empty;
}

}  // namespace

const json::UnknownElement* find(const json::Object& root, std::initializer_list<const char*> path)
{
    return walk(root, path);
}

const json::UnknownElement* find(const json::UnknownElement& root, std::initializer_list<const char*> path)
{
    // The type test must come before the cast: static_cast checks nothing at run time, and a root
    // such as a number or an array has no members to walk.
    if (!root.is<json::Object>()) return nullptr;
    return walk(static_cast<const json::Object&>(root), path);
}

json::UnknownElement copy(const json::Object& root, std::initializer_list<const char*> path)
{
    const json::UnknownElement* at = find(root, path);
    return at != nullptr ? *at : json::UnknownElement();
}

json::UnknownElement copy(const json::UnknownElement& root, std::initializer_list<const char*> path)
{
    const json::UnknownElement* at = find(root, path);
    return at != nullptr ? *at : json::UnknownElement();
}

std::string text(const json::Object& root, std::initializer_list<const char*> path)
{
    const json::UnknownElement* at = find(root, path);
    return at != nullptr && at->is<json::String>() ? static_cast<const json::String&>(*at).Value() : std::string();
}

std::string text(const json::UnknownElement& root, std::initializer_list<const char*> path)
{
    if (!root.is<json::Object>()) return std::string();
    // The cast selects the json::Object overload; without it this call would pick the same
    // function again and recurse without end.
    return text(static_cast<const json::Object&>(root), path);
}

bool flag(const json::Object& root, std::initializer_list<const char*> path)
{
    const json::UnknownElement* at = find(root, path);
    return at != nullptr && at->is<json::Boolean>() && static_cast<const json::Boolean&>(*at).Value();
}

// A stored 0 and a missing member look alike here; a caller that must tell them apart needs
// wholeNumber, or integer with a fallback that cannot occur.
double number(const json::Object& root, std::initializer_list<const char*> path)
{
    const json::UnknownElement* at = find(root, path);
    return at != nullptr && at->is<json::Number>() ? static_cast<const json::Number&>(*at).Value() : 0.0;
}

bool flag(const json::UnknownElement& root, std::initializer_list<const char*> path)
{
    return root.is<json::Object>() && flag(static_cast<const json::Object&>(root), path);
}

double number(const json::UnknownElement& root, std::initializer_list<const char*> path)
{
    return root.is<json::Object>() ? number(static_cast<const json::Object&>(root), path) : 0.0;
}

long long integer(const json::Object& root, std::initializer_list<const char*> path, long long otherwise)
{
    const json::UnknownElement* at = find(root, path);
    if (at == nullptr || !at->is<json::Number>()) return otherwise;
    // Cutting comes first, so 2.9 gives 2 and -2.9 gives -2. The range test that follows is
    // written as a negation so that NaN, which fails every comparison, also ends in `otherwise`;
    // converting a value out of range to long long is undefined.
    const double value = std::trunc(static_cast<const json::Number&>(*at).Value());
    // 2^63 is the first double past the range; -2^63 is in it.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return otherwise;
    return static_cast<long long>(value);
}

long long integer(const json::UnknownElement& root, std::initializer_list<const char*> path, long long otherwise)
{
    if (!root.is<json::Object>()) return otherwise;
    return integer(static_cast<const json::Object&>(root), path, otherwise);
}

bool wholeNumber(const json::Object& root, std::initializer_list<const char*> path, std::uint64_t limit,
                 std::uint64_t& value)
{
    const json::UnknownElement* at = find(root, path);
    if (at == nullptr || !at->is<json::Number>()) return false;
    const double v = static_cast<const json::Number&>(*at).Value();
    // `!(v >= 0)` refuses NaN as well as negatives, which `v < 0` would let through. With a limit
    // of 255, 255 passes, 256 is too large, and 3.5 fails because its cut value 3 differs from it.
    if (!(v >= 0) || v > double(limit) || std::trunc(v) != v) return false;
    // Written only after all checks pass, so on false the caller's variable keeps what it held
    // before.
    value = static_cast<std::uint64_t>(v);
    return true;
}

bool wholeNumber(const json::UnknownElement& root, std::initializer_list<const char*> path, std::uint64_t limit,
                 std::uint64_t& value)
{
    return root.is<json::Object>() && wholeNumber(static_cast<const json::Object&>(root), path, limit, value);
}

const json::Array& array(const json::Object& root, std::initializer_list<const char*> path)
{
    const json::UnknownElement* at = find(root, path);
    // A hit is a reference into the root, not a copy, so the root must outlive its use.
    return at != nullptr && at->is<json::Array>() ? static_cast<const json::Array&>(*at) : emptyArray();
}

const json::Array& array(const json::UnknownElement& root, std::initializer_list<const char*> path)
{
    if (!root.is<json::Object>()) return emptyArray();
    return array(static_cast<const json::Object&>(root), path);
}

const json::Object& object(const json::Object& root, std::initializer_list<const char*> path)
{
    // Handled before find, which gives null for an empty path and would turn the root into the
    // empty object.
    if (path.size() == 0) return root;
    const json::UnknownElement* at = find(root, path);
    return at != nullptr && at->is<json::Object>() ? static_cast<const json::Object&>(*at) : emptyObject();
}

const json::Object& object(const json::UnknownElement& root, std::initializer_list<const char*> path)
{
    if (!root.is<json::Object>()) return emptyObject();
    return object(static_cast<const json::Object&>(root), path);
}

}  // namespace answerMembers
}  // namespace plugins
