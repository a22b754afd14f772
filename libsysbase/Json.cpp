#include "libsysbase/Json.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace json {

// ---------------------------------------------------------------- elements

// An array or an object, the values an element keeps on the heap.
struct UnknownElement::Imp {
    virtual ~Imp() = default;
    virtual Imp* clone() const = 0;
    virtual bool equals(const Imp& other) const = 0;
};

template <typename T>
struct TypeOf;
template <>
struct TypeOf<Null> {
    static constexpr Type value = Type::Null;
};
template <>
struct TypeOf<Boolean> {
    static constexpr Type value = Type::Boolean;
};
template <>
struct TypeOf<Number> {
    static constexpr Type value = Type::Number;
};
template <>
struct TypeOf<String> {
    static constexpr Type value = Type::String;
};
template <>
struct TypeOf<Array> {
    static constexpr Type value = Type::Array;
};
template <>
struct TypeOf<Object> {
    static constexpr Type value = Type::Object;
};

template <typename T>
struct UnknownElement::ImpOf : UnknownElement::Imp {
    ImpOf() = default;
    explicit ImpOf(const T& v) : value(v) {}
    explicit ImpOf(T&& v) : value(std::move(v)) {}
    Imp* clone() const override { return new ImpOf<T>(value); }
    // Called for two elements of the same type only.
    bool equals(const Imp& other) const override { return static_cast<const ImpOf<T>&>(other).value == value; }
    T value;
};

namespace {

bool onHeap(Type type) { return type == Type::Array || type == Type::Object; }

// A null holds nothing: every null element answers the same empty value.
Null& sharedNull()
{
    static Null null;
    return null;
}

}  // namespace

template <typename T>
T& UnknownElement::held()
{
    if constexpr (std::is_same_v<T, Null>)
        return sharedNull();
    else if constexpr (std::is_same_v<T, Boolean>)
        return m_boolean;
    else if constexpr (std::is_same_v<T, Number>)
        return m_number;
    else if constexpr (std::is_same_v<T, String>)
        return m_string;
    else
        return static_cast<ImpOf<T>*>(m_imp)->value;
}

template <typename T>
const T& UnknownElement::held() const
{
    return const_cast<UnknownElement*>(this)->held<T>();
}

void UnknownElement::release() noexcept
{
    if (m_type == Type::String)
        m_string.~String();
    else if (onHeap(m_type))
        delete m_imp;
    m_type = Type::Null;
    m_imp = nullptr;
}

void UnknownElement::takeFrom(UnknownElement& other) noexcept
{
    switch (other.m_type) {
    case Type::Null:
        m_imp = nullptr;
        break;
    case Type::Boolean:
        new (&m_boolean) Boolean(other.m_boolean);
        break;
    case Type::Number:
        new (&m_number) Number(other.m_number);
        break;
    case Type::String:
        new (&m_string) String(std::move(other.m_string));
        other.m_string.~String();
        break;
    case Type::Array:
    case Type::Object:
        m_imp = other.m_imp;
        break;
    }
    m_type = other.m_type;
    // A moved-from element stays a valid null.
    other.m_type = Type::Null;
    other.m_imp = nullptr;
}

UnknownElement::UnknownElement() : m_type(Type::Null), m_imp(nullptr) {}
UnknownElement::UnknownElement(const UnknownElement& other) : m_type(Type::Null), m_imp(nullptr)
{
    switch (other.m_type) {
    case Type::Null:
        break;
    case Type::Boolean:
        new (&m_boolean) Boolean(other.m_boolean);
        break;
    case Type::Number:
        new (&m_number) Number(other.m_number);
        break;
    case Type::String:
        new (&m_string) String(other.m_string);
        break;
    case Type::Array:
    case Type::Object:
        m_imp = other.m_imp->clone();
        break;
    }
    m_type = other.m_type;
}
UnknownElement::UnknownElement(UnknownElement&& other) noexcept : m_type(Type::Null), m_imp(nullptr)
{
    takeFrom(other);
}
UnknownElement::UnknownElement(const Null&) : m_type(Type::Null), m_imp(nullptr) {}
UnknownElement::UnknownElement(const Boolean& v) : m_type(Type::Boolean), m_boolean(v) {}
UnknownElement::UnknownElement(const Number& v) : m_type(Type::Number), m_number(v) {}
UnknownElement::UnknownElement(const String& v) : m_type(Type::String), m_string(v) {}
UnknownElement::UnknownElement(const Array& v) : m_type(Type::Array), m_imp(new ImpOf<Array>(v)) {}
UnknownElement::UnknownElement(const Object& v) : m_type(Type::Object), m_imp(new ImpOf<Object>(v)) {}
UnknownElement::UnknownElement(String&& v) : m_type(Type::String), m_string(std::move(v)) {}
UnknownElement::UnknownElement(Array&& v) : m_type(Type::Array), m_imp(new ImpOf<Array>(std::move(v))) {}
UnknownElement::UnknownElement(Object&& v) : m_type(Type::Object), m_imp(new ImpOf<Object>(std::move(v))) {}
UnknownElement::UnknownElement(bool v) : UnknownElement(Boolean(v)) {}
UnknownElement::UnknownElement(int v) : UnknownElement(Number(v)) {}
UnknownElement::UnknownElement(unsigned int v) : UnknownElement(Number(v)) {}
UnknownElement::UnknownElement(long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(unsigned long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(long long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(unsigned long long v) : UnknownElement(Number(static_cast<double>(v))) {}
UnknownElement::UnknownElement(double v) : UnknownElement(Number(v)) {}
UnknownElement::UnknownElement(const char* v) : UnknownElement(String(v)) {}
UnknownElement::UnknownElement(const std::string& v) : UnknownElement(String(v)) {}
UnknownElement::UnknownElement(std::string&& v) : UnknownElement(String(std::move(v))) {}
UnknownElement::~UnknownElement() { release(); }

UnknownElement& UnknownElement::operator=(const UnknownElement& other)
{
    if (this != &other) {
        // Copy first: other may live inside this element.
        UnknownElement copy(other);
        release();
        takeFrom(copy);
    }
    return *this;
}

UnknownElement& UnknownElement::operator=(UnknownElement&& other) noexcept
{
    if (this != &other) {
        // Taken first: other may live inside this element.
        UnknownElement taken(std::move(other));
        release();
        takeFrom(taken);
    }
    return *this;
}

template <typename T>
bool UnknownElement::is() const
{
    return m_type == TypeOf<T>::value;
}

template <typename T>
T& UnknownElement::ConvertTo()
{
    if (m_type != TypeOf<T>::value) {
        if constexpr (std::is_same_v<T, Null>) {
            release();
        } else if constexpr (std::is_same_v<T, Boolean> || std::is_same_v<T, Number> || std::is_same_v<T, String>) {
            release();
            new (&held<T>()) T();
            m_type = TypeOf<T>::value;
        } else {
            Imp* made = new ImpOf<T>();
            release();
            m_imp = made;
            m_type = TypeOf<T>::value;
        }
    }
    return held<T>();
}

template <typename T>
const T& UnknownElement::CastTo() const
{
    if (m_type != TypeOf<T>::value) throw Exception("Bad cast");
    return held<T>();
}

#define JSON_INSTANTIATE(T)                      \
    template bool UnknownElement::is<T>() const; \
    template T& UnknownElement::ConvertTo<T>();  \
    template const T& UnknownElement::CastTo<T>() const;
JSON_INSTANTIATE(Null)
JSON_INSTANTIATE(Boolean)
JSON_INSTANTIATE(Number)
JSON_INSTANTIATE(String)
JSON_INSTANTIATE(Array)
JSON_INSTANTIATE(Object)
#undef JSON_INSTANTIATE

UnknownElement& UnknownElement::operator[](const std::string& name) { return ConvertTo<Object>()[name]; }

UnknownElement& UnknownElement::operator[](const char* name) { return ConvertTo<Object>()[name]; }

const UnknownElement& UnknownElement::operator[](const std::string& name) const { return CastTo<Object>()[name]; }

UnknownElement& UnknownElement::operator[](std::size_t index) { return ConvertTo<Array>()[index]; }

const UnknownElement& UnknownElement::operator[](std::size_t index) const { return CastTo<Array>()[index]; }

bool UnknownElement::operator==(const UnknownElement& other) const
{
    if (m_type != other.m_type) return false;
    switch (m_type) {
    case Type::Null: return true;
    case Type::Boolean: return m_boolean == other.m_boolean;
    case Type::Number: return m_number == other.m_number;
    case Type::String: return m_string == other.m_string;
    default: return m_imp->equals(*other.m_imp);
    }
}

// ------------------------------------------------------------------- arrays

Array::iterator Array::Insert(const UnknownElement& element)
{
    m_elements.push_back(element);
    return m_elements.end() - 1;
}

Array::iterator Array::Insert(UnknownElement&& element)
{
    m_elements.push_back(std::move(element));
    return m_elements.end() - 1;
}

Array::iterator Array::Insert(const UnknownElement& element, iterator where)
{
    return m_elements.insert(where, element);
}

Array::iterator Array::Erase(iterator where) { return m_elements.erase(where); }

void Array::Resize(std::size_t size) { m_elements.resize(size); }

UnknownElement& Array::operator[](std::size_t index)
{
    if (index >= m_elements.size()) m_elements.resize(index + 1);
    return m_elements[index];
}

const UnknownElement& Array::operator[](std::size_t index) const
{
    if (index >= m_elements.size()) throw Exception("Array out of bounds");
    return m_elements[index];
}

// ------------------------------------------------------------------ objects

Object::iterator Object::Find(const std::string& name)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->name == name) return it;
    return m_members.end();
}

Object::const_iterator Object::Find(const std::string& name) const
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->name == name) return it;
    return m_members.end();
}

Object::iterator Object::Insert(const Member& member) { return Insert(member, m_members.end()); }

Object::iterator Object::Insert(const Member& member, iterator where)
{
    if (Find(member.name) != m_members.end()) throw Exception("Object member already exists: " + member.name);
    return m_members.insert(where, member);
}

Object::iterator Object::Erase(iterator where) { return m_members.erase(where); }

namespace {

// Answers are built member by member: room for the first few members at
// once spares the small objects their regrowth.
const std::size_t FIRST_MEMBERS = 8;

}  // namespace

UnknownElement& Object::operator[](const std::string& name)
{
    auto it = Find(name);
    if (it != m_members.end()) return it->element;
    if (m_members.capacity() == 0) m_members.reserve(FIRST_MEMBERS);
    m_members.emplace_back(name);
    return m_members.back().element;
}

UnknownElement& Object::operator[](const char* name)
{
    const std::string_view wanted(name);
    for (Member& member : m_members)
        if (member.name == wanted) return member.element;
    if (m_members.capacity() == 0) m_members.reserve(FIRST_MEMBERS);
    m_members.emplace_back(std::string(wanted));
    return m_members.back().element;
}

const UnknownElement& Object::operator[](const std::string& name) const
{
    auto it = Find(name);
    if (it == m_members.end()) throw Exception("Object member not found: " + name);
    return it->element;
}

// ------------------------------------------------------------------- reader

namespace {

// Builds elements from parser events. Each top-level member is assembled
// apart and attached once complete, so a syntax error leaves exactly the
// members finished before it.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(Object* target) : m_target(target) {}

    bool null() override { return value(UnknownElement()); }
    bool boolean(bool v) override { return value(Boolean(v)); }
    bool number_integer(number_integer_t v) override { return value(Number(static_cast<double>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return value(Number(static_cast<double>(v))); }
    bool number_float(number_float_t v, const string_t&) override { return value(Number(v)); }
    bool string(string_t& v) override { return value(String(v)); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Object()); }
    bool start_array(std::size_t) override { return open(Array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override
    {
        m_keys.back() = k;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override
    {
        m_error = ex.what();
        m_position = position;
        return false;
    }

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    std::size_t position() const { return m_position; }
    UnknownElement& root() { return m_root; }
    std::size_t consumed() const { return m_consumed; }

private:
    bool fail(const std::string& why)
    {
        m_error = why;
        return false;
    }

    bool open(const UnknownElement& container)
    {
        if (m_stack.size() >= Reader::MAX_DEPTH)
            return fail("nesting deeper than " + std::to_string(Reader::MAX_DEPTH) + " levels");
        m_stack.push_back(container);
        m_keys.emplace_back();
        return true;
    }

    bool close()
    {
        UnknownElement done = std::move(m_stack.back());
        m_stack.pop_back();
        m_keys.pop_back();
        if (m_stack.empty()) {
            // The top level itself closed. Its members were attached as
            // they finished, so only a top level of another kind is left.
            if (!m_target || !done.is<Object>()) m_root = std::move(done);
            return true;
        }
        return value(std::move(done));
    }

    bool value(UnknownElement v)
    {
        ++m_consumed;
        if (m_stack.empty()) {
            m_root = std::move(v);
            return true;
        }
        UnknownElement& parent = m_stack.back();
        if (parent.is<Array>()) {
            static_cast<Array&>(parent).Insert(v);
        } else if (m_target && m_stack.size() == 1) {
            (*m_target)[m_keys.back()] = std::move(v);
        } else {
            static_cast<Object&>(parent)[m_keys.back()] = std::move(v);
        }
        return true;
    }

    Object* m_target;
    std::vector<UnknownElement> m_stack;
    std::vector<std::string> m_keys;
    UnknownElement m_root;
    std::string m_error;
    std::size_t m_position = 0;
    std::size_t m_consumed = 0;
};

void parse(std::istream& in, Builder& builder)
{
    const std::streampos start = in.tellg();
    nlohmann::json::sax_parse(in, &builder);
    if (!builder.failed()) return;
    std::size_t position = builder.position();
    if (position == 0 && start != std::streampos(-1)) {
        // Our own refusals (depth) come without a position from the
        // parser: take how far it read.
        const std::streampos now = in.tellg();
        if (now != std::streampos(-1)) position = static_cast<std::size_t>(now - start);
    }
    throw ParseException("JSON parse error at position " + std::to_string(position) + ": " + builder.error(), position);
}

}  // namespace

void Reader::Read(Object& object, std::istream& in)
{
    // Only an object at the top level has members to merge; the builder
    // learns that from the first event, so other kinds add nothing.
    Builder builder(&object);
    parse(in, builder);
}

void Reader::Read(Object& object, const std::string& text)
{
    std::istringstream in(text);
    Read(object, in);
}

void Reader::Read(UnknownElement& element, std::istream& in)
{
    Builder builder(nullptr);
    parse(in, builder);
    element = std::move(builder.root());
}

// ------------------------------------------------------------------- writer

namespace {

// The escape of a byte the writer escapes; null for every other byte,
// which passes as it is (device strings are not always UTF-8).
const char* escapeOf(char c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

// Which bytes escapeOf escapes, looked up per byte: nearly every text of an
// answer has none of them.
struct EscapedBytes {
    bool escaped[256] = {};
    EscapedBytes()
    {
        for (int c = 0; c < 256; ++c) escaped[c] = escapeOf(static_cast<char>(c)) != nullptr;
    }
};
const EscapedBytes& escapedBytes()
{
    static const EscapedBytes table;
    return table;
}

// The answer is built in one string and handed to the stream once: stream
// calls per member and per byte were most of the cost of writing an answer.
void writeString(const std::string& s, std::string& out)
{
    out += '"';
    std::size_t run = 0;
    const bool* const escapes = escapedBytes().escaped;
    const char* const bytes = s.data();
    const std::size_t size = s.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (!escapes[static_cast<unsigned char>(bytes[i])]) continue;
        const char* escaped = escapeOf(bytes[i]);
        out.append(s, run, i - run);
        out += escaped;
        run = i + 1;
    }
    out.append(s, run, std::string::npos);
    out += '"';
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// Integral values are the most common by far, and to_chars writes them
// without a format string or a locale.
void appendNumber(double value, std::string& out)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18) {
        char buf[24];
        const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        out.append(buf, written.ptr);
        return;
    }
    out += Writer::FormatNumber(value);
}

void writeElement(const UnknownElement& e, std::string& out, int depth);

void writeObject(const Object& o, std::string& out, int depth)
{
    if (o.Empty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    for (auto it = o.Begin(); it != o.End(); ++it) {
        indent(out, depth + 1);
        writeString(it->name, out);
        out += " : ";
        writeElement(it->element, out, depth + 1);
        if (it + 1 != o.End()) out += ',';
        out += '\n';
    }
    indent(out, depth);
    out += '}';
}

void writeArray(const Array& a, std::string& out, int depth)
{
    if (a.Empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (auto it = a.Begin(); it != a.End(); ++it) {
        indent(out, depth + 1);
        writeElement(*it, out, depth + 1);
        if (it + 1 != a.End()) out += ',';
        out += '\n';
    }
    indent(out, depth);
    out += ']';
}

void writeElement(const UnknownElement& e, std::string& out, int depth)
{
    switch (e.type()) {
    case Type::Null:
        out += "null";
        break;
    case Type::Boolean:
        out += e.CastTo<Boolean>().Value() ? "true" : "false";
        break;
    case Type::Number:
        appendNumber(e.CastTo<Number>().Value(), out);
        break;
    case Type::String:
        writeString(e.CastTo<String>().Value(), out);
        break;
    case Type::Array:
        writeArray(e.CastTo<Array>(), out, depth);
        break;
    case Type::Object:
        writeObject(e.CastTo<Object>(), out, depth);
        break;
    }
}

void toStream(const std::string& text, std::ostream& out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }

}  // namespace

std::string Writer::FormatNumber(double value)
{
    if (!std::isfinite(value)) return "null";  // JSON has no text for these
    char buf[64];
    if (value == std::floor(value) && std::fabs(value) < 1e18) {
        const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, written.ptr);
    }
    // No text of fewer digits than the shortest one that reads back can read
    // back itself, so the search for the shortest %g text starts there.
    int precision = 1;
    const std::to_chars_result shortest = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (shortest.ec == std::errc()) {
        precision = 0;
        for (const char* c = buf; c != shortest.ptr && *c != 'e'; ++c)
            if (*c >= '0' && *c <= '9') ++precision;
        if (precision < 1) precision = 1;
    }
    for (; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

void Writer::Write(const UnknownElement& element, std::ostream& out)
{
    std::string text;
    writeElement(element, text, 0);
    toStream(text, out);
}
void Writer::Write(const Object& object, std::ostream& out)
{
    std::string text;
    writeObject(object, text, 0);
    toStream(text, out);
}
void Writer::Write(const Array& array, std::ostream& out)
{
    std::string text;
    writeArray(array, text, 0);
    toStream(text, out);
}

void Writer::Append(const Object& object, std::string& out) { writeObject(object, out, 0); }

std::string Writer::ToString(const UnknownElement& element)
{
    std::string text;
    writeElement(element, text, 0);
    return text;
}

}  // namespace json
